#include "platform/files/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

void HoldStandardDescriptors()
{
    for (int descriptor = 0; descriptor <= 2; descriptor++) {
        if (fcntl(descriptor, F_GETFD) != -1) continue;
        // open returns the lowest free number, which is this one: the ones
        // below are open by now.
        int null = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != descriptor) {
            dup2(null, descriptor);
            close(null);
        }
    }
}

#include "platform/files/standard_streams.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

// Which of the standard descriptors were closed and now hold a stand-in.
static bool Held[3];

void HoldStandardDescriptors()
{
    for (int descriptor = 0; descriptor <= 2; descriptor++) {
        if (fcntl(descriptor, F_GETFD) != -1) continue;
        // A socket never connected: reading and writing fail (without
        // SIGPIPE), and opening it again by its /proc name fails too, where
        // /dev/null would take whatever is written to it and say it was kept.
        // The lowest free number is this one: the ones below are open by now.
        int standIn = socket(AF_UNIX, SOCK_STREAM, 0);
        if (standIn < 0) standIn = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
        if (standIn >= 0 && standIn != descriptor) {
            dup2(standIn, descriptor);
            close(standIn);
        }
        Held[descriptor] = standIn >= 0;
    }
}

bool StandardDescriptorHeld(int descriptor)
{
    return descriptor >= 0 && descriptor <= 2 && Held[descriptor];
}

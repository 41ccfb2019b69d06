// The standard descriptors a program finds closed are held, so that nothing
// it opens later takes their numbers and nothing it writes to them is taken
// for kept.
#include "platform/files/standard_streams.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Runs check in a child with descriptor closed; the child's exit status
// (0 when every step held).
template <typename Check> int InChildWithClosed(int descriptor, Check check)
{
    pid_t child = fork();
    if (child == 0) {
        close(descriptor);
        HoldStandardDescriptors();
        _exit(check());
    }
    int status = -1;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(StandardStreams, AClosedDescriptorIsHeldSoThatNoFileTakesItsNumber)
{
    for (int descriptor = 0; descriptor <= 2; descriptor++) {
        int result = InChildWithClosed(descriptor, [descriptor] {
            if (fcntl(descriptor, F_GETFD) == -1) return 1;  // still closed
            int file = open("/dev/zero", O_RDONLY);
            if (file <= 2) return 2;  // a file took a standard number
            char byte = 'x';
            // Writes and reads fail as they would on the closed descriptor.
            if (descriptor != 0 && write(descriptor, &byte, 1) != -1) return 3;
            if (descriptor == 0 && read(descriptor, &byte, 1) > 0) return 4;
            // Named through /proc it cannot be opened for writing either.
            std::string name = "/proc/self/fd/" + std::to_string(descriptor);
            if (open(name.c_str(), O_WRONLY) != -1) return 5;
            return 0;
        });
        EXPECT_EQ(result, 0) << "descriptor " << descriptor;
    }
}

TEST(StandardStreams, OpenDescriptorsAreLeftAlone)
{
    int result = InChildWithClosed(-1, [] {
        // Descriptor 1 stays the pipe the test gave it.
        int ends[2];
        if (pipe(ends) != 0) return 1;
        dup2(ends[1], STDOUT_FILENO);
        HoldStandardDescriptors();
        if (write(STDOUT_FILENO, "k", 1) != 1) return 2;
        char byte = 0;
        if (read(ends[0], &byte, 1) != 1 || byte != 'k') return 3;
        return 0;
    });
    EXPECT_EQ(result, 0);
}

}  // namespace

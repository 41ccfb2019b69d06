// A program that ends while the No Sound device's timer runs ends with its
// own exit code, not an abort from a thread left running.
#include "music/sound_device.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

void Tick() {}

TEST(NoSoundDevice, ExitWhileTheTimerRunsKeepsTheExitCode)
{
    EXPECT_EXIT(
        {
            NoSoundDevice.Init(44100);
            NoSoundDevice.StartTimer(Tick);
            std::exit(1);
        },
        ::testing::ExitedWithCode(1), "");
}

}  // namespace

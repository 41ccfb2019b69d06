// A program that ends with exit() while the window's sound output is open
// (its stand-in thread waiting to take over) ends at once with its own exit
// code: nothing with a thread behind it is torn down under the thread.
#include "platform/audio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

void Silence(int16_t* frames, int count)
{
    for (int i = 0; i < 2 * count; i++) frames[i] = 0;
}

TEST(SdlAudioExit, ExitWhileTheOutputPlaysEndsAtOnceWithItsCode)
{
    EXPECT_EXIT(
        {
            // SDL's file driver plays into nothing on its own timing.
            setenv("SDL_AUDIODRIVER", "disk", 1);
            setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
            if (!OpenAudioOutput(44100, Silence)) std::exit(2);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // A watchdog: an exit that hangs ends with another code.
            std::thread([] {
                std::this_thread::sleep_for(std::chrono::seconds(10));
                std::_Exit(4);
            }).detach();
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "");
}

}  // namespace

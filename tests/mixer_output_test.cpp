// The mixer's output stage: the closing fade and the wait for it, closing
// and opening again, the ticks at exact frames, and the main flow changing
// gain and stopping ticks while another thread pulls sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "mixer_fixture.h"
#include "music/sound_errors.h"

namespace {

// Closing fades the output to silence over MixerCloseFadeMilliseconds
// instead of cutting it, also at the low output gain where the exit fade
// ends; the voices go on under the fade. The voice is centred, so both
// sides carry it.
TEST(MixerOutput, CloseFadesToSilence)
{
    std::vector<uint8_t> full(64, 0xFF);
    OpenMixer();
    unsigned handle;
    ASSERT_EQ(RegisterInPlace(full, SoundSampleLooped, 0, &handle), 0);
    SetVoice(0, 0);
    MixerSetOutputGain(3);
    MixerPlaySample(0, handle, 0, 64);
    std::vector<int16_t> frames(2 * 2000);
    MixerRender(frames.data(), 1000);
    const int fade = 441;  // 10 ms at 44,100 Hz
    MixerFadeToSilence();
    // The pull ran on this thread: waiting could never end, so it does not
    // begin (a wait that began would hang the test).
    EXPECT_FALSE(MixerWaitForSilence(0, NoTimeLimit));
    MixerRender(frames.data() + 2000, 1000);
    // Centred, through the ramp in, the steady part and the fade alike.
    int lopsided = 0;
    for (int i = 0; i < 2000; i++) lopsided += frames[2 * size_t(i)] != frames[2 * size_t(i) + 1];
    EXPECT_EQ(lopsided, 0);
    for (int side = 0; side < 2; side++) {
        int level = frames[2 * 999 + side];
        EXPECT_NEAR(level, 8128 * 3 / 64, 8) << side;
        int largestStep = 0;
        for (int i = 1000; i < 2000; i++)
            largestStep =
                std::max(largestStep, std::abs(frames[2 * size_t(i) + side] - frames[2 * size_t(i) - 2 + side]));
        EXPECT_LE(largestStep, level / fade + 2) << side;
        EXPECT_NEAR(frames[2 * (1000 + fade / 2) + side], level / 2, 4) << side;
        EXPECT_EQ(frames[2 * (1000 + fade) + side], 0) << side;
        EXPECT_EQ(frames[2 * 1999 + side], 0) << side;
    }
    MixerClose();
}

// Closing fades over 10 ms at any rate, in equal steps down from the level;
// the side the voice is not panned to stays silent.
TEST(MixerOutput, CloseFadeLastsTenMillisecondsAtAnyRate)
{
    std::vector<uint8_t> full(64, 0xFF);
    for (unsigned rate : {44100u, 8000u, 384000u}) {
        OpenMixer(rate);
        unsigned handle = 0;
        ASSERT_EQ(RegisterInPlace(full, SoundSampleLooped, 0, &handle), 0);
        SetVoice(0, -64, 64, rate / 4);
        MixerPlaySample(0, handle, 0, 64);
        const int fade = int(rate / 100);
        std::vector<int16_t> out(2 * size_t(200 + fade + 100));
        MixerRender(out.data(), 200);
        MixerFadeToSilence();
        MixerRender(out.data() + 400, fade + 100);
        MixerClose();
        int wrong = 0, right = 0;
        for (int k = 0; k < fade + 100; k++) {
            int expected = k < fade ? 16256 * (fade - k) / fade : 0;
            if (out[2 * size_t(200 + k)] != expected) {
                if (wrong++ < 5) ADD_FAILURE() << rate << " frame " << k << ": " << out[2 * size_t(200 + k)];
            }
            right += out[2 * size_t(200 + k) + 1] != 0;
        }
        EXPECT_EQ(wrong, 0) << rate;
        EXPECT_EQ(right, 0) << rate;
    }
}

// The device's close waits until another thread's pull has rendered the fade
// and the silence asked for behind it, and is told so by the pull: the wait
// ends within its limit, which it would not without the pull's signal.
TEST(MixerOutput, CloseWaitsForThePullToRenderTheFade)
{
    const unsigned handle = PlayFullScaleLoop();
    ASSERT_NE(handle, 0u);
    // Nothing to wait for: these return at once (a wait would hang the test).
    EXPECT_FALSE(MixerWaitForSilence(0, NoTimeLimit));  // no fade begun
    MixerFadeToSilence();
    EXPECT_FALSE(MixerWaitForSilence(0, NoTimeLimit));  // nothing pulls yet
    ASSERT_EQ(MixerOpenVoices(4), 0);                   // opening ends the fade
    SetVoice(0, -64);
    MixerPlaySample(0, handle, 0, 64);
    std::atomic<bool> running{true}, closing{false};
    std::atomic<int> lastBlockPeak{-1};
    std::thread audio([&] {
        std::vector<int16_t> buffer(2 * 512);
        bool heldBack = false;
        while (running) {
            if (closing && !heldBack) {
                // Holds the pull back a while, so that the wait has begun
                // before the fade is rendered and only the pull's signal
                // can end it in time.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                heldBack = true;
            }
            MixerRender(buffer.data(), 512);
            int peak = 0;
            for (int16_t v : buffer) peak = std::max(peak, std::abs(int(v)));
            lastBlockPeak = peak;
        }
    });
    while (lastBlockPeak < 16000) std::this_thread::yield();
    closing = true;
    MixerFadeToSilence();
    EXPECT_TRUE(MixerWaitForSilence(1024, 3000)) << "the limit passed before the pull signalled";
    int peakAfterWait = lastBlockPeak;
    running = false;
    audio.join();
    EXPECT_EQ(peakAfterWait, 0);
    MixerCloseVoices();
    MixerClose();
}

// Closing the mixer ends its voices and ticks: nothing sounds or ticks in a
// later pull, and the voices are closed.
std::atomic<int> TicksAfterClose{0};
void CountTickAfterClose()
{
    TicksAfterClose++;
}

TEST(MixerOutput, CloseEndsVoicesAndTicks)
{
    const unsigned handle = PlayFullScaleLoop();
    ASSERT_NE(handle, 0u);
    ASSERT_EQ(MixerStartTicks(CountTickAfterClose), 0);
    std::vector<int16_t> out(2 * 2000);
    MixerRender(out.data(), 1000);
    EXPECT_EQ(out[2 * 999], 16256);
    MixerClose();
    const int ticks = TicksAfterClose;
    MixerRender(out.data(), 2000);
    EXPECT_EQ(TicksAfterClose, ticks);
    int loud = 0;
    for (int16_t v : out) loud += v != 0;
    EXPECT_EQ(loud, 0);
    EXPECT_EQ(MixerSetVolume(0, 64), SoundErrorInvalidChannel);
    EXPECT_EQ(MixerCloseVoices(), SoundErrorChannelsNotOpen);
}

// Voices opened again start from silence: neither a voice that was playing
// (right) nor a sound that was fading out (left) when they closed plays on.
TEST(MixerOutput, VoicesOpenedAgainAreSilent)
{
    const unsigned handle = PlayFullScaleLoop();
    ASSERT_NE(handle, 0u);
    SetVoice(1, 64);
    MixerPlaySample(1, handle, 0, 64);
    std::vector<int16_t> out(2 * 100);
    MixerRender(out.data(), 100);
    EXPECT_EQ(out[2 * 99], 16256);  // both sounding
    EXPECT_EQ(out[2 * 99 + 1], 16256);
    MixerStopVoice(0);
    MixerRender(out.data(), 10);  // the fade has begun
    EXPECT_LT(out[2 * 9], 16256);
    EXPECT_GT(out[2 * 9], 0);
    ASSERT_EQ(MixerCloseVoices(), 0);
    ASSERT_EQ(MixerOpenVoices(4), 0);
    MixerRender(out.data(), 100);
    MixerClose();
    for (int k = 0; k < 200; k++) EXPECT_EQ(out[size_t(k)], 0) << "sample " << k;
}

std::atomic<int> TicksRun{0};
void CountTick()
{
    TicksRun++;
}

// The ticks fall at exact frames: tick n runs as frame n * mixRate / 50
// (rounded down) is rendered, the first with the first frame after the start,
// however the pulls cut the frames; none runs once they are stopped.
int64_t FramesRendered;
std::vector<int64_t> TickFrames;
void RecordTick()
{
    TickFrames.push_back(FramesRendered);
}

TEST(MixerOutput, TicksFallAtExactFrames)
{
    for (unsigned rate : {44100u, 11025u, 22051u, 8000u}) {
        for (int pull : {1, 300, 1000}) {
            OpenMixer(rate);
            TickFrames.clear();
            FramesRendered = 0;
            std::vector<int16_t> frames(2 * size_t(std::max(pull, 77)));
            // Some frames before the start do not count.
            MixerRender(frames.data(), 77);
            ASSERT_EQ(MixerStartTicks(RecordTick), 0);
            const int64_t total = 2 * int64_t(rate) + 5;
            while (FramesRendered < total) {
                int count = int(std::min<int64_t>(pull, total - FramesRendered));
                // A tick records the frames rendered before the pull that runs
                // it: with pulls of one frame, its exact frame.
                MixerRender(frames.data(), count);
                FramesRendered += count;
            }
            ASSERT_EQ(MixerStopTicks(), 0);
            MixerRender(frames.data(), pull);
            MixerClose();
            std::vector<int64_t> expected;
            for (int64_t n = 0; n * int64_t(rate) / 50 < total; n++) expected.push_back(n * int64_t(rate) / 50);
            if (pull == 1) {
                EXPECT_EQ(TickFrames, expected) << rate;
            } else {
                // Coarser pulls run the same number of ticks.
                EXPECT_EQ(TickFrames.size(), expected.size()) << rate << " " << pull;
            }
        }
    }
}

// The close waits for the fade and then for the silence asked for behind it,
// as frames pulled: a slow pull makes it wait longer, never shorter.
TEST(MixerOutput, CloseWaitsForTheSilenceBehindTheFade)
{
    const unsigned handle = PlayFullScaleLoop();
    ASSERT_NE(handle, 0u);
    constexpr int Block = 64;
    std::atomic<bool> running{true};
    std::atomic<int64_t> pulled{0};
    std::thread audio([&] {
        std::vector<int16_t> buffer(2 * Block);
        while (running) {
            MixerRender(buffer.data(), Block);
            pulled += Block;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    while (pulled < 4 * Block) std::this_thread::yield();
    const int fadeFrames = Rate * int(MixerCloseFadeMilliseconds) / 1000;
    const int silentFrames = 4410;
    int64_t before = pulled;
    MixerFadeToSilence();
    EXPECT_TRUE(MixerWaitForSilence(silentFrames, 30000));
    // The block that ended the wait may not be counted yet.
    EXPECT_GE(pulled - before, fadeFrames + silentFrames - Block);
    running = false;
    audio.join();
    MixerCloseVoices();
    MixerClose();
}

// Tick rates outside 1..65535 ticks in 1..65535 seconds are refused and
// leave the ticks as they were: a rate of nothing would divide by zero at
// the next tick.
TEST(MixerOutput, TickRatesOfNothingOrTooMuchAreRefused)
{
    OpenMixer();
    ASSERT_EQ(MixerStartTicks(CountTick), 0);
    ASSERT_EQ(MixerSetTickRate(100, 1), 0);
    struct Rate {
        unsigned ticks, seconds;
    };
    for (Rate bad : {Rate{0, 1}, Rate{1, 0}, Rate{0, 0}, Rate{65536, 1}, Rate{1, 65536}})
        EXPECT_EQ(MixerSetTickRate(bad.ticks, bad.seconds), SoundErrorInvalidArguments)
            << bad.ticks << " ticks in " << bad.seconds << " s";
    // Still 100 a second: 441 frames apart at 44,100 Hz.
    std::vector<int16_t> buffer(2 * 441);
    MixerRender(buffer.data(), 441);
    EXPECT_EQ(MixerFramesBeforeTick() % 441, MixerFramesBeforeTick());
    int ticks = TicksRun;
    for (int i = 0; i < 10; i++) MixerRender(buffer.data(), 441);
    EXPECT_EQ(TicksRun - ticks, 10);
    ASSERT_EQ(MixerStopTicks(), 0);
    MixerCloseVoices();
    MixerClose();
}

TEST(MixerOutput, MainFlowChangesGainAndStopsWhileAudioThreadPulls)
{
    std::vector<uint8_t> square = Square();
    OpenMixer();
    unsigned handle = 0;
    ASSERT_EQ(RegisterInPlace(square, SoundSampleLooped, 0, &handle), 0);
    ASSERT_EQ(MixerStartTicks(CountTick), 0);
    std::atomic<bool> running{true};
    std::thread audio([&] {
        std::vector<int16_t> buffer(2 * 441);
        while (running) MixerRender(buffer.data(), 441);
    });
    for (int gain = 64; gain >= 2; gain -= 2) {
        MixerSetOutputGain(gain);
        std::this_thread::yield();
    }
    while (TicksRun < 10) std::this_thread::yield();
    ASSERT_EQ(MixerStopTicks(), 0);
    int after = TicksRun;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(TicksRun, after);
    running = false;
    audio.join();
    MixerCloseVoices();
    MixerClose();
}

}  // namespace

// The mixer on its own: a registered sample played on one voice, read from
// the caller's buffer, looped, panned, ramped and scaled by the output gain,
// and the main flow changing gain and stopping ticks while another thread
// pulls sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <limits>
#include <thread>
#include <vector>

#include "music/mixer.h"
#include "music/mixer_voices.h"

namespace {

// A time limit no wait in a test reaches.
constexpr int NoTimeLimit = std::numeric_limits<int>::max();

// A looped square wave of 32 bytes: 16 high, 16 low.
std::vector<uint8_t> Square()
{
    std::vector<uint8_t> s(32);
    for (int i = 0; i < 32; i++) s[i] = i < 16 ? 0xC0 : 0x40;
    return s;
}

struct Rendered {
    std::vector<int16_t> frames;
    int peakLeft = 0, peakRight = 0, largestStep = 0;
};

Rendered Play(const std::vector<uint8_t>& sample, bool looped, int pan, int gain, int count)
{
    EXPECT_EQ(MixerInit(44100), 0);
    unsigned handle = 0;
    EXPECT_EQ(
        MixerRegisterSample(sample.data(), 1, unsigned(sample.size()), 0, unsigned(sample.size()), looped, 0, &handle),
        0);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(MixerOpenVoices(4), 0);
    MixerSetOutputGain(gain);
    MixerSetPanning(0, pan);
    MixerSetVolume(0, 64);
    MixerSetRate(0, 44100 / 4);
    MixerPlaySample(0, handle, 0, unsigned(sample.size()));
    Rendered r;
    r.frames.resize(2 * size_t(count));
    MixerRender(r.frames.data(), count);
    for (int i = 0; i < count; i++) {
        r.peakLeft = std::max(r.peakLeft, std::abs(int(r.frames[2 * i])));
        r.peakRight = std::max(r.peakRight, std::abs(int(r.frames[2 * i + 1])));
        if (i) r.largestStep = std::max(r.largestStep, std::abs(r.frames[2 * i] - r.frames[2 * i - 2]));
    }
    MixerClose();
    return r;
}

TEST(MixerVoice, PanGainLoopAndRamp)
{
    std::vector<uint8_t> square = Square();
    Rendered full = Play(square, true, -64, 64, 4096);
    // A full-volume 64-step square hard left: half of full scale, none right.
    EXPECT_NEAR(full.peakLeft, 8192, 64);
    EXPECT_EQ(full.peakRight, 0);
    // The loop keeps it sounding to the end of the block.
    int tail = 0;
    for (int i = 3000; i < 4096; i++) tail = std::max(tail, std::abs(int(full.frames[2 * i])));
    EXPECT_GT(tail, 8000);
    // At 4x oversampling interpolation spreads each edge over four frames, and
    // the start ramps in, so no jump reaches the full swing.
    EXPECT_LT(full.largestStep, 2 * 8192 / 3);

    Rendered quarter = Play(square, true, 64, 16, 4096);
    EXPECT_NEAR(quarter.peakRight, 8192 / 4, 16);
    EXPECT_EQ(quarter.peakLeft, 0);

    // Unlooped, the 32 bytes last 128 frames, then silence.
    Rendered once = Play(square, false, -64, 64, 4096);
    int late = 0;
    for (int i = 200; i < 4096; i++) late = std::max(late, std::abs(int(once.frames[2 * i])));
    EXPECT_EQ(late, 0);
    EXPECT_GT(once.peakLeft, 8000);
}

// Levels at chosen frames of a voice that plays one sample and is then given
// another with MixerQueueSample: the queued sample waits for the end of the
// pass. Constant samples make each level tell which sample sounds: A (a loop
// at +32 steps, 4,096 at the output), B (a one-shot at +64, 8,192), C (-96
// for 32 bytes, then a loop over 32 bytes at -32: -12,288, then -4,096); 64
// bytes each, 256 frames a pass at a quarter of the rate.
struct QueueCase {
    const char* name;
    char first;   // played at frame 0, or 0 for none
    int queueAt;  // frame at which the second is queued
    char second;
    int at[3];     // frames checked
    int level[3];  // left output there
};

const QueueCase QueueCases[] = {
    // A's loop pass ends at frame 256; B then plays from its start, once.
    {"LoopThenOneShot", 'A', 100, 'B', {200, 400, 700}, {4096, 8192, 0}},
    // After A's loop pass C's loop follows, not C's start.
    {"LoopThenLoop", 'A', 100, 'C', {200, 300, 1500}, {4096, -4096, -4096}},
    // B ends at frame 256 and C's loop follows.
    {"OneShotThenLoop", 'B', 100, 'C', {200, 300, 1500}, {8192, -4096, -4096}},
    // B has ended; a voice that has played takes C at once, from its start.
    {"StoppedTakesLoop", 'B', 600, 'C', {500, 700, 1500}, {0, -12288, -4096}},
    // A voice that never played waits for a note.
    {"NeverPlayedWaits", 0, 100, 'C', {200, 700, 1500}, {0, 0, 0}},
    // An empty sample (E, no bytes) is nothing to go on with: after A's loop
    // pass the voice falls silent, and a voice that has ended stays silent.
    {"LoopThenEmpty", 'A', 100, 'E', {200, 400, 700}, {4096, 0, 0}},
    {"OneShotThenEmpty", 'B', 100, 'E', {200, 400, 700}, {8192, 0, 0}},
    {"StoppedTakesNoEmpty", 'B', 600, 'E', {500, 700, 1500}, {0, 0, 0}},
};

TEST(MixerVoice, QueuedSampleFollowsThePass)
{
    std::vector<uint8_t> a(64, 0xA0), b(64, 0xC0), c(64, 0x60);
    std::fill(c.begin(), c.begin() + 32, 0x20);
    for (const QueueCase& q : QueueCases) {
        ASSERT_EQ(MixerInit(44100), 0);
        unsigned ha, hb, hc;
        ASSERT_EQ(MixerRegisterSample(a.data(), 1, 64, 0, 64, 1, 0, &ha), 0);
        ASSERT_EQ(MixerRegisterSample(b.data(), 1, 64, 0, 0, 0, 0, &hb), 0);
        ASSERT_EQ(MixerRegisterSample(c.data(), 1, 64, 32, 64, 1, 0, &hc), 0);
        unsigned he;
        ASSERT_EQ(MixerRegisterSample(nullptr, 1, 0, 0, 0, 0, 0, &he), 0);
        auto handle = [&](char name) { return name == 'A' ? ha : name == 'B' ? hb : name == 'C' ? hc : he; };
        ASSERT_EQ(MixerOpenVoices(4), 0);
        MixerSetPanning(0, -64);
        MixerSetVolume(0, 64);
        MixerSetRate(0, 44100 / 4);
        if (q.first) MixerPlaySample(0, handle(q.first), 0, 64);
        std::vector<int16_t> frames(2 * 2000);
        MixerRender(frames.data(), q.queueAt);
        MixerQueueSample(0, handle(q.second));
        MixerRender(frames.data() + 2 * q.queueAt, 2000 - q.queueAt);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(frames[2 * size_t(q.at[i])], q.level[i], 64) << q.name << " at " << q.at[i];
        MixerClose();
    }
}

// A one-shot that ends far from its centre fades out instead of dropping to
// silence, and a start off the centre ramps in.
TEST(MixerVoice, OffCentreStartsAndEndsDoNotClick)
{
    std::vector<uint8_t> high(32, 0xFF);
    Rendered r = Play(high, false, -64, 64, 1024);
    // Full level is 127 steps of 128; without ramps the first frame and the
    // frame after the end would jump by all of it.
    EXPECT_NEAR(r.peakLeft, 127 * 128, 128);
    EXPECT_LT(r.largestStep, 127 * 128 / 16);
    EXPECT_EQ(r.frames[2 * 1023], 0);
}

// A note change: voice 0 plays Old, hard left, and is then given New with
// PlaySample while the old sound fades out over MixerRampFrames. New starts
// at its centre, so it sounds at full gain at once. Voice 1 plays Beside on
// the same side. Constant samples at full swing, 16,256 each at the output.
struct NoteChangeCase {
    const char* name;
    bool beside;  // voice 1 sounds too: the voices alone reach 32,512
    int at;       // frame after the change checked
    int level;    // left output there
};

const NoteChangeCase NoteChangeCases[] = {
    // Alone, the sum has room: the fading sound is kept whole (half way down
    // at frame 32) beside the new note.
    {"AloneTheFadeIsKept", false, 32, 16256 + 16256 / 2},
    // Beside a full voice the fading sound would push the sum past full
    // scale; it gives way, and nothing clips.
    {"BesideAFullVoiceNothingClips", true, 32, 2 * 16256},
};

TEST(MixerVoice, NoteChangeClipsOnlyWhereTheVoicesDo)
{
    std::vector<uint8_t> full(64, 0xFF), attack(64, 0xFF);
    std::fill(attack.begin(), attack.begin() + 4, 0x80);
    for (const NoteChangeCase& c : NoteChangeCases) {
        ASSERT_EQ(MixerInit(44100), 0);
        unsigned old, fresh;
        ASSERT_EQ(MixerRegisterSample(full.data(), 1, 64, 0, 64, 1, 0, &old), 0);
        ASSERT_EQ(MixerRegisterSample(attack.data(), 1, 64, 4, 64, 1, 0, &fresh), 0);
        ASSERT_EQ(MixerOpenVoices(4), 0);
        for (int v = 0; v < 2; v++) {
            MixerSetPanning(v, -64);
            MixerSetVolume(v, 64);
            MixerSetRate(v, 44100 / 4);
        }
        MixerPlaySample(0, old, 0, 64);
        if (c.beside) MixerPlaySample(1, old, 0, 64);
        std::vector<int16_t> frames(2 * 600);
        MixerRender(frames.data(), 300);
        MixerPlaySample(0, fresh, 0, 64);
        MixerRender(frames.data() + 600, 300);
        int clipped = 0;
        for (int i = 300; i < 600; i++) clipped += frames[2 * size_t(i)] >= 32767;
        EXPECT_EQ(clipped, 0) << c.name;
        EXPECT_NEAR(frames[2 * size_t(300 + c.at)], c.level, 300) << c.name;
        MixerClose();
    }
}

// With the deferred switch a voice is given the next sample with
// MixerQueueSample; a note that follows hands the old sound to the fade,
// which must go on in the old sample's loop (+32 steps, 4,096 at the
// output), never in the queued one's (-96 steps).
TEST(MixerVoice, FadingSoundKeepsItsOwnLoop)
{
    std::vector<uint8_t> shortLoop(16, 0xA0), queued(64, 0x20), silence(64, 0x80);
    ASSERT_EQ(MixerInit(44100), 0);
    unsigned a, b, quiet;
    ASSERT_EQ(MixerRegisterSample(shortLoop.data(), 1, 16, 0, 16, 1, 0, &a), 0);
    ASSERT_EQ(MixerRegisterSample(queued.data(), 1, 64, 0, 64, 1, 0, &b), 0);
    ASSERT_EQ(MixerRegisterSample(silence.data(), 1, 64, 0, 64, 1, 0, &quiet), 0);
    ASSERT_EQ(MixerOpenVoices(4), 0);
    MixerSetPanning(0, -64);
    MixerSetVolume(0, 64);
    MixerSetRate(0, 44100 / 4);
    MixerPlaySample(0, a, 0, 16);
    // 100 frames in, the 64-frame pass wraps 28 frames into the fade.
    std::vector<int16_t> frames(2 * 200);
    MixerRender(frames.data(), 100);
    MixerQueueSample(0, b);
    MixerPlaySample(0, quiet, 0, 64);
    MixerRender(frames.data() + 200, 100);
    int lowest = 0;
    for (int i = 100; i < 200; i++) lowest = std::min(lowest, int(frames[2 * size_t(i)]));
    EXPECT_EQ(lowest, 0);
    // 40 frames into the fade, after the wrap: 24 of 64 steps of A are left.
    EXPECT_NEAR(frames[2 * 140], 4096 * 24 / 64, 100);
    MixerClose();
}

// Closing fades the output to silence over MixerCloseFadeMilliseconds
// instead of cutting it, also at the low output gain where the exit fade
// ends; the voices go on under the fade. The voice is centred, so both
// sides carry it.
TEST(MixerVoice, CloseFadesToSilence)
{
    std::vector<uint8_t> full(64, 0xFF);
    ASSERT_EQ(MixerInit(44100), 0);
    unsigned handle;
    ASSERT_EQ(MixerRegisterSample(full.data(), 1, 64, 0, 64, 1, 0, &handle), 0);
    ASSERT_EQ(MixerOpenVoices(4), 0);
    MixerSetPanning(0, 0);
    MixerSetVolume(0, 64);
    MixerSetRate(0, 44100 / 4);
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

// The device's close waits until another thread's pull has rendered the fade
// and the silence asked for behind it.
TEST(MixerVoice, CloseWaitsForThePullToRenderTheFade)
{
    std::vector<uint8_t> full(64, 0xFF);
    ASSERT_EQ(MixerInit(44100), 0);
    unsigned handle;
    ASSERT_EQ(MixerRegisterSample(full.data(), 1, 64, 0, 64, 1, 0, &handle), 0);
    ASSERT_EQ(MixerOpenVoices(4), 0);
    MixerSetPanning(0, -64);
    MixerSetVolume(0, 64);
    MixerSetRate(0, 44100 / 4);
    MixerPlaySample(0, handle, 0, 64);
    // Nothing to wait for: these return at once (a wait would hang the test).
    EXPECT_FALSE(MixerWaitForSilence(0, NoTimeLimit));  // no fade begun
    MixerFadeToSilence();
    EXPECT_FALSE(MixerWaitForSilence(0, NoTimeLimit));  // nothing pulls yet
    ASSERT_EQ(MixerOpenVoices(4), 0);                   // opening ends the fade
    MixerSetPanning(0, -64);
    MixerSetVolume(0, 64);
    MixerSetRate(0, 44100 / 4);
    MixerPlaySample(0, handle, 0, 64);
    std::atomic<bool> running{true};
    std::atomic<int> lastBlockPeak{-1};
    std::thread audio([&] {
        std::vector<int16_t> buffer(2 * 512);
        while (running) {
            MixerRender(buffer.data(), 512);
            int peak = 0;
            for (int16_t v : buffer) peak = std::max(peak, std::abs(int(v)));
            lastBlockPeak = peak;
        }
    });
    while (lastBlockPeak < 16000) std::this_thread::yield();
    MixerFadeToSilence();
    EXPECT_TRUE(MixerWaitForSilence(1024, 3000));
    int peakAfterWait = lastBlockPeak;
    running = false;
    audio.join();
    EXPECT_EQ(peakAfterWait, 0);
    MixerCloseVoices();
    MixerClose();
}

// A voice stopped in the middle of a loud sound (a note cut, an empty
// instrument) fades out over MixerRampFrames rather than dropping to zero.
TEST(MixerVoice, StoppedVoiceFadesOut)
{
    std::vector<uint8_t> full(64, 0xFF);
    ASSERT_EQ(MixerInit(44100), 0);
    unsigned handle;
    ASSERT_EQ(MixerRegisterSample(full.data(), 1, 64, 0, 64, 1, 0, &handle), 0);
    ASSERT_EQ(MixerOpenVoices(4), 0);
    MixerSetPanning(0, -64);
    MixerSetVolume(0, 64);
    MixerSetRate(0, 44100 / 4);
    MixerPlaySample(0, handle, 0, 64);
    std::vector<int16_t> frames(2 * 600);
    MixerRender(frames.data(), 300);
    MixerStopVoice(0);
    MixerRender(frames.data() + 600, 300);
    int largestStep = 0;
    for (int i = 200; i < 600; i++)
        largestStep = std::max(largestStep, std::abs(frames[2 * size_t(i)] - frames[2 * size_t(i) - 2]));
    EXPECT_NEAR(frames[2 * 299], 16256, 64);
    EXPECT_NEAR(frames[2 * (300 + MixerRampFrames / 2)], 16256 / 2, 300);
    EXPECT_LT(largestStep, 16256 / 16);
    EXPECT_EQ(frames[2 * 599], 0);
    MixerClose();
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

TEST(MixerVoice, TicksFallAtExactFrames)
{
    for (unsigned rate : {44100u, 11025u, 22051u, 8000u}) {
        for (int pull : {1, 300, 1000}) {
            ASSERT_EQ(MixerInit(rate), 0);
            ASSERT_EQ(MixerOpenVoices(4), 0);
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

// A voice with no rate set, or rate 0, stays where it is and sounds nothing,
// while the voice beside it plays on.
TEST(MixerVoice, VoiceWithoutRateIsSilent)
{
    std::vector<uint8_t> full(64, 0xFF);
    for (bool setZero : {false, true}) {
        ASSERT_EQ(MixerInit(44100), 0);
        unsigned handle = 0;
        ASSERT_EQ(MixerRegisterSample(full.data(), 1, 64, 0, 64, 0, 0, &handle), 0);
        ASSERT_EQ(MixerOpenVoices(4), 0);
        MixerSetPanning(0, -64);
        MixerSetVolume(0, 64);
        if (setZero) MixerSetRate(0, 0);
        MixerPlaySample(0, handle, 0, 64);
        MixerSetPanning(1, 64);
        MixerSetVolume(1, 64);
        MixerSetRate(1, 44100 / 4);
        MixerPlaySample(1, handle, 0, 64);
        std::vector<int16_t> frames(2 * 1000);
        MixerRender(frames.data(), 1000);
        int leftLoud = 0;
        for (int i = 0; i < 1000; i++) leftLoud += frames[2 * size_t(i)] != 0;
        EXPECT_EQ(leftLoud, 0) << setZero;
        EXPECT_EQ(frames[2 * 200 + 1], 16256) << setZero;
        int playing = 0;
        EXPECT_EQ(MixerVoicePlaying(0, &playing), 0);
        EXPECT_EQ(playing, 1) << setZero;
        MixerClose();
    }
}

TEST(MixerVoice, MainFlowChangesGainAndStopsWhileAudioThreadPulls)
{
    std::vector<uint8_t> square = Square();
    ASSERT_EQ(MixerInit(44100), 0);
    unsigned handle = 0;
    ASSERT_EQ(MixerRegisterSample(square.data(), 1, 32, 0, 32, 1, 0, &handle), 0);
    ASSERT_EQ(MixerOpenVoices(4), 0);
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

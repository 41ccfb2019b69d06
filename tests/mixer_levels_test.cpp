// The mixer's levels frame by frame. A voice at volume v and pan p feeds
// the left side with v * (64 - p) and the right with v * (64 + p), shared
// among at least four voices; between bytes the voice interpolates
// linearly, and a voice moves by its rate in bytes a second. Sums past full
// scale clip, and a pull writes the frames asked for and no more.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "mixer_fixture.h"

namespace {

// Linear interpolation in quarter steps: frame 4i + j lies j quarters of the
// way from byte i to byte i + 1; the last byte of the loop leads to the loop's
// start.
TEST(MixerLevels, InterpolatesLinearlyAcrossTheLoop)
{
    const std::vector<uint8_t> wave = Wave();
    const size_t n = wave.size();
    const int frames = 4 * int(n) * 3;
    std::vector<int16_t> out = PlayOnce(wave, SoundSampleLooped, 8, frames);
    int wrong = 0;
    for (int k = 0; k < frames; k++) {
        // Byte positions: the whole sample once, then the loop over and over.
        size_t byte = size_t(k / 4);
        if (byte >= n) byte = 8 + (byte - n) % (n - 8);
        size_t next = byte + 1 == n ? 8 : byte + 1;
        int j = k % 4;
        int expected = 128 * Centred(wave, byte) + 32 * j * (Centred(wave, next) - Centred(wave, byte));
        if (out[2 * size_t(k)] != expected) {
            if (wrong++ < 5) ADD_FAILURE() << "frame " << k << ": " << out[2 * size_t(k)] << ", not " << expected;
        }
        EXPECT_EQ(out[2 * size_t(k) + 1], 0) << "frame " << k;
    }
    EXPECT_EQ(wrong, 0);
}

// A voice that moves several bytes a frame goes on in its loop at the right
// byte however far it overshoots the loop's end, even by more than the loop.
TEST(MixerLevels, FastVoiceWrapsInsideItsLoop)
{
    const std::vector<uint8_t> wave = Wave();
    for (unsigned step : {1u, 3u, 7u, 11u, 23u}) {
        OpenMixer();
        unsigned handle = 0;
        ASSERT_EQ(RegisterInPlace(wave, SoundSampleLooped, 8, &handle), 0);
        SetVoice(0, -64, 64, Rate * step);
        MixerPlaySample(0, handle, 0, 16);
        std::vector<int16_t> out(2 * 100);
        MixerRender(out.data(), 100);
        MixerClose();
        int wrong = 0;
        unsigned at = 0;
        for (int k = 0; k < 100; k++) {
            int expected = 128 * Centred(wave, at);
            if (out[2 * size_t(k)] != expected) {
                if (wrong++ < 5) ADD_FAILURE() << "step " << step << " frame " << k << ": " << out[2 * size_t(k)];
            }
            for (at += step; at >= 16;) at -= 8;
        }
        EXPECT_EQ(wrong, 0) << step;
    }
}

// A voice with no rate set, or rate 0, stays where it is and sounds nothing,
// while the voice beside it plays on.
TEST(MixerLevels, VoiceWithoutRateIsSilent)
{
    std::vector<uint8_t> full(64, 0xFF);
    for (bool setZero : {false, true}) {
        OpenMixer();
        unsigned handle = 0;
        ASSERT_EQ(MixerRegisterSample(full.data(), SoundSample8BitUnsigned, 64, 0, 64, SoundSampleOneShot,
                                      SoundSampleInPlace, &handle),
                  0);
        MixerSetPanning(0, -64);
        MixerSetVolume(0, 64);
        if (setZero) MixerSetRate(0, 0);
        MixerPlaySample(0, handle, 0, 64);
        SetVoice(1, 64);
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

// Steady levels of one full voice (byte FFh, 16,256 at the output alone and
// full left) at a volume and pan, with voices voices open: each side is
// 16,256 * volume * (64 -/+ pan) / 8,192, over max(4, voices) / 4.
struct LevelCase {
    const char* name;
    uint8_t level;
    int volume;
    int pan;
    int voices;
    int left, right;
};

const LevelCase LevelCases[] = {
    {"FullLeft", 0xFF, 64, -64, 4, 16256, 0},
    {"FullRight", 0xFF, 64, 64, 4, 0, 16256},
    {"Centre", 0xFF, 64, 0, 4, 8128, 8128},
    {"OneVoiceOpenSharesAsFour", 0xFF, 64, -64, 1, 16256, 0},
    {"QuarterRightOfCentre", 0xC0, 40, 16, 4, 1920, 3200},
    {"OddPanLowByte", 0x00, 33, -50, 3, -7524, -924},
    {"EightVoicesHalve", 0xFF, 64, -64, 8, 8128, 0},
    {"ThirtyTwoVoicesEighth", 0xFF, 64, 64, 32, 0, 2032},
    {"Silent", 0xFF, 0, -64, 4, 0, 0},
};

TEST(MixerLevels, VolumePanAndVoiceCountSetTheLevels)
{
    for (const LevelCase& c : LevelCases) {
        std::vector<uint8_t> sample(64, c.level);
        ASSERT_EQ(MixerInit(Rate), 0);
        unsigned handle = 0;
        ASSERT_EQ(RegisterInPlace(sample, SoundSampleLooped, 0, &handle), 0);
        ASSERT_EQ(MixerOpenVoices(c.voices), 0);
        ASSERT_EQ(MixerSetPanning(0, c.pan), 0);
        ASSERT_EQ(MixerSetVolume(0, c.volume), 0);
        ASSERT_EQ(MixerSetRate(0, Rate / 4), 0);
        ASSERT_EQ(MixerPlaySample(0, handle, 0, 64), 0);
        std::vector<int16_t> out(2 * 400);
        MixerRender(out.data(), 400);
        MixerClose();
        int wrong = 0;
        for (int i = 100; i < 400; i++) wrong += out[2 * size_t(i)] != c.left || out[2 * size_t(i) + 1] != c.right;
        EXPECT_EQ(wrong, 0) << c.name << ": " << out[2 * 200] << " " << out[2 * 200 + 1];
    }
}

TEST(MixerLevels, PanGainLoopAndRamp)
{
    std::vector<uint8_t> square = Square();
    Rendered full = Play(square, SoundSampleLooped, -64, 64, 4096);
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

    Rendered quarter = Play(square, SoundSampleLooped, 64, 16, 4096);
    EXPECT_NEAR(quarter.peakRight, 8192 / 4, 16);
    EXPECT_EQ(quarter.peakLeft, 0);

    // Unlooped, the 32 bytes last 128 frames, then silence.
    Rendered once = Play(square, SoundSampleOneShot, -64, 64, 4096);
    int late = 0;
    for (int i = 200; i < 4096; i++) late = std::max(late, std::abs(int(once.frames[2 * i])));
    EXPECT_EQ(late, 0);
    EXPECT_GT(once.peakLeft, 8000);
}

// A change of volume or pan while the voice sounds moves each side's gain in
// 64 equal steps, one a frame, from the frame of the change on.
struct RampCase {
    const char* name;
    int volume, pan;  // after the change, from 64 full left
    // Left and right k frames after the change, for k = 0..63; from 64 on
    // they hold the value at k = 64.
    int (*left)(int k);
    int (*right)(int k);
};

const RampCase RampCases[] = {
    {"VolumeHalved", 32, -64, [](int k) { return 127 * (128 - std::min(k, 64)); }, [](int) { return 0; }},
    {"PanAcross", 64, 64, [](int k) { return 16256 - 254 * std::min(k, 64); },
     [](int k) { return 254 * std::min(k, 64); }},
    {"Silenced", 0, -64, [](int k) { return 16256 - 254 * std::min(k, 64); }, [](int) { return 0; }},
};

TEST(MixerLevels, ChangesRampOverSixtyFourFrames)
{
    std::vector<uint8_t> full(64, 0xFF);
    for (const RampCase& c : RampCases) {
        OpenMixer();
        unsigned handle = 0;
        ASSERT_EQ(RegisterInPlace(full, SoundSampleLooped, 0, &handle), 0);
        SetVoice(0, -64);
        MixerPlaySample(0, handle, 0, 64);
        std::vector<int16_t> out(2 * 400);
        MixerRender(out.data(), 200);
        MixerSetVolume(0, c.volume);
        MixerSetPanning(0, c.pan);
        // In two pulls, the second starting inside the ramp.
        MixerRender(out.data() + 400, 37);
        MixerRender(out.data() + 400 + 74, 163);
        MixerClose();
        EXPECT_EQ(out[2 * 199], 16256) << c.name;
        int wrong = 0;
        for (int k = 0; k < 200; k++) {
            int left = out[2 * size_t(200 + k)], right = out[2 * size_t(200 + k) + 1];
            if (left != c.left(k) || right != c.right(k)) {
                if (wrong++ < 5)
                    ADD_FAILURE() << c.name << " frame " << k << ": " << left << " " << right << ", not " << c.left(k)
                                  << " " << c.right(k);
            }
        }
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

// A ramp ends exactly where the new volume and pan set the gains, however
// they divide into 64 steps: the voice then sounds as one started there.
TEST(MixerLevels, RampEndsAtTheNewLevel)
{
    std::vector<uint8_t> full(64, 0xFF);
    auto steady = [&](int startVolume, int volume, int pan) {
        OpenMixer(Rate, 5);
        unsigned handle = 0;
        EXPECT_EQ(RegisterInPlace(full, SoundSampleLooped, 0, &handle), 0);
        SetVoice(0, -pan, startVolume);
        MixerPlaySample(0, handle, 0, 64);
        std::vector<int16_t> out(2 * 300);
        MixerRender(out.data(), 150);
        MixerSetPanning(0, pan);
        MixerSetVolume(0, volume);
        MixerRender(out.data(), 150);
        MixerClose();
        return std::make_pair(out[2 * 149], out[2 * 149 + 1]);
    };
    int wrong = 0;
    for (int pan : {1, 17, -30}) {
        for (int volume = 0; volume <= 64; volume++) {
            auto ramped = steady(64, volume, pan), direct = steady(volume, volume, pan);
            if (ramped != direct) {
                if (wrong++ < 5)
                    ADD_FAILURE() << "pan " << pan << " volume " << volume << ": " << ramped.first << " "
                                  << ramped.second << ", not " << direct.first << " " << direct.second;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

// Output frames of count voices on one side (pan -64 left, 64 right), all
// playing the same looped constant sample at volume 64, at output gain gain.
std::vector<int16_t> PlayVoices(uint8_t level, int count, int pan, int gain, int frames)
{
    std::vector<uint8_t> sample(64, level);
    std::vector<int16_t> out(2 * size_t(frames));
    OpenMixer();
    unsigned handle = 0;
    EXPECT_EQ(RegisterInPlace(sample, SoundSampleLooped, 0, &handle), 0);
    EXPECT_EQ(MixerSetOutputGain(gain), 0);
    for (int v = 0; v < count; v++) {
        SetVoice(v, pan);
        MixerPlaySample(v, handle, 0, 64);
    }
    MixerRender(out.data(), frames);
    MixerClose();
    return out;
}

struct ClipCase {
    const char* name;
    uint8_t level;  // sample byte
    int voices;
    int pan;
    int gain;
    int side;      // 0 left, 1 right
    int expected;  // steady output on that side
};

const ClipCase ClipCases[] = {
    // One voice: no clipping, the level scaled by the gain (16,256 * 48 / 64).
    {"OneVoiceFullGain", 0xFF, 1, -64, 64, 0, 16256},
    {"OneVoiceThreeQuarterGain", 0xFF, 1, -64, 48, 0, 12192},
    {"OneLowVoiceThreeQuarterGain", 0x00, 1, 64, 48, 1, -12288},
    // Four voices on one side reach four times full scale and clip; at gain
    // 48 still three times. Odd frame counts put frames on both the block
    // path and the frames after the last whole block.
    {"FourHighFullGain", 0xFF, 4, -64, 64, 0, 32767},
    {"FourLowFullGain", 0x00, 4, 64, 64, 1, -32768},
    {"FourHighThreeQuarterGain", 0xFF, 4, 64, 48, 1, 32767},
    {"FourLowThreeQuarterGain", 0x00, 4, -64, 48, 0, -32768},
};

TEST(MixerLevels, SumsPastFullScaleClipToTheLargestValues)
{
    constexpr int Frames = 1001;
    for (const ClipCase& c : ClipCases) {
        std::vector<int16_t> out = PlayVoices(c.level, c.voices, c.pan, c.gain, Frames);
        // Past the voices' ramp in, every frame holds the level, the other side
        // silence.
        int wrong = 0, other = 0;
        for (int i = 200; i < Frames; i++) {
            wrong += out[2 * size_t(i) + size_t(c.side)] != c.expected;
            other += out[2 * size_t(i) + size_t(1 - c.side)] != 0;
        }
        EXPECT_EQ(wrong, 0) << c.name << ", e.g. " << out[2 * 500 + size_t(c.side)];
        EXPECT_EQ(other, 0) << c.name;
    }
}

// A pull writes exactly the frames asked for, whatever their number and the
// output gain: the bytes behind them stay as they were.
TEST(MixerLevels, PullWritesOnlyTheFramesAskedFor)
{
    std::vector<uint8_t> full(64, 0xFF), attack(64, 0xFF);
    std::fill(attack.begin(), attack.begin() + 4, 0x80);
    constexpr int16_t Guard = 0x5A5A;
    for (int gain : {64, 48}) {
        for (int count : {1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 511, 512, 513, 1000}) {
            OpenMixer();
            unsigned handle = 0, fresh = 0;
            ASSERT_EQ(RegisterInPlace(full, SoundSampleLooped, 0, &handle), 0);
            ASSERT_EQ(RegisterInPlace(attack, SoundSampleLooped, 4, &fresh), 0);
            ASSERT_EQ(MixerSetOutputGain(gain), 0);
            for (int v = 0; v < 2; v++) {
                SetVoice(v, v ? 64 : -64);
                MixerPlaySample(v, handle, 0, 64);
            }
            std::vector<int16_t> out(2 * size_t(count) + 64, Guard);
            MixerRender(out.data(), count);
            // A note change, so that a fading sound mixes in too.
            MixerPlaySample(0, fresh, 0, 64);
            std::fill(out.begin(), out.end(), Guard);
            MixerRender(out.data(), count);
            MixerClose();
            int touched = 0, untouched = 0;
            for (size_t i = 2 * size_t(count); i < out.size(); i++) touched += out[i] != Guard;
            for (size_t i = 0; i < 2 * size_t(count); i++) untouched += out[i] == Guard;
            EXPECT_EQ(touched, 0) << "gain " << gain << ", " << count << " frames";
            EXPECT_EQ(untouched, 0) << "gain " << gain << ", " << count << " frames";
        }
    }
}

}  // namespace

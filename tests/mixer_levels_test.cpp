// The mixer's levels frame by frame. A voice at volume v and pan p feeds
// the left side with v * (64 - p) and the right with v * (64 + p), shared
// among at least four voices; a byte b above the silence 80h sounds as
// 128 * b at the output when it is full, and between bytes the voice
// interpolates linearly. At a quarter of the mixing rate each byte lasts four
// frames, so every frame's level follows exactly from the sample's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <utility>
#include <vector>

#include "music/mixer.h"
#include "music/mixer_voices.h"
#include "music/sound_kit.h"
#include "sanitized.h"

namespace {

constexpr int Rate = 44100;

// Voice at full volume, at pan and rate (Hz).
void FullVoice(int voice, int pan, unsigned rate)
{
    MixerSetPanning(voice, pan);
    MixerSetVolume(voice, 64);
    MixerSetRate(voice, rate);
}

// Output frames of voice 0 of four playing sample (looped from loopStart, or
// once) at a quarter of the rate, hard to one side (pan -64 or 64) at full
// volume, the output gain full: a pass of length bytes from offset.
std::vector<int16_t> PlayPass(const std::vector<uint8_t>& sample, bool looped, unsigned loopStart, int pan,
                              unsigned offset, unsigned length, int frames)
{
    std::vector<int16_t> out(2 * size_t(frames));
    EXPECT_EQ(MixerInit(Rate), 0);
    unsigned handle = 0;
    const unsigned size = unsigned(sample.size());
    EXPECT_EQ(
        MixerRegisterSample(sample.data(), 1, size, looped ? loopStart : 0, looped ? size : 0, looped, 0, &handle), 0);
    EXPECT_EQ(MixerOpenVoices(4), 0);
    FullVoice(0, pan, Rate / 4);
    MixerPlaySample(0, handle, offset, length);
    MixerRender(out.data(), frames);
    MixerClose();
    return out;
}

std::vector<int16_t> PlayOnce(const std::vector<uint8_t>& sample, bool looped, unsigned loopStart, int frames)
{
    return PlayPass(sample, looped, loopStart, -64, 0, unsigned(sample.size()), frames);
}

// a / b rounded down, as the output's arithmetic shifts round.
int FloorDiv(int64_t a, int64_t b)
{
    return int(a >= 0 ? a / b : -((-a + b - 1) / b));
}

// Byte i of the sample above its silence.
int Centred(const std::vector<uint8_t>& sample, size_t i)
{
    return int(sample[i]) - 128;
}

// The sample starts at its silence, so it sounds at once (no ramp in), and
// its loop starts at byte 8, not at its first byte.
std::vector<uint8_t> Wave()
{
    return {0x80, 0xA0, 0x90, 0x10, 0xF0, 0xFF, 0x00, 0x81, 0x7F, 0xC4, 0x3B, 0x80, 0xE0, 0x20, 0x99, 0x66};
}

// Linear interpolation in quarter steps: frame 4i + j lies j quarters of the
// way from byte i to byte i + 1; the last byte of the loop leads to the loop's
// start.
TEST(MixerLevels, InterpolatesLinearlyAcrossTheLoop)
{
    const std::vector<uint8_t> wave = Wave();
    const size_t n = wave.size();
    const int frames = 4 * int(n) * 3;
    std::vector<int16_t> out = PlayOnce(wave, true, 8, frames);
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

// A one-shot queued behind a looped pass plays once from its start when the
// pass reaches the loop's end, and the pass's last byte leads to the
// one-shot's first: its last four frames step from 7Fh towards 40h, not
// towards the one-shot's second byte.
TEST(MixerLevels, APassLeadsIntoTheQueuedSamplesFirstByte)
{
    const std::vector<uint8_t> looped = {0x80, 0x90, 0xA0, 0x7F};
    const std::vector<uint8_t> once = {0x40, 0xF0, 0xC0, 0x80};
    EXPECT_EQ(MixerInit(Rate), 0);
    unsigned a = 0, b = 0;
    ASSERT_EQ(MixerRegisterSample(looped.data(), 1, 4, 0, 4, true, 0, &a), 0);
    ASSERT_EQ(MixerRegisterSample(once.data(), 1, 4, 0, 0, false, 0, &b), 0);
    ASSERT_EQ(MixerOpenVoices(4), 0);
    FullVoice(0, -64, Rate / 4);
    MixerPlaySample(0, a, 0, 4);
    MixerQueueSample(0, b);
    std::vector<int16_t> out(2 * 32);
    MixerRender(out.data(), 32);
    MixerClose();
    for (int k = 0; k < 28; k++) {
        // Bytes 0..3 of the loop's pass, then the one-shot's 0..2 (its last
        // byte holds and fades, which this does not follow).
        const std::vector<uint8_t>& from = k < 16 ? looped : once;
        size_t byte = size_t(k < 16 ? k / 4 : (k - 16) / 4);
        int here = Centred(from, byte);
        int next = k < 12 ? Centred(looped, byte + 1) : k < 16 ? Centred(once, 0) : Centred(once, byte + 1);
        EXPECT_EQ(out[2 * size_t(k)], 128 * here + 32 * (k % 4) * (next - here)) << "frame " << k;
    }
}

// A pass of length bytes from offset plays those bytes (no more than the
// sample has), then the loop from byte 8; one of no bytes, or from past the
// end, goes straight on to the loop. Each frame interpolates towards the byte
// that follows it in play. A start at offset 0, where this sample is silent,
// sounds at once; any other ramps in, its gain rising by a 64th a frame.
struct PassCase {
    const char* name;
    unsigned offset, length;
};

const PassCase PassCases[] = {
    {"Whole", 0, 16},        {"OneByte", 0, 1},      {"FiveBytes", 0, 5},
    {"OneByteInside", 3, 1}, {"PastTheEnd", 5, 100}, {"TheLoopsBytes", 12, 4},
    {"FromTheEnd", 16, 4},   {"NoBytes", 0, 0},      {"NoBytesInside", 6, 0},
};

TEST(MixerLevels, PassPlaysItsBytesThenTheLoop)
{
    const std::vector<uint8_t> wave = Wave();
    const unsigned n = unsigned(wave.size());
    for (const PassCase& c : PassCases) {
        // The bytes in the order they play.
        std::vector<int> played;
        for (unsigned i = c.offset; i < std::min(n, c.offset + c.length); i++) played.push_back(Centred(wave, i));
        const bool ramps = c.offset != 0;
        while (played.size() < 200) {
            for (unsigned i = 8; i < n; i++) played.push_back(Centred(wave, i));
        }
        const int frames = 4 * 150;
        std::vector<int16_t> out = PlayPass(wave, true, 8, -64, c.offset, c.length, frames);
        int wrong = 0;
        for (int k = 0; k < frames; k++) {
            size_t m = size_t(k / 4);
            int j = k % 4;
            int64_t s = 128 * played[m] + 32 * j * (played[m + 1] - played[m]);
            int64_t gain = ramps ? 128 * std::min(k, 64) : 8192;
            int expected = FloorDiv(s * gain, 8192);
            if (out[2 * size_t(k)] != expected) {
                if (wrong++ < 5)
                    ADD_FAILURE() << c.name << " frame " << k << ": " << out[2 * size_t(k)] << ", not " << expected;
            }
        }
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

// A voice that moves several bytes a frame goes on in its loop at the right
// byte however far it overshoots the loop's end, even by more than the loop.
TEST(MixerLevels, FastVoiceWrapsInsideItsLoop)
{
    const std::vector<uint8_t> wave = Wave();
    for (unsigned step : {1u, 3u, 7u, 11u, 23u}) {
        ASSERT_EQ(MixerInit(Rate), 0);
        unsigned handle = 0;
        ASSERT_EQ(MixerRegisterSample(wave.data(), 1, 16, 8, 16, 1, 0, &handle), 0);
        ASSERT_EQ(MixerOpenVoices(4), 0);
        FullVoice(0, -64, Rate * step);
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

// Closing the mixer ends its voices and ticks: nothing sounds or ticks in a
// later pull, and the voices are closed.
std::atomic<int> TicksAfterClose{0};
void CountTickAfterClose()
{
    TicksAfterClose++;
}

TEST(MixerLevels, CloseEndsVoicesAndTicks)
{
    std::vector<uint8_t> full(64, 0xFF);
    ASSERT_EQ(MixerInit(Rate), 0);
    unsigned handle = 0;
    ASSERT_EQ(MixerRegisterSample(full.data(), 1, 64, 0, 64, 1, 0, &handle), 0);
    ASSERT_EQ(MixerOpenVoices(4), 0);
    FullVoice(0, -64, Rate / 4);
    MixerPlaySample(0, handle, 0, 64);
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

// A one-shot holds its last byte over that byte's frames, then fades that
// value out over 64 frames to silence, whichever side of the centre it ends
// and on whichever side it sounds.
TEST(MixerLevels, OneShotFadesItsLastValueOut)
{
    for (int pan : {-64, 64}) {
        for (uint8_t last : {uint8_t(0xE0), uint8_t(0x11)}) {
            std::vector<uint8_t> wave = Wave();
            wave.back() = last;
            const int n = int(wave.size());
            std::vector<int16_t> out = PlayPass(wave, false, 0, pan, 0, unsigned(n), 4 * n + 200);
            const size_t side = pan < 0 ? 0 : 1;
            const int b = int(last) - 128;
            int wrong = 0;
            for (int k = 4 * (n - 1); k < 4 * n + 200; k++) {
                int expected = 0;
                if (k < 4 * n) expected = 128 * b;
                else if (k < 4 * n + 64) expected = 2 * b * (64 - (k - 4 * n));
                if (out[2 * size_t(k) + side] != expected || out[2 * size_t(k) + 1 - side] != 0) {
                    if (wrong++ < 5)
                        ADD_FAILURE() << "pan " << pan << " frame " << k << ": " << out[2 * size_t(k) + side]
                                      << ", not " << expected;
                }
            }
            EXPECT_EQ(wrong, 0) << pan << " " << int(last);
        }
    }
}

// A ramp ends exactly where the new volume and pan set the gains, however
// they divide into 64 steps: the voice then sounds as one started there.
TEST(MixerLevels, RampEndsAtTheNewLevel)
{
    std::vector<uint8_t> full(64, 0xFF);
    auto steady = [&](int startVolume, int volume, int pan) {
        EXPECT_EQ(MixerInit(Rate), 0);
        unsigned handle = 0;
        EXPECT_EQ(MixerRegisterSample(full.data(), 1, 64, 0, 64, 1, 0, &handle), 0);
        EXPECT_EQ(MixerOpenVoices(5), 0);
        MixerSetPanning(0, -pan);
        MixerSetVolume(0, startVolume);
        MixerSetRate(0, Rate / 4);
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
        ASSERT_EQ(MixerRegisterSample(sample.data(), 1, 64, 0, 64, 1, 0, &handle), 0);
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
        ASSERT_EQ(MixerInit(Rate), 0);
        unsigned handle = 0;
        ASSERT_EQ(MixerRegisterSample(full.data(), 1, 64, 0, 64, 1, 0, &handle), 0);
        ASSERT_EQ(MixerOpenVoices(4), 0);
        FullVoice(0, -64, Rate / 4);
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

// However a sounding voice falls silent, its sound fades out over 64 frames
// instead of stopping on a click.
struct SilenceCase {
    const char* name;
    void (*silence)(unsigned empty, unsigned once);
};

const SilenceCase SilenceCases[] = {
    {"Stop", [](unsigned, unsigned) { MixerStopVoice(0); }},
    {"SwapToNothing", [](unsigned, unsigned) { MixerSwapSample(0, 0); }},
    {"PlayAnEmptySample", [](unsigned empty, unsigned) { MixerPlaySample(0, empty, 0, 0); }},
    {"PlayPastAOneShotsEnd", [](unsigned, unsigned once) { MixerPlaySample(0, once, 64, 8); }},
};

TEST(MixerLevels, SilencedVoiceFadesOut)
{
    std::vector<uint8_t> full(64, 0xFF);
    for (const SilenceCase& c : SilenceCases) {
        ASSERT_EQ(MixerInit(Rate), 0);
        unsigned handle = 0, empty = 0, once = 0;
        ASSERT_EQ(MixerRegisterSample(full.data(), 1, 64, 0, 64, 1, 0, &handle), 0);
        ASSERT_EQ(MixerRegisterSample(nullptr, 1, 0, 0, 0, 0, 0, &empty), 0);
        ASSERT_EQ(MixerRegisterSample(full.data(), 1, 64, 0, 0, 0, 0, &once), 0);
        ASSERT_EQ(MixerOpenVoices(4), 0);
        FullVoice(0, -64, Rate / 4);
        MixerPlaySample(0, handle, 0, 64);
        std::vector<int16_t> out(2 * 400);
        MixerRender(out.data(), 200);
        c.silence(empty, once);
        int playing = -1;
        EXPECT_EQ(MixerVoicePlaying(0, &playing), 0);
        EXPECT_EQ(playing, 0) << c.name;
        MixerRender(out.data() + 400, 200);
        MixerClose();
        int wrong = 0;
        for (int k = 0; k < 200; k++) {
            int expected = 16256 - 254 * std::min(k, 64);
            if (out[2 * size_t(200 + k)] != expected) {
                if (wrong++ < 5) ADD_FAILURE() << c.name << " frame " << k << ": " << out[2 * size_t(200 + k)];
            }
        }
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

// Voices opened again start from silence: neither a voice that was playing
// (right) nor a sound that was fading out (left) when they closed plays on.
TEST(MixerLevels, VoicesOpenedAgainAreSilent)
{
    std::vector<uint8_t> full(64, 0xFF);
    ASSERT_EQ(MixerInit(Rate), 0);
    unsigned handle = 0;
    ASSERT_EQ(MixerRegisterSample(full.data(), 1, 64, 0, 64, 1, 0, &handle), 0);
    ASSERT_EQ(MixerOpenVoices(4), 0);
    FullVoice(0, -64, Rate / 4);
    MixerPlaySample(0, handle, 0, 64);
    FullVoice(1, 64, Rate / 4);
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

// A pull writes exactly the frames asked for, whatever their number and the
// output gain: the bytes behind them stay as they were.
TEST(MixerLevels, PullWritesOnlyTheFramesAskedFor)
{
    std::vector<uint8_t> full(64, 0xFF), attack(64, 0xFF);
    std::fill(attack.begin(), attack.begin() + 4, 0x80);
    constexpr int16_t Guard = 0x5A5A;
    for (int gain : {64, 48}) {
        for (int count : {1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 511, 512, 513, 1000}) {
            ASSERT_EQ(MixerInit(Rate), 0);
            unsigned handle = 0, fresh = 0;
            ASSERT_EQ(MixerRegisterSample(full.data(), 1, 64, 0, 64, 1, 0, &handle), 0);
            ASSERT_EQ(MixerRegisterSample(attack.data(), 1, 64, 4, 64, 1, 0, &fresh), 0);
            ASSERT_EQ(MixerOpenVoices(4), 0);
            ASSERT_EQ(MixerSetOutputGain(gain), 0);
            for (int v = 0; v < 2; v++) {
                FullVoice(v, v ? 64 : -64, Rate / 4);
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

// The mixer takes up to 32 voices and 255 samples; a released sample's place
// is free again, and closing the mixer forgets every sample.
TEST(MixerLevels, VoiceAndSampleCapacity)
{
    ASSERT_EQ(MixerInit(Rate), 0);
    EXPECT_EQ(MixerOpenVoices(32), 0);
    EXPECT_EQ(MixerOpenVoices(33), SoundErrorInvalidArguments);
    const uint8_t bytes[4] = {128, 128, 128, 128};
    std::vector<unsigned> handles;
    for (int round = 0; round < 2; round++) {
        handles.clear();
        for (int i = 0; i < 255; i++) {
            unsigned handle = 0;
            ASSERT_EQ(MixerRegisterSample(bytes, 1, 4, 0, 4, 1, 1, &handle), 0) << i;
            handles.push_back(handle);
        }
        std::vector<unsigned> sorted = handles;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end());
        EXPECT_EQ(std::count(sorted.begin(), sorted.end(), 0u), 0);
        unsigned more = 0;
        EXPECT_EQ(MixerRegisterSample(bytes, 1, 4, 0, 4, 1, 1, &more), SoundErrorOutOfHandles);
        ASSERT_EQ(MixerReleaseSample(handles[100]), 0);
        EXPECT_EQ(MixerRegisterSample(bytes, 1, 4, 0, 4, 1, 1, &more), 0);
        EXPECT_EQ(more, handles[100]);
        EXPECT_EQ(MixerRegisterSample(bytes, 1, 4, 0, 4, 1, 1, &more), SoundErrorOutOfHandles);
        MixerClose();
        ASSERT_EQ(MixerInit(Rate), 0);
    }
    MixerClose();
}

// With copy 0 the mixer reads the caller's bytes as they are when they play;
// with copy 1 it plays the bytes as they were registered.
TEST(MixerLevels, SampleBytesAreReadLiveOrCopied)
{
    for (int copy : {0, 1}) {
        std::vector<uint8_t> sample(64, 0xA0);
        ASSERT_EQ(MixerInit(Rate), 0);
        unsigned handle = 0;
        ASSERT_EQ(MixerRegisterSample(sample.data(), 1, 64, 0, 64, 1, copy, &handle), 0);
        std::fill(sample.begin(), sample.end(), 0xC0);
        ASSERT_EQ(MixerOpenVoices(4), 0);
        FullVoice(0, -64, Rate / 4);
        MixerPlaySample(0, handle, 0, 64);
        std::vector<int16_t> out(2 * 200);
        MixerRender(out.data(), 200);
        MixerClose();
        EXPECT_EQ(out[2 * 150], copy ? 4096 : 8192) << copy;
    }
}

// A released sample is no longer read: a voice playing it falls silent at
// once, a fading sound of it ends, and a voice that was to go on with it
// goes on without it; other voices play on. A is a loop at +32 steps (4,096
// at the output), B a loop at +64 (8,192) of 256 frames a pass, O a one-shot
// at -96, Q a silent loop.
struct ReleaseCase {
    const char* name;
    void (*set)(unsigned a, unsigned b, unsigned o, unsigned q);     // voice 0 at frame 0
    void (*change)(unsigned a, unsigned b, unsigned o, unsigned q);  // at frame 100
    char released;                                                   // the sample released at frame 150, 'A' or 'O'
    int at[2];                                                       // frames checked after the release at frame 150
    int level[2];                                                    // left output there
};

const ReleaseCase ReleaseCases[] = {
    {"Playing",
     [](unsigned a, unsigned, unsigned, unsigned) { MixerPlaySample(0, a, 0, 64); },
     [](unsigned, unsigned, unsigned, unsigned) {},
     'A',
     {150, 400},
     {0, 0}},
    {"QueuedLoop",
     [](unsigned, unsigned b, unsigned, unsigned) { MixerPlaySample(0, b, 0, 64); },
     [](unsigned a, unsigned, unsigned, unsigned) { MixerQueueSample(0, a); },
     'A',
     {200, 400},
     {8192, 0}},
    {"QueuedOneShot",
     [](unsigned, unsigned b, unsigned, unsigned) { MixerPlaySample(0, b, 0, 64); },
     [](unsigned, unsigned, unsigned o, unsigned) { MixerQueueSample(0, o); },
     'O',
     {200, 400},
     {8192, 8192}},
    {"Fading",
     [](unsigned a, unsigned, unsigned, unsigned) { MixerPlaySample(0, a, 0, 64); },
     [](unsigned, unsigned, unsigned, unsigned q) { MixerPlaySample(0, q, 0, 64); },
     'A',
     {150, 400},
     {0, 0}},
};

TEST(MixerLevels, ReleasedSampleIsNoLongerRead)
{
    std::vector<uint8_t> a(64, 0xA0), b(64, 0xC0), o(64, 0x20), q(64, 0x80), right(64, 0xFF);
    for (const ReleaseCase& c : ReleaseCases) {
        ASSERT_EQ(MixerInit(Rate), 0);
        unsigned ha, hb, ho, hq, hr;
        ASSERT_EQ(MixerRegisterSample(a.data(), 1, 64, 0, 64, 1, 0, &ha), 0);
        ASSERT_EQ(MixerRegisterSample(b.data(), 1, 64, 0, 64, 1, 0, &hb), 0);
        ASSERT_EQ(MixerRegisterSample(o.data(), 1, 64, 0, 0, 0, 0, &ho), 0);
        ASSERT_EQ(MixerRegisterSample(q.data(), 1, 64, 0, 64, 1, 0, &hq), 0);
        ASSERT_EQ(MixerRegisterSample(right.data(), 1, 64, 0, 64, 1, 0, &hr), 0);
        ASSERT_EQ(MixerOpenVoices(4), 0);
        for (int v = 0; v < 2; v++) {
            FullVoice(v, v ? 64 : -64, Rate / 4);
        }
        MixerPlaySample(1, hr, 0, 64);
        c.set(ha, hb, ho, hq);
        std::vector<int16_t> out(2 * 600);
        MixerRender(out.data(), 100);
        c.change(ha, hb, ho, hq);
        MixerRender(out.data() + 200, 50);
        ASSERT_EQ(MixerReleaseSample(c.released == 'O' ? ho : ha), 0);
        MixerRender(out.data() + 300, 450);
        MixerClose();
        for (int i = 0; i < 2; i++) EXPECT_EQ(out[2 * size_t(c.at[i])], c.level[i]) << c.name << " at " << c.at[i];
        int rightWrong = 0;
        for (int i = 100; i < 600; i++) rightWrong += out[2 * size_t(i) + 1] != 16256;
        EXPECT_EQ(rightWrong, 0) << c.name;
    }
}

// Closing fades over 10 ms at any rate, in equal steps down from the level.
TEST(MixerLevels, CloseFadeLastsTenMillisecondsAtAnyRate)
{
    std::vector<uint8_t> full(64, 0xFF);
    for (unsigned rate : {44100u, 8000u, 384000u}) {
        ASSERT_EQ(MixerInit(rate), 0);
        unsigned handle = 0;
        ASSERT_EQ(MixerRegisterSample(full.data(), 1, 64, 0, 64, 1, 0, &handle), 0);
        ASSERT_EQ(MixerOpenVoices(4), 0);
        FullVoice(0, -64, rate / 4);
        MixerPlaySample(0, handle, 0, 64);
        const int fade = int(rate / 100);
        std::vector<int16_t> out(2 * size_t(200 + fade + 100));
        MixerRender(out.data(), 200);
        MixerFadeToSilence();
        MixerRender(out.data() + 400, fade + 100);
        MixerClose();
        int wrong = 0;
        for (int k = 0; k < fade + 100; k++) {
            int expected = k < fade ? 16256 * (fade - k) / fade : 0;
            if (out[2 * size_t(200 + k)] != expected) {
                if (wrong++ < 5) ADD_FAILURE() << rate << " frame " << k << ": " << out[2 * size_t(200 + k)];
            }
        }
        EXPECT_EQ(wrong, 0) << rate;
    }
}

// The bytes a sample registered with copy 1 holds go back to the heap when
// it is released, when the mixer closes, and when there is no handle for it.
// The copy is larger than the heap keeps in its arena, so it is mapped on its
// own and counted apart.
TEST(MixerLevels, CopiedBytesGoBackToTheHeap)
{
    // The sanitizers' allocators keep their own books (and find leaks).
    if (Sanitized) GTEST_SKIP() << "the sanitizer's allocator keeps its own books";
    const std::vector<uint8_t> big(size_t(33) << 20, 0x80);
    const size_t mapped = mallinfo2().hblkhd;
    ASSERT_EQ(MixerInit(Rate), 0);
    unsigned handle = 0;
    ASSERT_EQ(MixerRegisterSample(big.data(), 1, unsigned(big.size()), 0, 0, 0, 1, &handle), 0);
    EXPECT_GE(mallinfo2().hblkhd, mapped + big.size());
    ASSERT_EQ(MixerReleaseSample(handle), 0);
    EXPECT_LE(mallinfo2().hblkhd, mapped) << "released";
    ASSERT_EQ(MixerRegisterSample(big.data(), 1, unsigned(big.size()), 0, 0, 0, 1, &handle), 0);
    MixerClose();
    EXPECT_LE(mallinfo2().hblkhd, mapped) << "closed";
    ASSERT_EQ(MixerInit(Rate), 0);
    const uint8_t bytes[4] = {128, 128, 128, 128};
    for (int i = 0; i < MixerMaxSamples; i++) ASSERT_EQ(MixerRegisterSample(bytes, 1, 4, 0, 0, 0, 0, &handle), 0);
    EXPECT_EQ(MixerRegisterSample(big.data(), 1, unsigned(big.size()), 0, 0, 0, 1, &handle), SoundErrorOutOfHandles);
    EXPECT_LE(mallinfo2().hblkhd, mapped) << "refused";
    MixerClose();
}

}  // namespace

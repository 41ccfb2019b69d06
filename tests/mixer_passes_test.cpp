// What a voice plays: a pass of a sample's bytes, then its loop or what was
// queued behind it; a switch at once; empty and released samples; and the
// samples themselves, read where they lie or copied, up to the mixer's
// capacity. Constant samples make each level tell which sample sounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <malloc.h>
#include <vector>

#include "mixer_fixture.h"
#include "music/sound_errors.h"
#include "sanitized.h"

namespace {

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

TEST(MixerPasses, PassPlaysItsBytesThenTheLoop)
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
        std::vector<int16_t> out = PlayPass(wave, SoundSampleLooped, 8, -64, c.offset, c.length, frames);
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

// A one-shot queued behind a looped pass plays once from its start when the
// pass reaches the loop's end, and the pass's last byte leads to the
// one-shot's first: its last four frames step from 7Fh towards 40h, not
// towards the one-shot's second byte.
TEST(MixerPasses, APassLeadsIntoTheQueuedSamplesFirstByte)
{
    const std::vector<uint8_t> looped = {0x80, 0x90, 0xA0, 0x7F};
    const std::vector<uint8_t> once = {0x40, 0xF0, 0xC0, 0x80};
    OpenMixer();
    unsigned a = 0, b = 0;
    ASSERT_EQ(RegisterInPlace(looped, SoundSampleLooped, 0, &a), 0);
    ASSERT_EQ(RegisterInPlace(once, SoundSampleOneShot, 0, &b), 0);
    SetVoice(0, -64);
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
    // It ramps C in from silence, a 64th a frame (192), not from the level
    // B ended at.
    {"StoppedRampsTheLoopIn", 'B', 600, 'C', {600, 601, 632}, {0, -192, -6144}},
    // A voice that never played waits for a note.
    {"NeverPlayedWaits", 0, 100, 'C', {200, 700, 1500}, {0, 0, 0}},
    // An empty sample (E, no bytes) is nothing to go on with: after A's loop
    // pass the voice falls silent, and a voice that has ended stays silent.
    {"LoopThenEmpty", 'A', 100, 'E', {200, 400, 700}, {4096, 0, 0}},
    {"OneShotThenEmpty", 'B', 100, 'E', {200, 400, 700}, {8192, 0, 0}},
    {"StoppedTakesNoEmpty", 'B', 600, 'E', {500, 700, 1500}, {0, 0, 0}},
};

TEST(MixerPasses, QueuedSampleFollowsThePass)
{
    std::vector<uint8_t> a(64, 0xA0), b(64, 0xC0), c(64, 0x60);
    std::fill(c.begin(), c.begin() + 32, 0x20);
    for (const QueueCase& q : QueueCases) {
        OpenMixer();
        unsigned ha, hb, hc;
        ASSERT_EQ(RegisterInPlace(a, SoundSampleLooped, 0, &ha), 0);
        ASSERT_EQ(RegisterInPlace(b, SoundSampleOneShot, 0, &hb), 0);
        ASSERT_EQ(RegisterInPlace(c, SoundSampleLooped, 32, &hc), 0);
        unsigned he;
        ASSERT_EQ(
            MixerRegisterSample(nullptr, SoundSample8BitUnsigned, 0, 0, 0, SoundSampleOneShot, SoundSampleInPlace, &he),
            0);
        auto handle = [&](char name) { return name == 'A' ? ha : name == 'B' ? hb : name == 'C' ? hc : he; };
        SetVoice(0, -64);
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

// The switch at once (MixerSwapSample) keeps the play position. Voice 0
// plays A (+32 steps, 4,096 at the output) 256 bytes long, four frames a
// byte; at byte 100 it is switched to B, 64 bytes long with a loop from 16:
// bytes 16..31 at +64 (8,192), 32..63 at -64 (-8,192). Past B's end, B's
// loop follows at once, from its start at byte 16; then it repeats.
TEST(MixerPasses, SwitchPastTheNewEndGoesOnInItsLoop)
{
    std::vector<uint8_t> a(256, 0xA0), b(64, 0x80);
    for (int i = 16; i < 64; i++) b[size_t(i)] = i < 32 ? 0xC0 : 0x40;
    OpenMixer();
    unsigned ha = 0, hb = 0;
    ASSERT_EQ(RegisterInPlace(a, SoundSampleLooped, 0, &ha), 0);
    ASSERT_EQ(RegisterInPlace(b, SoundSampleLooped, 16, &hb), 0);
    SetVoice(0, -64);
    MixerPlaySample(0, ha, 0, 256);
    std::vector<int16_t> out(2 * 1000);
    MixerRender(out.data(), 400);
    ASSERT_EQ(MixerSwapSample(0, hb), 0);
    MixerRender(out.data() + 800, 600);
    MixerClose();
    auto left = [&](int frame) { return int(out[2 * size_t(frame)]); };
    EXPECT_NEAR(left(399), 4096, 64);
    // B's loop from byte 16: 16 bytes high, 32 low, then high again.
    EXPECT_NEAR(left(400 + 32), 8192, 64);
    EXPECT_NEAR(left(400 + 64 + 64), -8192, 64);
    EXPECT_NEAR(left(400 + 192 + 32), 8192, 64);
    EXPECT_NEAR(left(400 + 192 + 64 + 64), -8192, 64);
}

// A sample switched in without a note, past the end of its loop that ends
// before its last byte, goes on in the loop: the bytes behind the loop are
// never heard.
TEST(MixerPasses, SwitchPastALoopThatEndsEarlyNeverPlaysTheBytesBehindIt)
{
    std::vector<uint8_t> a(256, 0xA0), b(64, 0xC0);
    // 0x00 behind the loop (bytes 48..63): full level down, heard nowhere else.
    for (int i = 48; i < 64; i++) b[size_t(i)] = 0x00;
    OpenMixer();
    unsigned ha = 0, hb = 0;
    ASSERT_EQ(RegisterInPlace(a, SoundSampleLooped, 0, &ha), 0);
    ASSERT_EQ(
        MixerRegisterSample(b.data(), SoundSample8BitUnsigned, 64, 16, 48, SoundSampleLooped, SoundSampleInPlace, &hb),
        0);
    SetVoice(0, -64);
    MixerPlaySample(0, ha, 0, 256);
    std::vector<int16_t> out(2 * 1000);
    // 400 frames at four a byte: A is at byte 100, past B's loop.
    MixerRender(out.data(), 400);
    ASSERT_EQ(MixerSwapSample(0, hb), 0);
    MixerRender(out.data() + 800, 600);
    MixerClose();
    int lowest = 32767;
    for (int frame = 400; frame < 1000; frame++) lowest = std::min(lowest, int(out[2 * size_t(frame)]));
    EXPECT_GT(lowest, 0) << "the bytes behind the loop were played";
}

// An empty sample (no bytes, not even a buffer) plays as silence.
TEST(MixerPasses, EmptySamplePlaysAsSilence)
{
    OpenMixer();
    unsigned empty = 0;
    ASSERT_EQ(
        MixerRegisterSample(nullptr, SoundSample8BitUnsigned, 0, 0, 0, SoundSampleOneShot, SoundSampleInPlace, &empty),
        0);
    SetVoice(0, -64);
    EXPECT_EQ(MixerPlaySample(0, empty, 0, 0), 0);
    int playing = -1;
    EXPECT_EQ(MixerVoicePlaying(0, &playing), 0);
    EXPECT_EQ(playing, 0);
    std::vector<int16_t> out(2 * 256, 1);
    MixerRender(out.data(), 256);
    int loud = 0;
    for (int16_t v : out) loud += v != 0;
    EXPECT_EQ(loud, 0);
    MixerClose();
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

TEST(MixerPasses, ReleasedSampleIsNoLongerRead)
{
    std::vector<uint8_t> a(64, 0xA0), b(64, 0xC0), o(64, 0x20), q(64, 0x80), right(64, 0xFF);
    for (const ReleaseCase& c : ReleaseCases) {
        OpenMixer();
        unsigned ha, hb, ho, hq, hr;
        ASSERT_EQ(RegisterInPlace(a, SoundSampleLooped, 0, &ha), 0);
        ASSERT_EQ(RegisterInPlace(b, SoundSampleLooped, 0, &hb), 0);
        ASSERT_EQ(RegisterInPlace(o, SoundSampleOneShot, 0, &ho), 0);
        ASSERT_EQ(RegisterInPlace(q, SoundSampleLooped, 0, &hq), 0);
        ASSERT_EQ(RegisterInPlace(right, SoundSampleLooped, 0, &hr), 0);
        for (int v = 0; v < 2; v++) {
            SetVoice(v, v ? 64 : -64);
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

// A sample in place is read from the caller's bytes as they are when they
// play; a copied one plays the bytes as they were registered.
TEST(MixerPasses, SampleBytesAreReadLiveOrCopied)
{
    for (SoundSampleStorage storage : {SoundSampleInPlace, SoundSampleCopied}) {
        std::vector<uint8_t> sample(64, 0xA0);
        OpenMixer();
        unsigned handle = 0;
        ASSERT_EQ(
            MixerRegisterSample(sample.data(), SoundSample8BitUnsigned, 64, 0, 64, SoundSampleLooped, storage, &handle),
            0);
        std::fill(sample.begin(), sample.end(), 0xC0);
        SetVoice(0, -64);
        MixerPlaySample(0, handle, 0, 64);
        std::vector<int16_t> out(2 * 200);
        MixerRender(out.data(), 200);
        MixerClose();
        EXPECT_EQ(out[2 * 150], storage == SoundSampleCopied ? 4096 : 8192) << storage;
    }
}

// The mixer takes up to 32 voices and 255 samples; a released sample's place
// is free again, and closing the mixer forgets every sample.
TEST(MixerPasses, VoiceAndSampleCapacity)
{
    OpenMixer(Rate, 32);
    EXPECT_EQ(MixerOpenVoices(33), SoundErrorInvalidArguments);
    const uint8_t bytes[4] = {128, 128, 128, 128};
    std::vector<unsigned> handles;
    for (int round = 0; round < 2; round++) {
        handles.clear();
        for (int i = 0; i < 255; i++) {
            unsigned handle = 0;
            ASSERT_EQ(MixerRegisterSample(bytes, SoundSample8BitUnsigned, 4, 0, 4, SoundSampleLooped, SoundSampleCopied,
                                          &handle),
                      0)
                << i;
            handles.push_back(handle);
        }
        std::vector<unsigned> sorted = handles;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end());
        EXPECT_EQ(std::count(sorted.begin(), sorted.end(), 0u), 0);
        unsigned more = 0;
        EXPECT_EQ(
            MixerRegisterSample(bytes, SoundSample8BitUnsigned, 4, 0, 4, SoundSampleLooped, SoundSampleCopied, &more),
            SoundErrorOutOfHandles);
        ASSERT_EQ(MixerReleaseSample(handles[100]), 0);
        EXPECT_EQ(
            MixerRegisterSample(bytes, SoundSample8BitUnsigned, 4, 0, 4, SoundSampleLooped, SoundSampleCopied, &more),
            0);
        EXPECT_EQ(more, handles[100]);
        EXPECT_EQ(
            MixerRegisterSample(bytes, SoundSample8BitUnsigned, 4, 0, 4, SoundSampleLooped, SoundSampleCopied, &more),
            SoundErrorOutOfHandles);
        MixerClose();
        ASSERT_EQ(MixerInit(Rate), 0);
    }
    MixerClose();
}

// The bytes a sample registered as SoundSampleCopied holds go back to the
// heap when it is released, when the mixer closes, and when there is no
// handle for it.
// The copy is larger than the heap keeps in its arena, so it is mapped on its
// own and counted apart.
TEST(MixerPasses, CopiedBytesGoBackToTheHeap)
{
    // The sanitizers' allocators keep their own books (and find leaks).
    if (Sanitized) GTEST_SKIP() << "the sanitizer's allocator keeps its own books";
    const std::vector<uint8_t> big(size_t(33) << 20, 0x80);
    const size_t mapped = mallinfo2().hblkhd;
    ASSERT_EQ(MixerInit(Rate), 0);
    unsigned handle = 0;
    ASSERT_EQ(MixerRegisterSample(big.data(), SoundSample8BitUnsigned, unsigned(big.size()), 0, 0, SoundSampleOneShot,
                                  SoundSampleCopied, &handle),
              0);
    EXPECT_GE(mallinfo2().hblkhd, mapped + big.size());
    ASSERT_EQ(MixerReleaseSample(handle), 0);
    EXPECT_LE(mallinfo2().hblkhd, mapped) << "released";
    ASSERT_EQ(MixerRegisterSample(big.data(), SoundSample8BitUnsigned, unsigned(big.size()), 0, 0, SoundSampleOneShot,
                                  SoundSampleCopied, &handle),
              0);
    MixerClose();
    EXPECT_LE(mallinfo2().hblkhd, mapped) << "closed";
    ASSERT_EQ(MixerInit(Rate), 0);
    const uint8_t bytes[4] = {128, 128, 128, 128};
    for (int i = 0; i < MixerMaxSamples; i++)
        ASSERT_EQ(MixerRegisterSample(bytes, SoundSample8BitUnsigned, 4, 0, 0, SoundSampleOneShot, SoundSampleInPlace,
                                      &handle),
                  0);
    EXPECT_EQ(MixerRegisterSample(big.data(), SoundSample8BitUnsigned, unsigned(big.size()), 0, 0, SoundSampleOneShot,
                                  SoundSampleCopied, &handle),
              SoundErrorOutOfHandles);
    EXPECT_LE(mallinfo2().hblkhd, mapped) << "refused";
    MixerClose();
}

}  // namespace

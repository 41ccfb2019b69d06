// Gain steps placed at a frame of the output: each lowers or raises the
// output gain from exactly that frame on, however the output pulls, a later
// placing replacing what was placed from its frame on, and a step placed for
// a frame already rendered taking effect with the next frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "mixer_fixture.h"
#include "music/sound_errors.h"

namespace {

constexpr int Frames = 3000;

// The output of a looped wave on voice 0, hard left, for Frames frames pulled
// in blocks of block frames, after setting the starting gain and placing the
// steps {gain, frame}.
std::vector<int16_t> Play(int startGain, const std::vector<std::pair<int, int64_t>>& steps, int block)
{
    const std::vector<uint8_t> wave = Wave();
    std::vector<int16_t> out(2 * size_t(Frames));
    OpenMixer();
    unsigned handle = 0;
    EXPECT_EQ(RegisterInPlace(wave, SoundSampleLooped, 8, &handle), 0);
    EXPECT_EQ(MixerSetOutputGain(startGain), 0);
    for (auto [gain, frame] : steps) EXPECT_EQ(MixerSetOutputGainAt(gain, frame), 0) << gain << " at " << frame;
    SetVoice(0, -64);
    MixerPlaySample(0, handle, 0, unsigned(wave.size()));
    for (int done = 0; done < Frames; done += block) MixerRender(out.data() + 2 * done, std::min(block, Frames - done));
    MixerClose();
    return out;
}

// The frame at which out first differs from the play at a steady gain, or
// Frames when nowhere; and whether from that frame on it is the play at the
// other gain. The wave's first frame is silence, the rest sounds.
struct Seam {
    int64_t frame;
    bool rest;
};

Seam FindSeam(const std::vector<int16_t>& out, const std::vector<int16_t>& before, const std::vector<int16_t>& after)
{
    int64_t frame = 0;
    while (frame < Frames && out[2 * size_t(frame)] == before[2 * size_t(frame)]) frame++;
    bool rest = true;
    for (int64_t k = frame; k < Frames; k++) rest = rest && out[2 * size_t(k)] == after[2 * size_t(k)];
    return {frame, rest};
}

TEST(MixerGainSteps, AStepTakesEffectAtItsFrameWhateverTheBlocks)
{
    const std::vector<int16_t> full = Play(64, {}, Frames), low = Play(20, {}, Frames);
    struct Case {
        const char* name;
        int64_t frame;
        int block;
    };
    const Case cases[] = {
        {"inside one pull", 1000, Frames},
        {"on a pull's first frame", 1024, 512},
        {"on a pull's last frame", 1023, 512},
        {"one frame at a time", 777, 1},
        {"odd blocks", 1001, 7},
        {"at the very first frame", 1, 441},
    };
    for (const Case& c : cases) {
        Seam seam = FindSeam(Play(64, {{20, c.frame}}, c.block), full, low);
        // Frame 0 of the wave is silence at any gain, so the seam shows from frame 1.
        EXPECT_EQ(seam.frame, c.frame) << c.name;
        EXPECT_TRUE(seam.rest) << c.name;
    }
}

TEST(MixerGainSteps, ALaterPlacingReplacesTheStepsFromItsFrameOn)
{
    const std::vector<int16_t> g64 = Play(64, {}, Frames), g40 = Play(40, {}, Frames), g50 = Play(50, {}, Frames);
    // 40 from 500, then 10 from 2000; placing 50 at 1500 drops the 10.
    std::vector<int16_t> out = Play(64, {{40, 500}, {10, 2000}, {50, 1500}}, 256);
    for (int64_t k = 1; k < Frames; k++) {
        const std::vector<int16_t>& expected = k < 500 ? g64 : k < 1500 ? g40 : g50;
        ASSERT_EQ(out[2 * size_t(k)], expected[2 * size_t(k)]) << "frame " << k;
    }
    // Placing at an earlier frame than all that waits replaces all of it.
    Seam seam = FindSeam(Play(64, {{40, 500}, {10, 2000}, {50, 100}}, 256), g64, g50);
    EXPECT_EQ(seam.frame, 100);
    EXPECT_TRUE(seam.rest);
}

TEST(MixerGainSteps, AStepForAFrameAlreadyRenderedTakesEffectWithTheNext)
{
    const std::vector<int16_t> full = Play(64, {}, Frames), low = Play(20, {}, Frames);
    std::vector<int16_t> out(2 * size_t(Frames));
    const std::vector<uint8_t> bytes = Wave();
    OpenMixer();
    unsigned handle = 0;
    ASSERT_EQ(RegisterInPlace(bytes, SoundSampleLooped, 8, &handle), 0);
    SetVoice(0, -64);
    MixerPlaySample(0, handle, 0, unsigned(bytes.size()));
    MixerRender(out.data(), 1200);
    ASSERT_EQ(MixerSetOutputGainAt(20, 300), 0);
    MixerRender(out.data() + 2 * 1200, Frames - 1200);
    MixerClose();
    Seam seam = FindSeam(out, full, low);
    EXPECT_EQ(seam.frame, 1200);
    EXPECT_TRUE(seam.rest);
}

TEST(MixerGainSteps, StepsAreCheckedCountedAndForgottenByInit)
{
    OpenMixer();
    EXPECT_EQ(MixerSetOutputGainAt(65, 10), SoundErrorInvalidArguments);
    EXPECT_EQ(MixerSetOutputGainAt(-1, 10), SoundErrorInvalidArguments);
    EXPECT_EQ(MixerSetOutputGainAt(10, -1), SoundErrorInvalidArguments);
    for (int i = 0; i < MixerGainStepCapacity; i++) ASSERT_EQ(MixerSetOutputGainAt(i % 65, 100 + i), 0) << i;
    EXPECT_EQ(MixerSetOutputGainAt(3, 100 + MixerGainStepCapacity), SoundErrorOutOfMemory);
    // Replacing the last one makes room for it again.
    EXPECT_EQ(MixerSetOutputGainAt(3, 100 + MixerGainStepCapacity - 1), 0);
    MixerClose();
    // A new start forgets every step: the gain stays full.
    const std::vector<int16_t> full = Play(64, {}, Frames);
    OpenMixer();
    ASSERT_EQ(MixerSetOutputGainAt(0, 5), 0);
    MixerClose();
    const std::vector<int16_t> after = Play(64, {}, Frames);
    EXPECT_EQ(after, full);
}

}  // namespace

// The player's ticks fall on exact sample positions: however the output is
// pulled (the audio callback's block size, the capture's frame steps), the
// same module renders the same samples, and 50 ticks take one second of
// frames at any mixing rate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "music/mixer.h"
#include "music/module_convert.h"
#include "music/module_image.h"
#include "music/offline_playback.h"
#include "music/player.h"
#include "music/sound_device.h"

namespace {

struct Pulled {
    std::vector<int16_t> frames;
    std::vector<int> tickAt;  // frame at which each tick's state was first seen
};

// Renders frames of the module at rate in pulls of the given sizes, cycling.
Pulled Render(const char* name, unsigned rate, int frames, const std::vector<int>& pulls)
{
    std::string path = std::string(INTRO_SOURCE_DIR) + "/tests/data/modtests/" + name;
    std::vector<uint8_t> mod, image;
    std::string error;
    EXPECT_TRUE(ReadWholeFile(path.c_str(), mod, error)) << error;
    EXPECT_TRUE(ConvertModule(mod.data(), mod.size(), DefaultImageFlags, image, error, nullptr));
    Pulled out;
    out.frames.resize(2 * size_t(frames));
    ModuleHeader module;
    EXPECT_EQ(StartOfflinePlayback(&RenderDevice, rate, image.data(), uint32_t(image.size()), &module), 0);
    PlayerState last{};
    last.tick = -1;
    for (int done = 0, k = 0; done < frames; k++) {
        int count = std::min(pulls[size_t(k) % pulls.size()], frames - done);
        MixerRender(out.frames.data() + 2 * size_t(done), count);
        PlayerState s;
        ReadPlayerState(&s);
        if (count == 1 && (s.tick != last.tick || s.row != last.row || s.position != last.position))
            out.tickAt.push_back(done);
        last = s;
        done += count;
    }
    EXPECT_EQ(StopOfflinePlayback(&RenderDevice, &module), 0);
    return out;
}

TEST(PlayerRender, PullSizesDoNotMoveTheTicks)
{
    for (const char* name : {"ptoffset.mod", "PatternDelaysRetrig.mod", "PTSwapNoLoop.mod"}) {
        constexpr int Frames = 10 * 44100;
        Pulled ticks = Render(name, 44100, Frames, {882});
        Pulled odd = Render(name, 44100, Frames, {1, 7, 300, 882, 1500, 4096, 13});
        ASSERT_EQ(ticks.frames.size(), odd.frames.size());
        size_t differ = 0;
        while (differ < ticks.frames.size() && ticks.frames[differ] == odd.frames[differ]) differ++;
        EXPECT_EQ(differ, ticks.frames.size()) << name << ": first difference at frame " << differ / 2;
    }
}

TEST(PlayerRender, FiftyTicksASecondAtAnyRate)
{
    // Pulling one frame at a time shows the frame on which each tick runs.
    for (unsigned rate : {44100u, 22050u, 48000u, 11025u}) {
        Pulled one = Render("PTSwapNoLoop.mod", rate, int(rate), {1});
        ASSERT_GE(one.tickAt.size(), 50u) << rate;
        for (size_t t = 0; t < 50; t++)
            EXPECT_EQ(one.tickAt[t], int(t * rate / 50)) << "rate " << rate << ", tick " << t;
    }
}

}  // namespace

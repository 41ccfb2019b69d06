// Speed and tempo: which F commands set which, by the image's tempo flag,
// and where the ticks fall in the sound at each tempo. As ProTracker's timer
// does, the span after the tick that sets a tempo keeps the old one, and the
// spans from the next tick on take the new one. Songs are tiny modules built
// in memory; a tick's place is the first sound frame rendered after it ran,
// found by rendering up to the frame before and then one more.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "music/mixer.h"
#include "music/module_convert.h"
#include "music/module_image.h"
#include "music/player.h"
#include "music/sound_device.h"
#include "tiny_song.h"

namespace {

constexpr uint16_t ProTrackerTempo = ModuleFlagDeferredSwap | ModuleFlagTempo;
constexpr uint16_t SpeedOnly = ModuleFlagDeferredSwap;  // F always sets the speed

const std::vector<TinySample> Instruments = {{4096, 0, 4096, 64, 0}};

// A converted and linked module of cells on the offline device at rate.
struct Song {
    std::vector<uint8_t> image;
    ModuleHeader module;
};

bool StartSong(const std::vector<TinyCell>& cells, uint16_t flags, unsigned rate, Song& song)
{
    std::vector<uint8_t> mod = BuildTinyMod({0}, Instruments, cells);
    std::string error;
    if (!ConvertModule(mod.data(), mod.size(), flags, song.image, error, nullptr)) {
        ADD_FAILURE() << error;
        return false;
    }
    if (RenderDevice.Init(rate) != 0) return false;
    return LinkModuleImage(song.image.data(), uint32_t(song.image.size()), &ProTrackerPlayer, &RenderDevice,
                           &song.module) == 0 &&
           StartPlayer(&song.module, &RenderDevice, 0) == 0;
}

void StopSong(Song& song)
{
    StopPlayer();
    UnlinkModuleImage(&song.module);
    RenderDevice.Close();
}

// "POS ROW TICK SPEED TEMPO" of the tick last played: the speed as the tick
// leaves it, the tempo of the span that follows it.
std::string TempoLine()
{
    PlayerState s;
    ReadPlayerState(&s);
    char line[64];
    std::snprintf(line, sizeof line, "%d %d %d %d %d", s.position, s.row, s.tick, s.speed, s.tempo);
    return line;
}

// Renders frames of sound.
void Render(uint64_t frames)
{
    static int16_t buffer[2 * 4096];
    while (frames) {
        int count = int(frames < 4096 ? frames : 4096);
        MixerRender(buffer, count);
        frames -= uint64_t(count);
    }
}

struct CommandCase {
    const char* name;
    uint16_t flags;
    std::vector<TinyCell> cells;
    std::vector<TinyExpect> expect;  // states as "POS ROW TICK SPEED TEMPO"
};

void PrintTo(const CommandCase& c, std::ostream* os)
{
    *os << c.name;
}

// Cells are {pattern, row, channel, period, instrument, command, info}.
const CommandCase CommandCases[] = {
    // With the flag: F96 sets the tempo 150 on the first tick (its span
    // still 125), F03 the speed 3, F00 nothing, FFF and F20 the tempo's ends,
    // F1F the highest speed.
    {"TempoAndSpeedWithTheFlag",
     ProTrackerTempo,
     {{0, 0, 0, 428, 1, 0xF, 0x96},
      {0, 1, 0, 0, 0, 0xF, 0x03},
      {0, 2, 0, 0, 0, 0xF, 0x00},
      {0, 3, 0, 0, 0, 0xF, 0xFF},
      {0, 4, 0, 0, 0, 0xF, 0x20},
      {0, 5, 0, 0, 0, 0xF, 0x1F}},
     {{0, "0 0 0 6 125"},
      {1, "0 0 1 6 150"},
      {5, "0 0 5 6 150"},
      {6, "0 1 0 3 150"},
      {9, "0 2 0 3 150"},
      {12, "0 3 0 3 150"},
      {13, "0 3 1 3 255"},
      {15, "0 4 0 3 255"},
      {16, "0 4 1 3 32"},
      {18, "0 5 0 31 32"},
      {48, "0 5 30 31 32"},
      {49, "0 6 0 31 32"}}},
    // Without it every non-zero F is a speed and the tempo stays 125: F96
    // makes row 0 last 150 ticks, FFF row 3 255.
    {"SpeedOnlyWithoutTheFlag",
     SpeedOnly,
     {{0, 0, 0, 428, 1, 0xF, 0x96}, {0, 1, 0, 0, 0, 0xF, 0x03}, {0, 2, 0, 0, 0, 0xF, 0x00}, {0, 3, 0, 0, 0, 0xF, 0xFF}},
     {{0, "0 0 0 150 125"},
      {149, "0 0 149 150 125"},
      {150, "0 1 0 3 125"},
      {153, "0 2 0 3 125"},
      {156, "0 3 0 255 125"},
      {411, "0 4 0 255 125"}}},
    // F7F, as the stored song's last row has it: 127 ticks of the row at
    // 50 Hz without the flag, a tempo of 127 at speed 6 with it.
    {"F7FWithoutTheFlag", SpeedOnly, {{0, 0, 0, 0, 0, 0xF, 0x7F}}, {{126, "0 0 126 127 125"}, {127, "0 1 0 127 125"}}},
    {"F7FWithTheFlag",
     ProTrackerTempo,
     {{0, 0, 0, 0, 0, 0xF, 0x7F}},
     {{0, "0 0 0 6 125"}, {1, "0 0 1 6 127"}, {6, "0 1 0 6 127"}}},
    // Two F commands on one row both act with the flag; without it the
    // later channel's speed wins.
    {"TempoAndSpeedOnOneRow",
     ProTrackerTempo,
     {{0, 0, 0, 0, 0, 0xF, 0x40}, {0, 0, 1, 0, 0, 0xF, 0x02}},
     {{0, "0 0 0 2 125"}, {1, "0 0 1 2 64"}, {2, "0 1 0 2 64"}}},
    {"TwoSpeedsOnOneRow",
     SpeedOnly,
     {{0, 0, 0, 0, 0, 0xF, 0x40}, {0, 0, 1, 0, 0, 0xF, 0x02}},
     {{0, "0 0 0 2 125"}, {2, "0 1 0 2 125"}}},
};

class TempoCommands : public ::testing::TestWithParam<CommandCase> {};
TEST_P(TempoCommands, SetSpeedOrTempoByTheFlag)
{
    const CommandCase& c = GetParam();
    Song song;
    ASSERT_TRUE(StartSong(c.cells, c.flags, 44100, song));
    // One tick at a time: the tick runs at the first frame rendered after
    // the one before it, whatever the tempo.
    size_t next = 0;
    for (int t = 0; t <= c.expect.back().tick; t++) {
        std::string last = TempoLine();
        int frames = 0;
        while (TempoLine() == last && frames < 44100) {
            Render(1);
            frames++;
        }
        if (next < c.expect.size() && c.expect[next].tick == t) {
            EXPECT_EQ(TempoLine(), c.expect[next].state) << "tick " << t;
            next++;
        }
    }
    StopSong(song);
}
INSTANTIATE_TEST_SUITE_P(Tables, TempoCommands, ::testing::ValuesIn(CommandCases),
                         [](const ::testing::TestParamInfo<CommandCase>& info) {
                             return std::string(info.param.name);
                         });

// Checks that tick `tick` runs at frame `expected`, `at` frames having been
// rendered: it has not run once the frames before `expected` are, and has
// after one more. Returns the frames rendered then.
uint64_t CheckTickAt(uint64_t at, uint64_t expected, const std::string& before, const char* what, uint64_t tick)
{
    if (expected > at) Render(expected - at);
    EXPECT_EQ(TempoLine(), before) << what << ": tick " << tick << " ran before frame " << expected;
    Render(1);
    EXPECT_NE(TempoLine(), before) << what << ": tick " << tick << " had not run at frame " << expected;
    return expected + 1;
}

// At a steady tempo T the ticks fall tempo x 2 / 5 a second. T is set on
// tick 0 at frame 0, so tick 1 follows a span at 125 (rate / 50 frames) and
// tick k at rate / 50 + (k - 1) x rate x 5 / (2 T), rounded down, over a
// thousand ticks without drift, at rates that give whole and fractional
// tick lengths.
TEST(TickClock, TicksFallAtExactFramesAtEveryTempo)
{
    const struct {
        int tempo;
        unsigned rate;
    } cases[] = {
        {125, 44100}, {125, 11025}, {150, 44100}, {150, 48000}, {150, 11025}, {32, 44100},
        {32, 22050},  {255, 44100}, {255, 8000},  {97, 192000}, {33, 44100},  {33, 11025},
    };
    for (const auto& c : cases) {
        char what[48];
        std::snprintf(what, sizeof what, "tempo %d at %u Hz", c.tempo, c.rate);
        SCOPED_TRACE(what);
        Song song;
        // The tempo is set on tick 0; F with 125 leaves it as it starts.
        ASSERT_TRUE(StartSong({{0, 0, 0, 428, 1, 0xF, c.tempo}}, ProTrackerTempo, c.rate, song));
        Render(1);  // tick 0 at frame 0
        uint64_t at = 1;
        for (uint64_t k = 1; k <= 1000; k++) {
            // Over 250 x 2 T: the first span's 5 rate / 250, then T's.
            uint64_t tempo = uint64_t(c.tempo);
            uint64_t expected = (5 * c.rate * 2 * tempo + (k - 1) * 5 * c.rate * 250) / (250 * 2 * tempo);
            at = CheckTickAt(at, expected, TempoLine(), what, k);
            if (HasFailure()) break;
        }
        StopSong(song);
    }
}

// A change of tempo carries the part of a frame that the ticks before it
// left over. At 11,025 Hz and tempo 125 a tick lasts 220.5 frames; at speed
// 1, F01 on row 0 and F96 on row 2: ticks 1, 2 and 3 at 220, 441 and 661
// (half a frame over), and from there ticks of 183.75 frames: 845.25, 1029,
// 1212.75, ... Without the flag F96 is a speed, and the ticks keep to 220.5
// frames.
TEST(TickClock, ATempoChangeKeepsTheFractionOfAFrame)
{
    const struct {
        const char* what;
        uint16_t flags;
        std::vector<uint64_t> frames;  // of ticks 1, 2, ...
    } cases[] = {
        {"tempo 150 from tick 2", ProTrackerTempo, {220, 441, 661, 845, 1029, 1212, 1396, 1580, 1764}},
        {"speed 150 from tick 2", SpeedOnly, {220, 441, 661, 882, 1102, 1323, 1543, 1764}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Song song;
        ASSERT_TRUE(StartSong({{0, 0, 0, 428, 1, 0xF, 0x01}, {0, 2, 0, 0, 0, 0xF, 0x96}}, c.flags, 11025, song));
        Render(1);
        uint64_t at = 1;
        for (size_t k = 0; k < c.frames.size(); k++) at = CheckTickAt(at, c.frames[k], TempoLine(), c.what, k + 1);
        StopSong(song);
    }
}

}  // namespace

// The player tick by tick on tiny modules built in memory: each table gives
// a module's cells and the state that the player must show on chosen ticks,
// in the trace's form "POS ROW TICK P0 V0 I0 P1 V1 I1" (channels 0 and 1).
// The expected values are worked out from ProTracker's rules by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "music/module_convert.h"
#include "music/module_image.h"
#include "music/player.h"
#include "music/sound_device.h"
#include "tiny_song.h"

namespace {

// ProTracker periods of the notes used below (finetune 0).
constexpr int C1 = 856, C2 = 428, E2 = 339, G2 = 285, C3 = 214;

using Sample = TinySample;

using Cell = TinyCell;
using Expect = TinyExpect;

struct Case {
    const char* name;
    uint16_t flags;
    std::vector<int> orders;
    std::vector<Sample> samples;
    std::vector<Cell> cells;
    std::vector<Expect> expect;
};

// Instruments used by the tables: 1 a long loop, 2 a long one-shot, 3 a
// one-shot at finetune -8, 4 empty, 5 a long loop at volume 20.
const std::vector<Sample> Instruments = {
    {4096, 0, 4096, 64, 0}, {4096, 0, 0, 48, 0}, {4096, 0, 0, 64, 8}, {0, 0, 0, 20, 0}, {4096, 0, 4096, 20, 0},
};

// Plays the case's module on the offline device and compares the chosen ticks.
void PlayCase(const Case& c)
{
    PlayTinyTable(c.name, c.flags, c.orders, c.samples, c.cells, c.expect);
}

// Each table runs from tick 0; cells are {pattern, row, channel, period,
// instrument, command, info}; ticks not listed are not checked.
const Case Cases[] = {
    // Arpeggio 047: tick mod 3 plays the note, +4 and +7 semitones; speed 6.
    // Channel 1: C-3 with 0C0 leaves octave 3 on the +12 step and drops three
    // octaves (C-4 -> C-1).
    {"Arpeggio",
     DeferredSwap,
     {0},
     Instruments,
     {{0, 0, 0, C2, 1, 0x0, 0x47}, {0, 0, 1, C3, 1, 0x0, 0xC0}},
     {{0, "0 0 0 428 64 1 214 64 1"},
      {1, "0 0 1 339 64 1 856 64 1"},
      {2, "0 0 2 285 64 1 214 64 1"},
      {3, "0 0 3 428 64 1 214 64 1"},
      {4, "0 0 4 339 64 1 856 64 1"}}},
    // With the wide limits the +12 step of C-3 is C-4 (107), not C-1.
    {"ArpeggioWideLimits",
     WideLimits,
     {0},
     Instruments,
     {{0, 0, 1, C3, 1, 0x0, 0xC0}},
     {{0, "0 0 0 0 0 0 214 64 1"}, {1, "0 0 1 0 0 0 107 64 1"}, {2, "0 0 2 0 0 0 214 64 1"}}},
    // Tone portamento C-2 -> C-1 at 16 a tick; 300 on the next row keeps both
    // speed and target. The note beside 3xx does not restart the sample.
    {"TonePortamentoMemory",
     DeferredSwap,
     {0},
     Instruments,
     {{0, 0, 0, C2, 1, 0, 0}, {0, 1, 0, C1, 0, 0x3, 0x10}, {0, 2, 0, 0, 0, 0x3, 0x00}},
     {{6, "0 1 0 428 64 1 0 0 0"},
      {7, "0 1 1 444 64 1 0 0 0"},
      {11, "0 1 5 508 64 1 0 0 0"},
      {12, "0 2 0 508 64 1 0 0 0"},
      {13, "0 2 1 524 64 1 0 0 0"},
      {17, "0 2 5 588 64 1 0 0 0"}}},
    // Vibrato 448 (speed 4, depth 8): the sine's steps 0, 97, 180, 235, 255
    // scaled by depth / 128 on ticks 1..5; 400 goes on from the memory into
    // the falling half, where the offset is subtracted. Tick 0 plays the
    // plain period.
    {"Vibrato",
     DeferredSwap,
     {0},
     Instruments,
     {{0, 0, 0, C2, 1, 0x4, 0x48}, {0, 1, 0, 0, 0, 0x4, 0x00}},
     {{0, "0 0 0 428 64 1 0 0 0"},
      {1, "0 0 1 428 64 1 0 0 0"},
      {2, "0 0 2 434 64 1 0 0 0"},
      {3, "0 0 3 439 64 1 0 0 0"},
      {4, "0 0 4 442 64 1 0 0 0"},
      {5, "0 0 5 443 64 1 0 0 0"},
      {6, "0 1 0 428 64 1 0 0 0"},
      {7, "0 1 1 442 64 1 0 0 0"},
      {9, "0 1 3 434 64 1 0 0 0"},
      {10, "0 1 4 428 64 1 0 0 0"},
      {11, "0 1 5 422 64 1 0 0 0"}}},
    // Sample offset on a 4,096-byte one-shot: 908 starts at 2,048 and sounds
    // through the row; 910 (4,096) lies past the end and leaves one word,
    // silent from the next tick; 900 reuses 10 and is silent again.
    {"SampleOffsetPastTheEnd",
     DeferredSwap,
     {0},
     Instruments,
     {{0, 0, 0, C2, 2, 0x9, 0x08}, {0, 1, 0, C2, 2, 0x9, 0x10}, {0, 2, 0, C2, 2, 0x9, 0x00}},
     {{5, "0 0 5 428 48 2 0 0 0"},
      {6, "0 1 0 428 48 2 0 0 0"},
      {7, "0 1 1 0 48 2 0 0 0"},
      {12, "0 2 0 428 48 2 0 0 0"},
      {13, "0 2 1 0 48 2 0 0 0"}}},
    // Pattern loop at speed 1: E60 on row 1, E62 on row 2 plays rows 1 and 2
    // three times, then row 3; after row 63 the song goes on at row 0.
    {"PatternLoop",
     DeferredSwap,
     {0},
     Instruments,
     {{0, 0, 1, 0, 0, 0xF, 0x01}, {0, 1, 0, 0, 0, 0xE, 0x60}, {0, 2, 0, 0, 0, 0xE, 0x62}},
     {{0, "0 0 0 0 0 0 0 0 0"},
      {1, "0 1 0 0 0 0 0 0 0"},
      {2, "0 2 0 0 0 0 0 0 0"},
      {3, "0 1 0 0 0 0 0 0 0"},
      {4, "0 2 0 0 0 0 0 0 0"},
      {5, "0 1 0 0 0 0 0 0 0"},
      {6, "0 2 0 0 0 0 0 0 0"},
      {7, "0 3 0 0 0 0 0 0 0"},
      {67, "0 63 0 0 0 0 0 0 0"},
      {68, "0 0 0 0 0 0 0 0 0"}}},
    // At speed 1 the song runs off the end of each pattern to row 0 of the
    // next position, and from the last position to the first; EE1 on row 63
    // plays it twice, and the next position still begins at row 0.
    {"PatternEnds",
     DeferredSwap,
     {0, 1},
     Instruments,
     {{0, 0, 1, 0, 0, 0xF, 0x01}, {0, 63, 0, 0, 0, 0xE, 0xE1}},
     {{62, "0 62 0 0 0 0 0 0 0"},
      {63, "0 63 0 0 0 0 0 0 0"},
      {64, "0 63 0 0 0 0 0 0 0"},
      {65, "1 0 0 0 0 0 0 0 0"},
      {128, "1 63 0 0 0 0 0 0 0"},
      {129, "0 0 0 0 0 0 0 0 0"}}},
    // Position jumps at speed 1: B02 from position 0; B81 is read as 01 (the
    // position number's low seven bits); after the jump to position 1 its
    // pattern plays to its end and the song goes on at position 2, whose
    // B81 jumps again.
    {"PositionJumps",
     DeferredSwap,
     {0, 1, 2},
     Instruments,
     {{0, 0, 1, 0, 0, 0xF, 0x01}, {0, 0, 0, 0, 0, 0xB, 0x02}, {2, 0, 0, 0, 0, 0xB, 0x81}},
     {{0, "0 0 0 0 0 0 0 0 0"},
      {1, "2 0 0 0 0 0 0 0 0"},
      {2, "1 0 0 0 0 0 0 0 0"},
      {65, "1 63 0 0 0 0 0 0 0"},
      {66, "2 0 0 0 0 0 0 0 0"},
      {67, "1 0 0 0 0 0 0 0 0"}}},
    // B00 on position 1 of three goes back to the first position.
    {"JumpToTheFirstPosition",
     DeferredSwap,
     {0, 1, 2},
     Instruments,
     {{0, 0, 1, 0, 0, 0xF, 0x01}, {1, 0, 0, 0, 0, 0xB, 0x00}},
     {{64, "1 0 0 0 0 0 0 0 0"}, {65, "0 0 0 0 0 0 0 0 0"}}},
    // Pattern delay EE2 at speed 2: row 1 plays three times, each time from
    // tick 0; the fine volume slide EA4 beside it acts on every repetition
    // (48 -> 52, 56, 60) and the note is not struck again.
    {"PatternDelay",
     DeferredSwap,
     {0},
     Instruments,
     {{0, 0, 0, 0, 0, 0xF, 0x02}, {0, 0, 1, C2, 2, 0, 0}, {0, 1, 0, 0, 0, 0xE, 0xE2}, {0, 1, 1, 0, 0, 0xE, 0xA4}},
     {{1, "0 0 1 0 0 0 428 48 2"},
      {2, "0 1 0 0 0 0 428 52 2"},
      {3, "0 1 1 0 0 0 428 52 2"},
      {4, "0 1 0 0 0 0 428 56 2"},
      {6, "0 1 0 0 0 0 428 60 2"},
      {7, "0 1 1 0 0 0 428 60 2"},
      {8, "0 2 0 0 0 0 428 60 2"}}},
    // Volume slides beside a vibrato (6xy) and a tone portamento (5xy) act
    // on the ticks after the first: 620 raises 48 by 2 a tick, 504 lowers it
    // by 4; with no depth and no target the periods stay.
    {"VolumeSlideWithVibratoAndPortamento",
     DeferredSwap,
     {0},
     Instruments,
     {{0, 0, 0, C2, 2, 0, 0}, {0, 0, 1, C2, 2, 0, 0}, {0, 1, 0, 0, 0, 0x6, 0x20}, {0, 1, 1, 0, 0, 0x5, 0x04}},
     {{6, "0 1 0 428 48 2 428 48 2"}, {7, "0 1 1 428 50 2 428 44 2"}, {11, "0 1 5 428 58 2 428 28 2"}}},
    // Note delay ED2 starts the note on tick 2 (the instrument's volume is
    // set on tick 0); note cut EC3 on the next row silences it on tick 3.
    {"NoteDelayAndCut",
     DeferredSwap,
     {0},
     Instruments,
     {{0, 0, 0, C2, 1, 0xE, 0xD2}, {0, 1, 0, 0, 0, 0xE, 0xC3}},
     {{0, "0 0 0 0 64 1 0 0 0"},
      {1, "0 0 1 0 64 1 0 0 0"},
      {2, "0 0 2 428 64 1 0 0 0"},
      {8, "0 1 2 428 64 1 0 0 0"},
      {9, "0 1 3 428 0 1 0 0 0"}}},
    // F21 sets the speed to 33 ticks a row (not a tempo); F00 on row 1 does
    // nothing, so row 1 lasts 33 ticks too.
    {"SpeedCommand",
     DeferredSwap,
     {0},
     Instruments,
     {{0, 0, 0, 0, 0, 0xF, 0x21}, {0, 1, 0, 0, 0, 0xF, 0x00}},
     {{32, "0 0 32 0 0 0 0 0 0"}, {33, "0 1 0 0 0 0 0 0 0"}, {65, "0 1 32 0 0 0 0 0 0"}, {66, "0 2 0 0 0 0 0 0 0"}}},
    // Period limits, narrow: 1 40 from C-3 stops at 113, 2 40 from C-1 at
    // 856; a C-1 at finetune -8 (907) is held to 856 on the next row that
    // brings no note.
    {"PeriodLimits",
     DeferredSwap,
     {0},
     Instruments,
     {{0, 0, 0, C3, 1, 0x1, 0x40}, {0, 0, 1, C1, 1, 0x2, 0x40}, {0, 1, 0, C1, 3, 0, 0}, {0, 2, 0, 0, 0, 0, 0}},
     {{1, "0 0 1 150 64 1 856 64 1"},
      {2, "0 0 2 113 64 1 856 64 1"},
      {5, "0 0 5 113 64 1 856 64 1"},
      {6, "0 1 0 907 64 3 856 64 1"},
      {12, "0 2 0 856 64 3 856 64 1"}}},
    // The same with the wide limits 28..1712, and 907 is kept.
    {"PeriodLimitsWide",
     WideLimits,
     {0},
     Instruments,
     {{0, 0, 0, C3, 1, 0x1, 0x40}, {0, 0, 1, C1, 1, 0x2, 0x40}, {0, 1, 0, C1, 3, 0, 0}, {0, 2, 0, 0, 0, 0, 0}},
     {{1, "0 0 1 150 64 1 920 64 1"},
      {2, "0 0 2 86 64 1 984 64 1"},
      {3, "0 0 3 28 64 1 1048 64 1"},
      {5, "0 0 5 28 64 1 1176 64 1"},
      {12, "0 2 0 907 64 3 1176 64 1"}}},
    // A lone instrument number on a playing channel: the empty instrument 4
    // sets volume 20; switched at once, the channel falls silent on that
    // tick. The 4,096-byte loop at C-2 lasts 24.7 ticks.
    {"InstrumentSwitchAtOnce",
     ImmediateSwap,
     {0},
     Instruments,
     {{0, 0, 0, C2, 1, 0, 0}, {0, 1, 0, 0, 4, 0, 0}},
     {{5, "0 0 5 428 64 1 0 0 0"}, {6, "0 1 0 0 20 4 0 0 0"}}},
    // Deferred: the loop plays to its end, then the channel falls silent.
    {"InstrumentSwitchDeferred",
     DeferredSwap,
     {0},
     Instruments,
     {{0, 0, 0, C2, 1, 0, 0}, {0, 1, 0, 0, 4, 0, 0}},
     {{6, "0 1 0 428 20 4 0 0 0"}, {24, "0 4 0 428 20 4 0 0 0"}, {25, "0 4 1 0 20 4 0 0 0"}}},
    // Pattern break at speed 1: D32 goes to row 32 of the next position, D75
    // to row 63 (at most), of position 0 after the last position.
    {"PatternBreakRow",
     DeferredSwap,
     {0, 1},
     Instruments,
     {{0, 0, 1, 0, 0, 0xF, 0x01}, {0, 0, 0, 0, 0, 0xD, 0x32}, {1, 32, 0, 0, 0, 0xD, 0x75}},
     {{0, "0 0 0 0 0 0 0 0 0"}, {1, "1 32 0 0 0 0 0 0 0"}, {2, "0 63 0 0 0 0 0 0 0"}, {3, "1 0 0 0 0 0 0 0 0"}}},
    // A break under a pattern delay, speed 2: EE1 and D05 on row 1. As in
    // ProTracker the break is taken when the row's first pass ends, and the
    // repetition counts as row 5 of the next position, so play goes on at row
    // 6. EE0 repeats nothing and the break lands on row 5. The command order
    // across the channels does not matter.
    {"BreakUnderPatternDelay",
     DeferredSwap,
     {0, 1},
     Instruments,
     {{0, 0, 1, 0, 0, 0xF, 0x02}, {0, 1, 0, 0, 0, 0xE, 0xE1}, {0, 1, 1, 0, 0, 0xD, 0x05}},
     {{2, "0 1 0 0 0 0 0 0 0"},
      {4, "0 1 0 0 0 0 0 0 0"},
      {5, "0 1 1 0 0 0 0 0 0"},
      {6, "1 6 0 0 0 0 0 0 0"},
      {8, "1 7 0 0 0 0 0 0 0"}}},
    {"BreakUnderPatternDelayLeftOfIt",
     DeferredSwap,
     {0, 1},
     Instruments,
     {{0, 0, 1, 0, 0, 0xF, 0x02}, {0, 1, 1, 0, 0, 0xE, 0xE1}, {0, 1, 0, 0, 0, 0xD, 0x05}},
     {{4, "0 1 0 0 0 0 0 0 0"}, {6, "1 6 0 0 0 0 0 0 0"}}},
    {"BreakUnderPatternDelayOfNoRepeat",
     DeferredSwap,
     {0, 1},
     Instruments,
     {{0, 0, 1, 0, 0, 0xF, 0x02}, {0, 1, 0, 0, 0, 0xE, 0xE0}, {0, 1, 1, 0, 0, 0xD, 0x05}},
     {{3, "0 1 1 0 0 0 0 0 0"}, {4, "1 5 0 0 0 0 0 0 0"}, {6, "1 6 0 0 0 0 0 0 0"}}},
    // EE2 plays the row three times; still row 6.
    {"BreakUnderLongerPatternDelay",
     DeferredSwap,
     {0, 1},
     Instruments,
     {{0, 0, 1, 0, 0, 0xF, 0x02}, {0, 1, 0, 0, 0, 0xE, 0xE2}, {0, 1, 1, 0, 0, 0xD, 0x05}},
     {{6, "0 1 0 0 0 0 0 0 0"}, {8, "1 6 0 0 0 0 0 0 0"}}},
    // D63 under EE1: the repetition is row 63, so play goes on at row 0 of
    // the position after that.
    {"BreakToLastRowUnderPatternDelay",
     DeferredSwap,
     {0, 1, 2},
     Instruments,
     {{0, 0, 1, 0, 0, 0xF, 0x02}, {0, 1, 0, 0, 0, 0xE, 0xE1}, {0, 1, 1, 0, 0, 0xD, 0x63}},
     {{6, "2 0 0 0 0 0 0 0 0"}, {8, "2 1 0 0 0 0 0 0 0"}}},
    // B02 under EE1 goes on at row 1 of position 2.
    {"JumpUnderPatternDelay",
     DeferredSwap,
     {0, 1, 2},
     Instruments,
     {{0, 0, 1, 0, 0, 0xF, 0x02}, {0, 1, 0, 0, 0, 0xE, 0xE1}, {0, 1, 1, 0, 0, 0xB, 0x02}},
     {{4, "0 1 0 0 0 0 0 0 0"}, {6, "2 1 0 0 0 0 0 0 0"}, {8, "2 2 0 0 0 0 0 0 0"}}},
    // A pattern loop on a delayed row counts once per row, not once per
    // repetition: E60 on row 1, E61 and EE1 on row 2 plays rows 0, 1, 2, 2,
    // 1, 2, 2, 3.
    {"PatternLoopUnderPatternDelay",
     DeferredSwap,
     {0},
     Instruments,
     {{0, 0, 1, 0, 0, 0xF, 0x02}, {0, 1, 0, 0, 0, 0xE, 0x60}, {0, 2, 0, 0, 0, 0xE, 0x61}, {0, 2, 1, 0, 0, 0xE, 0xE1}},
     {{2, "0 1 0 0 0 0 0 0 0"},
      {4, "0 2 0 0 0 0 0 0 0"},
      {6, "0 2 0 0 0 0 0 0 0"},
      {8, "0 1 0 0 0 0 0 0 0"},
      {10, "0 2 0 0 0 0 0 0 0"},
      {12, "0 2 0 0 0 0 0 0 0"},
      {14, "0 3 0 0 0 0 0 0 0"}}},
    // E62 on the delayed row: rows 1 and 2 three times, then row 3.
    {"LongerPatternLoopUnderPatternDelay",
     DeferredSwap,
     {0},
     Instruments,
     {{0, 0, 1, 0, 0, 0xF, 0x02}, {0, 1, 0, 0, 0, 0xE, 0x60}, {0, 2, 0, 0, 0, 0xE, 0x62}, {0, 2, 1, 0, 0, 0xE, 0xE1}},
     {{8, "0 1 0 0 0 0 0 0 0"}, {14, "0 1 0 0 0 0 0 0 0"}, {18, "0 2 0 0 0 0 0 0 0"}, {20, "0 3 0 0 0 0 0 0 0"}}},
};

// Names a case in gtest's messages.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class PlayerBehaviour : public ::testing::TestWithParam<Case> {};
TEST_P(PlayerBehaviour, TicksAsProTracker)
{
    PlayCase(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Tables, PlayerBehaviour, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace

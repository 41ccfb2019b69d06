// The effects' finer points tick by tick on tiny modules built in memory:
// the sine's steps that only some depths show, the memories of the vibrato
// and tremolo, a tone portamento that lands exactly on its target, the wide
// period limits at their edge, and a song started after another one. States
// are in the trace's form "POS ROW TICK P0 V0 I0 P1 V1 I1" (channels 0 and
// 1); the expected values follow from ProTracker's rules, worked by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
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

// ProTracker periods (finetune 0).
constexpr int C1 = 856, C2 = 428, D2 = 381, C3 = 214, B3 = 113;

using Cell = TinyCell;
using Expect = TinyExpect;

struct Case {
    const char* name;
    uint16_t flags;
    std::vector<Cell> cells;
    std::vector<Expect> expect;
};

// Instrument 1: a long loop at volume 64; 2: a long loop at volume 20; 3: a
// one-shot of 256 bytes at volume 64, which at C-3 ends within its first
// tick; 4: a long loop at volume 0; 5: a long loop at finetune -1.
const std::vector<TinySample> Instruments = {
    {4096, 0, 4096, 64, 0}, {4096, 0, 4096, 20, 0}, {256, 0, 0, 64, 0}, {4096, 0, 4096, 0, 0}, {4096, 0, 4096, 64, 15},
};

void PlayCase(const Case& c)
{
    PlayTinyTable(c.name, c.flags, {0}, Instruments, c.cells, c.expect);
}

// Converts the module of the cells and links it on the offline device,
// leaving it to be started.
bool LoadSong(const std::vector<Cell>& cells, uint16_t flags, TinySong& song)
{
    if (!ConvertTinySong(BuildTinyMod({0}, Instruments, cells), flags, song)) return false;
    return LinkModuleImage(song.image.data(), uint32_t(song.image.size()), &ProTrackerPlayer, &RenderDevice,
                           &song.module) == 0;
}

const Case Cases[] = {
    // Speed 32 (F20 on channel 2) and vibrato speed 1: tick k reads step k-1
    // of the sine, and the offset is step * depth / 128, rounded down. At
    // depth 4 the steps 224 (11 and 21) give 7 where one less would give 6;
    // at depth 10 the steps 244 (13 and 19) give 19 where 243 gives 18.
    {"VibratoSineSteps",
     DeferredSwap,
     {{0, 0, 0, C2, 1, 0x4, 0x14}, {0, 0, 1, C2, 1, 0x4, 0x1A}, {0, 0, 2, 0, 0, 0xF, 0x20}},
     {{1, "0 0 1 428 64 1 428 64 1"},
      {12, "0 0 12 435 64 1 445 64 1"},
      {14, "0 0 14 435 64 1 447 64 1"},
      {20, "0 0 20 435 64 1 447 64 1"},
      {22, "0 0 22 435 64 1 445 64 1"}}},
    // Tremolo reads the same sine at depth / 64 around volume 20: depth 2
    // shows the steps 224 (7, not 6), depth 5 the steps 244 (19, not 18).
    {"TremoloSineSteps",
     DeferredSwap,
     {{0, 0, 0, C2, 2, 0x7, 0x12}, {0, 0, 1, C2, 2, 0x7, 0x15}, {0, 0, 2, 0, 0, 0xF, 0x20}},
     {{1, "0 0 1 428 20 2 428 20 2"},
      {12, "0 0 12 428 27 2 428 37 2"},
      {14, "0 0 14 428 27 2 428 39 2"},
      {20, "0 0 20 428 27 2 428 39 2"},
      {22, "0 0 22 428 27 2 428 37 2"}}},
    // The memories of vibrato (channel 0, around 428) and tremolo (channel
    // 1, around volume 20): each non-zero half of the argument replaces that
    // half alone. Rows 0..4 give 55, 02, 01, 30, 10: speed 5 depth 5, then
    // depth 2 (speed 5 kept), depth 1, speed 3 (depth 1 kept), speed 1. The
    // position runs on over the rows; tick 0 of each row plays the plain
    // period and volume.
    {"VibratoAndTremoloMemories",
     DeferredSwap,
     {{0, 0, 0, C2, 1, 0x4, 0x55},
      {0, 1, 0, 0, 0, 0x4, 0x02},
      {0, 2, 0, 0, 0, 0x4, 0x01},
      {0, 3, 0, 0, 0, 0x4, 0x30},
      {0, 4, 0, 0, 0, 0x4, 0x10},
      {0, 0, 1, C2, 2, 0x7, 0x55},
      {0, 1, 1, 0, 0, 0x7, 0x02},
      {0, 2, 1, 0, 0, 0x7, 0x01},
      {0, 3, 1, 0, 0, 0x7, 0x30},
      {0, 4, 1, 0, 0, 0x7, 0x10}},
     {{1, "0 0 1 428 64 1 428 20 2"},  {2, "0 0 2 432 64 1 428 29 2"},  {3, "0 0 3 436 64 1 428 36 2"},
      {4, "0 0 4 437 64 1 428 39 2"},  {5, "0 0 5 437 64 1 428 38 2"},  {6, "0 1 0 428 64 1 428 20 2"},
      {7, "0 1 1 430 64 1 428 25 2"},  {8, "0 1 2 428 64 1 428 21 2"},  {9, "0 1 3 427 64 1 428 18 2"},
      {10, "0 1 4 426 64 1 428 15 2"}, {11, "0 1 5 425 64 1 428 13 2"}, {13, "0 2 1 427 64 1 428 17 2"},
      {14, "0 2 2 427 64 1 428 17 2"}, {15, "0 2 3 428 64 1 428 19 2"}, {16, "0 2 4 428 64 1 428 20 2"},
      {17, "0 2 5 429 64 1 428 22 2"}, {19, "0 3 1 429 64 1 428 23 2"}, {21, "0 3 3 429 64 1 428 23 2"},
      {23, "0 3 5 429 64 1 428 23 2"}, {25, "0 4 1 429 64 1 428 22 2"}, {26, "0 4 2 428 64 1 428 21 2"},
      {29, "0 4 5 428 64 1 428 20 2"}}},
    // A tone portamento that reaches its target exactly on the row's last
    // tick is done: C-1 -> D-2 at 95 (channel 0) and D-2 -> C-1 (channel 1)
    // land on tick 5. A fine slide moves them 4 off (E24 to 385, E14 to
    // 852) and 300 on the next row has no target left to pull them back.
    {"TonePortamentoLandsExactly",
     DeferredSwap,
     {{0, 0, 0, C1, 1, 0, 0},
      {0, 1, 0, D2, 0, 0x3, 0x5F},
      {0, 2, 0, 0, 0, 0xE, 0x24},
      {0, 3, 0, 0, 0, 0x3, 0x00},
      {0, 0, 1, D2, 1, 0, 0},
      {0, 1, 1, C1, 0, 0x3, 0x5F},
      {0, 2, 1, 0, 0, 0xE, 0x14},
      {0, 3, 1, 0, 0, 0x3, 0x00}},
     {{7, "0 1 1 761 64 1 476 64 1"},
      {10, "0 1 4 476 64 1 761 64 1"},
      {11, "0 1 5 381 64 1 856 64 1"},
      {12, "0 2 0 385 64 1 852 64 1"},
      {19, "0 3 1 385 64 1 852 64 1"},
      {23, "0 3 5 385 64 1 852 64 1"}}},
    // Channel 0: E93 strikes the short one-shot again every third tick: on
    // tick 3 of the row with the note (tick 0 is the note itself), then on
    // ticks 0 and 3 of the next row, which has no note. Between the strikes
    // the sample has ended. Channel 1: C50 is volume 64 at most, C20 32; A04
    // lowers by 4 on ticks 1..5, EB4 by 4 on tick 0 alone, A30 raises by 3
    // on ticks 1..5; AF0 stops at 64 and A0F at 0.
    {"RetriggerAndVolumes",
     DeferredSwap,
     {{0, 0, 0, C3, 3, 0xE, 0x93},
      {0, 1, 0, 0, 0, 0xE, 0x93},
      {0, 0, 1, C2, 1, 0xC, 0x50},
      {0, 1, 1, 0, 0, 0xC, 0x20},
      {0, 2, 1, 0, 0, 0xA, 0x04},
      {0, 3, 1, 0, 0, 0xE, 0xB4},
      {0, 4, 1, 0, 0, 0xA, 0x30},
      {0, 5, 1, 0, 0, 0xA, 0xF0},
      {0, 6, 1, 0, 0, 0xA, 0x0F}},
     {{0, "0 0 0 214 64 3 428 64 1"}, {1, "0 0 1 0 64 3 428 64 1"},   {2, "0 0 2 0 64 3 428 64 1"},
      {3, "0 0 3 214 64 3 428 64 1"}, {4, "0 0 4 0 64 3 428 64 1"},   {6, "0 1 0 214 64 3 428 32 1"},
      {7, "0 1 1 0 64 3 428 32 1"},   {9, "0 1 3 214 64 3 428 32 1"}, {12, "0 2 0 0 64 3 428 32 1"},
      {13, "0 2 1 0 64 3 428 28 1"},  {17, "0 2 5 0 64 3 428 12 1"},  {18, "0 3 0 0 64 3 428 8 1"},
      {23, "0 3 5 0 64 3 428 8 1"},   {24, "0 4 0 0 64 3 428 8 1"},   {25, "0 4 1 0 64 3 428 11 1"},
      {29, "0 4 5 0 64 3 428 23 1"},  {30, "0 5 0 0 64 3 428 23 1"},  {31, "0 5 1 0 64 3 428 38 1"},
      {32, "0 5 2 0 64 3 428 53 1"},  {33, "0 5 3 0 64 3 428 64 1"},  {35, "0 5 5 0 64 3 428 64 1"},
      {37, "0 6 1 0 64 3 428 49 1"},  {40, "0 6 4 0 64 3 428 4 1"},   {41, "0 6 5 0 64 3 428 0 1"}}},
    // Tremolo 8F (speed 8, depth 15) at speed 9: ticks 1..8 read the sine's
    // steps 0, 8, 16, 24 rising (offsets 0, 42, 59, 42) and the same falling.
    // Around volume 64 (channel 0) the rise is held at 64; around 20
    // (channel 1) the rise reaches 64 and the fall stops at 0.
    {"TremoloAtTheVolumeLimits",
     DeferredSwap,
     {{0, 0, 0, C2, 1, 0x7, 0x8F}, {0, 0, 1, C2, 2, 0x7, 0x8F}, {0, 0, 2, 0, 0, 0xF, 0x09}},
     {{1, "0 0 1 428 64 1 428 20 2"},
      {2, "0 0 2 428 64 1 428 62 2"},
      {3, "0 0 3 428 64 1 428 64 2"},
      {5, "0 0 5 428 64 1 428 20 2"},
      {6, "0 0 6 428 22 1 428 0 2"},
      {7, "0 0 7 428 5 1 428 0 2"},
      {8, "0 0 8 428 22 1 428 0 2"}}},
    // The volume slides beside a vibrato and a tone portamento leave their
    // memories alone. Channel 0: 601 after 448 goes on with speed 4 depth 8
    // (as 400 would) while the volume falls by 1 a tick. Channel 1: 310 pulls
    // C-1 towards C-2 by 16 a tick; then C-1 with 501 is a new target, not a
    // new note, reached at the remembered speed 16 on tick 5, the volume
    // falling by 1.
    {"MemoriesUnderTheVolumeSlides",
     DeferredSwap,
     {{0, 0, 0, C2, 1, 0x4, 0x48},
      {0, 1, 0, 0, 0, 0x6, 0x01},
      {0, 0, 1, C1, 1, 0, 0},
      {0, 1, 1, C2, 0, 0x3, 0x10},
      {0, 2, 1, C1, 0, 0x5, 0x01}},
     {{7, "0 1 1 442 63 1 840 64 1"},
      {9, "0 1 3 434 61 1 808 64 1"},
      {11, "0 1 5 422 59 1 776 64 1"},
      {12, "0 2 0 428 59 1 776 64 1"},
      {13, "0 2 1 428 59 1 792 63 1"},
      {17, "0 2 5 428 59 1 856 59 1"}}},
    // A tone portamento to the note already playing has nowhere to go, on
    // its row and after (channel 0). Channel 1: the instrument's own
    // finetune -1 gives C-2 431.
    {"TonePortamentoToTheNoteItPlays",
     DeferredSwap,
     {{0, 0, 0, C2, 1, 0, 0}, {0, 1, 0, C2, 0, 0x3, 0x10}, {0, 2, 0, 0, 0, 0x3, 0x00}, {0, 0, 1, C2, 5, 0, 0}},
     {{0, "0 0 0 428 64 1 431 64 5"},
      {7, "0 1 1 428 64 1 431 64 5"},
      {11, "0 1 5 428 64 1 431 64 5"},
      {13, "0 2 1 428 64 1 431 64 5"},
      {17, "0 2 5 428 64 1 431 64 5"}}},
    // The arpeggio at both ends of the three octaves: 037 from C-1 (the
    // first note) plays D#1 720 and G-1 570; 010 from B-3 (the last) steps
    // past it and drops three octaves to C-1; 0B0 from C-3 reaches B-3
    // exactly, which stays.
    {"ArpeggioAtTheTableEnds",
     DeferredSwap,
     {{0, 0, 0, C1, 1, 0x0, 0x37}, {0, 0, 1, B3, 1, 0x0, 0x10}, {0, 1, 1, C3, 0, 0x0, 0xB0}},
     {{0, "0 0 0 856 64 1 113 64 1"},
      {1, "0 0 1 720 64 1 856 64 1"},
      {2, "0 0 2 570 64 1 113 64 1"},
      {7, "0 1 1 856 64 1 113 64 1"},
      {8, "0 1 2 856 64 1 214 64 1"}}},
    // A period between the table's notes (the wide limits let 1 68 take C-3
    // to 110 in one tick, speed 2): an arpeggio starts from the first note
    // at or below it, C-4 107, so 010 plays C#4 101. Narrow, 1 68 stops at
    // 113, B-3, whose +1 drops to C-1.
    {"ArpeggioBetweenTheNotes",
     WideLimits,
     {{0, 0, 0, C3, 1, 0x1, 0x68}, {0, 0, 2, 0, 0, 0xF, 0x02}, {0, 1, 0, 0, 0, 0x0, 0x10}},
     {{1, "0 0 1 110 64 1 0 0 0"}, {2, "0 1 0 110 64 1 0 0 0"}, {3, "0 1 1 101 64 1 0 0 0"}}},
    {"ArpeggioBetweenTheNotesNarrow",
     DeferredSwap,
     {{0, 0, 0, C3, 1, 0x1, 0x68}, {0, 0, 2, 0, 0, 0xF, 0x02}, {0, 1, 0, 0, 0, 0x0, 0x10}},
     {{1, "0 0 1 113 64 1 0 0 0"}, {2, "0 1 0 113 64 1 0 0 0"}, {3, "0 1 1 856 64 1 0 0 0"}}},
    // Notes of octaves 4 and 5, which need the wide limits: 0C7 from G-4 (71)
    // plays G-5 35 and D-5 47; 03C from A-5 (31) plays C-6 past the table's
    // octaves, the octave-5 C shifted once more (26), and A-6 15. Channel 1:
    // 11F slides C-4 107 up by 31 a tick to 76, 45, then 28 (B-5, the limit)
    // and holds it there.
    {"ArpeggioAndSlidesInOctavesFourAndFive",
     WideLimits,
     {{0, 0, 0, 71, 1, 0x0, 0xC7}, {0, 1, 0, 31, 1, 0x0, 0x3C}, {0, 0, 1, 107, 1, 0x1, 0x1F}},
     {{0, "0 0 0 71 64 1 107 64 1"},
      {1, "0 0 1 35 64 1 76 64 1"},
      {2, "0 0 2 47 64 1 45 64 1"},
      {3, "0 0 3 71 64 1 28 64 1"},
      {5, "0 0 5 47 64 1 28 64 1"},
      {6, "0 1 0 31 64 1 28 64 1"},
      {7, "0 1 1 26 64 1 28 64 1"},
      {8, "0 1 2 15 64 1 28 64 1"}}},
    // Channel 0: E91 strikes the short one-shot on every tick, on the note's
    // row too. Channel 1: EAF at volume 64 stays at 64; C08, then EBF stops
    // at 0.
    {"RetriggerEveryTickAndFineVolumeLimits",
     DeferredSwap,
     {{0, 0, 0, C3, 3, 0xE, 0x91}, {0, 0, 1, C2, 1, 0xE, 0xAF}, {0, 1, 1, 0, 0, 0xC, 0x08}, {0, 2, 1, 0, 0, 0xE, 0xBF}},
     {{0, "0 0 0 214 64 3 428 64 1"},
      {1, "0 0 1 214 64 3 428 64 1"},
      {5, "0 0 5 214 64 3 428 64 1"},
      {6, "0 1 0 0 64 3 428 8 1"},
      {12, "0 2 0 0 64 3 428 0 1"}}},
    // E5x sets the finetune, for a note on its own row as well: C-2 at -8 is
    // 453; E5F on a row without a note leaves the period and gives the next
    // note without an instrument -1 (C-2 431); an instrument sets its own
    // finetune 0 again (428).
    {"SetFinetune",
     DeferredSwap,
     {{0, 0, 0, C2, 1, 0xE, 0x58}, {0, 1, 0, 0, 0, 0xE, 0x5F}, {0, 2, 0, C2, 0, 0, 0}, {0, 3, 0, C2, 1, 0, 0}},
     {{0, "0 0 0 453 64 1 0 0 0"},
      {6, "0 1 0 453 64 1 0 0 0"},
      {12, "0 2 0 431 64 1 0 0 0"},
      {18, "0 3 0 428 64 1 0 0 0"}}},
    // An arpeggio reads the channel's own finetune row: C-2 at finetune +1
    // (E51) is 425, that row's C-2, so 037 plays 425, D#2 357 and
    // G-2 283. Read at finetune 0, 425 would fall at C#2 and give 339, 269.
    {"ArpeggioAtAnOddFinetune",
     DeferredSwap,
     {{0, 0, 0, C2, 1, 0xE, 0x51}, {0, 1, 0, 0, 0, 0x0, 0x37}},
     {{0, "0 0 0 425 64 1 0 0 0"},
      {6, "0 1 0 425 64 1 0 0 0"},
      {7, "0 1 1 357 64 1 0 0 0"},
      {8, "0 1 2 283 64 1 0 0 0"},
      {9, "0 1 3 425 64 1 0 0 0"}}},
    // With the wide limits a slide down stops at 1712 (C-0 of ProTracker's
    // table): C-1 with 2FF is 1111, 1366, 1621, then 1712 and there it stays.
    {"SlideDownToTheWideLimit",
     WideLimits,
     {{0, 0, 0, C1, 1, 0x2, 0xFF}},
     {{1, "0 0 1 1111 64 1 0 0 0"},
      {3, "0 0 3 1621 64 1 0 0 0"},
      {4, "0 0 4 1712 64 1 0 0 0"},
      {5, "0 0 5 1712 64 1 0 0 0"}}},
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class PlayerEffects : public ::testing::TestWithParam<Case> {};
TEST_P(PlayerEffects, TicksAsProTracker)
{
    PlayCase(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Tables, PlayerEffects, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A song started after another begins from silence: no instrument, volume
// or effect memory of the first carries over, and it starts at row 0 with
// no state of a tick yet. The first stops on row 1 and leaves channel 0
// with a vibrato 448 and channel 1 on instrument 2 at volume 48. The second
// strikes C-2 with 400 on channel 0, which with nothing remembered moves
// nothing (448's memory would make tick 2 434), and leaves channel 1 empty.
TEST(PlayerEffects, SecondSongStartsFromSilence)
{
    ASSERT_EQ(RenderDevice.Init(44100), 0);
    TinySong first, second;
    ASSERT_TRUE(LoadSong({{0, 0, 0, C2, 1, 0x4, 0x48}, {0, 0, 1, C2, 2, 0xC, 0x30}}, DeferredSwap, first));
    ASSERT_TRUE(LoadSong({{0, 0, 0, C2, 1, 0x4, 0x00}}, DeferredSwap, second));
    ASSERT_EQ(StartPlayer(&first.module, &RenderDevice, 0), 0);
    CompareTinyTicks("first song", {{3, "0 0 3 439 64 1 428 48 2"}, {7, "0 1 1 428 64 1 428 48 2"}});
    StopPlayer();
    ASSERT_EQ(StartPlayer(&second.module, &RenderDevice, 0), 0);
    PlayerState before;
    ReadPlayerState(&before);
    EXPECT_EQ("0 0 0 0 0 0 0 0 0", TinyStateLine(before)) << "before the first tick";
    EXPECT_EQ(0, before.channelCount);
    CompareTinyTicks("second song", {{0, "0 0 0 428 64 1 0 0 0"}, {2, "0 0 2 428 64 1 0 0 0"}});
    StopPlayer();
    UnlinkModuleImage(&first.module);
    UnlinkModuleImage(&second.module);
    RenderDevice.Close();
}

// ProTracker's sine, the half wave of 32 steps that vibrato and tremolo read.
const int ProTrackerSine[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
                                255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

// Every step of the sine at every depth: row 0 sets speed 33; rows 1..4
// strike C-2 of the silent instrument 4 on the four channels with tremolo
// 1d, depths 1..15 (the last slot repeats 15), so ticks 1..32 of each row
// read steps 0..31 and sound step * depth / 64, rounded down.
TEST(PlayerEffects, TremoloShowsEverySineStepAtEveryDepth)
{
    std::vector<Cell> cells = {{0, 0, 0, 0, 0, 0xF, 33}};
    for (int row = 1; row <= 4; row++)
        for (int channel = 0; channel < 4; channel++)
            cells.push_back({0, row, channel, C2, 4, 0x7, 0x10 | std::min(4 * (row - 1) + channel + 1, 15)});
    TinySong song;
    ASSERT_TRUE(ConvertTinySong(BuildTinyMod({0}, Instruments, cells), DeferredSwap, song));
    ASSERT_TRUE(StartTinySong(song));
    std::vector<int16_t> frames(2 * TinyTickFrames);
    for (int t = 0; t < 5 * 33; t++) {
        MixerRender(frames.data(), TinyTickFrames);
        PlayerState s;
        ReadPlayerState(&s);
        int row = t / 33, tick = t % 33;
        if (row == 0 || tick == 0) continue;
        for (int channel = 0; channel < 4; channel++) {
            int depth = std::min(4 * (row - 1) + channel + 1, 15);
            EXPECT_EQ(ProTrackerSine[tick - 1] * depth >> 6, s.channels[channel].volume)
                << "step " << tick - 1 << ", depth " << depth;
        }
    }
    StopTinySong(song);
}

// The player's state on each of ticks ticks of a started song.
std::vector<std::string> TickLines(int ticks)
{
    std::vector<std::string> lines;
    std::vector<int16_t> frames(2 * TinyTickFrames);
    for (int t = 0; t < ticks; t++) {
        MixerRender(frames.data(), TinyTickFrames);
        PlayerState s;
        ReadPlayerState(&s);
        lines.push_back(TinyStateLine(s));
    }
    return lines;
}

// Every command the player names as left out plays as no command at all: a
// vibrato note and the row after it, each carrying the command, tick as the
// same rows without it.
TEST(PlayerEffects, LeftOutCommandsPlayAsNoCommand)
{
    auto play = [](int command, int info) {
        TinySong song;
        std::vector<Cell> cells = {{0, 0, 0, C2, 1, 0x4, 0x48},
                                   {0, 0, 1, C2, 2, command, info},
                                   {0, 1, 1, 0, 0, command, info},
                                   {0, 2, 1, D2, 0, 0, 0}};
        if (!ConvertTinySong(BuildTinyMod({0}, Instruments, cells), DeferredSwap, song) || !StartTinySong(song))
            return std::vector<std::string>();
        std::vector<std::string> lines = TickLines(3 * 6);
        StopTinySong(song);
        return lines;
    };
    const std::vector<std::string> plain = play(0, 0);
    ASSERT_EQ(plain.size(), 18u);
    int leftOut = 0;
    for (int command = 0; command < 16; command++) {
        for (int high = 0; high < 16; high++) {
            int info = high << 4 | 3;
            const char* name = PlayerLeftOutCommand(unsigned(command), unsigned(info));
            if (!name) continue;
            leftOut++;
            EXPECT_EQ(play(command, info), plain) << std::hex << command << info << " (" << name << ")";
        }
    }
    EXPECT_GT(leftOut, 0);
}

// An image's instrument may say more than 64 (the converter's never does):
// it plays at 64.
TEST(PlayerEffects, InstrumentVolumeAboveTheTopPlaysAtTheTop)
{
    TinySong song;
    ASSERT_TRUE(ConvertTinySong(BuildTinyMod({0}, Instruments, {{0, 0, 0, C2, 1, 0, 0}}), DeferredSwap, song));
    uint32_t record = ModuleHeaderSize + ReadWord(song.image.data(), HeaderOrderCountOffset);
    song.image[record + InstrumentDefaultVolumeOffset] = 65;
    ASSERT_TRUE(StartTinySong(song));
    CompareTinyTicks("volume 65", {{0, "0 0 0 428 64 1 0 0 0"}});
    StopTinySong(song);
}

}  // namespace

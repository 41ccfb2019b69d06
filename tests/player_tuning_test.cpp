// Tuning: with ModuleFlagProTrackerPeriods an image plays ProTracker's own
// periods and pattern break; without it, exactly as it always has.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "music/mixer.h"
#include "music/module_convert.h"
#include "music/module_image.h"
#include "music/offline_playback.h"
#include "music/player.h"
#include "music/sound_device.h"
#include "tiny_song.h"

namespace {

constexpr uint16_t OldDefault = ModuleFlagDeferredSwap | ModuleFlagTempo;  // the converter's flags until now
constexpr uint16_t Tuned = OldDefault | ModuleFlagProTrackerPeriods;

// Note value of octave (1..) and semitone (0 = C).
int Note(int octave, int semitone)
{
    return octave << NoteOctaveShift | semitone;
}

// ---- The table -------------------------------------------------------------

// Whole rows of ProTracker's table as its replayer prints them, C-1..B-3.
struct PublishedRow {
    int finetune;  // as stored: 8..15 for -8..-1
    int periods[36];
};
const PublishedRow Published[] = {
    {0, {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,  // octave 1
         428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,  // octave 2
         214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113}},
    {1, {850, 802, 757, 715, 674, 637, 601, 567, 535, 505, 477, 450,  // octave 1
         425, 401, 379, 357, 337, 318, 300, 284, 268, 253, 239, 225,  // octave 2
         213, 201, 189, 179, 169, 159, 150, 142, 134, 126, 119, 113}},
    {7, {814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431,  // octave 1
         407, 384, 363, 342, 323, 305, 288, 272, 256, 242, 228, 216,  // octave 2
         204, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114, 108}},
    {8, {907, 856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480,  // octave 1
         453, 428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240,  // octave 2
         226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120}},
    {15, {862, 814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457,  // octave 1
          431, 407, 384, 363, 342, 323, 305, 288, 272, 256, 242, 228,  // octave 2
          216, 203, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114}},
};

TEST(PlayerTuning, NotesTakeProTrackersOwnPeriodsUnderTheFlag)
{
    for (const PublishedRow& row : Published) {
        for (int n = 0; n < ProTrackerNotes; n++) {
            SCOPED_TRACE("finetune " + std::to_string(row.finetune) + " note " + std::to_string(n));
            EXPECT_EQ(ProTrackerPeriods[row.finetune][n], row.periods[n]);
            EXPECT_EQ(NotePeriodOf(Note(1 + n / 12, n % 12), row.finetune, Tuned), row.periods[n]);
        }
    }
}

// Without the flag a note's period is the doubled octave-1 entry shifted
// right: octave 3 of finetune 0 plays E-3, G-3 and G#3 one below
// ProTracker's 170, 143 and 135.
TEST(PlayerTuning, NotesKeepTheHalvingWithoutTheFlag)
{
    const int octave3[12] = {214, 202, 190, 180, 169, 160, 151, 142, 134, 127, 120, 113};
    const int octave2[12] = {428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226};
    for (int s = 0; s < 12; s++) {
        EXPECT_EQ(NotePeriodOf(Note(3, s), 0, OldDefault), octave3[s]) << s;
        EXPECT_EQ(NotePeriodOf(Note(2, s), 0, OldDefault), octave2[s]) << s;
        EXPECT_EQ(NotePeriodOf(Note(2, s), 0, 0), octave2[s]) << s;
    }
    // The two rules part on 119 of the 576 entries, always by one.
    int above[4] = {};
    for (int f = 0; f < FinetuneCount; f++) {
        for (int n = 0; n < ProTrackerNotes; n++) {
            int note = Note(1 + n / 12, n % 12);
            int difference = NotePeriodOf(note, f, Tuned) - NotePeriodOf(note, f, 0);
            ASSERT_TRUE(difference == 0 || difference == 1) << f << " " << n;
            above[1 + n / 12] += difference;
        }
    }
    EXPECT_EQ(above[1], 0);
    EXPECT_EQ(above[2], 46);
    EXPECT_EQ(above[3], 73);
}

// Octaves 4 and 5 under the flag: the doubled entry divided by 2 to the
// octave, to the nearest period.
TEST(PlayerTuning, OctavesFourAndFiveRoundToTheNearestPeriod)
{
    const int octave4[12] = {107, 101, 95, 90, 85, 80, 76, 71, 67, 64, 60, 57};
    const int octave5[12] = {54, 51, 48, 45, 42, 40, 38, 36, 34, 32, 30, 28};
    for (int s = 0; s < 12; s++) {
        EXPECT_EQ(NotePeriodOf(Note(4, s), 0, Tuned | ModuleFlagWideLimits), octave4[s]) << s;
        EXPECT_EQ(NotePeriodOf(Note(5, s), 0, Tuned | ModuleFlagWideLimits), octave5[s]) << s;
    }
    EXPECT_EQ(NotePeriodOf(Note(4, 9), 0, WideLimits), 63);  // A-4 without the flag, rounded down
}

// ---- Played --------------------------------------------------------------------

const std::vector<TinySample> Square = {{32, 0, 32, 64, 0}, {32, 0, 32, 64, 8}};

struct TunedCase {
    const char* what;
    std::vector<TinyCell> cells;
    int tick;
    const char* withFlag;  // the trace's line at tick
    const char* without;
};

// Notes, arpeggio steps and tone-portamento targets land on ProTracker's
// entries (finetune 0: E-3 170, G-3 143; finetune -8: F-3 170, A-3 135).
TEST(PlayerTuning, NotesArpeggiosAndSlideTargetsTakeTheTable)
{
    const TunedCase cases[] = {
        {"E-3", {{0, 0, 0, 170, 1, 0, 0}}, 0, "0 0 0 170 64 1 0 0 0", "0 0 0 169 64 1 0 0 0"},
        {"F-3 at finetune -8", {{0, 0, 0, 160, 2, 0, 0}}, 0, "0 0 0 170 64 2 0 0 0", "0 0 0 169 64 2 0 0 0"},
        {"A-3 at finetune -8", {{0, 0, 0, 127, 2, 0, 0}}, 0, "0 0 0 135 64 2 0 0 0", "0 0 0 134 64 2 0 0 0"},
        {"F-2 at finetune -8, the same in both",
         {{0, 0, 0, 320, 2, 0, 0}},
         0,
         "0 0 0 339 64 2 0 0 0",
         "0 0 0 339 64 2 0 0 0"},
        {"arpeggio C-3 +4", {{0, 0, 0, 214, 1, 0, 0x47}}, 1, "0 0 1 170 64 1 0 0 0", "0 0 1 169 64 1 0 0 0"},
        {"arpeggio C-3 +7", {{0, 0, 0, 214, 1, 0, 0x47}}, 2, "0 0 2 143 64 1 0 0 0", "0 0 2 142 64 1 0 0 0"},
        {"slide from C-3 to E-3",
         {{0, 0, 0, 214, 1, 0, 0}, {0, 1, 0, 170, 0, 3, 0xFF}},
         7,
         "0 1 1 170 64 1 0 0 0",
         "0 1 1 169 64 1 0 0 0"},
    };
    for (const TunedCase& c : cases) {
        PlayTinyTable(c.what, Tuned, {0}, Square, c.cells, {{c.tick, c.withFlag}});
        PlayTinyTable(c.what, OldDefault, {0}, Square, c.cells, {{c.tick, c.without}});
    }
}

// Only E5x sets a channel's finetune: a fine slide (E1x, E2x) before a note
// leaves the note at its instrument's finetune.
TEST(PlayerTuning, OnlyTheFinetuneCommandTunesTheNextNote)
{
    struct Case {
        const char* what;
        int command, info;
        const char* nextNote;  // the second row's note, C-2
    };
    const Case cases[] = {
        {"fine slide up", 0xE, 0x13, "0 1 0 428 64 1 0 0 0"},
        {"fine slide down", 0xE, 0x23, "0 1 0 428 64 1 0 0 0"},
        {"finetune +3", 0xE, 0x53, "0 1 0 419 64 1 0 0 0"},
    };
    for (const Case& c : cases) {
        std::vector<TinyCell> cells = {{0, 0, 0, 428, 1, c.command, c.info}, {0, 1, 0, 428, 0, 0, 0}};
        PlayTinyTable(c.what, Tuned, {0}, Square, cells, {{6, c.nextNote}});
    }
}

// Frequency of the left side's square wave over frames first..last, from
// its rising edges, each placed between the frames it falls between.
double SquareFrequency(const std::vector<int16_t>& frames, size_t first, size_t last)
{
    double firstEdge = 0, lastEdge = 0;
    size_t edges = 0;
    for (size_t i = first + 1; i < last; i++) {
        double before = frames[2 * (i - 1)], after = frames[2 * i];
        if (before <= 0 && after > 0) {
            double at = double(i - 1) + -before / (after - before);
            if (!edges) firstEdge = at;
            lastEdge = at;
            edges++;
        }
    }
    if (edges < 2) return 0;
    return double(edges - 1) * 44100 / (lastEdge - firstEdge);
}

// Cents between two frequencies.
double Cents(double a, double b)
{
    return 1200 * std::log2(a / b);
}

// Every note on which the two rules part, heard: a row of 31 ticks each, at
// its instrument's finetune, of a square wave of 16 sample bytes whose pitch
// must lie within half a cent of the period the flag chooses (the rules lie 4
// to 16 cents apart).
TEST(PlayerTuning, NotesSoundAtTheirPeriodsPitch)
{
    struct Heard {
        int finetune, note;  // note 0 = C-1
    };
    std::vector<Heard> heard;
    for (int f = 0; f < FinetuneCount; f++)
        for (int n = 0; n < ProTrackerNotes; n++)
            if (NotePeriodOf(Note(1 + n / 12, n % 12), f, Tuned) != NotePeriodOf(Note(1 + n / 12, n % 12), f, 0))
                heard.push_back({f, n});
    ASSERT_EQ(heard.size(), 119u);
    std::vector<TinySample> squares;
    for (int f = 0; f < FinetuneCount; f++) squares.push_back({32, 0, 32, 64, f});
    // The module gives each note as its finetune-0 period.
    std::vector<TinyCell> cells = {{0, 0, 1, 0, 0, 0xF, 31}};
    for (size_t k = 0; k < heard.size(); k++) {
        int period = Published[0].periods[heard[k].note];
        cells.push_back({int(k / 64), int(k % 64), 0, period, heard[k].finetune + 1, 0, 0});
    }
    constexpr size_t RowFrames = 31 * TinyTickFrames;
    for (uint16_t flags : {Tuned, OldDefault}) {
        TinySong song;
        ASSERT_TRUE(ConvertTinySong(BuildTinyMod({0, 1}, squares, cells), flags, song));
        ASSERT_TRUE(StartTinySong(song));
        std::vector<int16_t> frames(2 * heard.size() * RowFrames);
        MixerRender(frames.data(), int(frames.size() / 2));
        StopTinySong(song);
        for (size_t k = 0; k < heard.size(); k++) {
            int f = heard[k].finetune, n = heard[k].note;
            int period = flags == Tuned ? ProTrackerPeriods[f][n] : PeriodTable[f][n % 12] >> (1 + n / 12);
            double wanted = double(PaulaClockFourChannels) / period / 16;
            double got = SquareFrequency(frames, k * RowFrames + RowFrames / 8, (k + 1) * RowFrames);
            EXPECT_NEAR(Cents(got, wanted), 0, 0.5)
                << "finetune " << heard[k].finetune << " note " << heard[k].note << " flags " << flags;
        }
    }
}

// ---- Pattern break past row 63 ---------------------------------------------------

TEST(PlayerTuning, BreakPastTheLastRowGoesToRowZeroUnderTheFlag)
{
    struct Case {
        unsigned info;
        const char* withFlag;  // the first tick of the next position
        const char* without;
    };
    const Case cases[] = {
        {0x99, "1 0 0 0 0 0 0 0 0", "1 63 0 0 0 0 0 0 0"},  {0xFF, "1 0 0 0 0 0 0 0 0", "1 63 0 0 0 0 0 0 0"},
        {0x64, "1 0 0 0 0 0 0 0 0", "1 63 0 0 0 0 0 0 0"},  {0x63, "1 63 0 0 0 0 0 0 0", "1 63 0 0 0 0 0 0 0"},
        {0x40, "1 40 0 0 0 0 0 0 0", "1 40 0 0 0 0 0 0 0"},
    };
    for (const Case& c : cases) {
        char what[8];
        std::snprintf(what, sizeof what, "D%02X", unsigned(c.info));
        std::vector<TinyCell> cells = {{0, 0, 2, 0, 0, 0xD, int(c.info)}};
        PlayTinyTable(what, Tuned, {0, 1}, Square, cells, {{6, c.withFlag}});
        PlayTinyTable(what, OldDefault, {0, 1}, Square, cells, {{6, c.without}});
    }
}

// ---- Running time ------------------------------------------------------------------

// Every song that comes back to where it has been gets a running time, also
// one that jumps back to the very row it jumps from.
TEST(PlayerTuning, SongsThatJumpToTheirOwnRowHaveARunningTime)
{
    struct Case {
        const char* what;
        std::vector<int> orders;
        TinyCell jump;
        uint16_t flags;
        double seconds;
        int loopPosition, loopRow;
    };
    const Case cases[] = {
        {"B00 on row 0", {0}, {0, 0, 0, 0, 0, 0xB, 0x00}, Tuned, 0.12, 0, 0},
        {"D00 on row 0", {0}, {0, 0, 0, 0, 0, 0xD, 0x00}, Tuned, 0.12, 0, 0},
        {"B7F past the order list", {0}, {0, 0, 0, 0, 0, 0xB, 0x7F}, Tuned, 0.12, 0, 0},
        {"D99 under the flag", {0}, {0, 0, 0, 0, 0, 0xD, 0x99}, Tuned, 0.12, 0, 0},
        // Without the flag D99 goes to row 63, which then wraps to row 0.
        {"D99 without the flag", {0}, {0, 0, 0, 0, 0, 0xD, 0x99}, OldDefault, 0.24, 0, 0},
        {"B01 on position 1 row 5", {0, 1}, {1, 5, 0, 0, 0, 0xB, 0x01}, Tuned, (64 + 6) * 0.12, 1, 0},
        {"no jump", {0, 1}, {0, 0, 0, 0, 0, 0, 0}, Tuned, 2 * 64 * 0.12, 0, 0},
        // A pattern loop back is no entry: rows 0..5 play four times.
        {"loop E63 on row 5", {0}, {0, 5, 0, 0, 0, 0xE, 0x63}, Tuned, (64 + 3 * 6) * 0.12, 0, 0},
    };
    for (const Case& c : cases) {
        TinySong song;
        ASSERT_TRUE(ConvertTinySong(BuildTinyMod(c.orders, Square, {c.jump}), c.flags, song));
        ASSERT_TRUE(StartTinySong(song));
        SongPass pass;
        PlayThroughSong(3600, &pass);
        StopTinySong(song);
        EXPECT_TRUE(pass.ends) << c.what;
        EXPECT_NEAR(pass.seconds, c.seconds, 1e-9) << c.what;
        EXPECT_EQ(pass.loopPosition, c.loopPosition) << c.what;
        EXPECT_EQ(pass.loopRow, c.loopRow) << c.what;
        EXPECT_EQ(pass.startSpeed, 6) << c.what;
        EXPECT_EQ(pass.startTempo, PlayerStartTempo) << c.what;
    }
}

// A pass is cut at its limit and then says that the song did not end; the
// start's speed is the first row's, whatever later rows set.
TEST(PlayerTuning, APassStopsAtItsLimit)
{
    TinySong song;
    std::vector<TinyCell> cells = {{0, 0, 0, 0, 0, 0xF, 0x03}, {0, 1, 0, 0, 0, 0xF, 0x08}};
    ASSERT_TRUE(ConvertTinySong(BuildTinyMod({0}, Square, cells), Tuned, song));
    ASSERT_TRUE(StartTinySong(song));
    SongPass pass;
    PlayThroughSong(1, &pass);
    StopTinySong(song);
    EXPECT_FALSE(pass.ends);
    EXPECT_NEAR(pass.seconds, 1, 0.02 + 1e-9);
    EXPECT_EQ(pass.startSpeed, 3);
}

// ---- Images made before the flag --------------------------------------------------

// Digests of 8 seconds (the default song: 60) of each module converted with
// the flags before ProTracker's periods could be chosen, rendered at
// 44,100 Hz by the player as it was then; an image without the flag must
// still render these very bytes.
struct OldRender {
    const char* module;  // in tests/data/modtests, or null for the default song
    uint16_t flags;
    uint64_t digest;
};
const OldRender OldRenders[] = {
    {"AmigaLimitsFinetune.mod", 0x0000, 0x4DE36F19735AFB6Eull},
    {"AmigaLimitsFinetune.mod", 0x0700, 0xEFF1A41DC25395A9ull},
    {"ArpWraparound.mod", 0x0000, 0x4AF9FDDF1A834A99ull},
    {"ArpWraparound.mod", 0x0500, 0x4AF9FDDF1A834A99ull},
    {"ArpWraparound.mod", 0x0700, 0x6E5D30A1A8B6A159ull},
    {"DelayBreak.mod", 0x0000, 0x72F054951BEFE051ull},
    {"DelayBreak.mod", 0x0500, 0x01C9FD8F4E25715Cull},
    {"InstrDelay.mod", 0x0000, 0x5E40A31B3DCB1B43ull},
    {"InstrDelay.mod", 0x0500, 0x8482FC1D9EEEBC63ull},
    {"InstrSwapRetrigger.mod", 0x0000, 0x606BA61C0C19D395ull},
    {"InstrSwapRetrigger.mod", 0x0500, 0x69A590D8683B3059ull},
    {"NoteDelay-NextRow.mod", 0x0000, 0x4A68DB5A958953BBull},
    {"NoteDelay-NextRow.mod", 0x0500, 0x33DEF54F2C7B8E2Bull},
    {"PTInstrSwap.mod", 0x0000, 0x83FCFBA2F91CC71Dull},
    {"PTInstrSwap.mod", 0x0500, 0x22EA376386F044A8ull},
    {"PTInstrVolume.mod", 0x0000, 0x0E0E3AB8FB7B9314ull},
    {"PTInstrVolume.mod", 0x0500, 0x0E0E3AB8FB7B9314ull},
    {"PTRetrigger.mod", 0x0000, 0x20CD0CDE212382A3ull},
    {"PTRetrigger.mod", 0x0500, 0xE74C610058B25141ull},
    {"PTStoppedSwap.mod", 0x0000, 0x818DBD5E80FB3669ull},
    {"PTStoppedSwap.mod", 0x0500, 0x022B1455599360EFull},
    {"PTSwapEmpty.mod", 0x0000, 0x396F6A79FAAF5F31ull},
    {"PTSwapEmpty.mod", 0x0500, 0x6DB67FB639CF4C19ull},
    {"PTSwapNoLoop.mod", 0x0000, 0x066770370BA8312Eull},
    {"PTSwapNoLoop.mod", 0x0500, 0xADE614120B205983ull},
    {"PatLoop-Break.mod", 0x0000, 0x8250CBFD055871F9ull},
    {"PatLoop-Break.mod", 0x0500, 0x8250CBFD055871F9ull},
    {"PatternDelaysRetrig.mod", 0x0000, 0xA50DFC0788FB69A3ull},
    {"PatternDelaysRetrig.mod", 0x0500, 0xA50DFC0788FB69A3ull},
    {"PatternJump.mod", 0x0000, 0x3C9F9B881B6412CDull},
    {"PatternJump.mod", 0x0500, 0x3C9F9B881B6412CDull},
    {"PortaSmpChange.mod", 0x0000, 0xC8E909C3BFFBAA48ull},
    {"PortaSmpChange.mod", 0x0500, 0x009DF3C151A54590ull},
    {"PortaSwapPT.mod", 0x0000, 0x8FBC688E0523D108ull},
    {"PortaSwapPT.mod", 0x0500, 0x1D201D06B8CC5395ull},
    {"PortaTarget.mod", 0x0000, 0xF39FAC1EEBDA4FC9ull},
    {"PortaTarget.mod", 0x0500, 0xF39FAC1EEBDA4FC9ull},
    {"TempoChange.mod", 0x0000, 0xFC4BCACA08B30A99ull},
    {"TempoChange.mod", 0x0500, 0xC8EDA648855F8F63ull},
    {"VibratoReset.mod", 0x0000, 0xFCEBB9C5B07ACECAull},
    {"VibratoReset.mod", 0x0500, 0xD79171E23E72565Aull},
    {"finetune.mod", 0x0000, 0xC0FB2F5C3FCC71A6ull},
    {"finetune.mod", 0x0500, 0xC0FB2F5C3FCC71A6ull},
    {"ptoffset.mod", 0x0000, 0x89651DB8CE993B00ull},
    {"ptoffset.mod", 0x0500, 0x89651DB8CE993B00ull},
    {nullptr, 0x0000, 0x5E3CC2474DB8DD10ull},
    {nullptr, 0x0500, 0x44F137C97F958EB0ull},
};

// FNV-1a over the frames' bytes, low byte first.
uint64_t Digest(const std::vector<int16_t>& frames)
{
    uint64_t hash = 14695981039346656037ull;
    for (int16_t sample : frames) {
        for (int shift : {0, 8}) {
            hash ^= uint8_t(uint16_t(sample) >> shift);
            hash *= 1099511628211ull;
        }
    }
    return hash;
}

TEST(PlayerTuning, ImagesWithoutTheFlagRenderAsBefore)
{
    for (const OldRender& old : OldRenders) {
        std::string path = old.module ? std::string(INTRO_SOURCE_DIR) + "/tests/data/modtests/" + old.module
                                      : std::string(INTRO_DEFAULT_SONG);
        SCOPED_TRACE(path + " flags " + std::to_string(old.flags));
        std::vector<uint8_t> mod;
        TinySong song;
        std::string error;
        ASSERT_TRUE(ReadWholeFile(path.c_str(), mod, error)) << error;
        ASSERT_TRUE(ConvertTinySong(mod, old.flags, song));
        ASSERT_FALSE(ReadWord(song.image.data(), HeaderFlagsOffset) & ModuleFlagProTrackerPeriods);
        ASSERT_TRUE(StartTinySong(song));
        std::vector<int16_t> frames(2 * size_t(old.module ? 8 : 60) * 44100);
        MixerRender(frames.data(), int(frames.size() / 2));
        StopTinySong(song);
        EXPECT_EQ(Digest(frames), old.digest);
    }
}

}  // namespace

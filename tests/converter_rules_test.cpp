// The converter's rules on modules built here byte by byte: which headers it
// refuses and with what reason, how it names a tag it cannot print, how it
// keeps a sample's length, loop and volume, and which patterns it packs.
// Each image is read back through the image's own header and records.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "music/module_convert.h"
#include "music/module_image.h"

namespace {

struct SampleHeader {
    int words;        // length in words
    int finetune;     // the header's byte
    int volume;       // the header's byte
    int repeatStart;  // words
    int repeatWords;  // words; 1 = none
};

void PutBig(std::vector<uint8_t>& m, size_t at, int value)
{
    m[at] = uint8_t(value >> 8);
    m[at + 1] = uint8_t(value);
}

// A module with the given order list and samples (the rest of the 31 are
// empty), patterns enough for the highest order entry of all 128, and each
// sample's bytes counting up from 0.
std::vector<uint8_t> Module(const std::vector<int>& orders, int songLength, const std::vector<SampleHeader>& samples)
{
    int patterns = 0;
    for (int p : orders) patterns = std::max(patterns, p + 1);
    size_t bytes = 0;
    for (const SampleHeader& s : samples) bytes += 2 * size_t(s.words);
    std::vector<uint8_t> m(ModHeaderSize + 1024 * size_t(patterns) + bytes, 0);
    std::memcpy(m.data(), "tiny", 4);
    for (size_t i = 0; i < samples.size(); i++) {
        size_t at = 20 + 30 * i;
        PutBig(m, at + 22, samples[i].words);
        m[at + 24] = uint8_t(samples[i].finetune);
        m[at + 25] = uint8_t(samples[i].volume);
        PutBig(m, at + 26, samples[i].repeatStart);
        PutBig(m, at + 28, samples[i].repeatWords);
    }
    m[950] = uint8_t(songLength);
    m[951] = 127;
    for (size_t k = 0; k < orders.size(); k++) m[952 + k] = uint8_t(orders[k]);
    std::memcpy(&m[1080], "M.K.", 4);
    size_t at = ModHeaderSize + 1024 * size_t(patterns);
    for (size_t i = 0; i < bytes; i++) m[at + i] = uint8_t(i);
    return m;
}

// Sets the cell of pattern, row and channel (from 0) of a module.
void SetCell(std::vector<uint8_t>& m, int pattern, int row, int channel, unsigned instrument, unsigned period,
             unsigned command, unsigned info)
{
    uint8_t* cell = &m[ModHeaderSize + 1024 * size_t(pattern) + 16 * size_t(row) + 4 * size_t(channel)];
    cell[0] = uint8_t((instrument & 0xF0) | (period >> 8));
    cell[1] = uint8_t(period);
    cell[2] = uint8_t(((instrument & 15) << 4) | command);
    cell[3] = uint8_t(info);
}

// "converted", or the refusal's reason; a refusal leaves no image behind.
std::string Refusal(const std::vector<uint8_t>& mod)
{
    std::vector<uint8_t> image(3, 0xEE);
    std::string error;
    if (ConvertModule(mod.data(), mod.size(), DefaultImageFlags, image, error, nullptr)) return "converted";
    if (!image.empty()) error += " (and an image of " + std::to_string(image.size()) + " bytes)";
    return error;
}

// ---- Headers refused ---------------------------------------------------------

// ProTracker writes M!K! for a song of more than 64 patterns, StarTrekker
// FLT4 and the PC trackers 4CHN for the same four-channel layout as M.K.: each
// converts to the very image of the same song tagged M.K., with no warning.
TEST(ConverterRules, FourChannelTagsMakeTheSameImage)
{
    std::vector<uint8_t> mk = Module({0, 1}, 2, {{8, 0, 64, 0, 1}});
    SetCell(mk, 0, 0, 0, 1, 428, 0xC, 0x20);
    SetCell(mk, 1, 63, 3, 1, 170, 0xA, 0x01);
    std::vector<uint8_t> expected;
    std::string error;
    ASSERT_TRUE(ConvertModule(mk.data(), mk.size(), DefaultImageFlags, expected, error, nullptr)) << error;
    for (const char* tag : {"M!K!", "FLT4", "4CHN"}) {
        std::vector<uint8_t> mod = mk, image;
        std::memcpy(&mod[ModTagOffset], tag, ModTagLength);
        std::vector<std::string> warnings;
        ASSERT_TRUE(ConvertModule(mod.data(), mod.size(), DefaultImageFlags, image, error, &warnings)) << tag;
        EXPECT_EQ(image, expected) << tag;
        EXPECT_TRUE(warnings.empty()) << tag << ": " << warnings.front();
    }
}

TEST(ConverterRules, RefusesHeadersWithTheirReason)
{
    // The first cell (C-1, instrument 1) is not zero, so that a tag test
    // reaching past the tag sees a byte other than a string's end.
    std::vector<uint8_t> good = Module({0}, 1, {});
    SetCell(good, 0, 0, 0, 1, 856, 0, 0);
    struct Case {
        const char* what;
        std::vector<uint8_t> mod;
        const char* reason;
    };
    auto cut = [&](size_t length) { return std::vector<uint8_t>(good.begin(), good.begin() + long(length)); };
    auto tagged = [&](const char* tag) {
        std::vector<uint8_t> m = good;
        std::memcpy(&m[1080], tag, 4);
        return m;
    };
    auto songLength = [&](int length) {
        std::vector<uint8_t> m = good;
        m[950] = uint8_t(length);
        return m;
    };
    const Case cases[] = {
        {"cut before the tag", cut(1079), "truncated: 1079 bytes, shorter than a module's header"},
        {"cut at the tag", cut(1080), "truncated before the format tag"},
        {"cut inside the tag", cut(1083), "truncated before the format tag"},
        {"whole header", cut(1084), "truncated: pattern data ends at byte 2108, the file at 1084"},
        {"one byte of pattern short", cut(2107), "truncated: pattern data ends at byte 2108, the file at 2107"},
        {"the whole pattern", cut(2108), "converted"},
        // Bytes outside the printable 32..126 read as '?': 31 and 127 are not
        // printable, space and '~' are.
        {"unprintable tag", tagged("\x1f ~\x7f"), "not a 4-channel ProTracker module (tag \"? ~?\")"},
        {"eight channels", tagged("8CHN"), "not a 4-channel ProTracker module (tag \"8CHN\")"},
        {"Startrekker's eight channels", tagged("FLT8"), "not a 4-channel ProTracker module (tag \"FLT8\")"},
        {"M.K. with another last byte", tagged("M.KX"), "not a 4-channel ProTracker module (tag \"M.KX\")"},
        {"M!K!", tagged("M!K!"), "converted"},
        {"4CHN", tagged("4CHN"), "converted"},
        {"FLT4", tagged("FLT4"), "converted"},
        {"song length 0", songLength(0), "song length 0 out of range 1..128"},
        {"song length 128", songLength(128), "converted"},
        {"song length 129", songLength(129), "song length 129 out of range 1..128"},
    };
    for (const Case& c : cases) EXPECT_EQ(Refusal(c.mod), c.reason) << c.what;
}

// The tag is read only where the bytes hold all of it.
TEST(ConverterRules, TagIsReadOnlyWhenWholeInTheBytes)
{
    const std::vector<uint8_t> mod = Module({0}, 1, {});
    const struct {
        size_t length;
        bool tagged;
    } cases[] = {{0, false}, {1080, false}, {1083, false}, {1084, true}, {mod.size(), true}};
    for (const auto& c : cases) EXPECT_EQ(IsFourChannelMod(mod.data(), c.length), c.tagged) << c.length;
}

// ---- Samples ---------------------------------------------------------------------

// The instrument record n (from 1) of a converted image.
struct Kept {
    unsigned length, loopStart, loopEnd, looped, volume, finetune;
};

Kept Record(const std::vector<uint8_t>& image, int n)
{
    uint32_t orders = ReadWord(image.data(), HeaderOrderCountOffset);
    const uint8_t* r = image.data() + ModuleHeaderSize + orders + InstrumentRecordSize * uint32_t(n - 1);
    return {ReadWord(r, InstrumentSampleLengthOffset), ReadWord(r, InstrumentLoopStartOffset),
            ReadWord(r, InstrumentLoopEndOffset),      r[InstrumentLoopedOffset],
            r[InstrumentDefaultVolumeOffset],          r[InstrumentFinetuneOffset]};
}

TEST(ConverterRules, KeepsLengthLoopAndVolumeAsAnImageHoldsThem)
{
    struct Case {
        const char* what;
        SampleHeader in;
        Kept out;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        // A repeat of one word is ProTracker's "no loop"; two words loop.
        {"one-word repeat is none", {8, 0, 64, 0, 1}, {16, 0, 0, 0, 64, 0}, {}},
        {"two-word repeat loops", {8, 0, 64, 0, 2}, {16, 0, 4, 1, 64, 0}, {}},
        {"loop inside", {8, 0, 40, 2, 4}, {16, 4, 12, 1, 40, 0}, {}},
        {"loop to the end", {8, 0, 40, 4, 4}, {16, 8, 16, 1, 40, 0}, {}},
        {"loop past the end is cut",
         {8, 0, 40, 4, 5},
         {16, 8, 16, 1, 40, 0},
         {"instrument 1: loop 8..18 runs past the sample's 16 bytes; cut at its end"}},
        {"loop from the last word",
         {8, 0, 40, 7, 2},
         {16, 14, 16, 1, 40, 0},
         {"instrument 1: loop 14..18 runs past the sample's 16 bytes; cut at its end"}},
        {"loop from the end is dropped",
         {8, 0, 40, 8, 2},
         {16, 0, 0, 0, 40, 0},
         {"instrument 1: loop from 16 lies past the sample's 16 bytes; played without loop"}},
        {"volume 65 is 64", {8, 0, 65, 0, 1}, {16, 0, 0, 0, 64, 0}, {}},
        {"volume 64 stays", {8, 0, 64, 0, 1}, {16, 0, 0, 0, 64, 0}, {}},
        {"volume 63 stays", {8, 0, 63, 0, 1}, {16, 0, 0, 0, 63, 0}, {}},
        {"finetune's high bits are not read", {8, 0xF9, 64, 0, 1}, {16, 0, 0, 0, 64, 9}, {}},
        {"empty sample", {0, 0, 30, 0, 4}, {0, 0, 0, 0, 30, 0}, {}},
        // An image's length is one word: 65,535 bytes at most, cut with a warning.
        {"longest kept", {32767, 0, 64, 0, 1}, {65534, 0, 0, 0, 64, 0}, {}},
        {"too long is cut",
         {32768, 0, 64, 0, 1},
         {65535, 0, 0, 0, 64, 0},
         {"instrument 1: sample of 65536 bytes cut to 65535, the most an image holds"}},
        {"a cut sample's loop is cut with it",
         {32768, 0, 64, 32000, 1000},
         {65535, 64000, 65535, 1, 64, 0},
         {"instrument 1: sample of 65536 bytes cut to 65535, the most an image holds",
          "instrument 1: loop 64000..66000 runs past the sample's 65535 bytes; cut at its end"}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> mod = Module({0}, 1, {c.in}), image;
        std::string error;
        std::vector<std::string> warnings;
        ASSERT_TRUE(ConvertModule(mod.data(), mod.size(), DefaultImageFlags, image, error, &warnings))
            << c.what << ": " << error;
        Kept k = Record(image, 1);
        EXPECT_EQ(k.length, c.out.length) << c.what;
        EXPECT_EQ(k.loopStart, c.out.loopStart) << c.what;
        EXPECT_EQ(k.loopEnd, c.out.loopEnd) << c.what;
        EXPECT_EQ(k.looped, c.out.looped) << c.what;
        EXPECT_EQ(k.volume, c.out.volume) << c.what;
        EXPECT_EQ(k.finetune, c.out.finetune) << c.what;
        EXPECT_EQ(warnings, c.warnings) << c.what;
        // The sample area holds the kept length of bytes and ends the image.
        uint32_t patterns = ReadWord(image.data(), HeaderPatternCountOffset);
        EXPECT_EQ(patterns, 1u) << c.what;
        EXPECT_EQ(image.size(), ModuleHeaderSize + 1 + 31 * InstrumentRecordSize + 2 + 64 + 31 + k.length) << c.what;
    }
}

// The sample area: the file's signed bytes made unsigned and delta-coded, so
// that the image byte i is (s[i] - s[i-1]) of the unsigned samples, the
// first one the sample itself. A sample cut to what an image holds skips
// the rest of its file bytes, so the next sample starts at its own.
TEST(ConverterRules, SamplesAreUnsignedAndDeltaCoded)
{
    std::vector<uint8_t> mod = Module({0}, 1, {{2, 0, 64, 0, 1}, {1, 0, 64, 0, 1}}), image;
    size_t at = ModHeaderSize + 1024;
    const uint8_t bytes[6] = {0x00, 0x7F, 0x80, 0xFF, 0x10, 0xF0};
    std::memcpy(&mod[at], bytes, 6);
    std::string error;
    ASSERT_TRUE(ConvertModule(mod.data(), mod.size(), DefaultImageFlags, image, error, nullptr)) << error;
    ASSERT_GE(image.size(), 6u);
    const uint8_t* area = image.data() + image.size() - 6;
    // Unsigned 80 FF 00 7F, then 90 70.
    const uint8_t expected[6] = {0x80, 0x7F, 0x01, 0x7F, 0x90, 0xE0};
    for (int i = 0; i < 6; i++) EXPECT_EQ(area[i], expected[i]) << i;
    // Present flags: instruments 1 and 2 only.
    const uint8_t* flags = area - 31;
    EXPECT_EQ(flags[0], SampleFlagPresent);
    EXPECT_EQ(flags[1], SampleFlagPresent);
    for (int n = 2; n < 31; n++) EXPECT_EQ(flags[n], 0) << n;

    // 65,536 bytes counting up, cut to 65,535; the next sample's file bytes
    // are 00 01 (unsigned 80 81), not the cut one's last byte FF and 00.
    mod = Module({0}, 1, {{32768, 0, 64, 0, 1}, {1, 0, 64, 0, 1}});
    ASSERT_TRUE(ConvertModule(mod.data(), mod.size(), DefaultImageFlags, image, error, nullptr)) << error;
    EXPECT_EQ(image[image.size() - 2], 0x80);
    EXPECT_EQ(image[image.size() - 1], 0x01);
}

// ---- Patterns --------------------------------------------------------------------

// The file holds patterns up to the highest entry of all 128 order entries;
// the image keeps those up to the highest entry the song plays.
TEST(ConverterRules, PacksThePatternsTheSongPlays)
{
    struct Case {
        std::vector<int> orders;
        int songLength;
        unsigned packed;
    };
    const Case cases[] = {
        {{0}, 1, 1},
        {{1, 0}, 2, 2},
        {{0, 0, 2}, 2, 1},  // pattern 2 lies in the file but is not played
        {{0, 3, 1}, 3, 4},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> mod = Module(c.orders, c.songLength, {{2, 0, 64, 0, 1}}), image;
        std::string error;
        ASSERT_TRUE(ConvertModule(mod.data(), mod.size(), DefaultImageFlags, image, error, nullptr)) << error;
        EXPECT_EQ(ReadWord(image.data(), HeaderPatternCountOffset), c.packed);
        EXPECT_EQ(ReadWord(image.data(), HeaderOrderCountOffset), unsigned(c.songLength));
        // Empty patterns pack to 64 zero bytes each, behind their byte count.
        EXPECT_EQ(image.size(),
                  ModuleHeaderSize + unsigned(c.songLength) + 31 * InstrumentRecordSize + c.packed * 66 + 31 + 4);
    }
}

// The header: title up to its first zero, the four channels' hard pans, and
// the flags as given.
TEST(ConverterRules, WritesTheHeader)
{
    std::vector<uint8_t> mod = Module({0}, 1, {}), image;
    const char title[20] = {'t', 'w', 'e', 'n', 't', 'y', '-', 'c', 'h', 'a',
                            'r', 's', '-', 'l', 'o', 'n', 'g', '-', 'x', 'y'};
    std::memcpy(mod.data(), title, 20);
    std::memcpy(mod.data() + 20, "sample", 6);  // the first sample's name follows directly
    std::string error;
    ASSERT_TRUE(ConvertModule(mod.data(), mod.size(), 0x0300, image, error, nullptr)) << error;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data() + HeaderTitleOffset)), std::string(title, 20));
    EXPECT_EQ(ReadWord(image.data(), HeaderFlagsOffset), 0x0300u);
    EXPECT_EQ(ReadWord(image.data(), HeaderChannelCountOffset), 4u);
    EXPECT_EQ(ReadWord(image.data(), HeaderInstrumentCountOffset), 31u);
    const int8_t pans[4] = {-64, 64, 64, -64};
    for (int c = 0; c < 4; c++) EXPECT_EQ(int8_t(image[HeaderPanningOffset + c]), pans[c]) << c;
    mod[5] = 0;  // "twent": the title ends at its first zero
    ASSERT_TRUE(ConvertModule(mod.data(), mod.size(), DefaultImageFlags, image, error, nullptr)) << error;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data() + HeaderTitleOffset)), "twent");
}

// The entry of pattern, row and channel (from 0) of a converted image.
PatternEntry PackedEntry(const std::vector<uint8_t>& image, int pattern, int row, int channel)
{
    uint32_t at = ModuleHeaderSize + ReadWord(image.data(), HeaderOrderCountOffset) + 31 * InstrumentRecordSize;
    for (int p = 0; p < pattern; p++) at += 2 + ReadWord(image.data(), at);
    uint32_t length = ReadWord(image.data(), at);
    const uint8_t* rows = image.data() + at + 2;
    PatternRow decoded = {};
    int32_t offset = FindPatternRow(rows, length, 4, row);
    EXPECT_GE(offset, 0);
    if (offset >= 0) {
        EXPECT_GE(DecodePatternRow(rows, length, uint32_t(offset), 4, &decoded), 0);
    }
    return decoded.channel[channel];
}

// Cells the image holds and cells it refuses: a note of octaves 1..5 (a
// period of the table shifted right by the octave, rounded either way) and
// an instrument of 1..31, named by position, row and channel from 1. A note
// above octave 3 gives the image the wide limits (flags bit 9) whatever
// flags were asked for, since the narrow ones would pull it down to 113.
TEST(ConverterRules, PacksOrRefusesEachCell)
{
    struct Case {
        const char* what;
        unsigned instrument, period;
        const char* result;
        uint8_t note = 0;   // as packed, when converted
        bool wide = false;  // the image gets bit 9
    };
    const Case cases[] = {
        {"instrument 31", 31, 428, "converted", 0x20, false},
        {"instrument 32", 32, 428, "position 1 row 5 channel 3: instrument 32 out of range 1..31"},
        {"instrument 32 without a note", 32, 0, "position 1 row 5 channel 3: instrument 32 out of range 1..31"},
        {"C-1, the lowest note", 0, 856, "converted", 0x10, false},
        {"B-3", 0, 113, "converted", 0x3B, false},
        {"C-4", 0, 107, "converted", 0x40, true},
        {"G-4, as trackers and the player both give it", 0, 71, "converted", 0x47, true},
        {"A-4 at the trackers' 64", 0, 64, "converted", 0x49, true},
        {"A-4 at the player's 63", 0, 63, "converted", 0x49, true},
        {"B-4 at 57", 0, 57, "converted", 0x4B, true},
        {"C-5 at 53", 0, 53, "converted", 0x50, true},
        {"B-5, the highest note", 0, 28, "converted", 0x5B, true},
        {"above B-5", 0, 27, "position 1 row 5 channel 3: period 27 is not a note of octaves 1..5"},
        {"between C#-4 and D-4", 0, 98, "position 1 row 5 channel 3: period 98 is not a note of octaves 1..5"},
        {"between B-3 and C-4", 0, 112, "position 1 row 5 channel 3: period 112 is not a note of octaves 1..5"},
        // Octave 0 is none of the image's: its notes would pack as values
        // 0..11, C-0 as no note at all.
        {"C#-0", 0, 1616, "position 1 row 5 channel 3: period 1616 is not a note of octaves 1..5"},
        {"B-0", 0, 907, "position 1 row 5 channel 3: period 907 is not a note of octaves 1..5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> mod = Module({0, 1}, 2, {});
        SetCell(mod, 1, 5, 2, c.instrument, c.period, 0, 0);
        EXPECT_EQ(Refusal(mod), c.result);
        for (uint16_t asked : {uint16_t(0), DefaultImageFlags}) {
            std::vector<uint8_t> image;
            std::string error;
            if (!ConvertModule(mod.data(), mod.size(), asked, image, error, nullptr)) continue;
            EXPECT_EQ(PackedEntry(image, 1, 5, 2).note, c.note);
            EXPECT_EQ(ReadWord(image.data(), HeaderFlagsOffset), asked | (c.wide ? ModuleFlagWideLimits : 0));
        }
    }
    // A pattern that the image keeps but no position plays is named by its
    // number.
    std::vector<uint8_t> mod = Module({0, 2, 1}, 2, {});
    SetCell(mod, 1, 5, 2, 0, 27, 0, 0);
    EXPECT_EQ(Refusal(mod),
              "pattern 1 (played at no position) row 5 channel 3: period 27 is not a note of octaves 1..5");
}

// The commands that ProTracker plays otherwise than the image's player get a
// warning line naming the first position that plays their pattern; the
// image is the same with or without the list of warnings.
TEST(ConverterRules, WarnsOfCommandsThatPlayOtherwise)
{
    struct Case {
        const char* what;
        std::vector<int> orders;
        int songLength, pattern;
        unsigned command, info;
        const char* warning;  // "" for none
        uint16_t flags = DefaultImageFlags;
    };
    const Case cases[] = {
        // The tempo command plays as in ProTracker unless the image keeps
        // the rule that F always sets the speed.
        {"tempo", {0}, 1, 0, 0xF, 0x20, ""},
        {"highest tempo", {0}, 1, 0, 0xF, 0xFF, ""},
        {"tempo as a speed",
         {0},
         1,
         0,
         0xF,
         0x20,
         "position 0 row 3 channel 4: F20 sets the speed, not the tempo",
         ModuleFlagDeferredSwap},
        {"highest tempo as a speed",
         {0},
         1,
         0,
         0xF,
         0xFF,
         "position 0 row 3 channel 4: FFF sets the speed, not the tempo",
         0},
        {"highest speed", {0}, 1, 0, 0xF, 0x1F, ""},
        {"highest speed, F always the speed", {0}, 1, 0, 0xF, 0x1F, "", 0},
        {"panning", {0}, 1, 0, 0x8, 0x40, "position 0 row 3 channel 4: 840 panning has no effect"},
        {"tremolo plays", {0}, 1, 0, 0x7, 0x40, ""},
        {"volume slide plays", {0}, 1, 0, 0xA, 0x01, ""},
        {"filter off", {0}, 1, 0, 0xE, 0x00, "position 0 row 3 channel 4: E00 filter has no effect"},
        {"fine slide up plays", {0}, 1, 0, 0xE, 0x12, ""},
        {"fine slide down plays", {0}, 1, 0, 0xE, 0x2F, ""},
        {"glissando", {0}, 1, 0, 0xE, 0x31, "position 0 row 3 channel 4: E31 glissando has no effect"},
        {"vibrato waveform", {0}, 1, 0, 0xE, 0x42, "position 0 row 3 channel 4: E42 vibrato waveform has no effect"},
        {"finetune plays", {0}, 1, 0, 0xE, 0x51, ""},
        {"loop plays", {0}, 1, 0, 0xE, 0x62, ""},
        {"tremolo waveform", {0}, 1, 0, 0xE, 0x73, "position 0 row 3 channel 4: E73 tremolo waveform has no effect"},
        {"coarse panning", {0}, 1, 0, 0xE, 0x84, "position 0 row 3 channel 4: E84 panning has no effect"},
        {"retrigger plays", {0}, 1, 0, 0xE, 0x93, ""},
        {"pattern delay plays", {0}, 1, 0, 0xE, 0xE1, ""},
        {"invert loop", {0}, 1, 0, 0xE, 0xF5, "position 0 row 3 channel 4: EF5 invert loop has no effect"},
        // ProTracker ends the song at F00; this player plays on.
        {"speed 0",
         {0},
         1,
         0,
         0xF,
         0x00,
         "position 0 row 3 channel 4: F00 stops the song in ProTracker; here it has no effect"},
        {"speed 0, F always the speed",
         {0},
         1,
         0,
         0xF,
         0x00,
         "position 0 row 3 channel 4: F00 stops the song in ProTracker; here it has no effect",
         0},
        // A break past row 63 goes to row 0 under ProTracker's rule, which
        // images made with bit 11 clear leave out.
        {"break to row 63", {0}, 1, 0, 0xD, 0x63, ""},
        {"break past row 63", {0}, 1, 0, 0xD, 0x64, ""},
        {"break to row 99", {0}, 1, 0, 0xD, 0x99, ""},
        {"break to row 63 without the rule", {0}, 1, 0, 0xD, 0x63, "", ModuleFlagDeferredSwap | ModuleFlagTempo},
        {"break past row 63 without the rule",
         {0},
         1,
         0,
         0xD,
         0x64,
         "position 0 row 3 channel 4: D64 breaks to row 63 of the next position, not row 0",
         ModuleFlagDeferredSwap | ModuleFlagTempo},
        {"break to row FF without the rule",
         {0},
         1,
         0,
         0xD,
         0xFF,
         "position 0 row 3 channel 4: DFF breaks to row 63 of the next position, not row 0",
         0},
        {"break to row 5A without the rule", {0}, 1, 0, 0xD, 0x5A, "", 0},
        {"first played at position 1",
         {1, 0, 0},
         3,
         0,
         0x8,
         0x40,
         "position 1 row 3 channel 4: 840 panning has no effect"},
        {"played at 2 of 3", {1, 1, 0}, 3, 0, 0x8, 0x40, "position 2 row 3 channel 4: 840 panning has no effect"},
        // Pattern 1 lies below the highest pattern played, so the image
        // keeps it, but the song never plays it (order entry 2 is not
        // played either).
        {"pattern never played", {0, 2, 1}, 2, 1, 0x8, 0x40, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> mod = Module(c.orders, c.songLength, {}), image, quiet;
        SetCell(mod, c.pattern, 3, 3, 0, 0, c.command, c.info);
        std::string error;
        std::vector<std::string> warnings;
        ASSERT_TRUE(ConvertModule(mod.data(), mod.size(), c.flags, image, error, &warnings)) << error;
        EXPECT_EQ(warnings, *c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
        ASSERT_TRUE(ConvertModule(mod.data(), mod.size(), c.flags, quiet, error, nullptr)) << error;
        EXPECT_EQ(image, quiet);
    }
}

// An image may hold up to 32 channels (a flag byte's channel field has five
// bits); 0 and 33 are refused.
TEST(ConverterRules, ImagesHoldOneToThirtyTwoChannels)
{
    std::vector<uint8_t> mod = Module({0}, 1, {}), image;
    std::string error;
    ASSERT_TRUE(ConvertModule(mod.data(), mod.size(), DefaultImageFlags, image, error, nullptr)) << error;
    for (unsigned channels : {0u, 1u, 4u, 31u, 32u, 33u}) {
        WriteWord(image.data(), HeaderChannelCountOffset, uint16_t(channels));
        char why[160] = "";
        EXPECT_EQ(CheckModuleImage(image.data(), uint32_t(image.size()), why, sizeof why),
                  channels >= 1 && channels <= 32)
            << channels << ": " << why;
    }
}

int OpenDescriptors()
{
    int count = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) count++;
        closedir(d);
    }
    return count;
}

// Reading a song file leaves no descriptor open, whether it is read whole,
// refused as too large or cannot be read.
TEST(ConverterRules, ReadingAFileLeavesNothingOpen)
{
    std::string path = testing::TempDir() + "converter_rules_" + std::to_string(getpid()) + ".mod";
    std::vector<uint8_t> mod = Module({0}, 1, {});
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(mod.data(), 1, mod.size(), f);
    std::fclose(f);
    std::string large = path + ".large";
    f = std::fopen(large.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    ASSERT_EQ(truncate(large.c_str(), off_t(MaxSongFileSize) + 1), 0);  // sparse, one byte too long
    int before = OpenDescriptors();
    std::vector<uint8_t> bytes;
    std::string error;
    for (int i = 0; i < 3; i++) {
        EXPECT_TRUE(ReadWholeFile(path.c_str(), bytes, error)) << error;
        EXPECT_EQ(bytes.size(), mod.size());
        EXPECT_FALSE(ReadWholeFile(large.c_str(), bytes, error));
        EXPECT_FALSE(ReadWholeFile(testing::TempDir().c_str(), bytes, error));  // a directory
    }
    EXPECT_EQ(OpenDescriptors(), before);
    unlink(path.c_str());
    unlink(large.c_str());
}

// The largest module is read whole and one byte more is refused, from a
// file (its size known beforehand) and from a FIFO (read to its end).
TEST(ConverterRules, ReadsUpToTheLargestModuleExactly)
{
    const std::string base = testing::TempDir() + "converter_limit_" + std::to_string(getpid());
    for (size_t size : {MaxSongFileSize, MaxSongFileSize + 1}) {
        SCOPED_TRACE(size);
        const bool fits = size <= MaxSongFileSize;
        std::vector<uint8_t> bytes;
        std::string error;

        const std::string file = base + ".mod";
        FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        ASSERT_EQ(truncate(file.c_str(), off_t(size)), 0);
        EXPECT_EQ(ReadWholeFile(file.c_str(), bytes, error), fits) << error;
        EXPECT_EQ(bytes.size(), fits ? size : 0);
        unlink(file.c_str());

        const std::string fifo = base + ".fifo";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::thread writer([&fifo, size] {
            FILE* w = std::fopen(fifo.c_str(), "wb");
            if (!w) return;
            std::vector<uint8_t> zeros(size);
            std::fwrite(zeros.data(), 1, zeros.size(), w);
            std::fclose(w);
        });
        error.clear();
        EXPECT_EQ(ReadWholeFile(fifo.c_str(), bytes, error), fits) << error;
        EXPECT_EQ(bytes.size(), fits ? size : 0);
        EXPECT_EQ(error.find("too large") != std::string::npos, !fits) << error;
        writer.join();
        unlink(fifo.c_str());
    }
}

// Song files of a few bytes are read whole into a buffer of about their
// size, and a failed read leaves no bytes behind: a missing file, a folder,
// a file longer than any module.
TEST(ConverterRules, ReadsSmallFilesWholeAndFailuresLeaveNothing)
{
    const std::string base = testing::TempDir() + "converter_small_" + std::to_string(getpid());
    for (size_t size : {0, 1, 2, 3, 1085}) {
        std::vector<uint8_t> written(size);
        for (size_t i = 0; i < size; i++) written[i] = uint8_t(i * 7 + 1);
        FILE* f = std::fopen(base.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        if (size) std::fwrite(written.data(), 1, size, f);  // no data pointer for no bytes
        std::fclose(f);
        std::vector<uint8_t> bytes(5, 0xEE);
        std::string error;
        EXPECT_TRUE(ReadWholeFile(base.c_str(), bytes, error)) << error;
        EXPECT_EQ(bytes, written) << size;
        EXPECT_LT(bytes.capacity(), size + 65536) << size << ": read into a buffer sized for the largest module";
    }
    unlink(base.c_str());

    const std::string large = base + ".large";
    std::fclose(std::fopen(large.c_str(), "wb"));
    ASSERT_EQ(truncate(large.c_str(), off_t(MaxSongFileSize) + 1), 0);
    const struct {
        std::string path;
        std::string error;
    } failures[] = {
        {base + ".missing", "cannot open: No such file or directory"},
        {testing::TempDir(), "cannot read: Is a directory"},
        {large, "too large: more than the 4326398 bytes of the largest module"},
    };
    for (const auto& c : failures) {
        std::vector<uint8_t> bytes(5, 0xEE);
        std::string error;
        EXPECT_FALSE(ReadWholeFile(c.path.c_str(), bytes, error)) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
        EXPECT_TRUE(bytes.empty()) << c.path;
    }
    unlink(large.c_str());
}

// A program started with its standard input closed opens the song file as
// descriptor 0, which is a descriptor like any other.
TEST(ConverterRules, ReadsAFileOpenedAsDescriptorZero)
{
    const std::string path = testing::TempDir() + "converter_fd0_" + std::to_string(getpid());
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("song", f);
    std::fclose(f);
    int input = dup(0);
    ASSERT_GE(input, 0);
    close(0);
    std::vector<uint8_t> bytes;
    std::string error;
    bool read = ReadWholeFile(path.c_str(), bytes, error);
    int reopened = open("/dev/null", O_RDONLY);  // 0 again, unless the read left it open
    ASSERT_EQ(dup2(input, 0), 0);
    close(input);
    EXPECT_TRUE(read) << error;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "song");
    EXPECT_EQ(reopened, 0);
    if (reopened > 0) close(reopened);
    unlink(path.c_str());
}

// A source with no end is refused as soon as it gave one byte more than the
// largest module, without waiting for its writer to stop.
TEST(ConverterRules, StopsReadingOneBytePastTheLimit)
{
    const std::string fifo = testing::TempDir() + "converter_endless_" + std::to_string(getpid()) + ".fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::promise<void> readerDone;
    std::future<void> done = readerDone.get_future();
    std::atomic<bool> writerClosed{false};
    std::thread writer([&] {
        int w = open(fifo.c_str(), O_WRONLY);
        if (w < 0) return;
        std::vector<uint8_t> zeros(MaxSongFileSize + 1);
        size_t sent = 0;
        while (sent < zeros.size()) {
            ssize_t n = write(w, zeros.data() + sent, zeros.size() - sent);
            if (n <= 0) break;
            sent += size_t(n);
        }
        // Held open: a reader that waits for the end waits for this.
        done.wait_for(std::chrono::seconds(20));
        writerClosed = true;
        close(w);
    });
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(ReadWholeFile(fifo.c_str(), bytes, error));
    EXPECT_FALSE(writerClosed) << "the read waited for the writer to close";
    readerDone.set_value();
    writer.join();
    EXPECT_EQ(error, "too large: more than the 4326398 bytes of the largest module");
    EXPECT_TRUE(bytes.empty());
    unlink(fifo.c_str());
}

// Song images pass through as they are; modules are converted; bytes that
// start as an image does but fail its check are named a damaged image.
TEST(ConverterRules, TellsImagesFromModules)
{
    std::vector<uint8_t> mod = Module({0}, 1, {{2, 0, 64, 0, 1}}), converted;
    std::string error;
    ASSERT_TRUE(ConvertModule(mod.data(), mod.size(), DefaultImageFlags, converted, error, nullptr)) << error;
    std::vector<uint8_t> titled = mod;
    std::memcpy(titled.data(), "M.K. remix", 10);
    std::vector<uint8_t> titledImage;
    ASSERT_TRUE(ConvertModule(titled.data(), titled.size(), DefaultImageFlags, titledImage, error, nullptr));
    std::vector<uint8_t> damaged(converted.begin(), converted.end() - 1);
    std::vector<uint8_t> bareHeader(ModuleHeaderSize, 0), shortHeader(ModuleHeaderSize - 1, 0), other(200, 0);
    std::memcpy(bareHeader.data(), "M.K.", 4);
    std::memcpy(shortHeader.data(), "M.K.", 4);
    std::memcpy(other.data(), "M.KX", 4);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool isModule;
        const std::vector<uint8_t>* image;  // null: refused with error
        const char* error;
    };
    const Case cases[] = {
        {"a module", mod, true, &converted, ""},
        {"an image", converted, false, &converted, ""},
        {"a module whose title starts as an image", titled, true, &titledImage, ""},
        {"a damaged image", damaged, false, nullptr, "damaged module image: sample of instrument 1 runs past the end"},
        {"an image's header alone", bareHeader, false, nullptr, "damaged module image: empty order list"},
        {"less than an image's header", shortHeader, true, nullptr,
         "truncated: 104 bytes, shorter than a module's header"},
        {"another tag", other, true, nullptr, "truncated: 200 bytes, shorter than a module's header"},
        {"nothing", {}, true, nullptr, "truncated: 0 bytes, shorter than a module's header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool tellWhich : {true, false}) {
            std::vector<uint8_t> bytes = c.bytes, image;
            bool isModule = !c.isModule;
            error.clear();
            bool ok = SongImageOf(bytes, DefaultImageFlags, image, error, tellWhich ? &isModule : nullptr, nullptr);
            EXPECT_EQ(ok, c.image != nullptr);
            EXPECT_EQ(error, c.error);
            if (c.image) {
                EXPECT_EQ(image, *c.image);
            }
            if (tellWhich && c.image) {
                EXPECT_EQ(isModule, c.isModule);
            }
        }
    }
}

// M!K! is the tag of a song with more than 64 patterns: the image keeps them
// all and the order list names the last.
TEST(ConverterRules, ManyPatternsUnderTheirOwnTag)
{
    std::vector<uint8_t> mod = Module({0, 64}, 2, {{8, 0, 64, 0, 1}}), image;
    std::memcpy(&mod[ModTagOffset], "M!K!", ModTagLength);
    SetCell(mod, 64, 0, 0, 1, 428, 0, 0);
    std::string error;
    ASSERT_TRUE(ConvertModule(mod.data(), mod.size(), DefaultImageFlags, image, error, nullptr)) << error;
    EXPECT_EQ(ReadWord(image.data(), HeaderPatternCountOffset), 65u);
    EXPECT_EQ(image[ModuleHeaderSize + 1], 64);
    EXPECT_EQ(PackedEntry(image, 64, 0, 0).note, 2 << NoteOctaveShift);
}

}  // namespace

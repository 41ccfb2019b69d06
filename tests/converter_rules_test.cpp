// The converter's rules on modules built here byte by byte: which headers it
// refuses and with what reason, how it names a tag it cannot print, how it
// keeps a sample's length, loop and volume, and which patterns it packs.
// Each image is read back through the image's own header and records.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <dirent.h>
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

std::string Refusal(const std::vector<uint8_t>& mod)
{
    std::vector<uint8_t> image;
    std::string error;
    if (ConvertModule(mod.data(), mod.size(), DefaultImageFlags, image, error, nullptr)) return "converted";
    return error;
}

// ---- Headers refused ---------------------------------------------------------

TEST(ConverterRules, RefusesHeadersWithTheirReason)
{
    const std::vector<uint8_t> good = Module({0}, 1, {});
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
        {"M!K!", tagged("M!K!"), "converted"},
        {"4CHN", tagged("4CHN"), "converted"},
        {"FLT4", tagged("FLT4"), "converted"},
        {"song length 0", songLength(0), "song length 0 out of range 1..128"},
        {"song length 128", songLength(128), "converted"},
        {"song length 129", songLength(129), "song length 129 out of range 1..128"},
    };
    for (const Case& c : cases) EXPECT_EQ(Refusal(c.mod), c.reason) << c.what;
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
        int warnings;
    };
    const Case cases[] = {
        // A repeat of one word is ProTracker's "no loop"; two words loop.
        {"one-word repeat is none", {8, 0, 64, 0, 1}, {16, 0, 0, 0, 64, 0}, 0},
        {"two-word repeat loops", {8, 0, 64, 0, 2}, {16, 0, 4, 1, 64, 0}, 0},
        {"loop inside", {8, 0, 40, 2, 4}, {16, 4, 12, 1, 40, 0}, 0},
        {"loop to the end", {8, 0, 40, 4, 4}, {16, 8, 16, 1, 40, 0}, 0},
        {"loop past the end is cut", {8, 0, 40, 4, 5}, {16, 8, 16, 1, 40, 0}, 1},
        {"loop from the last word", {8, 0, 40, 7, 2}, {16, 14, 16, 1, 40, 0}, 1},
        {"loop from the end is dropped", {8, 0, 40, 8, 2}, {16, 0, 0, 0, 40, 0}, 1},
        {"volume 65 is 64", {8, 0, 65, 0, 1}, {16, 0, 0, 0, 64, 0}, 0},
        {"volume 64 stays", {8, 0, 64, 0, 1}, {16, 0, 0, 0, 64, 0}, 0},
        {"finetune's high bits are not read", {8, 0xF9, 64, 0, 1}, {16, 0, 0, 0, 64, 9}, 0},
        {"empty sample", {0, 0, 30, 0, 4}, {0, 0, 0, 0, 30, 0}, 0},
        // An image's length is one word: 65,535 bytes at most, cut with a warning.
        {"longest kept", {32767, 0, 64, 0, 1}, {65534, 0, 0, 0, 64, 0}, 0},
        {"too long is cut", {32768, 0, 64, 0, 1}, {65535, 0, 0, 0, 64, 0}, 1},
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
        EXPECT_EQ(int(warnings.size()), c.warnings) << c.what;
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

}  // namespace

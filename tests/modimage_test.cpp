// modimage as a program: tiny modules built here are converted, refused or
// warned about with the exact line, and the image of a hand-checked module
// holds the bytes worked out from the module's cells. Faults (a full device,
// a file size limit, the input as output, an input with no end, a link that
// cannot be followed, a bad number, a full standard output, a signal, little
// memory, a file the user may not write) give one line, or the signal's end,
// and leave every file as it was.
#include "run_program.h"
#include "sanitized.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

static const char Tool[] = MODIMAGE_PROGRAM;

// A four-channel module with one pattern, instrument 1 holding sample bytes.
struct TinyMod {
    std::vector<uint8_t> bytes;
};

static TinyMod MakeMod(const std::vector<int8_t>& sample)
{
    TinyMod mod;
    mod.bytes.assign(1084 + 1024, 0);
    std::memcpy(mod.bytes.data(), "tiny", 4);
    uint8_t* s1 = mod.bytes.data() + 20;
    s1[22] = uint8_t((sample.size() / 2) >> 8);
    s1[23] = uint8_t(sample.size() / 2);
    s1[25] = 48;  // volume
    s1[26] = 0;
    s1[27] = 2;  // loop from byte 4
    s1[28] = 0;
    s1[29] = 2;          // 4 bytes long
    mod.bytes[950] = 2;  // positions 0 and 1, both pattern 0
    std::memcpy(mod.bytes.data() + 1080, "M.K.", 4);
    for (int8_t v : sample) mod.bytes.push_back(uint8_t(v));
    return mod;
}

static void SetCell(TinyMod& mod, int row, int channel, unsigned instrument, unsigned period, unsigned command,
                    unsigned info)
{
    uint8_t* cell = mod.bytes.data() + 1084 + (row * 4 + channel) * 4;
    cell[0] = uint8_t((instrument & 0xF0) | (period >> 8));
    cell[1] = uint8_t(period);
    cell[2] = uint8_t(((instrument & 15) << 4) | command);
    cell[3] = uint8_t(info);
}

static std::string Temp(const char* name)
{
    return testing::TempDir() + "modimage_" + std::to_string(getpid()) + "_" + name;
}

static void Write(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

static std::vector<uint8_t> Read(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) bytes.push_back(uint8_t(c));
        std::fclose(f);
    }
    return bytes;
}

// Runs the tool with arguments (words split at spaces); returns the exit
// status, fills out and errors.
static int RunTool(const std::string& arguments, std::string& out, std::string& errors)
{
    std::vector<std::string> words = {Tool};
    for (size_t at = 0, space; at < arguments.size(); at = space + 1) {
        space = arguments.find(' ', at);
        if (space == std::string::npos) space = arguments.size();
        words.push_back(arguments.substr(at, space - at));
    }
    ProgramRun run = RunProgram(words);
    out = run.out;
    errors = run.errors;
    return run.status;
}

TEST(ModImage, ConvertsATinyModuleByteForByte)
{
    TinyMod mod = MakeMod({0, 0, 16, -16, 127, -128, 1, 2});
    SetCell(mod, 0, 0, 1, 856, 0, 0);       // C-1, instrument 1
    SetCell(mod, 0, 1, 0, 113, 0xC, 0x20);  // B-3 with C20
    SetCell(mod, 0, 2, 1, 0, 0, 0);         // instrument alone
    SetCell(mod, 0, 3, 0, 0, 0xF, 0x05);    // F05 alone
    SetCell(mod, 1, 2, 1, 170, 0, 0);       // E-3
    SetCell(mod, 2, 0, 0, 0, 0xA, 0x01);    // A01 alone on channel 1
    mod.bytes[20 + 24] = 0xFB;              // finetune -5, high bits not read
    std::string in = Temp("tiny.mod"), out = Temp("tiny.img");
    Write(in, mod.bytes);
    std::string o, e;
    ASSERT_EQ(0, RunTool("convert " + in + " " + out, o, e)) << e;
    EXPECT_EQ("", e);
    std::vector<uint8_t> image = Read(out);

    std::vector<uint8_t> expected(105, 0);
    std::memcpy(expected.data(), "M.K.", 4);
    expected[4] = 1;  // formatNumber
    std::memcpy(expected.data() + 10, "tiny", 4);
    expected[42] = 2;     // orderCount
    expected[44] = 31;    // instrumentCount
    expected[46] = 1;     // patternCount
    expected[48] = 4;     // channelCount
    expected[51] = 0x0D;  // flags 0x0D00: ProTracker's instrument switch, tempo and periods
    expected[57] = 0xC0, expected[58] = 64, expected[59] = 64, expected[60] = 0xC0;
    expected.insert(expected.end(), {0, 0});  // order list
    std::vector<uint8_t> record(64, 0);
    record[49] = 8;   // sampleLength
    record[51] = 4;   // loopStart
    record[53] = 8;   // loopEnd
    record[55] = 1;   // looped
    record[56] = 48;  // defaultVolume
    record[61] = 11;  // finetune
    expected.insert(expected.end(), record.begin(), record.end());
    expected.resize(expected.size() + 30 * 64, 0);
    std::vector<uint8_t> rows = {
        0x20, 0x20, 0x10,        // C-1 = 16 -> word 0x2010
        0x61, 0x76, 0x0C, 0x20,  // B-3 = 59 -> word 0x760C, info 20
        0x22, 0x00, 0x10,        // instrument 1 alone
        0x43, 0x0F, 0x05,        // F05, no ending byte after four entries
        0x22, 0x68, 0x10, 0x00,  // row 1: E-3 = 52 on channel 3
        0x40, 0x0A, 0x01, 0x00,  // row 2: A01 on channel 1
    };
    rows.resize(rows.size() + 61, 0);
    expected.push_back(uint8_t(rows.size()));
    expected.push_back(0);
    expected.insert(expected.end(), rows.begin(), rows.end());
    expected.push_back(1);
    expected.resize(expected.size() + 30, 0);
    // Unsigned samples 80 80 90 70 FF 00 81 82, delta-coded.
    expected.insert(expected.end(), {0x80, 0x00, 0x10, 0xE0, 0x8F, 0x01, 0x81, 0x01});
    EXPECT_EQ(expected, image);
    unlink(in.c_str());
    unlink(out.c_str());
}

TEST(ModImage, RefusesWhatAnImageCannotHoldAndWarnsAboutCommands)
{
    struct Case {
        const char* what;
        void (*change)(TinyMod&);
        int status;
        const char* line;          // after "modimage: FILE: "
        const char* options = "";  // after the output file
    };
    static const Case cases[] = {
        {"eight channels", [](TinyMod& m) { std::memcpy(m.bytes.data() + 1080, "8CHN", 4); }, 1,
         "not a 4-channel ProTracker module (tag \"8CHN\")\n"},
        {"header cut", [](TinyMod& m) { m.bytes.resize(600); }, 1,
         "truncated: 600 bytes, shorter than a module's header\n"},
        {"pattern cut", [](TinyMod& m) { m.bytes.resize(2000); }, 1,
         "truncated: pattern data ends at byte 2108, the file at 2000\n"},
        {"sample cut", [](TinyMod& m) { m.bytes.pop_back(); }, 1, "sample data missing: 7 of 8 sample bytes present\n"},
        {"period off the scale", [](TinyMod& m) { SetCell(m, 3, 1, 1, 857, 0, 0); }, 1,
         "position 0 row 3 channel 2: period 857 is not a note of octaves 1..5\n"},
        {"period of octave 0", [](TinyMod& m) { SetCell(m, 3, 1, 1, 1712, 0, 0); }, 1,
         "position 0 row 3 channel 2: period 1712 is not a note of octaves 1..5\n"},
        {"period between two roundings of E-3", [](TinyMod& m) { SetCell(m, 3, 1, 1, 171, 0, 0); }, 1,
         "position 0 row 3 channel 2: period 171 is not a note of octaves 1..5\n"},
        {"period above B-5", [](TinyMod& m) { SetCell(m, 3, 1, 1, 27, 0, 0); }, 1,
         "position 0 row 3 channel 2: period 27 is not a note of octaves 1..5\n"},
        {"G-4", [](TinyMod& m) { SetCell(m, 3, 1, 1, 71, 0, 0); }, 0, ""},
        {"E-3 at the player's own period", [](TinyMod& m) { SetCell(m, 3, 1, 1, 169, 0, 0); }, 0, ""},
        {"B-1 at the player's period rounded up", [](TinyMod& m) { SetCell(m, 3, 1, 1, 454, 0, 0); }, 0, ""},
        {"panning", [](TinyMod& m) { SetCell(m, 5, 2, 0, 0, 0x8, 0x80); }, 0,
         "warning: position 0 row 5 channel 3: 880 panning has no effect\n"},
        {"tempo", [](TinyMod& m) { SetCell(m, 7, 0, 0, 0, 0xF, 0x7D); }, 0, ""},
        {"tempo where F always sets the speed", [](TinyMod& m) { SetCell(m, 7, 0, 0, 0, 0xF, 0x7D); }, 0,
         "warning: position 0 row 7 channel 1: F7D sets the speed, not the tempo\n", " --flags 0x0100"},
        {"filter", [](TinyMod& m) { SetCell(m, 9, 3, 0, 0, 0xE, 0x01); }, 0,
         "warning: position 0 row 9 channel 4: E01 filter has no effect\n"},
        {"speed below 20h plays the same", [](TinyMod& m) { SetCell(m, 9, 3, 0, 0, 0xF, 0x1F); }, 0, ""},
        {"fine slide plays the same", [](TinyMod& m) { SetCell(m, 9, 3, 0, 0, 0xE, 0x12); }, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TinyMod mod = MakeMod({0, 0, 16, -16, 127, -128, 1, 2});
        c.change(mod);
        std::string in = Temp("case.mod"), out = Temp("case.img");
        Write(in, mod.bytes);
        std::string o, e;
        EXPECT_EQ(c.status, RunTool("convert " + in + " " + out + c.options, o, e));
        EXPECT_EQ(*c.line ? "modimage: " + in + ": " + c.line : std::string(), e);
        EXPECT_EQ(c.status == 0, access(out.c_str(), F_OK) == 0);
        unlink(in.c_str());
        unlink(out.c_str());
    }
}

TEST(ModImage, InfoReadsModulesAndImagesAlike)
{
    std::string song = INTRO_DEFAULT_SONG;
    std::string image = Temp("song.img");
    std::string o, e;
    ASSERT_EQ(0, RunTool("convert " + song + " " + image, o, e)) << e;
    std::string fromMod, fromImage;
    ASSERT_EQ(0, RunTool("info " + song, fromMod, e)) << e;
    ASSERT_EQ(0, RunTool("info " + image, fromImage, e)) << e;
    // Both describe the same image after their first line.
    EXPECT_EQ(fromMod.substr(fromMod.find('\n')), fromImage.substr(fromImage.find('\n')));
    EXPECT_NE(std::string::npos, fromImage.find("orders: 45  instruments: 31  patterns: 28  channels: 4"));
    EXPECT_NE(std::string::npos,
              fromImage.find("flags: 0x0D00\nplayback: instrument switch at the next start, period limits 113..856, "
                             "F20..FFF set the tempo,\n  periods ProTracker's own, a break past row 63 to row 0 of "
                             "the next position\n"));
    EXPECT_NE(std::string::npos, fromImage.find("patterns (byteCount):\n    0: "));
    std::vector<uint8_t> damaged = Read(image);
    damaged.pop_back();
    Write(image, damaged);
    EXPECT_EQ(1, RunTool("info " + image, o, e));
    EXPECT_EQ("modimage: " + image + ": damaged module image: sample of instrument 31 runs past the end\n", e);
    unlink(image.c_str());
}

// info names what the flags make of the playback; a song with a note of
// octave 4 gets the wide limits whatever flags the conversion was given.
TEST(ModImage, InfoNamesWhatTheFlagsDo)
{
    const struct {
        const char* flags;
        unsigned period;
        const char* lines;
    } cases[] = {
        {"0x0100", 428,
         "flags: 0x0100\nplayback: instrument switch at the next start, period limits 113..856, F20..FFF set the "
         "speed,\n  periods halved from octave 1, a break past row 63 to row 63 of the next position\n"},
        {"0", 71,
         "flags: 0x0200\nplayback: instrument switch at once, period limits 28..1712, F20..FFF set the speed,\n"
         "  periods halved from octave 1, a break past row 63 to row 63 of the next position\n"},
        {"0x0400", 428,
         "flags: 0x0400\nplayback: instrument switch at once, period limits 113..856, F20..FFF set the tempo,\n"
         "  periods halved from octave 1, a break past row 63 to row 63 of the next position\n"},
        {"0x0800", 428,
         "flags: 0x0800\nplayback: instrument switch at once, period limits 113..856, F20..FFF set the speed,\n"
         "  periods ProTracker's own, a break past row 63 to row 0 of the next position\n"},
    };
    std::string folder = MakeScratchFolder("modimage-info-flags");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        TinyMod mod = MakeMod({0, 0, 16, -16});
        SetCell(mod, 0, 0, 1, c.period, 0, 0);
        Write(folder + "/song.mod", mod.bytes);
        ProgramRun convert =
            RunProgram({Tool, "convert", folder + "/song.mod", folder + "/song.img", "--flags", c.flags});
        ASSERT_EQ(0, convert.status) << convert.errors;
        ProgramRun info = RunProgram({Tool, "info", folder + "/song.img"});
        ASSERT_EQ(0, info.status) << info.errors;
        EXPECT_NE(std::string::npos, info.out.find(c.lines)) << info.out;
    }
    RemoveFolder(folder);
}

// info plays the song as render does and tells the speed and tempo it
// starts at, how long it plays before it comes back to where it has been
// (rounded as the credit rounds it) and where that is, or that it does not
// within an hour. The tiny song plays pattern 0 at positions 0 and 1.
TEST(ModImage, InfoTellsTheRunningTime)
{
    struct Cell {
        int row, channel;
        unsigned command, info;
    };
    const struct {
        const char* what;
        std::vector<Cell> cells;
        int positions;  // song length
        const char* lines;
    } cases[] = {
        {"two patterns' rows",
         {},
         2,
         "start: speed 6, tempo 125\nrunning time: 0:15 (15.36 s), then again from position 0 row 0\n"},
        {"jump to its own row",
         {{0, 1, 0xB, 0x00}},
         1,
         "running time: 0:00 (0.12 s), then again from position 0 row 0\n"},
        {"jump past the order list",
         {{0, 1, 0xB, 0x7F}},
         1,
         "running time: 0:00 (0.12 s), then again from position 0 row 0\n"},
        {"speed 3 and tempo 150, break on row 31",
         {{0, 2, 0xF, 0x03}, {0, 3, 0xF, 0x96}, {31, 0, 0xD, 0x00}},
         2,
         "start: speed 3, tempo 150\nrunning time: 0:03 (3.20 s), then again from position 0 row 0\n"},
        {"break to row 10 of position 1",
         {{20, 0, 0xD, 0x10}},
         2,
         "running time: 0:05 (5.16 s), then again from position 1 row 10\n"},
        // 128 positions of 64 rows of 31 ticks at 12.8 ticks a second.
        {"longer than an hour",
         {{0, 2, 0xF, 0x1F}, {0, 3, 0xF, 0x20}},
         128,
         "start: speed 31, tempo 32\nrunning time: none, the song does not come back to where it has been within "
         "60 minutes\n"},
    };
    std::string folder = MakeScratchFolder("modimage-info-time");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TinyMod mod = MakeMod({0, 0, 16, -16});
        mod.bytes[950] = uint8_t(c.positions);
        for (const Cell& cell : c.cells) SetCell(mod, cell.row, cell.channel, 0, 0, cell.command, cell.info);
        Write(folder + "/song.mod", mod.bytes);
        ProgramRun info = RunProgram({Tool, "info", folder + "/song.mod"});
        ASSERT_EQ(0, info.status) << info.errors;
        EXPECT_NE(std::string::npos, info.out.find(c.lines)) << info.out;
    }
    RemoveFolder(folder);
}

// The song of the fault cases: a module whose image is about 30 KB.
static std::string WriteFaultSong(const std::string& folder)
{
    TinyMod mod = MakeMod(std::vector<int8_t>(30000, 5));
    SetCell(mod, 0, 0, 1, 428, 0, 0);
    Write(folder + "/song.mod", mod.bytes);
    return folder + "/song.mod";
}

TEST(ModImage, AFailedWriteLeavesEveryFileAsItWas)
{
    struct Case {
        const char* what;
        std::vector<std::string> arguments;  // DEV stands for the full device
        long long fileSizeLimit;
        bool standardOutputToDevice;
        const char* line;  // after "modimage: "; DEV as above
        bool closeStandardOutput = false;
    };
    static const Case cases[] = {
        {"image into a full device",
         {"convert", "song.mod", "DEV"},
         -1,
         false,
         "DEV: cannot write: No space left on device\n"},
        {"render into a full device",
         {"render", "song.mod", "DEV", "--seconds", "1"},
         -1,
         false,
         "DEV: cannot write: No space left on device\n"},
        {"image over a good file on a full file system",
         {"convert", "song.mod", "keep.img"},
         20000,
         false,
         "keep.img: cannot write: File too large\n"},
        {"render over a good file on a full file system",
         {"render", "song.mod", "keep.img", "--seconds", "1"},
         20000,
         false,
         "keep.img: cannot write: File too large\n"},
        {"module onto itself",
         {"convert", "song.mod", "song.mod"},
         -1,
         false,
         "song.mod: output is the input file itself\n"},
        {"module onto itself through a link",
         {"convert", "link.mod", "song.mod"},
         -1,
         false,
         "song.mod: output is the input file itself\n"},
        {"module onto a hard link of itself",
         {"convert", "song.mod", "hard.mod"},
         -1,
         false,
         "hard.mod: output is the input file itself\n"},
        {"render onto the module through a link",
         {"render", "song.mod", "link.mod"},
         -1,
         false,
         "link.mod: output is the input file itself\n"},
        {"an input with no end",
         {"convert", "/dev/zero", "keep.img"},
         -1,
         false,
         "/dev/zero: too large: more than the 4326398 bytes of the largest module\n"},
        {"a folder as input", {"convert", ".", "keep.img"}, -1, false, ".: cannot read: Is a directory\n"},
        {"a folder as output", {"convert", "song.mod", "sub"}, -1, false, "sub: cannot create: Is a directory\n"},
        {"a link that leads round in a loop",
         {"convert", "song.mod", "loop.img"},
         -1,
         false,
         "loop.img: cannot create: Too many levels of symbolic links\n"},
        // What /dev/stdout is, when standard output is closed: the stand-in
        // the program holds on it cannot be opened.
        {"a link to standard output, closed",
         {"convert", "song.mod", "stdout.img"},
         -1,
         false,
         "stdout.img: cannot open: Bad file descriptor\n",
         true},

        {"info into a full standard output",
         {"info", "song.mod"},
         -1,
         true,
         "standard output: cannot write: No space left on device\n"},
        {"trace into a full standard output",
         {"trace", "song.mod"},
         -1,
         true,
         "standard output: cannot write: No space left on device\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string folder = MakeScratchFolder("modimage-fault");
        ASSERT_FALSE(folder.empty());
        WriteFaultSong(folder);
        WriteText(folder + "/keep.img", "a good image the user keeps");
        ASSERT_EQ(0, symlink("song.mod", (folder + "/link.mod").c_str()));
        ASSERT_EQ(0, link((folder + "/song.mod").c_str(), (folder + "/hard.mod").c_str()));
        ASSERT_EQ(0, symlink("loop.img", (folder + "/loop.img").c_str()));
        ASSERT_EQ(0, symlink("/proc/self/fd/1", (folder + "/stdout.img").c_str()));
        ASSERT_EQ(0, mkdir((folder + "/sub").c_str(), 0777));
        std::string device = FullDevice(folder);
        bool needsDevice = c.standardOutputToDevice || std::string(c.line).find("DEV") != std::string::npos;
        if (needsDevice && device.empty()) {
            RemoveFolder(folder);
            continue;  // no full device on this machine
        }
        auto before = FolderContents(folder);
        std::vector<std::string> arguments = {Tool};
        for (const std::string& argument : c.arguments) arguments.push_back(argument == "DEV" ? device : argument);
        RunOptions options;
        options.folder = folder;
        options.fileSizeLimit = c.fileSizeLimit;
        options.closeStandardOutput = c.closeStandardOutput;
        if (c.standardOutputToDevice) options.standardOutput = device[0] == '/' ? device : folder + "/" + device;
        ProgramRun run = RunProgram(arguments, options);
        std::string line = std::string("modimage: ") + c.line;
        if (size_t at = line.find("DEV"); at != std::string::npos) line.replace(at, 3, device);
        EXPECT_EQ(1, run.status);
        EXPECT_EQ(line, run.errors);
        EXPECT_EQ(before, FolderContents(folder));
        RemoveFolder(folder);
    }
}

TEST(ModImage, NamesABadNumberThenShowsTheUsage)
{
    struct Case {
        std::vector<std::string> arguments;
        const char* line;  // the first line, after "modimage: "
    };
    static const Case cases[] = {
        {{"trace", "song.mod", "--ticks", "99999999999999999999"},
         "--ticks wants a whole number 0..10000000, not \"99999999999999999999\""},
        {{"trace", "song.mod", "--ticks", "10000001"}, "--ticks wants a whole number 0..10000000, not \"10000001\""},
        {{"trace", "song.mod", "--ticks", " 5"}, "--ticks wants a whole number 0..10000000, not \" 5\""},
        {{"trace", "song.mod", "--ticks", "-1"}, "--ticks wants a whole number 0..10000000, not \"-1\""},
        {{"trace", "song.mod", "--ticks", ""}, "--ticks wants a whole number 0..10000000, not \"\""},
        {{"convert", "song.mod", "out.img", "--flags", ""}, "--flags wants a number 0..65535, not \"\""},
        {{"convert", "song.mod", "out.img", "--flags", " 1"}, "--flags wants a number 0..65535, not \" 1\""},
        {{"convert", "song.mod", "out.img", "--flags", "0x10000"}, "--flags wants a number 0..65535, not \"0x10000\""},
        {{"convert", "song.mod", "out.img", "--flags", "+1"}, "--flags wants a number 0..65535, not \"+1\""},
        {{"render", "song.mod", "out.wav", "--rate", "44100.5"},
         "--rate wants a whole number of Hz 8000..192000, not \"44100.5\""},
        {{"render", "song.mod", "out.wav", "--rate", "7999"},
         "--rate wants a whole number of Hz 8000..192000, not \"7999\""},
        {{"render", "song.mod", "out.wav", "--seconds", "1e3"},
         "--seconds wants a number of seconds 0..86400, not \"1e3\""},
        {{"render", "song.mod", "out.wav", "--seconds", "86401"},
         "--seconds wants a number of seconds 0..86400, not \"86401\""},
        {{"render", "song.mod", "out.wav", "--seconds", "86400", "--rate", "192000"},
         "--seconds 86400 at 192000 Hz: more sound than a WAV file holds (5592 seconds at most)"},
        {{"render", "song.mod", "out.wav", "--seconds"}, "--seconds needs a value"},
        // An option where a file name belongs is no file name.
        {{"render", "song.mod", "--seconds"}, "--seconds needs a value"},
        {{"render", "song.mod", "--seconds", "1"}, "no output file given"},
        {{"convert", "song.mod", "--flags"}, "--flags needs a value"},
        {{"convert", "song.mod", "--out.img"}, "unknown option \"--out.img\""},
        {{"render", "-o", "song.mod", "out.wav"}, "unknown option \"-o\""},
        {{"info", "--ticks"}, "unknown option \"--ticks\""},
        {{"trace", "song.mod", "--seconds", "5"}, "unknown option \"--seconds\""},
        {{"info"}, "no file given"},
        {{"info", "song.mod", "song.mod"}, "one file only"},
        {{"trace", "song.mod", "--", "--ticks"}, "unexpected argument \"--ticks\""},
        {{"convert", "song.mod", "out.img", "--flags", "0x0x1"}, "--flags wants a number 0..65535, not \"0x0x1\""},
        {{"convert", "song.mod", "out.img", "--flags", "0b1"}, "--flags wants a number 0..65535, not \"0b1\""},
        {{"convert", "song.mod"}, "no output file given"},
        {{"convert", "song.mod", "out.img", "extra"}, "unexpected argument \"extra\""},
        {{"convert", "song.mod", "out.img", "--flags", "1", "--flags", "2"}, "--flags is given twice"},
        {{"render", "song.mod", "out.wav", "--rate", "8000", "--seconds", "1", "--rate", "9000"},
         "--rate is given twice"},
    };
    std::string folder = MakeScratchFolder("modimage-usage");
    ASSERT_FALSE(folder.empty());
    WriteFaultSong(folder);
    auto before = FolderContents(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> arguments = {Tool};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        RunOptions options;
        options.folder = folder;
        ProgramRun run = RunProgram(arguments, options);
        EXPECT_EQ(2, run.status);
        std::string usage = "usage: modimage " + c.arguments[0] + " ";
        EXPECT_EQ(0u, run.errors.find(std::string("modimage: ") + c.line + "\n" + usage)) << run.errors;
        EXPECT_EQ(2, std::count(run.errors.begin(), run.errors.end(), '\n')) << run.errors;
        EXPECT_EQ("", run.out);
    }
    EXPECT_EQ(before, FolderContents(folder));
    RemoveFolder(folder);
}

TEST(ModImage, HelpAndVersionGoToStandardOutput)
{
    ProgramRun help = RunProgram({Tool, "--help"});
    EXPECT_EQ(0, help.status);
    EXPECT_EQ("", help.errors);
    EXPECT_EQ(0u, help.out.find("usage:\n  modimage convert IN.mod OUT.img [--flags N]\n")) << help.out;
    ProgramRun version = RunProgram({Tool, "--version"});
    EXPECT_EQ(0, version.status);
    EXPECT_EQ("", version.errors);
    EXPECT_EQ(0u, version.out.find("modimage ")) << version.out;
    EXPECT_LT(std::string("modimage ").size() + 1, version.out.size());
    ProgramRun nothing = RunProgram({Tool});
    EXPECT_EQ(2, nothing.status);
    EXPECT_EQ(help.out, nothing.errors);
    // --help beside other arguments, even wrong ones, shows the same; after
    // a lone -- it is a file's name.
    for (std::vector<std::string> arguments : {std::vector<std::string>{Tool, "convert", "a.mod", "--help"},
                                               std::vector<std::string>{Tool, "bogus", "--help", "--flags"}}) {
        ProgramRun beside = RunProgram(arguments);
        EXPECT_EQ(0, beside.status);
        EXPECT_EQ(help.out, beside.out);
        EXPECT_EQ("", beside.errors);
    }
    EXPECT_EQ(1, RunProgram({Tool, "info", "--", "--help"}).status);
}

// --flags bits that mean nothing to the player are kept in the image as
// given, and named in a warning; the meaningful ones draw none.
TEST(ModImage, FlagsThatMeanNothingAreNamed)
{
    std::string folder = MakeScratchFolder("modimage-flags");
    ASSERT_FALSE(folder.empty());
    WriteFaultSong(folder);
    const struct {
        const char* flags;
        const char* warning;  // after "modimage: song.mod: warning: "; "" for none
    } cases[] = {
        {"0x0700", ""},
        {"0", ""},
        {"0x8500", "--flags bits 0x8000 mean nothing to the player"},
        {"0x0001", "--flags bits 0x0001 mean nothing to the player"},
        {"65535", "--flags bits 0xF0FF mean nothing to the player"},
        {"0x0D00", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        RunOptions options;
        options.folder = folder;
        ProgramRun run = RunProgram({Tool, "convert", "song.mod", "out.img", "--flags", c.flags}, options);
        EXPECT_EQ(0, run.status);
        EXPECT_EQ(*c.warning ? std::string("modimage: song.mod: warning: ") + c.warning + "\n" : "", run.errors);
        std::string image = ReadText(folder + "/out.img");
        ASSERT_GT(image.size(), 52u);
        uint64_t given = std::strtoull(c.flags, nullptr, 0);
        EXPECT_EQ(given & 0xFFFF & ~0x0200u, (uint8_t(image[50]) | uint8_t(image[51]) << 8) & ~0x0200u)
            << "stored as given (the converter may add the wide limits)";
    }
    RemoveFolder(folder);
}

// An image to /dev/stdout or /dev/fd/N goes through that descriptor where it
// stands, between what the shell writes before and after it, in append mode
// after the log's old lines; the file behind it is never replaced.
TEST(ModImage, AnImageToADescriptorIsWrittenThroughWhereItStands)
{
    std::string folder = MakeScratchFolder("modimage-descriptor");
    ASSERT_FALSE(folder.empty());
    WriteFaultSong(folder);
    RunOptions options;
    options.folder = folder;
    ASSERT_EQ(0, RunProgram({Tool, "convert", "song.mod", "plain.img"}, options).status);
    const std::string image = ReadText(folder + "/plain.img");
    ASSERT_FALSE(image.empty());
    const struct {
        const char* script;  // $0 is modimage
        const char* file;
        std::string bytes;
    } cases[] = {
        {"{ echo HEADER; \"$0\" convert song.mod /dev/stdout; echo TRAILER; } > combo.bin", "combo.bin",
         "HEADER\n" + image + "TRAILER\n"},
        {"echo old line > log.txt; \"$0\" convert song.mod /dev/stdout >> log.txt", "log.txt", "old line\n" + image},
        {"exec 7>fd7.txt; echo seven >&7; \"$0\" convert song.mod /dev/fd/7; echo eight >&7", "fd7.txt",
         "seven\n" + image + "eight\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        ProgramRun run = RunProgram({"/bin/sh", "-c", c.script, Tool}, options);
        EXPECT_EQ(0, run.status) << run.errors;
        EXPECT_TRUE(ReadText(folder + "/" + c.file) == c.bytes);
        unlink((folder + "/" + c.file).c_str());
        EXPECT_EQ(2u, FolderContents(folder).size()) << "nothing but the song and the plain image";
    }
    RemoveFolder(folder);
}

TEST(ModImage, TraceShowsASilentChannelAsZeros)
{
    // Channel 1: a one-shot sample of 2,000 bytes at C-1 (about 0.48 s, so it
    // ends within the first 40 ticks); channel 2: a volume set with no note.
    TinyMod mod = MakeMod(std::vector<int8_t>(2000, 20));
    mod.bytes[20 + 29] = 1;  // loop of one word: none
    SetCell(mod, 0, 0, 1, 856, 0, 0);
    SetCell(mod, 0, 1, 0, 0, 0xC, 0x10);
    std::string folder = MakeScratchFolder("modimage-trace");
    Write(folder + "/silent.mod", mod.bytes);
    ProgramRun run = RunProgram({Tool, "trace", folder + "/silent.mod", "--ticks", "40"});
    ASSERT_EQ(0, run.status) << run.errors;
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = run.out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(run.out.substr(at, end - at));
    ASSERT_EQ(40u, lines.size());
    EXPECT_EQ("0 0 0 856 48 1 0 0 0 0 0 0 0 0 0", lines[0]);
    EXPECT_EQ("0 6 3 0 0 0 0 0 0 0 0 0 0 0 0", lines[39]);
    for (const std::string& line : lines) EXPECT_EQ(" 0 0 0 0 0 0 0 0 0", line.substr(line.size() - 18)) << line;
    RemoveFolder(folder);
}

// A trace has one line per tick at any tempo: F20 on the first tick makes
// the ticks from the second on 3,445 frames apart, FFF on row 2 those from
// its second tick on 432, and no line repeats a tick or skips one. The
// one-shot of 2,000 bytes at C-1 (21,300 frames) ends between tick 6 (frame
// 18,108) and tick 7 (21,553), the first to show it silent.
TEST(ModImage, TraceStepsOneTickAtATimeAtAnyTempo)
{
    TinyMod mod = MakeMod(std::vector<int8_t>(2000, 20));
    mod.bytes[20 + 29] = 1;  // loop of one word: none
    SetCell(mod, 0, 0, 1, 856, 0xF, 0x20);
    SetCell(mod, 2, 1, 0, 0, 0xF, 0xFF);
    std::string folder = MakeScratchFolder("modimage-trace-tempo");
    Write(folder + "/tempo.mod", mod.bytes);
    ProgramRun run = RunProgram({Tool, "trace", folder + "/tempo.mod", "--ticks", "200"});
    ASSERT_EQ(0, run.status) << run.errors;
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = run.out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(run.out.substr(at, end - at));
    ASSERT_EQ(200u, lines.size());
    for (size_t t = 0; t < lines.size(); t++) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "0 %zu %zu ", t / 6, t % 6);
        EXPECT_EQ(expected, lines[t].substr(0, std::strlen(expected))) << "line " << t;
    }
    EXPECT_EQ("0 1 0 856 48 1", lines[6].substr(0, 14));
    EXPECT_EQ("0 1 1 0 0 0", lines[7].substr(0, 11));
    RemoveFolder(folder);
}

// The 44-byte header of a WAV file of frames 16-bit stereo frames at rate.
static std::vector<uint8_t> WavHeader(uint32_t rate, uint32_t frames)
{
    std::vector<uint8_t> header;
    auto text = [&](const char* four) {
        for (int i = 0; i < 4; i++) header.push_back(uint8_t(four[i]));
    };
    auto little = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; i++) header.push_back(uint8_t(value >> (8 * i)));
    };
    text("RIFF");
    little(36 + frames * 4, 4);
    text("WAVE");
    text("fmt ");
    little(16, 4);
    little(1, 2);  // PCM
    little(2, 2);  // channels
    little(rate, 4);
    little(rate * 4, 4);
    little(4, 2);
    little(16, 2);
    text("data");
    little(frames * 4, 4);
    return header;
}

// A render of the song gives a WAV file of exactly the frames asked for, and
// nothing else in its folder. Renders of one song at one rate agree sample
// for sample as far as the shorter goes, and the song is heard. A file size
// limit a little past the right length stops a render that overruns.
TEST(ModImage, RendersTheSongIntoAWavFileOfTheLengthAskedFor)
{
    struct Case {
        const char* seconds;
        const char* rate;  // nullptr: the default, 44,100 Hz
        uint32_t hertz, frames;
    };
    static const Case cases[] = {
        {"1", nullptr, 44100, 44100},   {"0.1", nullptr, 44100, 4410}, {"2.5", "22050", 22050, 55125},
        {"0.25", "8000", 8000, 2000},   {"0", nullptr, 44100, 0},      {"0.00005", "192000", 192000, 9},
        {"0.5", "44100", 44100, 22050},
    };
    std::string folder = MakeScratchFolder("modimage-render");
    ASSERT_FALSE(folder.empty());
    std::map<uint32_t, std::vector<uint8_t>> longest;  // the longest sound of each rate so far
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.seconds) + " s at " + std::to_string(c.hertz) + " Hz");
        std::vector<std::string> arguments = {Tool, "render", INTRO_DEFAULT_SONG, folder + "/out.wav"};
        arguments.insert(arguments.end(), {"--seconds", c.seconds});
        if (c.rate) arguments.insert(arguments.end(), {"--rate", c.rate});
        RunOptions options;
        options.fileSizeLimit = 44 + 4ll * c.frames + 65536;
        ProgramRun run = RunProgram(arguments, options);
        ASSERT_EQ(0, run.status) << run.errors;
        EXPECT_EQ("", run.errors);
        EXPECT_EQ("", run.out);
        std::vector<uint8_t> wav = Read(folder + "/out.wav");
        ASSERT_EQ(44 + 4 * size_t(c.frames), wav.size());
        EXPECT_EQ(WavHeader(c.hertz, c.frames), std::vector<uint8_t>(wav.begin(), wav.begin() + 44));
        std::vector<uint8_t> sound(wav.begin() + 44, wav.end());
        if (c.frames >= 4410) {
            EXPECT_NE(std::vector<uint8_t>(sound.size(), 0), sound) << "silence";
        }
        std::vector<uint8_t>& before = longest[c.hertz];
        size_t common = std::min(before.size(), sound.size());
        EXPECT_TRUE(std::equal(sound.begin(), sound.begin() + long(common), before.begin()));
        if (sound.size() > before.size()) before = sound;
        EXPECT_EQ(1u, FolderContents(folder).size());
    }
    RemoveFolder(folder);
}

// Runs the tool in folder as a user who may not write there: the test's own
// user when it is not root, otherwise "nobody", who runs a copy of the tool
// in a folder of its own (the build may lie where only root can reach it,
// such as below /root). Status 125 when the child cannot become that user or
// cannot run the tool.
static ProgramRun RunWithoutWritePermission(std::vector<std::string> arguments, const std::string& folder)
{
    ProgramRun run;
    std::string reachable;
    if (geteuid() == 0) {
        reachable = MakeScratchFolder("modimage-reachable");
        if (reachable.empty() || chmod(reachable.c_str(), 0755) != 0) return run;
        std::string copy = reachable + "/modimage";
        WriteText(copy, ReadText(arguments[0]));
        if (chmod(copy.c_str(), 0755) != 0) return run;
        arguments[0] = copy;
    }
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return run;
    pid_t child = fork();
    if (child == 0) {
        const uid_t nobody = 65534;
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(125);
        if (access(arguments[0].c_str(), X_OK) != 0) _exit(125);
        int null = open("/dev/null", O_WRONLY);
        if (chdir(folder.c_str()) != 0 || null < 0) _exit(126);
        dup2(null, 1);
        dup2(pipeEnds[1], 2);
        close(pipeEnds[0]);
        ExecWithFileSizeLimit(arguments, -1);
    }
    close(pipeEnds[1]);
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0) run.errors.append(buffer, size_t(got));
    close(pipeEnds[0]);
    int raw = 0;
    waitpid(child, &raw, 0);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    if (!reachable.empty()) RemoveFolder(reachable);
    return run;
}

// In a folder the user may not write, no temporary file can be made: the
// line says so in the system's words before anything is written, and a file
// already there is kept.
TEST(ModImage, AFolderWithoutWritePermissionIsNamedAsTheReason)
{
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        const char* line;  // after "modimage: "
    };
    static const Case cases[] = {
        {"a new image", {"convert", "song.mod", "new.img"}, "new.img: cannot create: Permission denied\n"},
        {"over an image", {"convert", "song.mod", "keep.img"}, "keep.img: cannot create: Permission denied\n"},
        {"a render",
         {"render", "song.mod", "new.wav", "--seconds", "1"},
         "new.wav: cannot create: Permission denied\n"},
    };
    std::string folder = MakeScratchFolder("modimage-unwritable");
    ASSERT_FALSE(folder.empty());
    WriteFaultSong(folder);
    WriteText(folder + "/keep.img", "a good image the user keeps");
    ASSERT_EQ(0, chmod((folder + "/song.mod").c_str(), 0644));
    ASSERT_EQ(0, chmod(folder.c_str(), 0555));
    auto before = FolderContents(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments = {Tool};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        ProgramRun run = RunWithoutWritePermission(arguments, folder);
        if (run.status == 125) {
            chmod(folder.c_str(), 0700);
            RemoveFolder(folder);
            GTEST_SKIP() << "cannot run the tool as a user other than root";
        }
        EXPECT_EQ(1, run.status);
        EXPECT_EQ(std::string("modimage: ") + c.line, run.errors);
        EXPECT_EQ(before, FolderContents(folder));
    }
    chmod(folder.c_str(), 0700);
    RemoveFolder(folder);
}

// A device node that no driver answers (major 1, minor 0: no memory device
// has that number) cannot be opened: the line says so, and the node stays
// as it was, never replaced by a file.
TEST(ModImage, ADeviceThatCannotBeOpenedIsLeftInPlace)
{
    std::string folder = MakeScratchFolder("modimage-nodevice");
    ASSERT_FALSE(folder.empty());
    WriteFaultSong(folder);
    if (mknod((folder + "/nowhere").c_str(), S_IFCHR | 0666, makedev(1, 0)) != 0) {
        RemoveFolder(folder);
        GTEST_SKIP() << "cannot make a device node here";
    }
    auto before = FolderContents(folder);
    for (const std::vector<std::string>& command : {std::vector<std::string>{"convert", "song.mod", "nowhere"},
                                                    {"render", "song.mod", "nowhere", "--seconds", "1"}}) {
        SCOPED_TRACE(command[0]);
        std::vector<std::string> arguments = {Tool};
        arguments.insert(arguments.end(), command.begin(), command.end());
        RunOptions options;
        options.folder = folder;
        ProgramRun run = RunProgram(arguments, options);
        EXPECT_EQ(1, run.status);
        EXPECT_EQ("modimage: nowhere: cannot open: No such device or address\n", run.errors);
        EXPECT_EQ(before, FolderContents(folder));
    }
    RemoveFolder(folder);
}

// Names that look like options, or as long as the file system allows, name
// the files they say; a number with a leading zero is decimal.
TEST(ModImage, WritesUnderEveryNameItIsGiven)
{
    std::string folder = MakeScratchFolder("modimage-names");
    ASSERT_FALSE(folder.empty());
    WriteFaultSong(folder);
    const std::string longest(size_t(pathconf(folder.c_str(), _PC_NAME_MAX)) - 4, 'n');
    struct Case {
        std::vector<std::string> arguments;
        std::string written;  // the file made
        const char* flags;    // what info says of it, for an image
    };
    const Case cases[] = {
        {{"convert", "song.mod", "./--flags"}, "--flags", "flags: 0x0D00"},
        {{"convert", "song.mod", "--", "--flags"}, "--flags", "flags: 0x0D00"},
        {{"convert", "song.mod", "-"}, "-", "flags: 0x0D00"},
        {{"convert", "song.mod", longest + ".img"}, longest + ".img", "flags: 0x0D00"},
        {{"convert", "song.mod", "o.img", "--flags", "01024"}, "o.img", "flags: 0x0400"},
        {{"convert", "song.mod", "o.img", "--flags", "0256"}, "o.img", "flags: 0x0100"},
        {{"convert", "--flags", "0x0100", "song.mod", "o.img"}, "o.img", "flags: 0x0100"},
        {{"render", "song.mod", "./--seconds", "--seconds", "0.5", "--rate", "8000"}, "--seconds", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written.substr(0, 20));
        std::vector<std::string> arguments = {Tool};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        RunOptions options;
        options.folder = folder;
        options.fileSizeLimit = 1 << 20;  // a render that never ends stops here
        ProgramRun run = RunProgram(arguments, options);
        EXPECT_EQ(0, run.status) << run.errors;
        EXPECT_EQ("", run.errors);
        auto files = FolderContents(folder);
        EXPECT_EQ(2u, files.size());
        ASSERT_EQ(1u, files.count(c.written));
        if (c.flags) {
            ProgramRun info = RunProgram({Tool, "info", folder + "/" + c.written});
            EXPECT_EQ(0, info.status) << info.errors;
            EXPECT_NE(std::string::npos, info.out.find(c.flags)) << info.out;
        } else {
            // Half a second at 8,000 Hz: 4,000 frames.
            const std::string& wav = files[c.written];
            ASSERT_EQ(44u + 4000 * 4, wav.size());
            EXPECT_EQ(WavHeader(8000, 4000), std::vector<uint8_t>(wav.begin(), wav.begin() + 44));
        }
        unlink((folder + "/" + c.written).c_str());
    }
    RemoveFolder(folder);
}

// An output that is a link to a file, directly or through another link, has
// the file it leads to written, in that file's folder; every link stays a
// link.
TEST(ModImage, AnOutputThroughALinkWritesTheFileItLeadsTo)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // name, where it points
    };
    static const Case cases[] = {
        {"one link", {{"out.img", "kept/song.img"}}},
        {"a link to a link", {{"out.img", "other.img"}, {"other.img", "kept/song.img"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string folder = MakeScratchFolder("modimage-link");
        ASSERT_FALSE(folder.empty());
        WriteFaultSong(folder);
        ASSERT_EQ(0, mkdir((folder + "/kept").c_str(), 0777));
        WriteText(folder + "/kept/song.img", "an image written before");
        for (auto& [name, target] : c.links) ASSERT_EQ(0, symlink(target.c_str(), (folder + "/" + name).c_str()));
        RunOptions options;
        options.folder = folder;
        ProgramRun direct = RunProgram({Tool, "convert", "song.mod", "direct.img"}, options);
        ASSERT_EQ(0, direct.status) << direct.errors;
        ProgramRun run = RunProgram({Tool, "convert", "song.mod", "out.img"}, options);
        EXPECT_EQ(0, run.status);
        EXPECT_EQ("", run.errors);
        auto contents = FolderContents(folder);
        for (auto& [name, target] : c.links) {
            struct stat link;
            EXPECT_TRUE(lstat((folder + "/" + name).c_str(), &link) == 0 && S_ISLNK(link.st_mode)) << name;
        }
        EXPECT_TRUE(ReadText(folder + "/direct.img") == contents["kept/song.img"]) << "kept/song.img is not the image";
        EXPECT_EQ(c.links.size() + 4, contents.size());  // the song, direct.img, kept/ and its one file
        RemoveFolder(folder);
    }
}

// A render ended by a signal leaves no new file, also by one it does not
// handle or cannot: the folder is as it was, the old output kept, and the
// program ends as the signal ends it. A signal it was started with ignored
// (nohup) stays ignored.
TEST(ModImage, ASignalWhileWritingLeavesTheFolderAsItWas)
{
    struct Case {
        int signal;
        int ignored;
    };
    const Case cases[] = {{SIGTERM, 0},      {SIGINT, 0},  {SIGHUP, 0},  {SIGPIPE, 0},
                          {SIGTERM, SIGHUP}, {SIGKILL, 0}, {SIGUSR2, 0}, {SIGALRM, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.signal) + std::string(c.ignored ? ", hang-up ignored" : ""));
        std::string folder = MakeScratchFolder("modimage-signal");
        ASSERT_FALSE(folder.empty());
        WriteFaultSong(folder);
        WriteText(folder + "/out.wav", "a recording the user keeps");
        auto before = FolderContents(folder);
        InterruptedRun run = InterruptWhileWriting({Tool, "render", "song.mod", "out.wav", "--seconds", "24000"},
                                                   folder, c.signal, 1 << 20, c.ignored);
        EXPECT_TRUE(run.midWrite) << "no temporary file grew, or the program ended first: " << run.status;
        EXPECT_EQ(c.signal, run.signal);
        EXPECT_EQ(before, FolderContents(folder));
        RemoveFolder(folder);
    }
}

// With little memory every command either does its work or ends with one
// line and status 1, never an abort, and leaves no temporary file: the
// address space is limited finely from where the program barely loads (the
// loader's own failures, status 127, are before any of its code) up to where
// it has room.
TEST(ModImage, LittleMemoryGivesOneLineOrSuccess)
{
    if (Sanitized) GTEST_SKIP() << "the sanitizers' own address space is larger than any limit here";
    std::string folder = MakeScratchFolder("modimage-memory");
    ASSERT_FALSE(folder.empty());
    std::string song = INTRO_DEFAULT_SONG;
    const std::vector<std::vector<std::string>> commands = {{"info", song},
                                                            {"convert", song, "out.img"},
                                                            {"render", song, "out.wav", "--seconds", "1"},
                                                            {"trace", song, "--ticks", "50"}};
    int done = 0, short_ = 0;
    for (const auto& command : commands) {
        for (long kilobytes = 4000; kilobytes <= 24000; kilobytes += kilobytes < 8000 ? 32 : 1000) {
            SCOPED_TRACE(command[0] + " in " + std::to_string(kilobytes) + " KB");
            std::vector<std::string> arguments = {Tool};
            arguments.insert(arguments.end(), command.begin(), command.end());
            RunOptions options;
            options.folder = folder;
            options.standardOutput = "/dev/null";
            options.addressSpaceLimit = kilobytes * 1024;
            ProgramRun run = RunProgram(arguments, options);
            const std::string& said = run.errors;
            ASSERT_EQ(0, run.signal) << said;
            if (run.status == 127) continue;  // never started
            if (run.status == 0) {
                EXPECT_EQ("", said);
                done++;
            } else {
                EXPECT_EQ(1, run.status);
                EXPECT_EQ(0u, said.find("modimage: ")) << said;
                EXPECT_EQ(1, std::count(said.begin(), said.end(), '\n')) << said;
                short_ += said == "modimage: out of memory\n";
            }
            for (auto& [name, bytes] : FolderContents(folder)) EXPECT_NE('.', name[0]) << "left behind: " << name;
        }
    }
    // The limits reached both ends: allocations failed, and all worked.
    EXPECT_GT(short_, 0);
    EXPECT_GT(done, 0);
    RemoveFolder(folder);
}

// A file the user may not write is kept, as cp keeps it, although the
// folder would let the user put another in its place; root, who may write
// any file, replaces it.
TEST(ModImage, AFileTheUserMayNotWriteIsKept)
{
    std::string folder = MakeScratchFolder("modimage-protected");
    ASSERT_FALSE(folder.empty());
    ASSERT_EQ(0, chmod(folder.c_str(), 0777));
    std::string song = WriteFaultSong(folder);
    ASSERT_EQ(0, chmod(song.c_str(), 0644));
    WriteText(folder + "/keep.img", "an image the user may not write");
    ASSERT_EQ(0, chmod((folder + "/keep.img").c_str(), 0444));
    auto before = FolderContents(folder);
    ProgramRun run = RunWithoutWritePermission({Tool, "convert", "song.mod", "keep.img"}, folder);
    if (run.status == 125) {
        RemoveFolder(folder);
        GTEST_SKIP() << "cannot run the tool as a user other than root";
    }
    EXPECT_EQ(1, run.status);
    EXPECT_EQ("modimage: keep.img: cannot create: Permission denied\n", run.errors);
    EXPECT_EQ(before, FolderContents(folder));
    if (geteuid() == 0) {
        RunOptions options;
        options.folder = folder;
        run = RunProgram({Tool, "convert", "song.mod", "keep.img"}, options);
        EXPECT_EQ(0, run.status) << run.errors;
        EXPECT_NE(before["keep.img"], ReadText(folder + "/keep.img"));
        struct stat info;
        ASSERT_EQ(0, stat((folder + "/keep.img").c_str(), &info));
        EXPECT_EQ(0444u, info.st_mode & 0777) << "the new file keeps the old one's mode";
    }
    RemoveFolder(folder);
}

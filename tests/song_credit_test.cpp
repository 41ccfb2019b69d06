// The scroll text's song credit as tools/songcredit writes it, from tiny
// modules written to a file: the title, the sample names without the
// tracker's filler, or the words written for the song, and the running time
// that the player takes until play comes back to where it has been. Then
// the build's check of a user's words, and a build with another song and
// the user's words.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "run_program.h"
#include "sanitized.h"

namespace {

const char Program[] = SONGCREDIT_PROGRAM;

struct Cell {
    int pattern, row, channel, command, info;
};

struct Case {
    const char* name;
    const char* title;
    std::vector<const char*> sampleNames;
    std::vector<int> orders;
    std::vector<Cell> cells;
    std::string credit;           // the file's text
    std::string words = "";       // a credit written for the song, if any
    const char* flags = "0x100";  // the image's flags: F always the speed
};

// A four-channel module with one short looped sample and no notes: only the
// commands set the song's course.
std::vector<uint8_t> BuildMod(const Case& c)
{
    int patterns = 0;
    for (int p : c.orders) patterns = std::max(patterns, p + 1);
    std::vector<uint8_t> m(1084 + size_t(patterns) * 1024 + 64, 0);
    std::memcpy(&m[0], c.title, std::min<size_t>(std::strlen(c.title), 20));
    for (size_t i = 0; i < c.sampleNames.size(); i++)
        std::memcpy(&m[20 + 30 * i], c.sampleNames[i], std::min<size_t>(std::strlen(c.sampleNames[i]), 22));
    m[20 + 23] = 32;  // sample 1: 64 bytes, volume 64, looped
    m[20 + 25] = 64;
    m[20 + 29] = 32;
    m[950] = uint8_t(c.orders.size());
    m[951] = 127;
    for (size_t i = 0; i < c.orders.size(); i++) m[952 + i] = uint8_t(c.orders[i]);
    std::memcpy(&m[1080], "M.K.", 4);
    for (const Cell& cell : c.cells) {
        size_t at = 1084 + size_t(cell.pattern) * 1024 + size_t(cell.row) * 16 + size_t(cell.channel) * 4;
        m[at + 2] = uint8_t(cell.command);
        m[at + 3] = uint8_t(cell.info);
    }
    return m;
}

std::string CreditOf(const Case& c)
{
    char dir[] = "/tmp/song_credit_test.XXXXXX";
    if (!mkdtemp(dir)) return "no temporary folder";
    std::string mod = std::string(dir) + "/song.mod", out = std::string(dir) + "/credit.inc";
    std::vector<uint8_t> bytes = BuildMod(c);
    std::ofstream(mod, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::string command = std::string(Program) + " " + mod + " " + c.flags + " " + out;
    std::string words = std::string(dir) + "/words.txt";
    if (!c.words.empty()) {
        std::ofstream(words) << c.words;
        command += " " + words;
    }
    int status = std::system(command.c_str());
    std::ifstream in(out);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(mod.c_str());
    std::remove(out.c_str());
    std::remove(words.c_str());
    rmdir(dir);
    return status == 0 ? text : "songcredit failed";
}

// Running times at 50 ticks a second unless a tempo command says otherwise,
// rounded to the second.
const Case Cases[] = {
    // Two positions of 64 rows at speed 3: 384 ticks, 7.68 s. Sample names
    // are joined with single spaces, empty ones left out.
    {"TitleNamesAndTime",
     "tiny song",
     {"by somebody", "", "  and   friends  "},
     {0, 1},
     {{0, 0, 0, 0xF, 0x03}},
     "\"Music: \\\"tiny song\\\", so say its sample names: by somebody and friends - running "
     "time 0:08\"\n"},
    // Without a title or names the credit says what it can.
    {"NoTitleNoNames", "", {}, {0}, {{0, 0, 0, 0xF, 0x03}}, "\"Music: the built-in song - running time 0:04\"\n"},
    // B01 on row 0 of position 2 goes back to position 1: 129 rows of six
    // ticks, 15.48 s, until play enters position 1 again.
    {"JumpBack", "jump", {}, {0, 1, 2}, {{2, 0, 0, 0xB, 0x01}}, "\"Music: \\\"jump\\\" - running time 0:15\"\n"},
    // A pattern loop goes back inside the position and is no end: rows 0, 1,
    // 0, 1, then 2 to 63 at speed 31 take 66 x 31 ticks, 40.92 s.
    {"PatternLoopIsNoEnd",
     "loop",
     {},
     {0},
     {{0, 0, 1, 0xF, 0x1F}, {0, 0, 0, 0xE, 0x60}, {0, 1, 0, 0xE, 0x61}},
     "\"Music: \\\"loop\\\" - running time 0:41\"\n"},
    // A pattern delay repeats a row without a new entry: EEF on row 0 plays
    // it 16 times at speed 31, 79 rows' worth, 48.98 s.
    {"PatternDelayIsNoEnd",
     "delay",
     {},
     {0},
     {{0, 0, 1, 0xF, 0x1F}, {0, 0, 0, 0xE, 0xEF}},
     "\"Music: \\\"delay\\\" - running time 0:49\"\n"},
    // Quotes and backslashes are escaped; bytes outside printable ASCII
    // (here the scroller's item separator 1Dh) become spaces.
    {"Escapes",
     "a \"b\" \\c",
     {"x\x1dy"},
     {0},
     {{0, 0, 0, 0xF, 0x03}},
     "\"Music: \\\"a \\\"b\\\" \\\\c\\\", so say its sample names: x y - running time 0:04\"\n"},
    // Question marks are escaped too, so that none starts a trigraph.
    {"NoTrigraphs",
     "what\?\?'",
     {"eh\?\?!"},
     {0},
     {{0, 0, 0, 0xF, 0x03}},
     "\"Music: \\\"what\\?\\?'\\\", so say its sample names: eh\\?\\?! - running time 0:04\"\n"},
    // Words written for the song stand for its title and names, their lines
    // joined by spaces; the running time is still the song's.
    {"WordsWrittenForIt",
     "tiny song",
     {"call +44 0000"},
     {0, 1},
     {{0, 0, 0, 0xF, 0x03}},
     "\"Music: Tiny by Somebody, so say - running time 0:08\"\n",
     "Music: Tiny by Somebody,\nso say  \n\n"},
    // Lines ended by CR LF, spaces around them, and a line longer than any
    // buffer a reader might keep: it stays whole.
    {"LongLinesAndCrLf",
     "tiny song",
     {},
     {0, 1},
     {{0, 0, 0, 0xF, 0x03}},
     "\"Music by us " + std::string(3000, 'x') + " - running time 0:08\"\n",
     "Music by us \r\n  " + std::string(3000, 'x') + "\r\n"},
    // With the tempo flag F40 beside F03 sets the tempo 64 (25.6 ticks a
    // second) from the first tick's span on and the speed 3: 384 ticks,
    // 0.02 s and 383 of 1 / 25.6 s, 14.98 s. Without it the second F is a
    // speed as well, and 128 rows of 64 ticks take 163.84 s.
    {"TempoCommand",
     "tempo",
     {},
     {0, 1},
     {{0, 0, 0, 0xF, 0x03}, {0, 0, 1, 0xF, 0x40}},
     "\"Music: \\\"tempo\\\" - running time 0:15\"\n",
     "",
     "0x500"},
    // The flags read as every number is: decimal after a leading zero, never octal.
    {"TempoFlagsInDecimal",
     "tempo",
     {},
     {0, 1},
     {{0, 0, 0, 0xF, 0x03}, {0, 0, 1, 0xF, 0x40}},
     "\"Music: \\\"tempo\\\" - running time 0:15\"\n",
     "",
     "01280"},
    {"TempoCommandAsASpeed",
     "tempo",
     {},
     {0, 1},
     {{0, 0, 0, 0xF, 0x03}, {0, 0, 1, 0xF, 0x40}},
     "\"Music: \\\"tempo\\\" - running time 2:44\"\n"},
    // Each tick lasts as its tempo says: position 0 and the first tick of
    // position 1, which sets FFF, play 193 ticks at 50 a second (3.86 s), the
    // other 191 of position 1 come 102 a second (1.87 s): 5.73 s.
    {"TwoTempos",
     "two",
     {},
     {0, 1},
     {{0, 0, 0, 0xF, 0x03}, {1, 0, 1, 0xF, 0xFF}},
     "\"Music: \\\"two\\\" - running time 0:06\"\n",
     "",
     "0x500"},
};

TEST(SongCredit, ComesFromTheSong)
{
    for (const Case& c : Cases) EXPECT_EQ(CreditOf(c), c.credit) << c.name;
}

// What trackers leave in the title and the sample names where a song has no
// more to say: rulers of repeated signs and bare numbering. A song of two
// positions at speed 3, as above.
TEST(SongCredit, LeavesTheTrackersFillerOut)
{
    const struct {
        const char* name;
        const char* title;
        std::vector<const char*> sampleNames;
        const char* said;  // what follows "Music: "
    } fillers[] = {
        {"Rulers", "song", {"----------------------", "======", "______", "**", "~~~~", "##"}, "\\\"song\\\""},
        {"BareNumbering", "song", {"02: --", "30: --", "17.", "#04", "1994", "-"}, "\\\"song\\\""},
        {"RulersAroundWords",
         "song",
         {"---- by somebody ----", "<<<greetings>>>", "a--b", "-=:= framed =:=-"},
         "\\\"song\\\", so say its sample names: by somebody greetings a b framed"},
        {"PunctuationStays",
         "song",
         {"4-mat", "wait...", "x = y", "01: by us", "c/o", "st-10:snare", "a.....b"},
         "\\\"song\\\", so say its sample names: 4-mat wait... x = y 01: by us c/o st-10:snare a b"},
        {"TitleOfFiller",
         "--------------------",
         {"by somebody"},
         "the built-in song, so say its sample names: by somebody"},
        {"TitleOfNumbering", "01", {}, "the built-in song"},
    };
    for (const auto& f : fillers) {
        Case c{f.name, f.title, f.sampleNames, {0, 1}, {{0, 0, 0, 0xF, 0x03}}, ""};
        EXPECT_EQ(CreditOf(c), std::string("\"Music: ") + f.said + " - running time 0:08\"\n") << f.name;
    }
}

// The build's check of a user's words, run as the build runs it: nothing
// for words it can scroll; otherwise one line naming the file and the reason.
TEST(SongCreditWords, TheBuildRefusesWhatTheScrollerCannotShow)
{
    const std::string folder = MakeScratchFolder("song_credit_words");
    ASSERT_FALSE(folder.empty());
    const std::string words = folder + "/words.txt";
    const struct {
        const char* name;
        std::string text;
        std::string reason;  // "" when the words are taken
    } cases[] = {
        {"PlainWords", "Music by us\nand our friends\n", ""},
        {"CrLfLines", "Music by us\r\n\r\nand friends\r\n", ""},
        {"AtTheLimit", std::string(64000, 'x') + "\r\n\n", ""},
        {"PastTheLimit", std::string(64001, 'x') + "\n",
         "64001 characters, more than the 64000 the bottom scroller has room for"},
        {"NotAscii", "Music by us\nCaf\xc3\xa9 Noir\n",
         "line 2, column 4: byte 0xc3 is not a character of the scroller's font, which has printable ASCII only"},
        {"Tab", "Music\tby us",
         "line 1, column 6: byte 0x09 is not a character of the scroller's font, which has printable ASCII only"},
        {"LoneCarriageReturn", "ab\rcd",
         "line 1, column 3: byte 0x0d is not a character of the scroller's font, which has printable ASCII only"},
        {"ScrollSeparator", "a\n\n\x1d",
         "line 3, column 1: byte 0x1d is not a character of the scroller's font, which has printable ASCII only"},
        {"Delete", "a\x7f",
         "line 1, column 2: byte 0x7f is not a character of the scroller's font, which has printable ASCII only"},
        {"Empty", "", "holds no words"},
        {"OnlyBlanks", "  \r\n \n\n", "holds no words"},
    };
    for (const auto& c : cases) {
        WriteText(words, c.text);
        ProgramRun run =
            RunProgram({CMAKE_PROGRAM, "-DWORDS=" + words, "-P", INTRO_SOURCE_DIR "/music/song_credit.cmake"});
        if (c.reason.empty()) {
            EXPECT_EQ(run.status, 0) << c.name << ": " << run.errors;
        } else {
            EXPECT_NE(run.status, 0) << c.name;
            EXPECT_NE(run.errors.find("\n   Song credit " + words + ": " + c.reason + "\n"), std::string::npos)
                << c.name << ": " << run.errors;
        }
    }
    unlink(words.c_str());
    ProgramRun missing =
        RunProgram({CMAKE_PROGRAM, "-DWORDS=" + words, "-P", INTRO_SOURCE_DIR "/music/song_credit.cmake"});
    EXPECT_NE(missing.errors.find("Song credit " + words + ": no such file\n"), std::string::npos) << missing.errors;
    // Files that are not words to read: refused by name at once, without
    // reading them (a FIFO would never end, a large file would take long).
    const std::string fifo = folder + "/fifo.txt", large = folder + "/large.txt", split = folder + "/a;b.txt",
                      locked = folder + "/locked.txt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    WriteText(large, std::string(10 << 20, 'x'));
    WriteText(split, "Music by us\n");
    WriteText(locked, "Music by us\n");
    chmod(locked.c_str(), 0);
    const struct {
        std::string file;
        std::string reason;
    } refused[] = {
        {fifo, "not a regular file, so not a text file"},
        {large, "10485760 bytes, more than words of the 64000 characters the bottom scroller has room for can take"},
        {split, "a name with \";\" cannot be given to CMake, which splits it there; rename the file"},
        {locked, "permission denied"},
    };
    for (const auto& c : refused) {
        if (c.file == locked && access(locked.c_str(), R_OK) == 0) continue;  // root reads it all the same
        auto started = std::chrono::steady_clock::now();
        ProgramRun run =
            RunProgram({CMAKE_PROGRAM, "-DWORDS=" + c.file, "-P", INTRO_SOURCE_DIR "/music/song_credit.cmake"});
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << c.file;
        EXPECT_NE(run.status, 0) << c.file;
        EXPECT_NE(run.errors.find("\n   Song credit " + c.file + ": " + c.reason + "\n"), std::string::npos)
            << run.errors;
    }
    RemoveFolder(folder);
}

// A build of its own with a song of the user's and -DINTRO_SONG_CREDIT: words
// the scroller cannot show stop the configuration with their line; the
// user's words, lines joined, end up in the bottom scroll text the logo
// library is compiled with, followed by the song's own running time.
TEST(SongCreditBuild, AnotherSongCarriesTheUsersWords)
{
    if (Sanitized) GTEST_SKIP() << "the build of its own has no sanitizer; the plain suite runs it";
    const std::string folder = MakeScratchFolder("song_credit_build");
    ASSERT_FALSE(folder.empty());
    Case song{"AnotherSong", "their tune", {"by them", "02: --"}, {0, 1}, {{0, 0, 0, 0xF, 0x03}}, ""};
    std::vector<uint8_t> bytes = BuildMod(song);
    WriteText(folder + "/song.mod", std::string(bytes.begin(), bytes.end()));
    WriteText(folder + "/bad.txt", "Music by us\n\xe2\x99\xaa\n");
    WriteText(folder + "/words.txt", "Music: our own tune,\nplayed by us\n");
    const std::vector<std::string> configure = {CMAKE_PROGRAM,
                                                "-S",
                                                INTRO_SOURCE_DIR,
                                                "-B",
                                                folder + "/build",
                                                "-DINTRO_BUILD_SDL=OFF",
                                                "-DINTRO_BUILD_BENCH=OFF",
                                                "-DINTRO_SONG=" + folder + "/song.mod"};
    std::vector<std::string> bad = configure;
    bad.push_back("-DINTRO_SONG_CREDIT=" + folder + "/bad.txt");
    ProgramRun refused = RunProgram(bad);
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.errors.find("\n   Song credit " + folder +
                                  "/bad.txt: line 2, column 1: byte 0xe2 is not a character of the scroller's font, "
                                  "which has printable ASCII only\n"),
              std::string::npos)
        << refused.errors;
    // Flags that are no number stop the configuration with a line naming them.
    for (const char* flags : {"", "0x0500;0x0100", "0x10000", "5 00"}) {
        std::vector<std::string> wrong = configure;
        wrong[4] = folder + "/wrong-flags";
        wrong.push_back(std::string("-DINTRO_SONG_FLAGS=") + flags);
        ProgramRun run = RunProgram(wrong);
        EXPECT_NE(run.status, 0) << flags;
        EXPECT_NE(run.errors.find(std::string("\n   INTRO_SONG_FLAGS \"") + flags +
                                  "\": wants a number 0..65535, decimal or hexadecimal after 0x\n"),
                  std::string::npos)
            << run.errors;
    }
    std::vector<std::string> good = configure;
    good.push_back("-DINTRO_SONG_CREDIT=" + folder + "/words.txt");
    ProgramRun configured = RunProgram(good);
    ASSERT_EQ(configured.status, 0) << configured.errors;
    ProgramRun built = RunProgram({CMAKE_PROGRAM, "--build", folder + "/build", "-j2", "--target", "intro_logo"});
    ASSERT_EQ(built.status, 0) << built.out << built.errors;
    EXPECT_EQ(ReadText(folder + "/build/generated/logo/song_credit.inc"),
              "\"Music: our own tune, played by us - running time 0:08\"\n");
    const std::string library = ReadText(folder + "/build/logo/libintro_logo.a");
    EXPECT_NE(library.find("Vantorel  \x1d  Music: our own tune, played by us - running time 0:08  \x1d  The 8x8"),
              std::string::npos);
    EXPECT_EQ(library.find("their tune"), std::string::npos);
    RemoveFolder(folder);
}

}  // namespace

// Space at different moments of the show, through intro-capture: the exit
// starts at the next look at the key, melts, wipes the saved screen back in,
// fades the picture in, and ends with status 1 after 200 + 80 + 63 frames.
#include "intro/end_screen.h"
#include "programs/capture_dump.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t ModeAt = DumpModeAt, DacAt = DumpDacAt, FrameAt = DumpFrameAt, TextAt = DumpTextAt,
                 CursorAt = DumpCursorAt;

bool ReadDump(const std::string& directory, int frame, std::vector<uint8_t>& dump)
{
    char name[32];
    std::snprintf(name, sizeof name, DumpNameFormat, unsigned(frame));
    FILE* file = std::fopen((directory + "/" + name).c_str(), "rb");
    if (!file) return false;
    dump.assign(DumpSize, 0);
    size_t got = std::fread(dump.data(), 1, DumpSize, file);
    std::fclose(file);
    return got == DumpSize;
}

// Runs intro-capture with standard output going to a file (the picture then
// starts at the restored cursor) or to a terminal (a line break first).
int Capture(const std::string& arguments, bool onTerminal = false)
{
    std::string command = std::string(INTRO_CAPTURE) + " " + arguments;
    if (!onTerminal) {
        int status = std::system((command + " >/dev/null 2>&1").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    int terminal = -1;
    pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0) return -1;
    if (child == 0) {
        execl("/bin/sh", "sh", "-c", (command + " 2>/dev/null").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    char drained[4096];
    while (read(terminal, drained, sizeof drained) > 0) {
    }
    int status = 0;
    waitpid(child, &status, 0);
    close(terminal);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void CheckExitAfterSpace(int press, bool onTerminal)
{
    SCOPED_TRACE("space at frame " + std::to_string(press) + (onTerminal ? " on a terminal" : ""));
    std::string directory = ::testing::TempDir() + std::to_string(getpid()) + "-exit-" + std::to_string(press);
    std::string range = "1," + std::to_string(press + 1) + "-" + std::to_string(press + 360);
    ASSERT_EQ(Capture("--out " + directory + " --clock 4242 --press space@" + std::to_string(press) + " --dump " +
                          range + " --max-frames " + std::to_string(press + 400),
                      onTerminal),
              1);
    std::vector<uint8_t> start, scene, dump;
    ASSERT_TRUE(ReadDump(directory, 1, start));
    ASSERT_TRUE(ReadDump(directory, press + 1, scene));
    // Exactly 343 further frames: the last one is press + 343.
    ASSERT_TRUE(ReadDump(directory, press + 343, dump));
    ASSERT_FALSE(ReadDump(directory, press + 344, dump));

    // Space seen by the scroll-away (press before its last wait) leaves the
    // text screen standing with press rows scrolled away while the unseen
    // picture melts; seen by the frame loop, the scene melts on the display.
    const bool inScrollAway = press < 25;
    if (!inScrollAway) {
        // The pass that saw Space had run its star fade-in first: press - 24
        // fade-in steps, of which the first 257 write (entry 102 + i rises to
        // 4 * i, one grey step every fourth call).
        int steps = std::min(press - 24, 257);
        for (int i = 0; i < 16; i++)
            for (int c = 0; c < 3; c++)
                ASSERT_EQ(scene[DacAt + (102 + i) * 3 + c], std::min(4 * i, steps >> 2)) << "star grey " << i;
    }
    // Melt: entering wait k (1..200), rows from 201 - k down show that row.
    for (int k = 1; k <= 200; k++) {
        ASSERT_TRUE(ReadDump(directory, press + k, dump)) << k;
        ASSERT_EQ(dump[ModeAt], inScrollAway ? 0x03 : 0x13) << "melt frame " << k;
        ASSERT_EQ(std::memcmp(&dump[DacAt], &scene[DacAt], 768), 0) << "palette frozen, melt frame " << k;
        if (inScrollAway) {
            for (int row = 0; row < 25; row++)
                for (int column = 0; column < 80; column++) {
                    const uint8_t* cell = &dump[TextAt + (row * 80 + column) * 2];
                    int from = row + press;
                    ASSERT_EQ(cell[0], from < 25 ? start[TextAt + (from * 80 + column) * 2] : ' ')
                        << "melt frame " << k << " row " << row;
                    ASSERT_EQ(cell[1], from < 25 ? start[TextAt + (from * 80 + column) * 2 + 1] : 0x07);
                }
        }
        int boundary = 201 - k;
        for (int y = 0; y < 200; y++) {
            int from = y >= boundary && boundary < 200 ? boundary : y;
            ASSERT_EQ(std::memcmp(&dump[FrameAt + y * 320], &scene[FrameAt + from * 320], 320), 0)
                << "melt frame " << k << " row " << y;
        }
    }
    // Wipe-in: entering wait m (1..80), columns from 81 - m show the saved screen.
    for (int m = 1; m <= 80; m++) {
        ASSERT_TRUE(ReadDump(directory, press + 200 + m, dump)) << m;
        ASSERT_EQ(dump[ModeAt], 0x03);
        ASSERT_EQ(dump[DacAt + 63 * 3], 0) << "colour 15 hidden";
        int first = 81 - m;
        for (int row = 0; row < 25; row++)
            for (int column = 0; column < 80; column++) {
                const uint8_t* cell = &dump[TextAt + (row * 80 + column) * 2];
                if (column < first) {
                    ASSERT_EQ(cell[0], ' ');
                    ASSERT_EQ(cell[1], 0x07);
                } else {
                    ASSERT_EQ(cell[0], start[TextAt + (row * 80 + column - first) * 2]);
                    ASSERT_EQ(cell[1], start[TextAt + (row * 80 + column - first) * 2 + 1]);
                }
            }
    }
    // Fade: entering wait j + 1 the fade entry holds j - 1 (black before the first step).
    for (int j = 0; j <= 62; j++) {
        ASSERT_TRUE(ReadDump(directory, press + 281 + j, dump)) << j;
        uint8_t level = uint8_t(j == 0 ? 0 : j - 1);
        for (int c = 0; c < 3; c++) ASSERT_EQ(dump[DacAt + 63 * 3 + c], level) << "fade step " << j;
    }
    // The picture begins at the restored cursor when standard output is a
    // file, at column 1 of the line below when it is a terminal. Counted in
    // cells of a screen without a bottom: the picture, the credit line and
    // its line break, after which the screen has scrolled up by as many
    // lines as the cursor went past the bottom line.
    const int savedColumn = start[CursorAt] - 1, savedRow = start[CursorAt + 1] - 1;
    const int first = onTerminal ? (savedRow + 1) * 80 : savedRow * 80 + savedColumn;
    const int creditLength = int(std::strlen(CreditLine));
    const int end = first + EndScreenLines * EndScreenWidth + creditLength;
    const int lastLine = end / 80 + 1;
    const int scrolled = std::max(0, lastLine - 24);
    ASSERT_EQ(dump[CursorAt], 1);
    ASSERT_EQ(dump[CursorAt + 1], lastLine - scrolled + 1);
    for (int i = scrolled * 80; i < first; i++) {
        ASSERT_EQ(dump[TextAt + (i - scrolled * 80) * 2], start[TextAt + i * 2]) << "restored cell " << i;
        ASSERT_EQ(dump[TextAt + (i - scrolled * 80) * 2 + 1], start[TextAt + i * 2 + 1]) << "restored cell " << i;
    }
    int cell = first - scrolled * 80;
    for (int i = 0; i < EndScreenLines * EndScreenWidth; i++, cell++) {
        ASSERT_EQ(dump[TextAt + cell * 2], EndScreenArt[i]) << i;
        ASSERT_EQ(dump[TextAt + cell * 2 + 1] & 0x0F, 15) << i;
    }
    for (const char* c = CreditLine; *c; c++, cell++) {
        ASSERT_EQ(dump[TextAt + cell * 2], uint8_t(*c));
        ASSERT_EQ(dump[TextAt + cell * 2 + 1] & 0x0F, 14);
    }
    // The line the last line break scrolled in is blank in text colour 7,
    // the colour the console is left in.
    ASSERT_GT(scrolled, 0);
    for (int column = 0; column < 80; column++) {
        ASSERT_EQ(dump[TextAt + (24 * 80 + column) * 2], ' ');
        ASSERT_EQ(dump[TextAt + (24 * 80 + column) * 2 + 1] & 0x0F, 7);
    }
    ASSERT_EQ(std::system(("rm -rf '" + directory + "'").c_str()), 0);
}

TEST(ExitSequence, SpaceDuringTheScrollAway)
{
    CheckExitAfterSpace(7, false);
}
TEST(ExitSequence, SpaceDuringTheScrollAwayOnATerminal)
{
    CheckExitAfterSpace(7, true);
}
TEST(ExitSequence, SpaceOnTheLastScrollPass)
{
    CheckExitAfterSpace(25, false);
}
TEST(ExitSequence, SpaceInTheFirstFramesOfTheScene)
{
    CheckExitAfterSpace(28, false);
}
TEST(ExitSequence, SpaceWhileTheLogoAssemblesOnATerminal)
{
    CheckExitAfterSpace(600, true);
}
TEST(ExitSequence, SpaceDuringTheScrollers)
{
    CheckExitAfterSpace(2000, false);
}

// Space at frame 100 starts the exit: the melt waits from 101, 200 of them
// at most, the wipe-in 80, the fade 63 at most; the last frame is the last
// wait entered.
TEST(ExitSequence, KeysCutTheMeltAndTheFadeShortAndOnlyThose)
{
    const struct {
        const char* keys;
        int lastFrame;
    } cases[] = {
        // A key on the melt's 11th wait ends it there; the fade runs in full.
        {"--press a@111", 111 + 80 + 63},
        // That key, and one on the fade's 20th wait, which ends the fade.
        {"--press a@111 --press b@211", 211},
        // A key during the wipe-in is dropped before the fade starts.
        {"--press c@340", 100 + 343},
        // Keys typed during the show are dropped before the melt.
        {"--press a@50 --press b@90", 100 + 343},
        // Releases are no keys: they neither end the show nor cut anything.
        {"--scancode B9@10 --scancode B9@60 --scancode 9E@150 --scancode 9E@330", 100 + 343},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        std::string directory = ::testing::TempDir() + std::to_string(getpid()) + "-exit-keys";
        ASSERT_EQ(
            Capture("--out " + directory + " --clock 1 --press space@100 " + c.keys + " --dump 1-500 --max-frames 500"),
            1);
        std::vector<uint8_t> dump;
        EXPECT_TRUE(ReadDump(directory, c.lastFrame, dump));
        EXPECT_FALSE(ReadDump(directory, c.lastFrame + 1, dump));
        ASSERT_EQ(std::system(("rm -rf '" + directory + "'").c_str()), 0);
    }
}

// A Space release (B9h) is not Space, in the scroll-away or in the scene;
// nor is a press whose release comes before the next look at the key.
TEST(ExitSequence, OnlyTheSpaceMakeCodeEndsTheShow)
{
    const char* cases[] = {"--scancode B9@5", "--scancode B9@300", "--scancode 39@12 --scancode B9@12",
                           "--scancode 39@700 --scancode B9@700", "--scancode 39@8 --scancode 1E@8"};
    for (const char* keys : cases) {
        std::string directory = ::testing::TempDir() + std::to_string(getpid()) + "-exit-release";
        EXPECT_EQ(Capture("--out " + directory + " --clock 1 --dump 1 " + std::string(keys) + " --max-frames 800"), 3)
            << keys;
        ASSERT_EQ(std::system(("rm -rf '" + directory + "'").c_str()), 0);
    }
}

}  // namespace

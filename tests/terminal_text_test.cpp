// Text left on the user's terminal: CP437 cells as UTF-8 with ANSI colours.
#include "platform/common/backend.h"
#include "platform/system.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string Printed()
{
    FILE* file = std::tmpfile();
    PrintLeftText(file);
    std::rewind(file);
    std::string text;
    int c;
    while ((c = std::fgetc(file)) != EOF) text += char(c);
    std::fclose(file);
    return text;
}

TEST(TerminalText, CellsBecomeUtf8InTheirColours)
{
    uint8_t cells[2 * 80 * 2];
    for (int i = 0; i < 160; i++) {
        cells[i * 2] = ' ';
        cells[i * 2 + 1] = 0x0F;
    }
    cells[0] = 0xDB;              // full block, bright white on black
    cells[2] = 0xB0;              // light shade
    cells[160] = 'C';             // second row, yellow on blue
    cells[161] = 0x1E;
    cells[162] = 'V';
    cells[163] = 0x1E;
    LeaveOnTerminal(cells, 2, 2);
    std::string text = Printed();
    EXPECT_EQ(text.substr(0, 10), "\x1b[0;97;40m");
    EXPECT_EQ(text.substr(10, 6), "\xE2\x96\x88\xE2\x96\x91");
    size_t second = text.find("\x1b[0m\n") + 5;
    EXPECT_EQ(text.substr(second), "\x1b[0;93;44mCV\x1b[0m\n");
    // 80 cells on the first row, then the line end.
    EXPECT_EQ(text.find('\n'), second - 1);
}

TEST(TerminalText, NothingLeftPrintsNothing)
{
    LeaveOnTerminal(nullptr, 0, 0);
    EXPECT_EQ(Printed(), "");
}

}  // namespace

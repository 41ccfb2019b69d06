// Text left on the user's terminal: CP437 cells as UTF-8 with ANSI colours.
#include "platform/common/backend.h"
#include "platform/system.h"

#include <gtest/gtest.h>

#include <iconv.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// What the operation has handed to the system: read from the file's
// descriptor, so text still held in the stream's buffer is missing.
std::string Written(void (*write)(FILE*))
{
    FILE* file = std::tmpfile();
    write(file);
    std::string text;
    char chunk[4096];
    ssize_t n;
    while ((n = pread(fileno(file), chunk, sizeof chunk, off_t(text.size()))) > 0) text.append(chunk, size_t(n));
    std::fclose(file);
    return text;
}

std::string Printed()
{
    return Written(PrintLeftText);
}

TEST(TerminalText, CellsBecomeUtf8InTheirColours)
{
    uint8_t cells[2 * 80 * 2];
    for (int i = 0; i < 160; i++) {
        cells[i * 2] = ' ';
        cells[i * 2 + 1] = 0x0F;
    }
    cells[0] = 0xDB;   // full block, bright white on black
    cells[2] = 0xB0;   // light shade
    cells[160] = 'C';  // second row, yellow on blue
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

// One row of cells, each a character in the attribute, as printed.
std::string PrintedRow(const uint8_t (*cells)[2], int count)
{
    uint8_t row[80 * 2];
    for (int i = 0; i < 80; i++) {
        row[i * 2] = i < count ? cells[i][0] : ' ';
        row[i * 2 + 1] = i < count ? cells[i][1] : 0x07;
    }
    LeaveOnTerminal(row, 1, count);
    return Printed();
}

TEST(TerminalText, EveryTextColourHasItsAnsiColour)
{
    // PC colours count blue as 1 and red as 4; ANSI red as 1 and blue as 4.
    const int foreground[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
    const int background[8] = {40, 44, 42, 46, 41, 45, 43, 47};
    for (int fg = 0; fg < 16; fg++)
        for (int bg = 0; bg < 8; bg++) {
            const uint8_t cells[1][2] = {{'x', uint8_t(bg << 4 | fg)}};
            EXPECT_EQ(PrintedRow(cells, 1),
                      "\x1b[0;" + std::to_string(foreground[fg]) + ";" + std::to_string(background[bg]) + "mx\x1b[0m\n")
                << "foreground " << fg << " background " << bg;
        }
    // A change of colour is written only where the attribute changes.
    const uint8_t cells[3][2] = {{'a', 0x07}, {'b', 0x07}, {'c', 0x1F}};
    EXPECT_EQ(PrintedRow(cells, 3), "\x1b[0;37;40mab\x1b[0;97;44mc\x1b[0m\n");
}

// UTF-8 of one code point, the terminal's form of a character.
std::string Utf8(uint32_t code)
{
    std::string out;
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | code >> 6);
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xE0 | code >> 12);
        out += char(0x80 | (code >> 6 & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
    return out;
}

// Every character code prints as the character code page 437 gives it: the
// system's converter for the printable codes, the PC's picture symbols for
// the control codes, and a space for code 0.
TEST(TerminalText, EveryCodeIsItsCodePage437Character)
{
    const uint16_t symbols[32] = {0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
                                  0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
                                  0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
                                  0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
    iconv_t converter = iconv_open("UTF-8", "CP437");
    ASSERT_NE(converter, iconv_t(-1)) << "the C library has no CP437 converter";
    for (int code = 0; code < 256; code++) {
        std::string expected;
        if (code < 0x20) {
            expected = Utf8(symbols[code]);
        } else if (code == 0x7F) {
            expected = Utf8(0x2302);
        } else {
            char in = char(code), out[8] = {};
            char* from = &in;
            char* to = out;
            size_t left = 1, room = sizeof out;
            ASSERT_NE(iconv(converter, &from, &left, &to, &room), size_t(-1)) << code;
            expected.assign(out, to);
        }
        const uint8_t cells[1][2] = {{uint8_t(code), 0x07}};
        EXPECT_EQ(PrintedRow(cells, 1), "\x1b[0;37;40m" + expected + "\x1b[0m\n") << "code " << code;
    }
    iconv_close(converter);
}

TEST(TerminalText, NothingLeftPrintsNothing)
{
    LeaveOnTerminal(nullptr, 0, 0);
    EXPECT_EQ(Printed(), "");
    LeaveOnTerminal(nullptr, -1, 5);
    EXPECT_EQ(Printed(), "");
}

uint16_t Character;

TEST(TerminalText, CodePointsAtTheEdgesOfTheUtf8Lengths)
{
    const struct {
        uint16_t code;
        const char* bytes;
    } codes[] = {
        {0x0020, " "},        {0x007F, "\x7F"},         {0x0080, "\xC2\x80"},
        {0x07FF, "\xDF\xBF"}, {0x0800, "\xE0\xA0\x80"}, {0xFFFF, "\xEF\xBF\xBF"},
    };
    for (const auto& c : codes) {
        Character = c.code;
        auto write = [](FILE* out) {
            WriteUtf8(out, Character);
            std::fflush(out);
        };
        EXPECT_EQ(Written(write), c.bytes) << std::hex << c.code;
    }
}

TEST(TerminalText, RowsAndTheLastRowsLengthStayOnTheScreen)
{
    // Row r of the cells is all the letter 'A' + r.
    uint8_t cells[30 * 80 * 2];
    for (int i = 0; i < 30 * 80; i++) {
        cells[i * 2] = uint8_t('A' + i / 80);
        cells[i * 2 + 1] = 0x07;
    }
    const struct {
        int rows, lastRowLength;
        int shownRows, shownLastRowLength;
    } cases[] = {
        {1, 0, 1, 0}, {1, -3, 1, 0}, {1, 81, 1, 80}, {2, 79, 2, 79}, {25, 5, 25, 5}, {30, 80, 25, 80}, {0, 7, 0, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows, " << c.lastRowLength << " in the last");
        LeaveOnTerminal(cells, c.rows, c.lastRowLength);
        std::string expected;
        for (int row = 0; row < c.shownRows; row++) {
            int length = row + 1 == c.shownRows ? c.shownLastRowLength : 80;
            expected += (length ? "\x1b[0;37;40m" : "") + std::string(size_t(length), char('A' + row)) + "\x1b[0m\n";
        }
        EXPECT_EQ(Printed(), expected);
        int rows = -1, lastRowLength = -1;
        const uint8_t* left = LeftTextCells(rows, lastRowLength);
        EXPECT_EQ(rows, c.shownRows);
        EXPECT_EQ(lastRowLength, c.shownLastRowLength);
        EXPECT_EQ(left == nullptr, c.shownRows == 0);
        if (left) {
            EXPECT_EQ(std::memcmp(left, cells, size_t(rows) * 160), 0);
        }
    }
}

}  // namespace

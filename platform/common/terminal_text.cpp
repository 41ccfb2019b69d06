// Text that the program leaves on the user's terminal as it ends, written in
// the terminal's own terms: UTF-8 characters and ANSI colours.
#include "platform/common/backend.h"
#include "platform/display.h"
#include "platform/system.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

// A row of cells, character and attribute bytes, as on the text screen.
static const size_t RowBytes = sizeof TextScreen / TextRows;

static uint8_t LeftCells[sizeof TextScreen];
static int LeftRows;
static int LeftLastRowLength;

void LeaveOnTerminal(const uint8_t* cells, int rows, int lastRowLength)
{
    rows = std::clamp(rows, 0, TextRows);
    if (rows != 0) std::memcpy(LeftCells, cells, size_t(rows) * RowBytes);
    LeftRows = rows;
    LeftLastRowLength = std::clamp(lastRowLength, 0, TextColumns);
}

const uint8_t* LeftTextCells(int& rows, int& lastRowLength)
{
    rows = LeftRows;
    lastRowLength = LeftLastRowLength;
    return LeftRows ? LeftCells : nullptr;
}

void WriteUtf8(FILE* out, uint16_t code)
{
    if (code < 0x80) {
        std::fputc(code, out);
    } else if (code < 0x800) {
        std::fputc(0xC0 | code >> 6, out);
        std::fputc(0x80 | (code & 0x3F), out);
    } else {
        std::fputc(0xE0 | code >> 12, out);
        std::fputc(0x80 | (code >> 6 & 0x3F), out);
        std::fputc(0x80 | (code & 0x3F), out);
    }
}

void PrintLeftText(FILE* out)
{
    // PC colour order (blue is 1) to ANSI order (red is 1).
    static const int AnsiOf[] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (int row = 0; row < LeftRows; row++) {
        int length = row + 1 == LeftRows ? LeftLastRowLength : TextColumns;
        for (int column = 0; column < length; column++) {
            const uint8_t* cell = LeftCells + size_t(row) * RowBytes + column * 2;
            // Each row starts in its first cell's colours; they change where
            // the attribute does.
            if (column == 0 || cell[1] != cell[-1]) {
                int foreground = cell[1] & 15, background = cell[1] >> 4 & 7;
                std::fprintf(out, "\x1b[0;%d;%dm", (foreground & 8 ? 90 : 30) + AnsiOf[foreground & 7],
                             40 + AnsiOf[background]);
            }
            // Code 0 is the one character without a picture: a blank.
            uint16_t code = Cp437ToUnicode[cell[0]];
            WriteUtf8(out, code == 0 ? ' ' : code);
        }
        std::fputs("\x1b[0m\n", out);
    }
    std::fflush(out);
}

void PrintErrorLine(const char* format, ...)
{
    // Formatted first, so that the line goes out in one write.
    char message[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    std::fprintf(stderr, "%s%s\n", ErrorLinePrefix, message);
}

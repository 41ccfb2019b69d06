// Text that the program leaves on the user's terminal as it ends, written in
// the terminal's own terms: UTF-8 characters and ANSI colours.
#include "platform/common/backend.h"
#include "platform/display.h"
#include "platform/system.h"

#include <cstring>

static uint8_t LeftCells[TextRows * TextColumns * 2];
static int LeftRows;
static int LeftLastRowLength;

void LeaveOnTerminal(const uint8_t* cells, int rows, int lastRowLength)
{
    if (rows < 0) rows = 0;
    if (rows > TextRows) rows = TextRows;
    if (rows > 0) std::memcpy(LeftCells, cells, size_t(rows) * TextColumns * 2);
    LeftRows = rows;
    LeftLastRowLength = lastRowLength < 0 ? 0 : lastRowLength > TextColumns ? TextColumns : lastRowLength;
}

const uint8_t* LeftTextCells(int& rows, int& lastRowLength)
{
    rows = LeftRows;
    lastRowLength = LeftLastRowLength;
    return LeftRows ? LeftCells : nullptr;
}

static void PutUtf8(FILE* out, uint16_t code)
{
    if (code < 0x20) code = ' ';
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
    static const int AnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (int row = 0; row < LeftRows; row++) {
        int length = row + 1 == LeftRows ? LeftLastRowLength : TextColumns;
        int shown = -1;
        for (int column = 0; column < length; column++) {
            const uint8_t* cell = LeftCells + (row * TextColumns + column) * 2;
            if (cell[1] != shown) {
                shown = cell[1];
                int foreground = shown & 15, background = shown >> 4 & 7;
                std::fprintf(out, "\x1b[0;%d;%dm", (foreground & 8 ? 90 : 30) + AnsiOf[foreground & 7],
                             40 + AnsiOf[background]);
            }
            PutUtf8(out, Cp437ToUnicode[cell[0]]);
        }
        std::fputs("\x1b[0m\n", out);
    }
    std::fflush(out);
}

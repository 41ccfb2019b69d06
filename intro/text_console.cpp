// The text console: output at the hardware cursor with the console
// attribute, wrapping past column 80 and scrolling past row 25.
#include "intro/text_console.h"

#include "platform/display.h"

#include <cstring>

static uint8_t Attribute = 0x07;

void InitTextConsole()
{
    Attribute = TextScreen[(Vga.cursorRow * TextColumns + Vga.cursorColumn) * 2 + 1] & 0x7F;
}

void SetTextColor(uint8_t color)
{
    Attribute = uint8_t((Attribute & 0x70) | (color & 0x0F));
}

uint8_t ConsoleAttribute()
{
    return Attribute;
}

// Bytes of one row of cells, character and attribute each.
constexpr size_t RowBytes = TextColumns * 2;

static void ScrollUp()
{
    std::memmove(TextScreen, TextScreen + RowBytes, sizeof TextScreen - RowBytes);
    uint8_t* last = TextScreen + sizeof TextScreen - RowBytes;
    for (int column = 0; column < TextColumns; column++) {
        last[column * 2] = ' ';
        last[column * 2 + 1] = Attribute;
    }
}

static void LineFeed(int& row)
{
    if (row + 1 < TextRows) row++;
    else ScrollUp();
}

void ConsolePutChar(uint8_t character)
{
    int column = Vga.cursorColumn;
    int row = Vga.cursorRow;
    if (character == '\r') {
        column = 0;
    } else if (character == '\n') {
        LineFeed(row);
    } else {
        uint8_t* cell = TextScreen + (row * TextColumns + column) * 2;
        cell[0] = character;
        cell[1] = Attribute;
        if (++column == TextColumns) {
            column = 0;
            LineFeed(row);
        }
    }
    SetTextCursor(column, row);
}

void ConsoleWrite(const char* text)
{
    for (; *text; text++) ConsolePutChar(uint8_t(*text));
}

TextCursor ConsoleCursor()
{
    return {int16_t(Vga.cursorColumn + 1), int16_t(Vga.cursorRow + 1)};
}

void SetConsoleCursor(TextCursor cursor)
{
    if (cursor.column < 1 || cursor.column > TextColumns || cursor.row < 1 || cursor.row > TextRows) return;
    SetTextCursor(cursor.column - 1, cursor.row - 1);
}

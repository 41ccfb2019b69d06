// The end after a fatal error of the show's own, and its message on the
// PC's text screen.
#include "platform/common/backend.h"
#include "platform/display.h"
#include "platform/system.h"

#include <cstdio>
#include <cstring>

volatile bool ShowFailed = false;

void ShowErrorLine(const char* line)
{
    // As DOS writes it: at the cursor, the cursor then at the start of the
    // next row, the screen scrolled up a row from the bottom.
    int row = Vga.cursorRow;
    if (row >= TextRows) row = TextRows - 1;
    if (row == TextRows - 1 && Vga.cursorColumn > 0) {
        std::memmove(TextScreen, TextScreen + TextColumns * 2, (TextRows - 1) * TextColumns * 2);
        for (int column = 0; column < TextColumns; column++) {
            TextScreen[((TextRows - 1) * TextColumns + column) * 2] = ' ';
            TextScreen[((TextRows - 1) * TextColumns + column) * 2 + 1] = 0x07;
        }
    } else if (Vga.cursorColumn > 0) {
        row++;
    }
    size_t length = std::strlen(line);
    for (int column = 0; column < TextColumns && size_t(column) < length; column++) {
        TextScreen[(row * TextColumns + column) * 2] = uint8_t(line[column]);
        TextScreen[(row * TextColumns + column) * 2 + 1] = 0x07;
    }
    SetTextCursor(0, row + 1 < TextRows ? row + 1 : row);
    std::fprintf(stderr, "%s\n", line);
}

void ExitAfterShowError(int code)
{
    ShowFailed = true;
    ExitProgram(code);
}

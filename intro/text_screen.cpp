// The user's text screen: saved at start and scrolled away row by row,
// slid back in from the right at the end.
#include "intro/intro.h"
#include "intro/text_console.h"
#include "platform/display.h"
#include "platform/keyboard.h"

#include <cstring>

uint8_t SavedTextScreen[sizeof TextScreen];
TextCursor SavedCursor;

void SaveTextScreen()
{
    std::memcpy(SavedTextScreen, TextScreen, sizeof SavedTextScreen);
    SavedCursor = ConsoleCursor();
}

bool ScrollTextScreenAway()
{
    // What scrolls in from below the bottom row: blank cells.
    static const uint8_t BlankCell[] = {' ', 0x07};
    for (int pass = 1; pass <= TextRows; pass++) {
        if (LastScanCode == SpaceMakeCode) return true;
        WaitRetrace();
        for (int column = 0; column < TextColumns; column++) {
            for (int row = 0; row < TextRows; row++) {
                uint8_t* cell = TextScreen + (row * TextColumns + column) * 2;
                const uint8_t* below = row + 1 < TextRows ? cell + TextColumns * 2 : BlankCell;
                cell[0] = below[0];
                cell[1] = below[1];
            }
        }
    }
    return false;
}

void WipeTextScreenIn()
{
    for (int n = TextColumns - 1; n >= 0; n--) {
        WaitRetrace();
        for (int row = 0; row < TextRows; row++)
            std::memcpy(TextScreen + (row * TextColumns + n) * 2, SavedTextScreen + row * TextColumns * 2,
                        size_t(TextColumns - n) * 2);
    }
    SetConsoleCursor(SavedCursor);
}

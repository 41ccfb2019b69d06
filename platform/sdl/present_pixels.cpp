// The native picture of either mode, scaled into 32-bit pixels: the frame
// buffer through the DAC, or the text screen drawn cell by cell with its font.
// What the text cells looked like when last drawn is kept, with the pixels
// they went into, so that a text screen that scrolls or fades is drawn again
// only in the cells that changed.
#include "platform/sdl/present_pixels.h"

#include "platform/common/backend.h"
#include "platform/display.h"

#include <cstring>

static uint32_t Palette32[256];
static TextCellLook Looks[TextRows * TextColumns];
static struct {
    bool valid;  // a text picture: the cells hold what the pixels show
    const uint32_t* pixels;
    int pitch;
    PictureRect rect;
    TextCellLook cells[TextRows * TextColumns];
} Drawn;

static bool SameRect(PictureRect a, PictureRect b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

PictureRect DrawScaledPicture(uint32_t* pixels, int pitch, PictureRect rect, unsigned frame, bool kept)
{
    BuildPalette32(Palette32);
    if (Vga.mode == GraphicsMode) {
        Drawn.valid = false;
        ScaleIndexedPicture(FrameBuffer, ScreenWidth, ScreenHeight, Palette32, pixels, pitch, rect);
        return rect;
    }
    const int64_t blinkPhase = TextBlinkPhase(frame);
    for (int row = 0; row < TextRows; row++)
        for (int column = 0; column < TextColumns; column++)
            LookUpTextCell(row, column, blinkPhase, Palette32, Looks[row * TextColumns + column]);
    bool same = kept && Drawn.valid && Drawn.pixels == pixels && Drawn.pitch == pitch && SameRect(Drawn.rect, rect);
    PictureRect area = ScaleTextCells(Looks, same ? Drawn.cells : nullptr, pixels, pitch, rect);
    std::memcpy(Drawn.cells, Looks, sizeof Looks);
    Drawn.valid = true;
    Drawn.pixels = pixels;
    Drawn.pitch = pitch;
    Drawn.rect = rect;
    return area;
}

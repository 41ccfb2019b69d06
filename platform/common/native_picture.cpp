// The picture the emulated VGA shows, which every backend presents or records:
// the DAC as 32-bit colours, the graphics screen through them, and the text
// screen drawn cell by cell with the 8x16 font, cursor and blinking.
#include "platform/common/backend.h"
#include "platform/display.h"

#include <cstddef>

// v * 255 / 63 rounded to the nearest, in lowest terms: v * 85 / 21.
static uint32_t EightBitLevel(uint8_t six)
{
    return (six * 85u + 10) / 21;
}

void BuildPalette32(uint32_t (&palette)[256])
{
    for (int i = 0; i < 256; i++) {
        const DacColor& c = Vga.dac[i];
        palette[i] = 0xFF000000u | EightBitLevel(c.red) << 16 | EightBitLevel(c.green) << 8 | EightBitLevel(c.blue);
    }
}

void NativePictureSize(int& width, int& height)
{
    if (Vga.mode == GraphicsMode) {
        width = ScreenWidth;
        height = ScreenHeight;
    } else {
        width = TextPictureWidth;
        height = TextPictureHeight;
    }
}

int64_t TextBlinkPhase(int64_t frame)
{
    return frame / 8 % 4;
}

// Underline cursor on scan lines 13 and 14 of the cell, as mode 03h sets it.
static const int CursorFirstLine = 13;
static const int CursorLastLine = 14;

void LookUpTextCell(int row, int column, int64_t blinkPhase, const uint32_t (&palette)[256], TextCellLook& look)
{
    const uint8_t* cell = TextScreen + (row * TextColumns + column) * 2;
    uint8_t code = cell[0];
    uint8_t attribute = cell[1];
    look.foreground = palette[Vga.attribute[attribute & 15]];
    look.background = palette[Vga.attribute[attribute >> 4 & 7]];
    if ((attribute & 0x80) && (blinkPhase & 2) != 0) look.foreground = look.background;
    bool lineGraphics = code >= 0xC0 && code <= 0xDF;
    bool cursorHere = (blinkPhase & 1) == 0 && row == Vga.cursorRow && column == Vga.cursorColumn;
    unsigned any = 0;
    for (int line = 0; line < TextCellHeight; line++) {
        unsigned bits = TextFont[code * 16 + line];
        bool cursorLine = cursorHere && line >= CursorFirstLine && line <= CursorLastLine;
        if (cursorLine) bits = 0xFF;
        // The ninth pixel repeats the eighth for line graphics and under the
        // cursor, else it is background.
        unsigned nine = bits << 1 | ((lineGraphics || cursorLine) && (bits & 1));
        if (look.foreground == look.background) nine = 0;
        look.lines[line] = uint16_t(nine);
        any |= nine;
    }
    if (!any) look.foreground = look.background;
}

void RenderNativePicture(uint32_t* pixels, int pitch, unsigned frame)
{
    uint32_t palette[256];
    BuildPalette32(palette);
    if (Vga.mode == GraphicsMode) {
        for (int y = 0; y < ScreenHeight; y++) {
            const uint8_t* source = FrameBuffer + y * ScreenWidth;
            uint32_t* row = pixels + size_t(y) * size_t(pitch);
            for (int x = 0; x < ScreenWidth; x++) row[x] = palette[source[x]];
        }
        return;
    }
    const int64_t blinkPhase = TextBlinkPhase(frame);
    for (int cellRow = 0; cellRow < TextRows; cellRow++) {
        for (int column = 0; column < TextColumns; column++) {
            TextCellLook look;
            LookUpTextCell(cellRow, column, blinkPhase, palette, look);
            for (int line = 0; line < TextCellHeight; line++) {
                unsigned nine = look.lines[line];
                uint32_t* out =
                    pixels + size_t(cellRow * TextCellHeight + line) * size_t(pitch) + column * TextCellWidth;
                for (int x = 0; x < TextCellWidth; x++)
                    out[x] = (nine & (0x100 >> x)) ? look.foreground : look.background;
            }
        }
    }
}

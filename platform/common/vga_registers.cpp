// The emulated VGA's state and registers: its memory, the DAC palette, the
// attribute controller, the text cursor, the text palette and mode resets.
#include "platform/common/backend.h"
#include "platform/display.h"

#include <algorithm>
#include <cstring>
#include <iterator>

VgaState Vga;
uint8_t FrameBuffer[ScreenWidth * ScreenHeight];
uint8_t TextScreen[TextColumns * TextRows * 2];

// Attribute registers of text mode 03h after the mode set: colours 0..15 show
// DAC entries 0-5, 20, 7, 56-63 of the 64-colour EGA palette.
static const uint8_t DefaultAttributes[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

void SetDacColor(uint8_t index, uint8_t red, uint8_t green, uint8_t blue)
{
    // The DAC keeps six bits per component.
    Vga.dac[index] = {uint8_t(red & 63), uint8_t(green & 63), uint8_t(blue & 63)};
}

void GetDacColor(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue)
{
    red = Vga.dac[index].red;
    green = Vga.dac[index].green;
    blue = Vga.dac[index].blue;
}

void SetPaletteBlack()
{
    for (DacColor& color : Vga.dac) color = {0, 0, 0};
}

void SetAttributeRegister(uint8_t index, uint8_t value)
{
    Vga.attribute[index & 15] = value & 63;
}

void SetTextCursor(int column, int row)
{
    Vga.cursorColumn = uint8_t(std::clamp(column, 0, TextColumns - 1));
    Vga.cursorRow = uint8_t(std::clamp(row, 0, TextRows - 1));
}

// EGA palette entry 0..63: bits 2,1,0 are red, green, blue at 2/3, bits
// 5,4,3 add 1/3 of red, green, blue (bit 5 is the top bit).
static DacColor EgaColor(int entry)
{
    return {uint8_t((entry >> 2 & 1) * 42 + (entry >> 5) * 21), uint8_t((entry >> 1 & 1) * 42 + (entry >> 4 & 1) * 21),
            uint8_t((entry & 1) * 42 + (entry >> 3 & 1) * 21)};
}

void LoadDefaultTextPalette()
{
    // Entries 0..63 hold the 64 EGA colours, the others are black.
    for (DacColor& color : Vga.dac) {
        int entry = int(&color - Vga.dac);
        color = entry < 64 ? EgaColor(entry) : DacColor{0, 0, 0};
    }
    std::memcpy(Vga.attribute, DefaultAttributes, sizeof DefaultAttributes);
}

void RestoreTextPalette()
{
    for (int i = 0; i < 16; i++) {
        uint8_t entry = DefaultAttributes[i];
        DacColor color = EgaColor(entry);
        SetDacColor(entry, color.red, color.green, color.blue);
        SetAttributeRegister(uint8_t(i), entry);
    }
}

void ClearTextScreen()
{
    for (uint8_t* cell = TextScreen; cell != std::end(TextScreen); cell += 2) {
        cell[0] = ' ';
        cell[1] = 0x07;
    }
}

uint8_t TextColorEntry(int color)
{
    return DefaultAttributes[color & 15];
}

void ApplyVideoMode(uint8_t mode)
{
    Vga.mode = mode == GraphicsMode ? GraphicsMode : TextMode;
    std::memset(FrameBuffer, 0, sizeof FrameBuffer);
    ClearTextScreen();
    LoadDefaultTextPalette();
    Vga.cursorColumn = 0;
    Vga.cursorRow = 0;
}

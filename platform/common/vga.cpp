// The emulated VGA: adapter state, palette and attribute registers, mode
// resets and the native picture that both backends show or record.
#include "platform/common/backend.h"
#include "platform/display.h"

#include <cstring>

VgaState Vga;
uint8_t FrameBuffer[ScreenWidth * ScreenHeight];
uint8_t TextScreen[TextColumns * TextRows * 2];
volatile bool PlatformQuitting = false;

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
    for (int i = 0; i < 256; i++) SetDacColor(uint8_t(i), 0, 0, 0);
}

void SetAttributeRegister(uint8_t index, uint8_t value)
{
    Vga.attribute[index & 15] = value & 63;
}

void SetTextCursor(int column, int row)
{
    if (column < 0) column = 0;
    if (column >= TextColumns) column = TextColumns - 1;
    if (row < 0) row = 0;
    if (row >= TextRows) row = TextRows - 1;
    Vga.cursorColumn = uint8_t(column);
    Vga.cursorRow = uint8_t(row);
}

void LoadDefaultTextPalette()
{
    // EGA palette in entries 0..63: bits 2,1,0 are red, green, blue at 2/3,
    // bits 5,4,3 add 1/3 of red, green, blue.
    for (int i = 0; i < 64; i++) {
        uint8_t red = uint8_t((i >> 2 & 1) * 42 + (i >> 5 & 1) * 21);
        uint8_t green = uint8_t((i >> 1 & 1) * 42 + (i >> 4 & 1) * 21);
        uint8_t blue = uint8_t((i & 1) * 42 + (i >> 3 & 1) * 21);
        SetDacColor(uint8_t(i), red, green, blue);
    }
    for (int i = 64; i < 256; i++) SetDacColor(uint8_t(i), 0, 0, 0);
    std::memcpy(Vga.attribute, DefaultAttributes, sizeof DefaultAttributes);
}

void ApplyVideoMode(uint8_t mode)
{
    Vga.mode = mode == GraphicsMode ? GraphicsMode : TextMode;
    std::memset(FrameBuffer, 0, sizeof FrameBuffer);
    for (int cell = 0; cell < TextColumns * TextRows; cell++) {
        TextScreen[cell * 2] = ' ';
        TextScreen[cell * 2 + 1] = 0x07;
    }
    LoadDefaultTextPalette();
    Vga.cursorColumn = 0;
    Vga.cursorRow = 0;
}

void BuildPalette32(uint32_t palette[256])
{
    for (int i = 0; i < 256; i++) {
        const DacColor& c = Vga.dac[i];
        uint32_t red = (c.red * 255u + 31) / 63;
        uint32_t green = (c.green * 255u + 31) / 63;
        uint32_t blue = (c.blue * 255u + 31) / 63;
        palette[i] = 0xFF000000u | red << 16 | green << 8 | blue;
    }
}

void NativePictureSize(int& width, int& height)
{
    if (Vga.mode == GraphicsMode) {
        width = ScreenWidth;
        height = ScreenHeight;
    } else {
        width = TextColumns * 9;
        height = TextRows * 16;
    }
}

// Underline cursor on scan lines 13 and 14 of the cell, as mode 03h sets it.
static const int CursorFirstLine = 13;
static const int CursorLastLine = 14;

void RenderNativePicture(uint32_t* pixels, int pitch, unsigned frame)
{
    uint32_t palette[256];
    BuildPalette32(palette);
    if (Vga.mode == GraphicsMode) {
        for (int y = 0; y < ScreenHeight; y++) {
            const uint8_t* source = FrameBuffer + y * ScreenWidth;
            uint32_t* row = pixels + size_t(y) * pitch;
            for (int x = 0; x < ScreenWidth; x++) row[x] = palette[source[x]];
        }
        return;
    }
    bool cursorOn = (frame >> 3 & 1) == 0;
    bool blinkOn = (frame >> 4 & 1) == 0;
    for (int cellRow = 0; cellRow < TextRows; cellRow++) {
        for (int column = 0; column < TextColumns; column++) {
            const uint8_t* cell = TextScreen + (cellRow * TextColumns + column) * 2;
            uint8_t code = cell[0];
            uint8_t attribute = cell[1];
            uint32_t foreground = palette[Vga.attribute[attribute & 15]];
            uint32_t background = palette[Vga.attribute[attribute >> 4 & 7]];
            if ((attribute & 0x80) && !blinkOn) foreground = background;
            bool lineGraphics = code >= 0xC0 && code <= 0xDF;
            bool cursorHere = cursorOn && cellRow == Vga.cursorRow && column == Vga.cursorColumn;
            for (int line = 0; line < 16; line++) {
                uint8_t bits = TextFont[code * 16 + line];
                if (cursorHere && line >= CursorFirstLine && line <= CursorLastLine) bits = 0xFF;
                uint32_t* out = pixels + size_t(cellRow * 16 + line) * pitch + column * 9;
                for (int bit = 0; bit < 8; bit++) out[bit] = (bits & (0x80 >> bit)) ? foreground : background;
                bool ninth = lineGraphics ? (bits & 1) : (cursorHere && line >= CursorFirstLine && line <= CursorLastLine);
                out[8] = ninth ? foreground : background;
            }
        }
    }
}

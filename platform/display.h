// Display services of the emulated PC: the VGA in mode 13h (320x200, 256
// colours) and mode 03h (80x25 colour text), its DAC palette and attribute
// controller, and the memory areas that effects write straight into.
// All operations are called from the main flow only.
#pragma once
#include <cstdint>

constexpr int ScreenWidth = 320;
constexpr int ScreenHeight = 200;
constexpr int TextColumns = 80;
constexpr int TextRows = 25;
constexpr uint8_t GraphicsMode = 0x13;
constexpr uint8_t TextMode = 0x03;

// One palette entry; each component 0..63.
struct DacColor {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

// The emulated adapter's state, the same on every backend: what is shown and
// what a capture dump records.
struct VgaState {
    uint8_t mode;           // 0x13 or 0x03
    DacColor dac[256];      // the DAC palette
    uint8_t attribute[16];  // attribute-controller palette registers
    uint8_t cursorColumn;   // hardware text cursor, 0-based
    uint8_t cursorRow;
};

extern VgaState Vga;
// 320x200 graphics screen, one colour index per pixel, pixel (x, y) at y*320 + x.
extern uint8_t FrameBuffer[ScreenWidth * ScreenHeight];
// 80x25 text screen: character byte then attribute byte per cell, row-major.
extern uint8_t TextScreen[TextColumns * TextRows * 2];
// 8x8 glyphs of codes 0..127, 8 bytes per code, top row first, bit 7 leftmost.
extern const uint8_t RomFont[128 * 8];
// 8x16 glyphs of all 256 CP437 codes, 16 bytes per code, for text mode.
extern const uint8_t TextFont[256 * 16];
// Unicode code point of each CP437 code, for printing text on a terminal.
extern const uint16_t Cp437ToUnicode[256];

// Refresh rate of the VGA modes 13h and 03h, in thousandths of a hertz.
constexpr int64_t RetraceRateMilliHertz = 70086;

// Each backend defines these two: showing the picture and keeping time are
// what the backends differ in (platform/common/backend.h lists all it owes).

// Sets mode 13h (cleared FrameBuffer) or 03h (cleared text, default palette).
void SetVideoMode(uint8_t mode);
// Shows the picture and returns as the next vertical retrace ends (70.086 Hz).
void WaitRetrace();

// The platform's common part keeps the adapter's registers for every backend.

// Writes one DAC entry; components 0..63.
void SetDacColor(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
// Reads back exactly what SetDacColor last wrote into the entry.
void GetDacColor(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue);
// Sets all 256 DAC entries to black, entry 0 first.
void SetPaletteBlack();
// Writes attribute-controller palette register index (0..15).
void SetAttributeRegister(uint8_t index, uint8_t value);
// Places the hardware text cursor (0-based column and row).
void SetTextCursor(int column, int row);
// Loads the power-on palette and attribute registers of text mode 03h.
void LoadDefaultTextPalette();
// Puts the 16 text colours back as mode 03h sets them: each attribute
// register and the DAC entry it shows; the other DAC entries keep theirs.
void RestoreTextPalette();
// The DAC entry that text colour 0..15 shows after mode 03h is set.
uint8_t TextColorEntry(int color);

// The end screen: picture, credit line and the text palette.
#pragma once
#include "platform/display.h"

#include <cstdint>

constexpr int EndScreenLines = 16;
constexpr int EndScreenWidth = 80;

// One text colour: its attribute-controller register value, which is also
// the DAC entry the colour shows, and that entry's colour.
struct TextPaletteEntry {
    uint8_t registerValue;
    DacColor color;
};

// 16 lines of 80 CP437 cells: spaces, shades and blocks only.
extern const uint8_t* const EndScreenArt;
// The line printed below the picture.
extern const char CreditLine[];
// The standard 16-colour text palette.
extern const TextPaletteEntry TextPalette[16];

// Puts every text colour's DAC entry and attribute register back.
void RestoreTextPalette();

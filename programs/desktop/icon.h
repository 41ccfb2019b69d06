// The program's icon, drawn from the logo: the letters of the wireframe logo
// over the red sky with its dark horizon, on a square with rounded corners.
#pragma once
#include <cstdint>

// Sizes the icon is drawn at for the window and for the desktop's themes.
constexpr int WindowIconSize = 64;

// Draws the icon into size x size pixels of 4 bytes each, R, G, B, A,
// top row first; straight (not premultiplied) alpha. size is 16..1024.
void DrawProgramIcon(uint8_t* rgba, int size);

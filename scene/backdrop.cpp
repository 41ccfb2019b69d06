// The backdrop: its colour plan, the painted rows, and the red wave that
// travels outward through the sky with the floor mirroring the top of the
// sky; the wave keeps its history in the palette itself and reads it back.
#include "platform/display.h"
#include "scene/scene.h"

#include <algorithm>
#include <cstring>

uint8_t WaveLevel;
uint8_t WaveRising;

uint8_t BackdropColor(int y)
{
    // Sky mirrored about the line between rows 99 and 100 (both show 101,
    // no row shows 100), then the floor band of the last 15 rows.
    if (y <= 98) return uint8_t(y + 1);
    if (y <= 100) return 101;
    if (y <= 184) return uint8_t(200 - y);
    return uint8_t(y - 66);
}

void DrawBackdrop()
{
    for (int y = 0; y < ScreenHeight; y++) std::memset(FrameBuffer + y * ScreenWidth, BackdropColor(y), ScreenWidth);
}

void CycleBackdropPalette()
{
    SetDacColor(101, WaveLevel, 0, 0);
    for (int k = 1; k <= 100; k++) {
        uint8_t red, green, blue;
        GetDacColor(uint8_t(k + 1), red, green, blue);
        SetDacColor(uint8_t(k), red, green, blue);
    }
    if (WaveRising == 0) WaveLevel--;
    if (WaveRising == 1) WaveLevel++;
    if (WaveLevel == 63) WaveRising = 0;
    if (WaveLevel == 0) WaveRising = 1;
    for (int j = 0; j <= 14; j++) {
        uint8_t red, green, blue;
        GetDacColor(uint8_t(1 + j), red, green, blue);
        red = uint8_t(std::max(red - 30, 0));
        SetDacColor(uint8_t(119 + j), red, green, blue);
    }
}

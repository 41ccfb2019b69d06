// The backdrop: its colour plan, the painted rows, and the red wave that
// travels outward through the sky with the floor mirroring the top of the
// sky; the wave keeps its history in the palette itself and reads it back.
#include "platform/display.h"
#include "scene/scene.h"

#include <algorithm>
#include <cstring>

uint8_t WaveLevel;
uint8_t WaveRising;

// The upper of the two middle rows, about which the sky is mirrored.
constexpr int MiddleRow = ScreenHeight / 2 - 1;
// The floor band: the last rows of the screen, one floor colour each.
constexpr int FloorRows = ColorCount(FloorColors);
constexpr int FloorTopRow = ScreenHeight - FloorRows;
// The floor shows the top of the sky with this much less red.
constexpr int FloorRedDrop = 30;
// The wave's red level runs 0..WaveTop and back.
constexpr uint8_t WaveTop = 63;

uint8_t BackdropColor(int y)
{
    // Sky mirrored about the line between rows 99 and 100 (both show the
    // sky's last colour, no row shows the one before it), then the floor
    // band, whose rows replace the mirror's last ones.
    if (y < MiddleRow) return uint8_t(SkyColors.first + y);
    if (y <= MiddleRow + 1) return SkyColors.last;
    if (y < FloorTopRow) return uint8_t(SkyColors.first + (ScreenHeight - 1 - y));
    return uint8_t(FloorColors.first + (y - FloorTopRow));
}

void DrawBackdrop()
{
    for (int y = 0; y < ScreenHeight; y++) std::memset(FrameBuffer + y * ScreenWidth, BackdropColor(y), ScreenWidth);
}

void CycleBackdropPalette()
{
    SetDacColor(SkyColors.last, WaveLevel, 0, 0);
    for (int k = SkyColors.first; k < SkyColors.last; k++) {
        uint8_t red, green, blue;
        GetDacColor(uint8_t(k + 1), red, green, blue);
        SetDacColor(uint8_t(k), red, green, blue);
    }
    if (WaveRising == 0) WaveLevel--;
    if (WaveRising == 1) WaveLevel++;
    if (WaveLevel == WaveTop) WaveRising = 0;
    if (WaveLevel == 0) WaveRising = 1;
    for (int j = 0; j < FloorRows; j++) {
        uint8_t red, green, blue;
        GetDacColor(uint8_t(SkyColors.first + j), red, green, blue);
        red = uint8_t(std::max(red - FloorRedDrop, 0));
        SetDacColor(uint8_t(FloorColors.first + j), red, green, blue);
    }
}

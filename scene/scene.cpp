// Scene set-up, the backdrop and its colour plan, and the star fade-in.
#include "scene/scene.h"

#include "platform/display.h"

#include <cstring>

int16_t StarFadeCounter;

void SetupScene()
{
    SetVideoMode(GraphicsMode);
    std::memset(FrameBuffer, 0, sizeof FrameBuffer);
    SetPaletteBlack();
}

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
    for (int y = 0; y < ScreenHeight; y++)
        std::memset(FrameBuffer + y * ScreenWidth, BackdropColor(y), ScreenWidth);
}

void FadeInStarColors()
{
    int16_t n = int16_t(StarFadeCounter + 1);
    StarFadeCounter = n;
    if (n > 257) return;
    int level = n >> 2;
    for (int i = 0; i < 16; i++) {
        uint8_t grey = uint8_t(4 * i < level ? 4 * i : level);
        SetDacColor(uint8_t(102 + i), grey, grey, grey);
    }
}

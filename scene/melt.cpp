// The melt: row n is pulled down over rows n..199, one more row per frame
// from the bottom up, until a key or the top row is reached.
#include "platform/display.h"
#include "platform/keyboard.h"
#include "scene/scene.h"

#include <cstring>

void MeltScreen()
{
    for (int n = ScreenHeight - 1; n >= 0; n--) {
        WaitRetrace();
        if (KeyWaiting()) {
            ReadKey();
            return;
        }
        const uint8_t* source = FrameBuffer + n * ScreenWidth;
        for (int y = n + 1; y < ScreenHeight; y++) std::memcpy(FrameBuffer + y * ScreenWidth, source, ScreenWidth);
    }
}

// The two line drawers of the logo: one draws in the logo colour, the other
// puts the backdrop back. Both step through exactly the same pixels for the
// same endpoints in the same order, so an erase covers what a draw wrote.
#include "logo/logo.h"

#include "platform/display.h"
#include "scene/scene.h"

#include <algorithm>
#include <cstdlib>

// Steps from (x1, y1) to (x2, y2) with one pixel per unit of the longer axis.
// Both axes run the same error rule: an accumulator gains the axis length
// each step and moves the point once it passes half the longer length.
template <bool Backdrop> static void StepLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2)
{
    const int dx = x2 - x1;
    const int dy = y2 - y1;
    // An axis of length 0 never steps, so its direction may be either.
    const int sx = dx < 0 ? -1 : 1;
    const int sy = dy < 0 ? -1 : 1;
    const int ax = std::abs(dx);
    const int ay = std::abs(dy);
    const int n = std::max(ax, ay);
    const int half = n >> 1;
    int ex = 0;
    int ey = 0;
    int x = x1;
    int y = y1;
    uint8_t color = Backdrop ? BackdropColor(y) : LogoColorIndex;
    // n + 1 pixels; the point moves on only between two of them.
    for (int step = 0;; ++step) {
        FrameBuffer[y * ScreenWidth + x] = color;
        if (step == n) {
            break;
        }
        ex += ax;
        if (ex > half) {
            ex -= n;
            x += sx;
        }
        ey += ay;
        if (ey > half) {
            ey -= n;
            y += sy;
            // The row changed: its backdrop colour is worked out anew.
            if (Backdrop) {
                color = BackdropColor(y);
            }
        }
    }
}

void DrawLogoLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2)
{
    StepLine<false>(x1, y1, x2, y2);
}

void DrawBackdropLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2)
{
    StepLine<true>(x1, y1, x2, y2);
}

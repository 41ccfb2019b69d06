// Scene set-up and reset.
#include "scene/scene.h"

#include "platform/display.h"

#include <cstring>

// The colour plan's runs follow each other from entry 0 to entry 255.
static constexpr bool PlanCoversThePalette()
{
    int next = 0;
    for (ColorRun run : ColorPlan) {
        if (run.first != next || run.last < run.first) return false;
        next = run.last + 1;
    }
    return next == 256;
}
static_assert(PlanCoversThePalette(), "every palette entry belongs to one run of the colour plan");

void SetupScene()
{
    SetVideoMode(GraphicsMode);
    std::memset(FrameBuffer, 0, sizeof FrameBuffer);
    SetPaletteBlack();
}

// The start values of the scene's state: no stars yet, the star fade and
// the logo colour's drift before their first call, the wave rising from
// black, and 1, 1, 1 as the logo colour's first target.
void ResetScene()
{
    std::memset(Stars, 0, sizeof Stars);
    StarFadeCounter = 0;
    WaveLevel = 0;
    WaveRising = 1;
    LogoColorTarget[0] = LogoColorTarget[1] = LogoColorTarget[2] = 1;
    LogoDriftCounter = 0;
}

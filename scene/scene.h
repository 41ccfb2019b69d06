// The graphics scene: reset and mode set-up, backdrop and colour plan with
// its red wave, star fade-in and starfield, the logo colour's drift, and the melt.
#pragma once
#include <cstdint>

// A run of palette entries, first to last.
struct ColorRun {
    uint8_t first;
    uint8_t last;
};

// The colour-index plan. The scene draws only with the entries of its runs;
// the cleared screen's entry and the free ones stay black all show long.
constexpr ColorRun ClearedColor = {0, 0};     // the cleared screen, covered by the backdrop at once
constexpr ColorRun SkyColors = {1, 101};      // sky rows; last on the two middle rows, last - 1 on none
constexpr ColorRun StarColors = {102, 117};   // the star of speed s is drawn in first + s
constexpr ColorRun SpareColor = {118, 118};   // free
constexpr ColorRun FloorColors = {119, 133};  // the floor band's rows, one each, top down
constexpr ColorRun LogoColors = {134, 134};   // the wireframe logo's lines
constexpr ColorRun FreeColors = {135, 255};   // free
// The whole plan, entry 0 to 255, each entry in one run.
constexpr ColorRun ColorPlan[] = {ClearedColor, SkyColors, StarColors, SpareColor, FloorColors, LogoColors, FreeColors};
constexpr uint8_t LogoColorIndex = LogoColors.first;

// Number of entries in the run.
constexpr int ColorCount(ColorRun run)
{
    return run.last - run.first + 1;
}

// Whether every entry of inner is one of outer.
constexpr bool RunWithin(ColorRun inner, ColorRun outer)
{
    return inner.first >= outer.first && inner.last <= outer.last && inner.first <= inner.last;
}

// The scrollers draw their lit pixels with entries of the runs above and
// their unlit ones with BackdropColor. Each run lies inside the run whose
// palette entries it borrows.
constexpr ColorRun TopScrollerColor = {79, 79};          // a sky entry: the letters carry the red wave
constexpr ColorRun BottomScrollerColors = {107, 114};    // star greys: last on the glyph's top row, one darker a row
constexpr ColorRun BottomReflectionColors = {104, 107};  // star greys: first on the mirror's top row, then lighter
static_assert(RunWithin(TopScrollerColor, SkyColors), "the top scroller's letters take a sky colour");
static_assert(RunWithin(BottomScrollerColors, StarColors), "the bottom scroller's letters take star greys");
static_assert(RunWithin(BottomReflectionColors, StarColors), "the bottom scroller's reflection takes star greys");

constexpr int StarCount = 350;

struct Star {
    int16_t x;      // column 0..319
    uint8_t y;      // row 31..168
    uint8_t speed;  // 0..15: moves (speed >> 1) + 1 columns, colour StarColors.first + speed
};

extern Star Stars[StarCount];
extern int16_t StarFadeCounter;
extern uint8_t WaveLevel;
extern uint8_t WaveRising;
extern uint8_t LogoColorTarget[3];
extern int16_t LogoDriftCounter;

// Puts every piece of scene state (stars, fade, wave, logo colour drift) to
// its start values; the show calls it before SetupScene. The generator has
// its own seed.
void ResetScene();
// Graphics mode, cleared FrameBuffer, all-black palette.
void SetupScene();
// Paints every row with its backdrop colour; palette untouched.
void DrawBackdrop();
// The backdrop's colour index on row y (0..199).
uint8_t BackdropColor(int y);
// One step of the grey fade-in of the star colours.
void FadeInStarColors();
// Gives every star a random position and speed; draws nothing.
void InitStars();
// Erases, moves, wraps and replots every star.
void UpdateStars();
// Feeds the red wave into the sky, shifts it outward and rebuilds the floor.
void CycleBackdropPalette();
// Moves the logo colour one step toward its target every eleventh call.
void DriftLogoColor();
// Pulls the picture down row by row, 200 frames, cut short by a key.
void MeltScreen();

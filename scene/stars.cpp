// The starfield: the grey fade-in of the star colours, then 350
// single-pixel stars streaming right across the sky, erased in the backdrop
// colour and replotted once per frame.
#include "platform/display.h"
#include "scene/random.h"
#include "scene/scene.h"

#include <algorithm>

Star Stars[StarCount];
int16_t StarFadeCounter;

// Stars live on the rows StarTopRow to StarTopRow + StarRows - 1; a star's
// speed picks its colour, so there are as many speeds as star colours.
constexpr int16_t StarTopRow = 31;
constexpr int16_t StarRows = 138;
constexpr int16_t StarSpeeds = ColorCount(StarColors);

void InitStars()
{
    for (Star& star : Stars) {
        star.x = RandomBelow(ScreenWidth);
        star.y = uint8_t(RandomBelow(StarRows) + StarTopRow);
        star.speed = uint8_t(RandomBelow(StarSpeeds));
    }
}

void UpdateStars()
{
    for (Star& star : Stars) {
        FrameBuffer[star.y * ScreenWidth + star.x] = BackdropColor(star.y);
        star.x = int16_t(star.x + (star.speed >> 1) + 1);
        if (star.x >= ScreenWidth) {
            star.x = 0;
            star.y = uint8_t(RandomBelow(StarRows) + StarTopRow);
            star.speed = uint8_t(RandomBelow(StarSpeeds));
        }
        FrameBuffer[star.y * ScreenWidth + star.x] = uint8_t(StarColors.first + star.speed);
    }
}

void FadeInStarColors()
{
    int16_t n = int16_t(StarFadeCounter + 1);
    StarFadeCounter = n;
    if (n > 257) return;
    int level = n >> 2;
    for (int i = 0; i < StarSpeeds; i++) {
        uint8_t grey = uint8_t(std::min(4 * i, level));
        SetDacColor(uint8_t(StarColors.first + i), grey, grey, grey);
    }
}

// The starfield: the grey fade-in of the star colours, then 350
// single-pixel stars streaming right across the sky, erased in the backdrop
// colour and replotted once per frame.
#include "platform/display.h"
#include "scene/random.h"
#include "scene/scene.h"

#include <algorithm>

Star Stars[StarCount];
int16_t StarFadeCounter;

void InitStars()
{
    for (Star& star : Stars) {
        star.x = RandomBelow(320);
        star.y = uint8_t(RandomBelow(138) + 31);
        star.speed = uint8_t(RandomBelow(16));
    }
}

void UpdateStars()
{
    for (Star& star : Stars) {
        FrameBuffer[star.y * ScreenWidth + star.x] = BackdropColor(star.y);
        star.x = int16_t(star.x + (star.speed >> 1) + 1);
        if (star.x >= 320) {
            star.x = 0;
            star.y = uint8_t(RandomBelow(138) + 31);
            star.speed = uint8_t(RandomBelow(16));
        }
        FrameBuffer[star.y * ScreenWidth + star.x] = uint8_t(102 + star.speed);
    }
}

void FadeInStarColors()
{
    int16_t n = int16_t(StarFadeCounter + 1);
    StarFadeCounter = n;
    if (n > 257) return;
    int level = n >> 2;
    for (int i = 0; i < 16; i++) {
        uint8_t grey = uint8_t(std::min(4 * i, level));
        SetDacColor(uint8_t(102 + i), grey, grey, grey);
    }
}

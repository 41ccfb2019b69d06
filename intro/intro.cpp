// Program entry and the retrace-paced frame loop.
#include "intro/intro.h"

#include "intro/text_console.h"
#include "logo/logo.h"
#include "music/music.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/system.h"
#include "scene/random.h"
#include "scene/scene.h"

uint16_t FrameCounter;

// The morph steps come before the retrace wait and draw nothing; everything
// that draws runs straight after it, at the top of the displayed frame.
void RunFramePass()
{
    if (FrameCounter < StarFadeFrames) FadeInStarColors();
    if (LastScanCode == SpaceMakeCode) RunExitSequence();
    if (FrameCounter > LogoAbove) {
        MorphLogo();
        MorphLogo();
    }
    WaitRetrace();
    UpdateStars();
    if (FrameCounter > LogoAbove) {
        UpdateLogo();
        DriftLogoColor();
    }
    if (FrameCounter > BackdropCycleAbove) CycleBackdropPalette();
    if (FrameCounter > ScrollersAbove) StepScrollers();
    else FrameCounter++;
}

// One pass after another, paced by the retrace. The loop ends only in the
// exit sequence.
[[noreturn]] static void RunFrameLoop()
{
    FrameCounter = 0;
    for (;;) RunFramePass();
}

void IntroMain(int argc, char** argv)
{
    // The console starts from the screen as the program found it.
    InitTextConsole();
    SeedRandom(CalendarSeconds());
    StartMusic(argc > 0 ? argv[0] : "");
    InstallKeyboardIntercept();
    SaveTextScreen();
    if (ScrollTextScreenAway()) RunExitSequence();
    ResetScene();
    SetupScene();
    DrawBackdrop();
    InitStars();
    BuildScrollTexts();
    InitLogo();
    RunFrameLoop();
}

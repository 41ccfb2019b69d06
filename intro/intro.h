// Intro control: program entry, frame schedule, the keyboard intercept, the
// text screen save and wipes, and the exit sequence.
#pragma once
#include "intro/text_console.h"
#include "platform/display.h"

#include <cstdint>

// The frame schedule: what a pass runs depends on the FrameCounter's value
// during that pass, compared with these.
constexpr uint16_t StarFadeFrames = 260;      // star fade-in while the counter is below
constexpr uint16_t BackdropCycleAbove = 250;  // backdrop cycling while it is above
constexpr uint16_t LogoAbove = 500;           // logo morph, turn and colour drift while above
constexpr uint16_t ScrollersAbove = 750;      // scrollers while above; the counter stops one past

// Last keyboard byte seen by the intercept; 0 until the first key.
extern volatile uint8_t LastScanCode;
// The frame loop's pass counter, 0..751: it stops one past ScrollersAbove.
extern uint16_t FrameCounter;

// The user's text screen as it was at start, and where its cursor stood.
extern uint8_t SavedTextScreen[sizeof TextScreen];
extern TextCursor SavedCursor;

// Runs the whole show: start-up, frame loop, exit sequence. Never returns.
[[noreturn]] void IntroMain(int argc, char** argv);
// One pass of the frame loop at the current FrameCounter, which it then
// advances unless it has stopped; starts the exit sequence once Space is seen.
void RunFramePass();

// Hooks the keyboard so that every byte lands in LastScanCode.
void InstallKeyboardIntercept();
// Gives the keyboard hook back to the previous handler.
void RemoveKeyboardIntercept();
// The hook: stores the byte and passes it on to the previous handler.
void KeyboardIntercept(uint8_t scanCode);

// Copies the text screen and the console cursor for the end of the show.
void SaveTextScreen();
// Scrolls the text screen up and away, one row per frame, 25 frames; stops
// before the next frame once Space has been seen and returns true, else false.
bool ScrollTextScreenAway();
// Slides the saved text screen in from the right, 80 frames, cursor restored.
void WipeTextScreenIn();

// Takes the show down and ends the process with exit code 1.
[[noreturn]] void RunExitSequence();

// platform/display.h on the SDL window: setting the video mode and waiting
// for the vertical retrace. The adapter's registers and memory are in
// platform/common, the headless backend's version of these two in
// platform/headless.
#include "platform/common/backend.h"
#include "platform/display.h"
#include "platform/sdl/events.h"
#include "platform/sdl/retrace_clock.h"
#include "platform/sdl/signals.h"
#include "platform/sdl/video_driver.h"
#include "platform/sdl/window.h"
#include "platform/system.h"

// Opens the window on first use (not once quitting); with no display to open
// it on or no picture to show in it, prints one line on standard error and
// ends with exit code 1.
static void EnsureWindow()
{
    if (WindowOpen() || PlatformQuitting) return;
    if (!OpenWindow()) {
        if (!WindowFailureTold()) ReportNoDisplay();
        ExitProgram(1);
    }
    StartRetraceClock();
}

void SetVideoMode(uint8_t mode)
{
    ApplyVideoMode(mode);
    if (InterruptRequested) BeginQuit();
    EnsureWindow();
}

void WaitRetrace()
{
    if (PlatformQuitting) {
        // The show is being ended: no picture, no waiting.
        FinishQuitKey();
        return;
    }
    // Events are taken once per frame, as the wait ends; only a signal is
    // looked at here. A quit that begins here owes its key release to the
    // next call.
    if (InterruptRequested) BeginQuit();
    if (PlatformQuitting) return;
    EnsureWindow();
    PassOneRetrace();
}

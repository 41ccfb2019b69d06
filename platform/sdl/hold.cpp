// Holding the last picture after the program has ended, until the user
// leaves. INTRO_CLOSE_AT_END turns it off for scripts and kiosks.
#include "platform/sdl/hold.h"

#include "platform/common/backend.h"
#include "platform/keyboard.h"
#include "platform/sdl/events.h"
#include "platform/sdl/retrace_clock.h"
#include "platform/sdl/settings.h"
#include "platform/sdl/signals.h"
#include "platform/sdl/window.h"
#include "platform/sdl/window_destroyed.h"

bool HoldWanted()
{
    return !CloseAtEndSetting() && WindowOpen() && !WindowDestroyed() && !PlatformQuitting && !InterruptRequested;
}

void HoldLastPicture()
{
    if (!HoldWanted()) return;
    // Only what comes from now on leaves: a key that cut the fade short has
    // been used up.
    FlushKeys();
    ForgetClicks();
    while (!PlatformQuitting && !KeyWaiting() && !ClickSeen()) PassOneRetrace();
    FlushKeys();
}

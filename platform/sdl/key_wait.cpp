// The keyboard's wait of the SDL backend: while ReadKey finds the queue empty
// the window goes on being shown and its events taken, one retrace at a time.
#include "platform/common/backend.h"
#include "platform/sdl/audio_service.h"
#include "platform/sdl/clock.h"
#include "platform/sdl/events.h"
#include "platform/sdl/retrace_clock.h"
#include "platform/sdl/window.h"

void BackendWaitForKey()
{
    PumpEvents();
    if (PlatformQuitting) return;
    if (!WindowOpen()) {
        SleepUntilNs(MonotonicNs() + 10000000);
        PumpEvents();
        ServiceAudioOutput();
        return;
    }
    PassOneRetrace();
}

// One pass of the retrace clock. Each wait of the main flow is made of these,
// so the picture, the blinking and the events keep one rhythm.
#include "platform/sdl/retrace_clock.h"

#include "platform/audio.h"
#include "platform/host/pacing.h"
#include "platform/sdl/audio_service.h"
#include "platform/sdl/clock.h"
#include "platform/sdl/events.h"
#include "platform/sdl/window.h"

static int64_t ClockStartNs;
static int64_t RetraceIndex;

void StartRetraceClock()
{
    ClockStartNs = MonotonicNs();
    RetraceIndex = 0;
}

void PassOneRetrace()
{
    ShowPicture(unsigned(RetraceIndex));
    RetraceIndex = NextRetraceIndex(RetraceIndex, MonotonicNs() - ClockStartNs);
    SleepUntilNs(ClockStartNs + RetraceTimeNs(RetraceIndex));
    PumpEvents();
    ServiceAudioOutput();
}

// The window's frame loop keeps its own time, which the output's frames do
// not follow: what changes at a retrace to come is applied as it comes.
int64_t OutputFrameOfRetrace(int64_t)
{
    return -1;
}

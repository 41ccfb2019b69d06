// The show's clock and one pass of the frame loop on it. While sound plays
// the clock is the song's heard position, so the picture keeps the sound's
// time whatever holds the program up; without sound it is the monotonic
// clock.
#include "platform/sdl/retrace_clock.h"

#include "platform/audio.h"
#include "platform/host/pacing.h"
#include "platform/sdl/audio_service.h"
#include "platform/sdl/clock.h"
#include "platform/sdl/events.h"
#include "platform/sdl/window.h"

static ShowClock Clock;
static RetraceSchedule Schedule;

void StartRetraceClock()
{
    Clock = StartShowClock(MonotonicNs());
    Schedule = {};
}

static int64_t ReadClock()
{
    int64_t now = MonotonicNs();
    int64_t frames = 0;
    int rate = 0;
    bool sound = AudioHeardFrames(now, &frames, &rate);
    return ReadShowClock(&Clock, now, sound, frames, rate);
}

void PassOneRetrace()
{
    // Only the newest picture is shown: a pass that ends after the next
    // retrace is due catches up, unseen.
    if (PassIsNewest(Schedule, ReadClock())) ShowPicture(unsigned(Schedule.index));
    int64_t wait = EndRetracePass(&Schedule, ReadClock());
    if (wait > 0) SleepUntilNs(MonotonicNs() + wait);
    PumpEvents();
    ServiceAudioOutput();
}

int64_t OutputFrameOfRetrace(int64_t ahead)
{
    ReadClock();
    return OutputFrameAtClock(Clock, RetraceDueNs(Schedule, Schedule.index + ahead));
}

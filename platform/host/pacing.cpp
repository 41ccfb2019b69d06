// Retrace times: retrace n comes n / 70.086 s after the start. Kept as an
// integer index and converted to time each frame, so the schedule never
// drifts however long the program runs.
#include "platform/host/pacing.h"

#include <algorithm>

static constexpr int64_t NsPerKiloSecond = 1000000000000;  // 1e9 ns * 1000 mHz/Hz

int64_t RetraceTimeNs(int64_t index)
{
    // index * 1e12 / 70086 without overflow: whole periods of 70086 frames
    // (exactly 1e12 ns each) and the remainder.
    int64_t whole = index / RetraceRateMilliHertz;
    int64_t rest = index % RetraceRateMilliHertz;
    return whole * NsPerKiloSecond + rest * NsPerKiloSecond / RetraceRateMilliHertz;
}

int64_t NextRetraceIndex(int64_t lastIndex, int64_t elapsedNs)
{
    int64_t next = lastIndex + 1;
    if (RetraceTimeNs(next) > elapsedNs) return next;
    // Retraces already gone by are missed, as a real display would miss them.
    int64_t whole = elapsedNs / NsPerKiloSecond;
    int64_t rest = elapsedNs % NsPerKiloSecond;
    int64_t passed = whole * RetraceRateMilliHertz + rest * RetraceRateMilliHertz / NsPerKiloSecond;
    // passed is the last retrace at or before elapsedNs, up to the rounding
    // of RetraceTimeNs to whole nanoseconds.
    while (RetraceTimeNs(passed + 1) <= elapsedNs) passed++;
    return passed + 1;
}

int64_t RetraceDueNs(const RetraceSchedule& schedule, int64_t index)
{
    return RetraceTimeNs(index) + schedule.skippedNs;
}

bool PassIsNewest(const RetraceSchedule& schedule, int64_t clockNs)
{
    return clockNs < RetraceDueNs(schedule, schedule.index + 1);
}

int64_t EndRetracePass(RetraceSchedule* schedule, int64_t clockNs)
{
    schedule->index++;
    int64_t late = clockNs - RetraceDueNs(*schedule, schedule->index);
    if (late > HoldUpBoundNs) {
        schedule->skippedNs += late;
        return 0;
    }
    return late >= 0 ? 0 : -late;
}

int64_t FramesInNs(int64_t ns, int rate)
{
    return ns / 1000000000 * rate + ns % 1000000000 * rate / 1000000000;
}

int64_t NsOfFrames(int64_t frames, int rate)
{
    return frames / rate * 1000000000 + frames % rate * 1000000000 / rate;
}

int64_t HeardFramesAt(const HeardPosition& heard, int64_t nowNs, int rate)
{
    return heard.frames + std::clamp<int64_t>(FramesInNs(nowNs - heard.atNs, rate), 0, heard.spanFrames);
}

void NoteHeardFrames(HeardPosition* heard, int64_t nowNs, int64_t frames, int64_t spanFrames)
{
    *heard = {nowNs, std::max<int64_t>(frames, 0), spanFrames};
}

ShowClock StartShowClock(int64_t startNs)
{
    ShowClock clock = {};
    clock.silentSinceNs = startNs;
    return clock;
}

int64_t ReadShowClock(ShowClock* clock, int64_t nowNs, bool sound, int64_t heardFrames, int rate)
{
    int64_t ns;
    if (sound) {
        if (!clock->anchored) {
            clock->anchored = true;
            clock->anchorNs = clock->ns;
            clock->anchorFrames = heardFrames;
            clock->rate = rate;
        }
        ns = clock->anchorNs + NsOfFrames(heardFrames - clock->anchorFrames, clock->rate);
    } else {
        if (clock->anchored) {
            clock->anchored = false;
            clock->silentSinceNs = nowNs;
            clock->silentClockNs = clock->ns;
        }
        ns = clock->silentClockNs + nowNs - clock->silentSinceNs;
    }
    clock->ns = std::max(clock->ns, ns);
    return clock->ns;
}

int64_t OutputFrameAtClock(const ShowClock& clock, int64_t clockNs)
{
    if (!clock.anchored || clockNs < clock.anchorNs) return -1;
    return clock.anchorFrames + FramesInNs(clockNs - clock.anchorNs, clock.rate);
}

// The allowance at nowNs: grown by the time gone by since atNs (with the
// margin), up to the lead bound.
static void Grow(PullAllowance* allowance, int64_t nowNs)
{
    if (nowNs <= allowance->atNs) return;
    int64_t grown = (nowNs - allowance->atNs) / 100000 * PullAllowanceMilliPercent +
                    (nowNs - allowance->atNs) % 100000 * PullAllowanceMilliPercent / 100000;
    allowance->creditNs = std::min(allowance->creditNs + grown, PullLeadBoundNs);
    allowance->atNs = nowNs;
}

PullAllowance StartPullAllowance(int64_t startNs)
{
    return {startNs, PullLeadBoundNs};
}

int64_t PullWaitNs(PullAllowance* allowance, int64_t nowNs, int64_t count, int rate)
{
    Grow(allowance, nowNs);
    int64_t missing = NsOfFrames(count, rate) - allowance->creditNs;
    if (missing <= 0) return 0;
    return missing * 100000 / PullAllowanceMilliPercent + 1;
}

void TakePull(PullAllowance* allowance, int64_t nowNs, int64_t count, int rate)
{
    Grow(allowance, nowNs);
    allowance->creditNs -= NsOfFrames(count, rate);
}

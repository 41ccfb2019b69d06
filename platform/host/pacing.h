// The retrace clock of the backends on a real host, the window and the web
// page: the VGA's 70.086 Hz refresh as a grid of absolute times counted from
// the clock's start (the window opening, the page's first frame). The
// headless backend's clock is virtual.
#pragma once
#include "platform/display.h"

#include <cstdint>

// Time of retrace number index after the clock's start, in nanoseconds,
// exact for any index (no rounding error accumulates).
int64_t RetraceTimeNs(int64_t index);
// The retrace a wait that begins at elapsedNs ends on: the one after
// lastIndex, or, when that one has already passed, the first one still to
// come, so a stalled program picks up the rhythm again without a burst.
int64_t NextRetraceIndex(int64_t lastIndex, int64_t elapsedNs);

// The longest hold-up that the frame loop makes up for by running the passes
// it missed: a quarter of a second (17 retraces). After a longer one (a
// suspended machine, a stopped process) the show resumes where its clock
// stands, without racing through the passes in between.
constexpr int64_t HoldUpBoundNs = 250000000;

// Where the frame loop stands on the show's clock: the retrace of the pass
// that runs, and how far hold-ups longer than the bound moved the grid on.
struct RetraceSchedule {
    int64_t index;
    int64_t skippedNs;
};

// Time on the show's clock at which the schedule's retrace number index is due.
int64_t RetraceDueNs(const RetraceSchedule& schedule, int64_t index);
// Whether the picture of the pass that ends at clockNs is the newest one, to
// be shown: the next retrace is still to come. A pass that ends after it is
// a catching-up pass, whose picture is never seen.
bool PassIsNewest(const RetraceSchedule& schedule, int64_t clockNs);
// Ends the pass at clockNs: the next pass is the next retrace's, and after a
// hold-up longer than HoldUpBoundNs it is due at clockNs. Returns how long
// to wait for it, 0 when it is due already.
int64_t EndRetracePass(RetraceSchedule* schedule, int64_t clockNs);

// Frames of the rate in the nanoseconds, and back, without overflow for any
// time a monotonic clock counts.
int64_t FramesInNs(int64_t ns, int rate);
int64_t NsOfFrames(int64_t frames, int rate);

// Where a sound output is heard: frames heard at atNs, which go on at the
// output's rate for at most spanFrames more unless the next pull says
// otherwise (an output that stops pulling stops the position soon after).
struct HeardPosition {
    int64_t atNs;
    int64_t frames;
    int64_t spanFrames;
};

// Frames heard at nowNs.
int64_t HeardFramesAt(const HeardPosition& heard, int64_t nowNs, int rate);
// A pull at nowNs that says frames have been heard (none before the output's
// start), good for spanFrames more. The pull's word is taken over what was
// reckoned on from the one before, so no reckoning error stays; the show's
// clock, not the position, is what never goes back.
void NoteHeardFrames(HeardPosition* heard, int64_t nowNs, int64_t frames, int64_t spanFrames);

// The show's clock in nanoseconds: while sound plays, the song's heard
// position; without, the monotonic clock; each goes on from where the other
// left it, and the clock never goes back.
struct ShowClock {
    int64_t ns;
    bool anchored;  // sound plays: frame anchorFrames was heard at anchorNs
    int64_t anchorNs;
    int64_t anchorFrames;
    int rate;
    int64_t silentSinceNs;  // without sound: the monotonic time at which the clock read silentClockNs
    int64_t silentClockNs;
};

// A clock that reads 0 at the monotonic time startNs.
ShowClock StartShowClock(int64_t startNs);
// Reads the clock at the monotonic time nowNs; sound tells whether an output
// plays, heardFrames what it has played (from its opening) and rate its rate.
int64_t ReadShowClock(ShowClock* clock, int64_t nowNs, bool sound, int64_t heardFrames, int rate);
// The output's frame that is heard when the clock reads clockNs; -1 without
// sound, or for a time before the sound began.
int64_t OutputFrameAtClock(const ShowClock& clock, int64_t clockNs);

// What an output may pull ahead of the clock: an output that does not pace
// itself (a null or file device that takes blocks as fast as they come) is
// held to the rate, allowing for a device that runs up to 0.5 % fast and
// for the bursts in which outputs fill their buffers, at most a quarter of
// a second ahead.
constexpr int PullAllowanceMilliPercent = 100500;  // per cent of the rate, in thousandths
constexpr int64_t PullLeadBoundNs = 250000000;
struct PullAllowance {
    int64_t atNs;      // when the allowance was last reckoned
    int64_t creditNs;  // the sound that may be pulled now, in time
};

// A full allowance at startNs.
PullAllowance StartPullAllowance(int64_t startNs);
// How long to wait from nowNs before count frames may be pulled (0 for at
// once); the allowance grows with the time gone by.
int64_t PullWaitNs(PullAllowance* allowance, int64_t nowNs, int64_t count, int rate);
// Takes count frames pulled at nowNs off the allowance.
void TakePull(PullAllowance* allowance, int64_t nowNs, int64_t count, int rate);

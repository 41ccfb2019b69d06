// The frame loop on the show's clock: passes the clock has passed run at once
// and unseen, only the newest picture is shown, a hold-up past the bound
// resumes where the clock stands, and a clock kept by a sound output that runs
// fast or slow keeps the picture on the sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/display.h"
#include "platform/host/pacing.h"

namespace {

const int64_t Period = RetraceTimeNs(1);  // one retrace, 14.27 ms

// What a run of passes did: the passes run, the pictures shown.
struct Passes {
    int64_t run = 0;
    int64_t shown = 0;
};

// Runs passes of no length at clockNs until one must wait.
Passes RunUntilWaiting(RetraceSchedule* schedule, int64_t clockNs)
{
    Passes passes;
    for (;;) {
        passes.run++;
        if (PassIsNewest(*schedule, clockNs)) passes.shown++;
        if (EndRetracePass(schedule, clockNs) > 0) return passes;
    }
}

TEST(ShowClockPasses, MissedRetracesRunUnseenAndALongHoldUpResumesWhereTheClockStands)
{
    struct Case {
        const char* name;
        int64_t heldNs;  // how long the pass of retrace 10 was held up
        int64_t passes;  // passes then run before one waits
        int64_t indexAfter;
        bool gridMoved;
    };
    const Case cases[] = {
        {"a short pass", Period / 2, 1, 11, false},
        {"one retrace late", Period + Period / 2, 2, 12, false},
        {"ten retraces late", RetraceTimeNs(20) - RetraceTimeNs(10) + 5, 11, 21, false},
        {"just inside the bound", HoldUpBoundNs - Period / 2, 18, 28, false},
        {"past the bound: a suspended machine", 5 * 1000000000LL, 2, 12, true},
    };
    for (const Case& c : cases) {
        RetraceSchedule schedule = {10, 0};
        int64_t clock = RetraceDueNs(schedule, 10) + c.heldNs;
        Passes passes = RunUntilWaiting(&schedule, clock);
        // Only the last pass, the one that waits, shows its picture.
        EXPECT_EQ(passes.shown, 1) << c.name;
        EXPECT_EQ(passes.run, c.passes) << c.name;
        EXPECT_EQ(schedule.index, c.indexAfter) << c.name;
        EXPECT_EQ(schedule.skippedNs != 0, c.gridMoved) << c.name;
        // The pass that waits, waits for a retrace still to come, at most one period.
        int64_t due = RetraceDueNs(schedule, schedule.index);
        EXPECT_GT(due, clock) << c.name;
        EXPECT_LE(due - clock, Period + 1) << c.name;  // periods differ by the rounding to whole ns
    }
}

TEST(ShowClockPasses, AnOnTimePassShowsItsPictureAndWaitsForTheNextRetrace)
{
    RetraceSchedule schedule = {};
    for (int64_t i = 0; i < 200; i++) {
        int64_t clock = RetraceDueNs(schedule, schedule.index) + 1000;
        ASSERT_TRUE(PassIsNewest(schedule, clock)) << i;
        EXPECT_EQ(EndRetracePass(&schedule, clock), RetraceTimeNs(i + 1) - clock) << i;
    }
}

TEST(ShowClockHeard, TheHeardPositionGoesOnAtTheRateAndStopsWithTheOutput)
{
    const int rate = 44100;
    HeardPosition heard = {};
    NoteHeardFrames(&heard, 1000000000, 4410, 512);
    EXPECT_EQ(HeardFramesAt(heard, 1000000000, rate), 4410);
    EXPECT_EQ(HeardFramesAt(heard, 1005000000, rate), 4410 + 220);  // 5 ms on
    // An output that pulls no more stops the position a span later.
    EXPECT_EQ(HeardFramesAt(heard, 2000000000, rate), 4410 + 512);
    // A pull's word is taken over the reckoning: a reckoning ahead of it does
    // not stay ahead.
    NoteHeardFrames(&heard, 1010000000, 4000, 512);
    EXPECT_EQ(HeardFramesAt(heard, 1010000000, rate), 4000);
    EXPECT_EQ(HeardFramesAt(heard, 1015000000, rate), 4000 + 220);
    // A position before the output's start counts as its start.
    HeardPosition start = {};
    NoteHeardFrames(&start, 5, -3000, 512);
    EXPECT_EQ(HeardFramesAt(start, 5, rate), 0);
}

TEST(ShowClockHeard, TheClockGoesOnFromSilenceToSoundAndBack)
{
    const int rate = 44100;
    ShowClock clock = StartShowClock(7000000000);
    EXPECT_EQ(ReadShowClock(&clock, 7000000000, false, 0, rate), 0);
    EXPECT_EQ(ReadShowClock(&clock, 7500000000, false, 0, rate), 500000000);
    EXPECT_EQ(OutputFrameAtClock(clock, 500000000), -1);
    // Sound starts: its frame 0 is heard now, and its frames are the clock.
    EXPECT_EQ(ReadShowClock(&clock, 7600000000, true, 0, rate), 500000000);
    EXPECT_EQ(ReadShowClock(&clock, 7700000000, true, 4410, rate), 600000000);
    EXPECT_EQ(OutputFrameAtClock(clock, 700000000), 8820);
    EXPECT_EQ(OutputFrameAtClock(clock, 400000000), -1);
    // A stalled output holds the clock however the monotonic clock runs on,
    // and a position reckoned too far is waited for, never gone back on.
    EXPECT_EQ(ReadShowClock(&clock, 9700000000, true, 4410, rate), 600000000);
    EXPECT_EQ(ReadShowClock(&clock, 9710000000, true, 4000, rate), 600000000);
    // Sound ends: the monotonic clock goes on from there.
    EXPECT_EQ(ReadShowClock(&clock, 9800000000, false, 0, rate), 600000000);
    EXPECT_EQ(ReadShowClock(&clock, 9900000000, false, 0, rate), 700000000);
    // Sound again: its frames count from where the clock stands.
    EXPECT_EQ(ReadShowClock(&clock, 9950000000, true, 88200, rate), 700000000);
    EXPECT_EQ(ReadShowClock(&clock, 9960000000, true, 88200 + 441, rate), 710000000);
}

// A sound output whose clock runs at speed times the monotonic clock, pulled
// in blocks with a buffer in front of the speaker, and the frame loop on the
// show's clock, its passes taking 1 to 9 ms and held up now and then; what
// the picture is off the sound, in retraces, at worst, and the passes run.
struct DriftRun {
    double worstOff;
    int64_t passes;
    int64_t shown;
    int64_t measured;  // pictures matched against the sound
};

DriftRun RunOnDriftingOutput(double speed, int64_t showNs)
{
    const int rate = 44100;
    const int64_t block = 256, buffered = 2048;
    const double blockNs = double(block) * 1e9 / (rate * speed);
    HeardPosition heard = {};
    int64_t pulled = 0, pulls = 0;
    const int64_t startNs = 1000000000;
    ShowClock clock = StartShowClock(startNs);
    RetraceSchedule schedule = {};
    int64_t now = startNs;
    uint32_t random = 12345;
    DriftRun run = {0, 0, 0, 0};
    // The sound opens at once; its first pull fills the buffer.
    while (ReadShowClock(&clock, now, true, HeardFramesAt(heard, now, rate), rate) < showNs) {
        // The output's pulls up to now: each says what was heard as it came.
        for (;;) {
            int64_t pullNs = startNs + int64_t(double(pulls) * blockNs);
            if (pullNs > now) break;
            int64_t count = pulls == 0 ? buffered : block;
            // The output asks as its buffer runs down to buffered - block.
            NoteHeardFrames(&heard, pullNs, pulled - (buffered - block), 2 * block);
            pulled += count;
            pulls++;
        }
        int64_t clockNs = ReadShowClock(&clock, now, true, HeardFramesAt(heard, now, rate), rate);
        run.passes++;
        if (PassIsNewest(schedule, clockNs)) {
            run.shown++;
            // The speaker plays the output's frames at its own speed from the first pull on.
            double playing = double(now - startNs) * 1e-9 * rate * speed;
            int64_t shown = OutputFrameAtClock(clock, RetraceDueNs(schedule, schedule.index));
            if (playing > 0 && shown >= 0) {
                double off = std::abs(playing - double(shown)) * RetraceRateMilliHertz / 1000.0 / rate;
                run.worstOff = std::max(run.worstOff, off);
                run.measured++;
            }
        }
        random = random * 1103515245 + 12345;
        now += 1000000 + int64_t(random >> 8) % 8000000;  // the pass's work
        if (random % 4000 == 0) now += 80000000;          // a hold-up
        int64_t wait =
            EndRetracePass(&schedule, ReadShowClock(&clock, now, true, HeardFramesAt(heard, now, rate), rate));
        now += wait;  // the sleep, on the monotonic clock
    }
    return run;
}

TEST(ShowClockDrift, AnOutputRunningFastOrSlowKeepsThePictureWithinOneRetraceOfTheSound)
{
    const int64_t tenMinutes = 600LL * 1000000000;
    const int64_t retraces = tenMinutes / Period;  // 42,051
    for (double speed : {0.999, 1.0, 1.001}) {
        DriftRun run = RunOnDriftingOutput(speed, tenMinutes);
        EXPECT_LE(run.worstOff, 1.0) << "speed " << speed;
        // Every retrace of the show's ten minutes had its pass, the hold-ups
        // being shorter than the bound; most were seen.
        EXPECT_NEAR(double(run.passes), double(retraces), 2) << "speed " << speed;
        EXPECT_GT(run.shown, retraces * 9 / 10) << "speed " << speed;
        EXPECT_LT(run.shown, run.passes) << "speed " << speed;
        EXPECT_GT(run.measured, run.shown - 10) << "speed " << speed;
    }
}

// An output pulling blocks of 512 frames as fast as it is let, or at its own
// pace: the frames it got over ten seconds, and how many pulls had to wait.
struct PullRun {
    int64_t frames;
    int64_t waits;
};

PullRun PullFor(double blocksPerSecond, int64_t seconds)
{
    const int rate = 44100, block = 512;
    const int64_t endNs = seconds * 1000000000;
    PullAllowance allowance = StartPullAllowance(0);
    PullRun run = {0, 0};
    int64_t pulls = 0;
    for (int64_t now = 0; now < endNs;) {
        int64_t wait = PullWaitNs(&allowance, now, block, rate);
        if (wait > 0) {
            run.waits++;
            now += wait;
            continue;
        }
        TakePull(&allowance, now, block, rate);
        run.frames += block;
        pulls++;
        // A paced output asks for its next block on its own clock; one that
        // is not paced asks again at once.
        if (blocksPerSecond > 0) now = std::max(now, int64_t(double(pulls) * 1e9 / blocksPerSecond));
    }
    return run;
}

TEST(ShowClockPulls, AnOutputThatDoesNotPaceItselfIsHeldToTheRate)
{
    const double perSecond = 44100.0 / 512;
    struct Case {
        const char* name;
        double blocksPerSecond;  // 0: as fast as it is let
        bool waits;
    };
    const Case cases[] = {
        {"a null device", 0, true},
        {"an output at the rate", perSecond, false},
        {"an output 0.1 % fast", perSecond * 1.001, false},
        {"an output 0.1 % slow", perSecond * 0.999, false},
    };
    for (const Case& c : cases) {
        PullRun run = PullFor(c.blocksPerSecond, 600);
        EXPECT_EQ(run.waits > 0, c.waits) << c.name;
        // However it pulls, no more than the rate and its margin, and the lead.
        EXPECT_LE(double(run.frames), 600 * 44100 * 1.005 + 44100 / 4 + 512) << c.name;
        EXPECT_GE(double(run.frames), 600 * 44100 * 0.998) << c.name;
    }
}

}  // namespace

// The frame loop's schedule, frame by frame: the whole program runs in a
// child process on the headless backend, and as each retrace wait is entered
// the state of every effect is checked against the number of passes that
// have run it. The song is appended to this test program's own file.
#include "intro/intro.h"
#include "intro/text_console.h"
#include "logo/logo.h"
#include "platform/display.h"
#include "platform/headless/headless.h"
#include "platform/keyboard.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// The first frame that broke the schedule, reported as the program ends.
char Broken[200];
uint32_t SpaceFrame;
uint32_t ScrollAwayWaits = 25;

void Expect(uint32_t frame, const char* what, long got, long expected)
{
    if (got != expected && !Broken[0])
        std::snprintf(Broken, sizeof Broken, "frame %u: %s is %ld, expected %ld", frame, what, got, expected);
}

// The level the red wave feeds on call t (from 1): 0, 1, ..., 63, 62, ..., 1.
int FedLevel(int t)
{
    int phase = (t - 1) % 126;
    return phase <= 63 ? phase : 126 - phase;
}

long MorphUnits(const Vertex* points)
{
    long units = 0;
    for (int i = 0; i < LogoVertexCount; i++)
        units += std::abs(points[i].x) + std::abs(points[i].y) + std::abs(points[i].z);
    return units;
}

// Scroller steps taken so far, read back from where the scroller stands in
// its text (first pass only): 8 columns per character, 7 first.
long ScrollerSteps(const Scroller& s)
{
    return s.bitIndex == 8 ? 0 : (s.current - s.text) * 8 + (7 - s.bitIndex) + 1;
}

// Entering wait number frame. Waits 1..25 belong to the scroll-away; wait
// 26 + p is pass p's, entered after that pass's morph steps and before its
// drawing, so effects drawn after the wait have run in passes up to p - 1.
void CheckFrame(uint64_t frame)
{
    if (frame <= ScrollAwayWaits || frame > SpaceFrame) return;
    const long pass = long(frame) - 26;
    const long drawn = pass;  // passes 0 .. pass - 1 are complete
    Expect(frame, "FrameCounter", FrameCounter, std::min(pass, 751L));
    Expect(frame, "star fade-in steps", StarFadeCounter, std::min(pass + 1, 260L));
    Expect(frame, "morph units", MorphUnits(LogoCurrent),
           std::min(2 * std::max(0L, pass - 500), MorphUnits(LogoShape)));
    const long updates = std::max(0L, drawn - 501);
    Expect(frame, "AngleX", AngleX, updates * SpeedX % 360);
    Expect(frame, "AngleY", AngleY, updates * SpeedY % 360);
    Expect(frame, "AngleZ", AngleZ, updates * SpeedZ % 360);
    Expect(frame, "logo colour drift counter", LogoDriftCounter, updates % 11);
    const long cycles = std::max(0L, drawn - 251);
    Expect(frame, "wave level", WaveLevel, FedLevel(int(cycles) + 1));
    Expect(frame, "sky entry 101", Vga.dac[101].red, cycles ? FedLevel(int(cycles)) : 0);
    const long steps = std::max(0L, drawn - 751);
    Expect(frame, "top scroller steps", ScrollerSteps(TopScroller), steps);
    Expect(frame, "bottom scroller steps", ScrollerSteps(BottomScroller), steps);
}

void ReportAtExit(int code)
{
    const bool freed = TopScroller.text == nullptr && BottomScroller.text == nullptr;
    std::fprintf(stderr, "%s; fade-in steps at the exit %d; scroller texts %s; console attribute %02X; exit code %d\n",
                 Broken[0] ? Broken : "schedule kept", StarFadeCounter, freed ? "freed" : "kept", ConsoleAttribute(),
                 code);
}

void RunShow(uint32_t space)
{
    ResetHeadless();
    SetHeadlessCalendar(20261222);
    SpaceFrame = space;
    // Releases and other keys before Space change nothing.
    ScriptScanCode(9, 0xB9);
    ScriptScanCode(300, 0xB9);
    ScriptScanCode(520, 0x1E);
    ScriptScanCode(521, 0x9E);
    ScriptScanCode(space, SpaceMakeCode);
    // Blue under the user's cursor: the show's console keeps that background
    // for its own text, which ends in light grey.
    TextScreen[(Vga.cursorRow * TextColumns + Vga.cursorColumn) * 2 + 1] = 0x1E;
    SetFrameHook(CheckFrame);
    SetExitHook(ReportAtExit);
    char name[] = "frame_schedule_test";
    char* arguments[] = {name, nullptr};
    IntroMain(1, arguments);
}

}  // namespace

TEST(FrameSchedule, EveryEffectJoinsOnItsFrame)
{
    // Space as wait 800 returns: through the logo's start (pass 501) and the
    // scrollers' (pass 751) and 23 passes beyond.
    EXPECT_EXIT(RunShow(800), ::testing::ExitedWithCode(1),
                "^schedule kept; fade-in steps at the exit 260; scroller texts freed; console attribute 17;");
}

TEST(FrameSchedule, ThePassThatSeesSpaceHasRunItsFadeInStep)
{
    // Space as wait 60 (pass 34) returns; pass 35 runs its fade-in, then
    // sees Space: 36 steps.
    EXPECT_EXIT(RunShow(60), ::testing::ExitedWithCode(1),
                "^schedule kept; fade-in steps at the exit 36; scroller texts freed; console attribute 17;");
}

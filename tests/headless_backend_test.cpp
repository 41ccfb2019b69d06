// The headless backend: a virtual clock of 70.086 frames per second that
// pulls exactly the sound of each frame at 44,100 Hz, keyboard bytes
// delivered by script as their wait returns, the settable calendar, and the
// hooks that see frames and the program's end.
#include "platform/audio.h"
#include "platform/display.h"
#include "platform/headless/headless.h"
#include "platform/keyboard.h"
#include "platform/system.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The pull writes a running count into both channels; the sink checks that
// it receives the same run without a gap.
int64_t Pulled;
int64_t Received;
int LargestPull;
bool SinkInOrder;

void CountingPull(int16_t* frames, int count)
{
    for (int i = 0; i < count; i++) {
        frames[2 * i] = int16_t(Pulled & 0x7FFF);
        frames[2 * i + 1] = int16_t(~Pulled & 0x7FFF);
        Pulled++;
    }
    if (count > LargestPull) LargestPull = count;
}

void CheckingSink(const int16_t* frames, int count)
{
    for (int i = 0; i < count; i++) {
        SinkInOrder = SinkInOrder && frames[2 * i] == int16_t(Received & 0x7FFF) &&
                      frames[2 * i + 1] == int16_t(~Received & 0x7FFF);
        Received++;
    }
}

// The whole number of 44,100 Hz frames in n frames of 70.086 Hz.
int64_t SoundAt(int64_t n)
{
    return n * 44100 * 1000 / 70086;
}

TEST(HeadlessBackend, EachWaitPullsTheSoundOfOneFrame)
{
    ResetHeadless();
    Pulled = Received = 0;
    LargestPull = 0;
    SinkInOrder = true;
    EXPECT_FALSE(OpenAudioOutput(48000, CountingPull));
    EXPECT_FALSE(OpenAudioOutput(AudioRate, nullptr));
    for (int i = 0; i < 10; i++) WaitRetrace();
    EXPECT_EQ(Pulled, 0);
    // Opened after ten frames, the sound starts where the clock stands.
    ASSERT_TRUE(OpenAudioOutput(AudioRate, CountingPull));
    SetAudioSink(CheckingSink);
    for (int n = 11; n <= 3000; n++) {
        WaitRetrace();
        ASSERT_EQ(HeadlessFrame, uint32_t(n));
        ASSERT_EQ(Pulled, SoundAt(n) - SoundAt(10)) << n;
    }
    EXPECT_EQ(Received, Pulled);
    EXPECT_TRUE(SinkInOrder);
    EXPECT_LE(LargestPull, 1024);
    // 3,000 frames are 42.8 s: 1,887,680 sound frames, none lost to rounding.
    EXPECT_EQ(SoundAt(3000), 1887680);
    // Closed, nothing more is pulled.
    CloseAudioOutput();
    int64_t before = Pulled;
    WaitRetrace();
    EXPECT_EQ(Pulled, before);
}

struct Delivered {
    uint64_t frame;
    uint8_t code;
};
std::vector<Delivered> Seen;
uint64_t HookFrame;

TEST(HeadlessBackend, ScriptedBytesArriveAsTheirWaitReturnsInOrder)
{
    ResetHeadless();
    Seen.clear();
    SetScanCodeHandler([](uint8_t code) { Seen.push_back({HeadlessFrame, code}); });
    ScriptScanCode(5, 0x1E);
    ScriptScanCode(3, 0x10);
    ScriptScanCode(5, 0x9E);
    ScriptScanCode(3, 0x90);
    ScriptScanCode(0, 0x11);  // due before the first wait: arrives as it returns
    // The frame hook runs as the wait is entered, before that frame's bytes.
    SetFrameHook([](uint64_t frame) {
        HookFrame = frame;
        for (const Delivered& d : Seen) EXPECT_LT(d.frame, frame);
    });
    for (int i = 0; i < 6; i++) WaitRetrace();
    EXPECT_EQ(HookFrame, 6u);
    const Delivered expected[] = {{1, 0x11}, {3, 0x10}, {3, 0x90}, {5, 0x1E}, {5, 0x9E}};
    ASSERT_EQ(Seen.size(), sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < Seen.size(); i++) {
        EXPECT_EQ(Seen[i].frame, expected[i].frame) << i;
        EXPECT_EQ(Seen[i].code, expected[i].code) << i;
    }
    // The make codes wait in the key queue.
    EXPECT_EQ(ReadKey() >> 8, 0x11);
    EXPECT_EQ(ReadKey() >> 8, 0x10);
    EXPECT_EQ(ReadKey() >> 8, 0x1E);
    EXPECT_FALSE(KeyWaiting());
    // Nothing but the script brings keys: a read of an empty queue ends the
    // wait as the program's end and every later look reports a key.
    EXPECT_EQ(ReadKey(), 0);
    EXPECT_TRUE(KeyWaiting());
    // A reset starts a fresh program: no script, no hook, no keys, the
    // keyboard's own handler, frame 0.
    ScriptScanCode(1, 0x1E);
    ResetHeadless();
    Seen.clear();
    DeliverScanCode(0x1F);
    EXPECT_TRUE(Seen.empty()) << "the handler set before the reset still runs";
    ResetHeadless();
    EXPECT_FALSE(KeyWaiting());
    EXPECT_EQ(HeadlessFrame, 0u);
    HookFrame = 0;
    SetScanCodeHandler([](uint8_t code) { Seen.push_back({HeadlessFrame, code}); });
    WaitRetrace();
    EXPECT_TRUE(Seen.empty());
    EXPECT_EQ(HookFrame, 0u);
    EXPECT_EQ(Vga.mode, TextMode);
}

// The frame count goes on past the top of 32 bits, the last frame a capture
// can be told to run to: the hook sees the frames in order, each pull is one
// frame's sound, and bytes scripted there arrive on their frames.
TEST(HeadlessBackend, TheFrameCountGoesOnPastThirtyTwoBits)
{
    ResetHeadless();
    Seen.clear();
    Pulled = Received = 0;
    LargestPull = 0;
    HeadlessFrame = 0xFFFFFFFFull - 2;
    ASSERT_TRUE(OpenAudioOutput(AudioRate, CountingPull));
    SetScanCodeHandler([](uint8_t code) { Seen.push_back({HeadlessFrame, code}); });
    ScriptScanCode(0xFFFFFFFFull, 0x1E);
    ScriptScanCode(0x100000000ull, 0x9E);
    static std::vector<uint64_t> hooked;
    hooked.clear();
    SetFrameHook([](uint64_t frame) { hooked.push_back(frame); });
    for (int i = 0; i < 4; i++) WaitRetrace();
    EXPECT_EQ((std::vector<uint64_t>{0xFFFFFFFEull, 0xFFFFFFFFull, 0x100000000ull, 0x100000001ull}), hooked);
    EXPECT_EQ(Pulled, SoundAt(0x100000001ll) - SoundAt(0xFFFFFFFDll));
    EXPECT_LE(LargestPull, 630);
    ASSERT_EQ(Seen.size(), 2u);
    EXPECT_EQ(Seen[0].frame, 0xFFFFFFFFull);
    EXPECT_EQ(Seen[1].frame, 0x100000000ull);
    CloseAudioOutput();
    ResetHeadless();
}

bool TextScreenBlank()
{
    for (int cell = 0; cell < 2000; cell++)
        if (TextScreen[cell * 2] != ' ' || TextScreen[cell * 2 + 1] != 0x07) return false;
    return true;
}

TEST(HeadlessBackend, StartAndResetLeaveTextModeFromAnyState)
{
    ResetHeadless();
    SetVideoMode(GraphicsMode);
    FrameBuffer[1234] = 9;
    SetDacColor(7, 1, 2, 3);
    StartPlatform(0, nullptr);
    EXPECT_EQ(Vga.mode, TextMode);
    EXPECT_EQ(FrameBuffer[1234], 0);
    uint8_t r, g, b;
    GetDacColor(7, r, g, b);
    EXPECT_EQ(r + g + b, 3 * 42);
    // The start-up screen: the prompt above the cursor's row.
    EXPECT_FALSE(TextScreenBlank());
    EXPECT_EQ(Vga.cursorRow, 24);

    SetVideoMode(GraphicsMode);
    FrameBuffer[1234] = 9;
    SetDacColor(7, 1, 2, 3);
    ResetHeadless();
    EXPECT_EQ(Vga.mode, TextMode);
    EXPECT_EQ(FrameBuffer[1234], 0);
    GetDacColor(7, r, g, b);
    EXPECT_EQ(r + g + b, 3 * 42);
    EXPECT_TRUE(TextScreenBlank());
    EXPECT_EQ(Vga.cursorRow, 0);
}

TEST(HeadlessBackend, StdoutIsAConsoleOnlyOnATerminal)
{
    int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0) << "no pseudo-terminal";
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    int console = open(ptsname(terminal), O_RDWR | O_NOCTTY);
    ASSERT_GE(console, 0);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    int nothing = open("/dev/null", O_WRONLY);
    ASSERT_GE(nothing, 0);
    const struct {
        int descriptor;
        bool console;
        const char* what;
    } outputs[] = {{console, true, "a terminal"}, {pipeEnds[1], false, "a pipe"}, {nothing, false, "/dev/null"}};
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    ASSERT_GE(saved, 0);
    for (const auto& o : outputs) {
        ASSERT_EQ(dup2(o.descriptor, STDOUT_FILENO), STDOUT_FILENO);
        bool seen = StdoutIsConsole();
        dup2(saved, STDOUT_FILENO);
        EXPECT_EQ(seen, o.console) << o.what;
    }
    for (int descriptor : {saved, nothing, pipeEnds[0], pipeEnds[1], console, terminal}) close(descriptor);
}

TEST(HeadlessBackend, CalendarIsWhatTheTestSets)
{
    SetHeadlessCalendar(1766400000u);
    EXPECT_EQ(CalendarSeconds(), 1766400000u);
    SetHeadlessCalendar(0);
    EXPECT_EQ(CalendarSeconds(), 0u);
}

TEST(HeadlessBackend, ExitRunsTheHookWithTheCode)
{
    EXPECT_EXIT(
        {
            ResetHeadless();
            SetExitHook([](int code) { std::fprintf(stderr, "hook saw %d\n", code); });
            ExitProgram(5);
        },
        ::testing::ExitedWithCode(5), "hook saw 5");
}

}  // namespace

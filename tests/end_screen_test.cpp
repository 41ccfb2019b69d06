// The end screen's picture and palette, and the fade of the exit sequence
// against the sound's output gain, run in a child process that ends with
// the sequence's exit.
#include "intro/end_screen.h"
#include "intro/intro.h"
#include "music/music.h"
#include "music/sound_device.h"
#include "music/sound_kit.h"
#include "platform/audio.h"
#include "platform/common/backend.h"
#include "platform/display.h"
#include "platform/headless/headless.h"
#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

TEST(EndScreen, PictureUsesOnlySpacesShadesAndBlocks)
{
    // The picture as drawn: how many cells of each of the seven characters.
    std::map<uint8_t, int> expected = {{0x20, 622}, {0xB0, 167}, {0xB1, 149}, {0xB2, 77},
                                       {0xDB, 158}, {0xDC, 11},  {0xDF, 96}};
    std::map<uint8_t, int> counted;
    for (int i = 0; i < EndScreenLines * EndScreenWidth; i++) counted[EndScreenArt[i]]++;
    EXPECT_EQ(counted, expected);
    EXPECT_STREQ(CreditLine, "Coded by Vantorel");
}

TEST(EndScreen, RestoreTextPaletteSetsEntriesAndRegisters)
{
    // The standard VGA text palette: each colour's register value (the DAC
    // entry it shows) and that entry's red, green and blue.
    const struct {
        uint8_t reg, red, green, blue;
    } standard[16] = {
        {0, 0, 0, 0},     {1, 0, 0, 42},    {2, 0, 42, 0},    {3, 0, 42, 42},   {4, 42, 0, 0},    {5, 42, 0, 42},
        {20, 42, 21, 0},  {7, 42, 42, 42},  {56, 21, 21, 21}, {57, 21, 21, 63}, {58, 21, 63, 21}, {59, 21, 63, 63},
        {60, 63, 21, 21}, {61, 63, 21, 63}, {62, 63, 63, 21}, {63, 63, 63, 63},
    };
    ResetHeadless();
    SetPaletteBlack();
    for (int i = 0; i < 16; i++) SetAttributeRegister(uint8_t(i), 0);
    RestoreTextPalette();
    for (int i = 0; i < 16; i++) {
        SCOPED_TRACE("text colour " + std::to_string(i));
        EXPECT_EQ(Vga.attribute[i], standard[i].reg);
        EXPECT_EQ(TextColorEntry(i), standard[i].reg);
        EXPECT_EQ(Vga.dac[standard[i].reg].red, standard[i].red);
        EXPECT_EQ(Vga.dac[standard[i].reg].green, standard[i].green);
        EXPECT_EQ(Vga.dac[standard[i].reg].blue, standard[i].blue);
    }
}

// The gain steps as the output will apply them: each placed at its frame,
// a later placing dropping the steps from its frame on; and, for each, the
// fade entry of the picture whose retrace's sound it begins with.
struct GainStep {
    int gain;
    int64_t frame;
    DacColor fadeEntry;
    bool heard;
};
GainStep Steps[128];
int StepCount;
int (*RealSetOutputGainAt)(int, int64_t);
int64_t PulledUntil;

int SpySetOutputGainAt(int gain, int64_t frame)
{
    while (StepCount > 0 && Steps[StepCount - 1].frame >= frame) StepCount--;
    if (StepCount < 128) Steps[StepCount++] = {gain, frame, {}, false};
    return RealSetOutputGainAt(gain, frame);
}

// As each retrace begins: its pull renders the frames from PulledUntil on,
// under the picture that the frame before left.
void NoteRetraceSound(uint64_t)
{
    int64_t until = OutputFrameOfRetrace(0);
    for (int i = 0; i < StepCount; i++)
        if (Steps[i].frame >= PulledUntil && Steps[i].frame < until)
            Steps[i] = {Steps[i].gain, Steps[i].frame, Vga.dac[63], true};
    PulledUntil = until;
}

// Whether every step heard came with the picture of its own retrace: entry
// j lit while gain 64 - j plays.
const char* StepsWithTheirPictures()
{
    for (int i = 0; i < StepCount; i++) {
        const GainStep& step = Steps[i];
        if (!step.heard) continue;
        if (step.fadeEntry.red != 64 - step.gain || step.fadeEntry.green != 64 - step.gain ||
            step.fadeEntry.blue != 64 - step.gain)
            return "a step off its picture";
    }
    return "each step with its picture";
}

void SpyOnGainSteps()
{
    StepCount = 0;
    PulledUntil = 0;
    RealSetOutputGainAt = ActiveSoundDevice->SetOutputGainAt;
    ActiveSoundDevice->SetOutputGainAt = SpySetOutputGainAt;
    SetFrameHook(NoteRetraceSound);
}

// What the program leaves for the user's terminal: the picture in bright
// white, then the credit line in yellow, printed up to its last character.
const char* LeftTextVerdict()
{
    int rows = 0, lastRowLength = 0;
    const uint8_t* cells = LeftTextCells(rows, lastRowLength);
    if (!cells || rows != EndScreenLines + 1) return "no picture left";
    if (lastRowLength != int(std::strlen(CreditLine))) return "credit line cut";
    for (int i = 0; i < EndScreenLines * EndScreenWidth; i++)
        if (cells[i * 2] != EndScreenArt[i] || cells[i * 2 + 1] != 0x0F) return "picture differs";
    const uint8_t* credit = cells + EndScreenLines * EndScreenWidth * 2;
    for (int i = 0; CreditLine[i]; i++)
        if (credit[i * 2] != uint8_t(CreditLine[i]) || credit[i * 2 + 1] != 0x0E) return "credit differs";
    return "picture left";
}

void ReportAtExit(int code)
{
    int heard = 0;
    for (int i = 0; i < StepCount; i++) heard += Steps[i].heard;
    std::fprintf(stderr,
                 "steps %d first %d last %d, %d heard, %s, final %d,%d,%d attr15 %d code %d, %s, music %s, keyboard "
                 "%s\n",
                 StepCount, Steps[0].gain, Steps[StepCount - 1].gain, heard, StepsWithTheirPictures(), Vga.dac[63].red,
                 Vga.dac[63].green, Vga.dac[63].blue, Vga.attribute[15], code, LeftTextVerdict(),
                 ModuleImageBuffer ? "playing" : "stopped",
                 GetScanCodeHandler() == KeyboardIntercept ? "still intercepted" : "handed back");
}

void RunExitWithMusic()
{
    ResetHeadless();
    StartMusicFromFile(INTRO_CAPTURE);
    SpyOnGainSteps();
    SetExitHook(ReportAtExit);
    InstallKeyboardIntercept();
    SaveTextScreen();
    SetVideoMode(GraphicsMode);
    RunExitSequence();
}

// A key that cuts the fade short is taken from the queue, so it does not
// reach whatever reads the keyboard after the program.
void ReportKeysLeft(int code)
{
    std::fprintf(stderr, "steps %d code %d, keys left %s\n", StepCount, code, KeyWaiting() ? "yes" : "no");
}

void RunExitWithKeyInTheFade()
{
    ResetHeadless();
    StartMusicFromFile(INTRO_CAPTURE);
    SpyOnGainSteps();
    SetExitHook(ReportKeysLeft);
    InstallKeyboardIntercept();
    SaveTextScreen();
    SetVideoMode(GraphicsMode);
    // The melt's 200 frames and the wipe's 80 pass; the key comes ten
    // steps into the fade, pressed and released.
    ScriptScanCode(290, 0x1E);
    ScriptScanCode(291, 0x9E);
    RunExitSequence();
}

TEST(EndScreen, AKeyThatCutsTheFadeShortIsTakenFromTheQueue)
{
    EXPECT_EXIT(RunExitWithKeyInTheFade(), ::testing::ExitedWithCode(1), "^steps 10 code 1, keys left no\n");
}

// Standard output redirected: the line break before the picture is out in
// the file as the fade begins, not held back until the program ends.
int RedirectedOutput = -1;
std::string OutByTheFade;

void ReadOutputDuringTheFade(uint64_t frame)
{
    if (frame != 285) return;  // the fade's fifth step; melt 200 and wipe 80 before
    char buffer[64];
    ssize_t got = read(RedirectedOutput, buffer, sizeof buffer);
    if (got > 0) OutByTheFade.assign(buffer, size_t(got));
}

void ReportOutputByTheFade(int code)
{
    std::fprintf(stderr, "code %d, out by the fade: \"%s\"\n", code,
                 OutByTheFade == "\r\n" ? "CR LF" : OutByTheFade.c_str());
}

void RunExitWithOutputToAPipe()
{
    int ends[2];
    if (pipe(ends) != 0) return;
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    dup2(ends[1], STDOUT_FILENO);
    RedirectedOutput = ends[0];
    ResetHeadless();
    StartMusicFromFile(INTRO_CAPTURE);
    SetFrameHook(ReadOutputDuringTheFade);
    SetExitHook(ReportOutputByTheFade);
    InstallKeyboardIntercept();
    SaveTextScreen();
    SetVideoMode(GraphicsMode);
    RunExitSequence();
}

TEST(EndScreen, RedirectedTheLineBreakIsOutBeforeTheFade)
{
    EXPECT_EXIT(RunExitWithOutputToAPipe(), ::testing::ExitedWithCode(1), "^code 1, out by the fade: \"CR LF\"\n");
}

TEST(EndScreen, FadeLowersTheGainStepByStepThenThePaletteIsRestored)
{
    // Each of the 63 steps lights the fade entry to j and lowers the gain to
    // 64 - j from the first frame of that picture's sound on; the last step's
    // sound is never pulled, as the show ends on its retrace.
    EXPECT_EXIT(RunExitWithMusic(), ::testing::ExitedWithCode(1),
                "steps 63 first 64 last 2, 62 heard, each step with its picture, final 63,63,63 attr15 63 code 1, "
                "picture left, music stopped, "
                "keyboard handed back");
}

}  // namespace

// The headless backend: the emulated PC in memory. WaitRetrace advances a
// virtual clock by one frame without sleeping, pulls exactly the sound of
// that frame, and delivers the keyboard bytes scripted for it.
#include "platform/headless/headless.h"

#include "platform/audio.h"
#include "platform/common/backend.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/system.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <vector>

uint64_t HeadlessFrame;

struct ScriptedByte {
    uint64_t frame;
    uint8_t scanCode;
};

static std::vector<ScriptedByte> Script;
static size_t ScriptNext;
static bool CalendarSet;
static uint32_t CalendarValue;
static FrameHook CurrentFrameHook;
static AudioSink CurrentAudioSink;
static ExitHook CurrentExitHook;
static AudioPull CurrentPull;
static uint64_t AudioFramesPulled;
static uint64_t AudioFramesOpened;  // where the output opened

void ResetHeadless()
{
    HeadlessFrame = 0;
    Script.clear();
    ScriptNext = 0;
    CurrentFrameHook = nullptr;
    CurrentAudioSink = nullptr;
    CurrentExitHook = nullptr;
    CurrentPull = nullptr;
    PlatformQuitting = false;
    ResetKeyboard();
    ApplyVideoMode(TextMode);
}

void SetHeadlessCalendar(uint32_t seconds)
{
    CalendarSet = true;
    CalendarValue = seconds;
}

void ScriptScanCode(uint64_t frame, uint8_t scanCode)
{
    // Kept sorted by frame; bytes of the same frame stay in the order given.
    auto at = Script.end();
    while (at != Script.begin() + ScriptNext && (at - 1)->frame > frame) --at;
    Script.insert(at, {frame, scanCode});
}

void SetFrameHook(FrameHook hook)
{
    CurrentFrameHook = hook;
}

void SetAudioSink(AudioSink sink)
{
    CurrentAudioSink = sink;
}

void SetExitHook(ExitHook hook)
{
    CurrentExitHook = hook;
}

void StartPlatform(int argc, char** argv)
{
    ApplyVideoMode(TextMode);
    FillStartupTextScreen(argc, argv);
}

uint32_t CalendarSeconds()
{
    return CalendarSet ? CalendarValue : uint32_t(std::time(nullptr));
}

bool StdoutIsConsole()
{
    return isatty(STDOUT_FILENO) == 1;
}

void ExitProgram(int code)
{
    if (CurrentExitHook) CurrentExitHook(code);
    std::exit(code);  // flushes every stream
}

void SetVideoMode(uint8_t mode)
{
    ApplyVideoMode(mode);
}

// Sound owed at the end of frame n: the whole number of frames of AudioRate
// that fit into n retraces, so that no rounding error piles up.
static uint64_t AudioFramesAt(uint64_t frame)
{
    return frame * uint64_t(AudioRate) * 1000 / RetraceRateMilliHertz;
}

// One pull for the sound owed since the last: 629 or 630 stereo frames
// for each frame of the clock.
static void PullAudio(uint64_t until)
{
    static std::vector<int16_t> sound;
    if (!CurrentPull) return;
    int count = int(until - AudioFramesPulled);
    sound.resize(size_t(count) * 2);
    CurrentPull(sound.data(), count);
    if (CurrentAudioSink) CurrentAudioSink(sound.data(), count);
    AudioFramesPulled = until;
}

void WaitRetrace()
{
    HeadlessFrame++;
    if (CurrentFrameHook) CurrentFrameHook(HeadlessFrame);
    PullAudio(AudioFramesAt(HeadlessFrame));
    while (ScriptNext < Script.size() && Script[ScriptNext].frame <= HeadlessFrame) {
        DeliverScanCode(Script[ScriptNext].scanCode);
        ScriptNext++;
    }
}

void BackendWaitForKey()
{
    // Nothing but the script can bring a key, and the script runs only in
    // WaitRetrace: a blocking read would never end, so it ends the wait.
    PlatformQuitting = true;
}

bool OpenAudioOutput(int rate, AudioPull pull)
{
    if (rate != AudioRate || !pull) return false;
    CurrentPull = pull;
    // Sound starts where the clock stands.
    AudioFramesPulled = AudioFramesAt(HeadlessFrame);
    AudioFramesOpened = AudioFramesPulled;
    return true;
}

int64_t OutputFrameOfRetrace(int64_t ahead)
{
    if (!CurrentPull || ahead < 0) return -1;
    return int64_t(AudioFramesAt(HeadlessFrame + uint64_t(ahead)) - AudioFramesOpened);
}

// Pulled in step with the virtual clock: the mixer places the steps.
bool PlaceOutputGain(int, int64_t)
{
    return false;
}

void CloseAudioOutput()
{
    CurrentPull = nullptr;
}

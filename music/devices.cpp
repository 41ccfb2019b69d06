// The Sound Device instances: two software-mixing devices (host audio and
// offline rendering), the silent No Sound device with its timer thread, and
// a silent device stepped by hand.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "music/mixer.h"
#include "music/mixer_voices.h"
#include "music/player.h"
#include "music/sound_device.h"
#include "music/sound_errors.h"
#include "platform/audio.h"

// ---- Software mixer devices ----------------------------------------------

// The devices' RegisterSample: the mixer keeps no volume with a sample, the
// player sets each voice's volume as it plays.
static int MixRegisterSample(const uint8_t* sample, SoundSampleType type, unsigned length, unsigned loopStart,
                             unsigned loopEnd, unsigned, SoundSampleLoop loop, SoundSampleStorage storage,
                             unsigned* handle)
{
    return MixerRegisterSample(sample, type, length, loopStart, loopEnd, loop, storage, handle);
}

static unsigned HostMixRate = SoundDefaultMixRate;

static void HostPull(int16_t* frames, int count)
{
    MixerRender(frames, count);
}

// A gain step at its frame: the mixer applies it as it renders that frame,
// unless the output plays its frames well after they are mixed and applies
// the step itself.
static int HostSetOutputGainAt(int gain, int64_t frame)
{
    if (gain < 0 || gain > 64 || frame < 0) return SoundErrorInvalidArguments;
    if (PlaceOutputGain(gain, frame)) return 0;
    return MixerSetOutputGainAt(gain, frame);
}

// The host's output is looked for once, as the device starts: opening it
// here only to close it would cost the sound server a stream, and a start
// that fails gives way to the next device all the same.
static int HostDetect(int* present)
{
    *present = 1;
    return 0;
}

static int HostInit(unsigned mixRate)
{
    int error = MixerInit(mixRate);
    HostMixRate = mixRate;
    if (error) return error;
    if (!OpenAudioOutput(int(mixRate), HostPull)) {
        MixerClose();
        return SoundErrorHardwareFailure;
    }
    return 0;
}

// Closing the voices ends the sound: the output first fades to silence and
// the fade, with a few blocks of silence behind it, is given time to reach
// the speaker, so the show does not end on a click.
constexpr unsigned HostSilenceAfterFadeMilliseconds = 25;
// The longest wait for it, should the output have stalled.
constexpr int HostFadeWaitMilliseconds = 200;

static int HostCloseChannels()
{
    MixerFadeToSilence();
    MixerWaitForSilence(int(HostMixRate * HostSilenceAfterFadeMilliseconds / 1000), HostFadeWaitMilliseconds);
    return MixerCloseVoices();
}

static int HostClose()
{
    CloseAudioOutput();
    MixerClose();
    return 0;
}

static int RenderDetect(int* present)
{
    *present = 1;
    return 0;
}

static int RenderClose()
{
    MixerClose();
    return 0;
}

// A device on the software mixer: all but its start, its end and the closing
// of its voices are the mixer's own.
static constexpr SoundDevice MixingDevice(const char* name, int (*detect)(int*), int (*init)(unsigned), int (*close)(),
                                          int (*closeChannels)(), int (*setOutputGainAt)(int, int64_t))
{
    return {
        .name = name,
        .Detect = detect,
        .Init = init,
        .Close = close,
        .RegisterSample = MixRegisterSample,
        .ReleaseSample = MixerReleaseSample,
        .SetOutputGain = MixerSetOutputGain,
        .SetOutputGainAt = setOutputGainAt,
        .OpenChannels = MixerOpenVoices,
        .CloseChannels = closeChannels,
        .StartTimer = MixerStartTicks,
        .StopTimer = MixerStopTicks,
        .SetTickRate = MixerSetTickRate,
        .PlaySample = MixerPlaySample,
        .QueueSample = MixerQueueSample,
        .SwapSample = MixerSwapSample,
        .StopVoice = MixerStopVoice,
        .SetRate = MixerSetRate,
        .SetVolume = MixerSetVolume,
        .SetPanning = MixerSetPanning,
        .VoicePlaying = MixerVoicePlaying,
    };
}

constinit SoundDevice HostAudioDevice =
    MixingDevice("Host audio output", HostDetect, HostInit, HostClose, HostCloseChannels, HostSetOutputGainAt);
constinit SoundDevice RenderDevice =
    MixingDevice("Offline renderer", RenderDetect, MixerInit, RenderClose, MixerCloseVoices, MixerSetOutputGainAt);

// ---- No Sound ----------------------------------------------------------------

static std::mutex SilentLock;  // held while a tick runs
static std::condition_variable SilentWake;
static std::thread SilentTimer;
static bool SilentStopping;
static SoundTimerTick SilentTick;
static unsigned SilentHandles;
// The ticks come SilentTicks times every SilentSeconds seconds; SilentPhase
// carries the part of a nanosecond that the ticks so far left over, in
// 1 / SilentTicks nanoseconds.
static unsigned SilentTicks = PlayerTicksPerSecond, SilentSeconds = 1;
static uint64_t SilentPhase;

static void SilentTimerLoop()
{
    using Clock = std::chrono::steady_clock;
    auto next = Clock::now();
    std::unique_lock<std::mutex> lock(SilentLock);
    for (;;) {
        if (SilentWake.wait_until(lock, next, [] { return SilentStopping; })) return;
        if (SilentTick) SilentTick();
        SilentPhase += uint64_t(SilentSeconds) * 1000000000u;
        uint64_t span = SilentPhase / SilentTicks;
        SilentPhase -= span * SilentTicks;
        next += std::chrono::nanoseconds(span);
    }
}

// Called from the tick, which holds SilentLock.
static int SilentSetTickRate(unsigned ticks, unsigned seconds)
{
    if (ticks < 1 || ticks > 65535 || seconds < 1 || seconds > 65535) return SoundErrorInvalidArguments;
    SilentPhase = SilentPhase * ticks / SilentTicks;
    SilentTicks = ticks;
    SilentSeconds = seconds;
    return 0;
}

static int SilentDetect(int* present)
{
    *present = 1;
    return 0;
}

static int SilentStopTimer()
{
    {
        std::lock_guard<std::mutex> lock(SilentLock);
        SilentStopping = true;
    }
    SilentWake.notify_all();
    if (SilentTimer.joinable()) SilentTimer.join();
    SilentTick = nullptr;
    return 0;
}

static int SilentInit(unsigned mixRate)
{
    (void)mixRate;
    return 0;
}

static int SilentClose()
{
    SilentStopTimer();
    return 0;
}

static int SilentRegisterSample(const uint8_t*, SoundSampleType type, unsigned, unsigned, unsigned, unsigned,
                                SoundSampleLoop, SoundSampleStorage, unsigned* handle)
{
    if (type != SoundSample8BitUnsigned || !handle) return SoundErrorInvalidArguments;
    *handle = ++SilentHandles;
    if (SilentHandles == 0) *handle = ++SilentHandles;
    return 0;
}

static int SilentReleaseSample(unsigned handle)
{
    (void)handle;
    return 0;
}

static int SilentSetOutputGain(int gain)
{
    return gain < 0 || gain > 64 ? SoundErrorInvalidArguments : 0;
}

static int SilentSetOutputGainAt(int gain, int64_t frame)
{
    return frame < 0 ? SoundErrorInvalidArguments : SilentSetOutputGain(gain);
}

static int SilentOpenChannels(int)
{
    return 0;
}

static int SilentCloseChannels()
{
    return 0;
}

static int SilentStartTimer(SoundTimerTick tick)
{
    // A program that ends while the timer runs (an error exit) must not leave
    // a running thread to the static destructors, which would abort it.
    static bool stopAtExit = false;
    if (!stopAtExit) {
        stopAtExit = true;
        std::atexit([] { SilentStopTimer(); });
    }
    SilentStopTimer();
    SilentStopping = false;
    SilentTick = tick;
    SilentTicks = PlayerTicksPerSecond;
    SilentSeconds = 1;
    SilentPhase = 0;
    SilentTimer = std::thread(SilentTimerLoop);
    return 0;
}

static int SilentPlay(int, unsigned, unsigned, unsigned)
{
    return 0;
}
static int SilentSetSample(int, unsigned)
{
    return 0;
}
static int SilentVoice(int)
{
    return 0;
}
static int SilentSetValue(int, int)
{
    return 0;
}
static int SilentSetRate(int, unsigned)
{
    return 0;
}
static int SilentPlaying(int, int* playing)
{
    *playing = 0;
    return 0;
}

// A silent device with its own timer.
static constexpr SoundDevice SilentDevice(const char* name, int (*close)(), int (*startTimer)(SoundTimerTick),
                                          int (*stopTimer)(), int (*setTickRate)(unsigned, unsigned))
{
    return {
        .name = name,
        .Detect = SilentDetect,
        .Init = SilentInit,
        .Close = close,
        .RegisterSample = SilentRegisterSample,
        .ReleaseSample = SilentReleaseSample,
        .SetOutputGain = SilentSetOutputGain,
        .SetOutputGainAt = SilentSetOutputGainAt,
        .OpenChannels = SilentOpenChannels,
        .CloseChannels = SilentCloseChannels,
        .StartTimer = startTimer,
        .StopTimer = stopTimer,
        .SetTickRate = setTickRate,
        .PlaySample = SilentPlay,
        .QueueSample = SilentSetSample,
        .SwapSample = SilentSetSample,
        .StopVoice = SilentVoice,
        .SetRate = SilentSetRate,
        .SetVolume = SilentSetValue,
        .SetPanning = SilentSetValue,
        .VoicePlaying = SilentPlaying,
    };
}

constinit SoundDevice NoSoundDevice =
    SilentDevice("No Sound", SilentClose, SilentStartTimer, SilentStopTimer, SilentSetTickRate);

// ---- Stepped silence ---------------------------------------------------------

static SoundTimerTick SteppedTick;
static unsigned SteppedTicks = PlayerTicksPerSecond, SteppedSeconds = 1;

static int SteppedStartTimer(SoundTimerTick tick)
{
    SteppedTick = tick;
    SteppedTicks = PlayerTicksPerSecond;
    SteppedSeconds = 1;
    return 0;
}

static int SteppedStopTimer()
{
    SteppedTick = nullptr;
    return 0;
}

static int SteppedClose()
{
    return SteppedStopTimer();
}

static int SteppedSetTickRate(unsigned ticks, unsigned seconds)
{
    if (ticks < 1 || ticks > 65535 || seconds < 1 || seconds > 65535) return SoundErrorInvalidArguments;
    SteppedTicks = ticks;
    SteppedSeconds = seconds;
    return 0;
}

constinit SoundDevice SteppedSilentDevice =
    SilentDevice("Stepped silence", SteppedClose, SteppedStartTimer, SteppedStopTimer, SteppedSetTickRate);

bool StepSilentDevice()
{
    if (!SteppedTick) return false;
    SteppedTick();
    return true;
}

void SilentDeviceTickRate(unsigned* ticks, unsigned* seconds)
{
    *ticks = SteppedTicks;
    *seconds = SteppedSeconds;
}

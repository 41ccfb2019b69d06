// Sound output on SDL audio: 16-bit stereo at the program's rate, pulled on
// SDL's audio thread in small blocks.
//
// An output can be lost while the show runs (the sound server restarted or
// crashed, a device unplugged). Then one line says so, and a stand-in thread
// of ours pulls the song on the monotonic clock, the frames going nowhere,
// so the player advances as if the output were there; the main flow tries
// to open the output again once a second, and once it is back the song
// goes on where the show is. Should it never come back, the show plays on in
// silence.
//
// Without a sound card the audio libraries behind SDL (ALSA above all) print
// lines of their own on standard error as SDL tries them; they are kept off
// the user's terminal, and the program says once, in one line, that it goes
// on without sound.
#include "platform/audio.h"

#include "platform/host/pacing.h"
#include "platform/sdl/audio_service.h"
#include "platform/sdl/clock.h"
#include "platform/sdl/settings.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

// The block SDL's audio thread pulls, and the sound server's buffer in front
// of it. SDL asks PulseAudio for one block of buffer, which a busy desktop
// cannot keep filled: with a busy loop on every core, blocks of 512 frames
// (11.6 ms) gave 30 to 183 dropouts a minute, 1024 still 2. With the server
// holding 45 ms and refilled in blocks of 256 frames (5.8 ms), none in a
// minute, the sound about 38 ms (at most 45 ms) behind the mixer; 35 ms gave
// a few (bench/sdl_audio_buffer). Other drivers (ALSA, PipeWire's own) size
// their buffer by the block alone and keep 512 frames.
static constexpr int AudioBlockFrames = 512;
static constexpr int PulseAudioBlockFrames = 256;
static constexpr const char* PulseAudioBufferMs = "45";
// How often a lost output is tried again: soon enough to be back within
// about a second of the server, seldom enough for the few bytes that each
// start of the PulseAudio library keeps for good (88 under LeakSanitizer).
static constexpr int64_t ReopenIntervalNs = 1000000000;
// How often the stand-in pulls, and at most how much at a time.
static constexpr auto StandInPeriod = std::chrono::milliseconds(10);
static constexpr int StandInBlockFrames = 512;

// The main flow's own.
static SDL_AudioDeviceID Device;  // 0 while there is no output
static AudioPull Pull;            // set while the output is open, lost or not
static int Rate;
static char DriverName[64];
static bool NoSoundTold;
static bool LossTold;
static int64_t NextReopenNs;
// The stand-in's thread and what it waits on are never destroyed: a program
// that calls exit() while the stand-in runs (an error, a lost display) must
// not have them torn down under it.
static std::thread& StandIn = *new std::thread;

// Shared by SDL's audio thread, the stand-in and the main flow. Whoever pulls
// holds the lock, so the song is pulled by one of them at a time.
static std::mutex& PullLock = *new std::mutex;
static std::condition_variable& StandInWake = *new std::condition_variable;
// SDL's audio thread pulls; otherwise the stand-in. Changed with the lock
// held; the main flow reads it without, so that it never holds up the
// audio thread.
static std::atomic<bool> Outputting;
static bool StandInStopping;  // the output is being closed
static int64_t SilentSinceNs;
static int64_t SilentFrames;  // pulled by the stand-in since SilentSinceNs
static int16_t StandInFrames[StandInBlockFrames * 2];
// When SDL's audio thread last pulled a block with sound in it.
static std::atomic<int64_t> LastSoundNs;
// Song frames pulled since the output opened, by either puller. PullLock held.
static int64_t PulledFrames;

// Where the song is heard. Written by the puller and read by the main flow,
// both under HeardLock, which nothing else takes, so that reading it never
// waits for a pull.
static std::mutex& HeardLock = *new std::mutex;
static HeardPosition Heard;
static int64_t OutputDelayFrames;
// What SDL's audio thread may pull; its own, reset before the device starts.
static PullAllowance Allowance;
// Set while the main flow closes the device; the longest sleep between looks.
static std::atomic<bool> OutputClosing;
static constexpr int64_t AllowanceWaitSliceNs = 2000000;  // what the output's buffers hold, as measured at open

// Hands the pulling to the stand-in from now on. PullLock held.
static void LoseOutputLocked()
{
    Outputting = false;
    SilentSinceNs = MonotonicNs();
    SilentFrames = 0;
    StandInWake.notify_one();
}

// Frames of the rate in the nanoseconds.
static int64_t FramesIn(int64_t ns)
{
    return FramesInNs(ns, Rate);
}

// Sets the heard position. PullLock held.
static void NoteHeard(int64_t nowNs, int64_t frames, int64_t spanFrames)
{
    std::lock_guard<std::mutex> lock(HeardLock);
    NoteHeardFrames(&Heard, nowNs, frames, spanFrames);
}

// Runs on the audio thread. A device that SDL has found lost still has its
// callback called, on SDL's rough timing: from then on the stand-in pulls.
static void FillAudio(void*, Uint8* stream, int bytes)
{
    // An output that does not pace itself is held to the clock's rate. SDL
    // holds the device's lock around this call, which closing the device
    // takes: a close that is waiting ends the wait.
    for (int64_t wait; !OutputClosing && (wait = PullWaitNs(&Allowance, MonotonicNs(), bytes / 4, Rate)) > 0;)
        std::this_thread::sleep_for(std::chrono::nanoseconds(std::min(wait, AllowanceWaitSliceNs)));
    TakePull(&Allowance, MonotonicNs(), bytes / 4, Rate);
    std::lock_guard<std::mutex> lock(PullLock);
    if (Outputting && SDL_GetAudioDeviceStatus(Device) == SDL_AUDIO_PLAYING) {
        int16_t* samples = reinterpret_cast<int16_t*>(stream);
        // The output asks for a block as its buffers run down to what they
        // hold: what was pulled before, less that, has been heard.
        NoteHeard(MonotonicNs(), PulledFrames - OutputDelayFrames, 2 * int64_t(bytes / 4));
        Pull(samples, bytes / 4);
        PulledFrames += bytes / 4;
        if (std::any_of(samples, samples + bytes / 2, [](int16_t sample) { return sample != 0; }))
            LastSoundNs = MonotonicNs();
        return;
    }
    if (Outputting) LoseOutputLocked();
    std::memset(stream, 0, size_t(bytes));
}

// The stand-in: while there is no output, pulls as many frames as the clock
// has advanced since the output was lost.
static void StandInLoop()
{
    std::unique_lock<std::mutex> lock(PullLock);
    while (!StandInStopping) {
        if (Outputting) {
            StandInWake.wait(lock);
            continue;
        }
        int64_t now = MonotonicNs();
        int64_t due = FramesIn(now - SilentSinceNs) - SilentFrames;
        // After a hold-up longer than the frame loop makes up for, the song
        // resumes where it was, as the picture does.
        if (due > FramesIn(HoldUpBoundNs)) {
            SilentSinceNs = now;
            SilentFrames = 0;
            due = 0;
        }
        while (due > 0) {
            int count = int(std::min<int64_t>(due, StandInBlockFrames));
            Pull(StandInFrames, count);
            SilentFrames += count;
            PulledFrames += count;
            due -= count;
        }
        NoteHeard(now, PulledFrames, FramesIn(2 * std::chrono::nanoseconds(StandInPeriod).count()));
        StandInWake.wait_for(lock, StandInPeriod);
    }
}

// Runs call with standard error sent to /dev/null. Only the main flow runs
// while the output opens, so nothing else of the program's is lost.
template <typename Call> static auto Quietly(Call call)
{
    std::fflush(stderr);
    int saved = dup(STDERR_FILENO);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
    auto result = call();
    std::fflush(stderr);
    if (saved >= 0) {
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
    return result;
}

static void TellNoSound()
{
    if (NoSoundTold) return;
    NoSoundTold = true;
    const char* reason = SDL_GetError();
    if (reason && *reason) std::fprintf(stderr, "No sound output (%s): playing without sound\n", reason);
    else std::fprintf(stderr, "No sound output: playing without sound\n");
}

// The block asked for: the driver's, or INTRO_AUDIO_FRAMES's.
static int BlockFrames()
{
    const char* driver = SDL_GetCurrentAudioDriver();
    int standard = driver && std::strcmp(driver, "pulseaudio") == 0 ? PulseAudioBlockFrames : AudioBlockFrames;
    return AudioBlockFramesSetting(standard);
}

// Opens SDL's device, paused; 0 if there is none.
static SDL_AudioDeviceID OpenDevice()
{
    SDL_AudioSpec wanted = {};
    wanted.freq = Rate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = Uint16(BlockFrames());
    wanted.callback = FillAudio;
    // No changes allowed: SDL converts to whatever the device takes.
    SDL_AudioSpec obtained;
    return Quietly([&] { return SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0); });
}

// Makes the device the output and lets SDL's audio thread pull from it.
static void StartDevice(SDL_AudioDeviceID device)
{
    Allowance = StartPullAllowance(MonotonicNs());
    OutputClosing = false;
    {
        std::lock_guard<std::mutex> lock(PullLock);
        Device = device;
        Outputting = true;
    }
    SDL_PauseAudioDevice(device, 0);
}

// How long what has been pulled may still take to be heard: the server's
// buffer and a block on PulseAudio, two blocks elsewhere.
static int64_t OutputDelayNs()
{
    const char* driver = SDL_GetCurrentAudioDriver();
    const char* asked = std::getenv("PULSE_LATENCY_MSEC");
    bool pulse = driver && std::strcmp(driver, "pulseaudio") == 0;
    int64_t bufferMs = pulse ? ParseServerBufferMs(asked) : 0;
    int64_t blockNs = int64_t(BlockFrames()) * 1000000000 / Rate;
    return bufferMs * 1000000 + (pulse ? 1 : 2) * blockNs;
}

bool OpenAudioOutput(int rate, AudioPull pull)
{
    if (Pull || !pull || rate <= 0) return false;
    // Read by the PulseAudio library as a stream connects; a user's own
    // setting is kept.
    setenv("PULSE_LATENCY_MSEC", PulseAudioBufferMs, 0);
    if (Quietly([] { return SDL_InitSubSystem(SDL_INIT_AUDIO); }) != 0) {
        TellNoSound();
        return false;
    }
    Rate = rate;
    Pull = pull;
    SDL_AudioDeviceID device = OpenDevice();
    if (!device) {
        TellNoSound();
        Pull = nullptr;
        Quietly([] {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return 0;
        });
        return false;
    }
    // The output is opened again on the driver it was first opened on.
    const char* driver = SDL_GetCurrentAudioDriver();
    std::snprintf(DriverName, sizeof DriverName, "%s", driver ? driver : "");
    LossTold = false;
    StandInStopping = false;
    PulledFrames = 0;
    OutputDelayFrames = FramesIn(OutputDelayNs());
    {
        std::lock_guard<std::mutex> lock(HeardLock);
        Heard = {MonotonicNs(), 0, 0};
    }
    StartDevice(device);
    StandIn = std::thread(StandInLoop);
    return true;
}

bool AudioHeardFrames(int64_t nowNs, int64_t* frames, int* rate)
{
    if (!Pull) return false;
    std::lock_guard<std::mutex> lock(HeardLock);
    *frames = HeardFramesAt(Heard, nowNs, Rate);
    *rate = Rate;
    return true;
}

void ServiceAudioOutput()
{
    if (!Pull) return;
    if (Outputting && SDL_GetAudioDeviceStatus(Device) == SDL_AUDIO_PLAYING) return;
    {
        std::lock_guard<std::mutex> lock(PullLock);
        if (Outputting) LoseOutputLocked();
    }
    int64_t now = MonotonicNs();
    if (Device) {
        // Returns after SDL's audio thread has left the callback for good.
        OutputClosing = true;
        SDL_CloseAudioDevice(Device);
        {
            std::lock_guard<std::mutex> lock(PullLock);
            Device = 0;
        }
        // The driver is started again from scratch: a sound server that
        // went away took the connection with it.
        Quietly([] {
            SDL_AudioQuit();
            return 0;
        });
        if (!LossTold) {
            LossTold = true;
            std::fprintf(stderr, "Sound output lost: playing on in silence until it is back\n");
        }
        NextReopenNs = now + ReopenIntervalNs;
        return;
    }
    if (now < NextReopenNs) return;
    NextReopenNs = now + ReopenIntervalNs;
    if (Quietly([] { return SDL_AudioInit(DriverName[0] ? DriverName : nullptr); }) != 0) return;
    SDL_AudioDeviceID device = OpenDevice();
    if (!device) {
        Quietly([] {
            SDL_AudioQuit();
            return 0;
        });
        return;
    }
    LossTold = false;
    StartDevice(device);
}

// The device pulls each block just before it plays it: the mixer places
// the steps.
bool PlaceOutputGain(int, int64_t)
{
    return false;
}

void CloseAudioOutput()
{
    if (!Pull) return;
    // The last sound pulled (the end of a fade) is let out of the buffers
    // before the output closes, which would drop it; silence follows it.
    if (Outputting && SDL_GetAudioDeviceStatus(Device) == SDL_AUDIO_PLAYING) {
        int64_t heard = LastSoundNs + OutputDelayNs();
        if (MonotonicNs() < heard) SleepUntilNs(heard);
    }
    {
        std::lock_guard<std::mutex> lock(PullLock);
        StandInStopping = true;
    }
    StandInWake.notify_one();
    StandIn.join();
    // Returns after the audio thread has left the callback for good.
    OutputClosing = true;
    if (Device) SDL_CloseAudioDevice(Device);
    {
        std::lock_guard<std::mutex> lock(PullLock);
        Device = 0;
        Outputting = false;
    }
    Pull = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

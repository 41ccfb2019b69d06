// Sound output on SDL audio: 16-bit stereo at the program's rate, pulled on
// SDL's audio thread in small blocks.
//
// An output can be lost while the show runs (the sound server restarted or
// crashed, a device unplugged), or be missing at the start (no sound card,
// or a sound server that starts after the show). Then one line says so, and
// a stand-in thread of ours pulls the song on the monotonic clock, the
// frames going nowhere, so the player advances as if the output were there;
// the main flow tries to open the output once a second, and once it is
// there another line says so and the song goes on where the show is. Should
// it never come, the show plays on in silence.
//
// Without a sound card the audio libraries behind SDL (ALSA above all) print
// lines of their own on standard error as SDL tries them; they are kept off
// the user's terminal.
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
// cannot keep filled; a server holding 45 ms, refilled in blocks of 256
// frames, keeps it (bench/sdl_audio_buffer measures the choices; the README
// has its figures). Other drivers (ALSA, PipeWire's own) size their buffer
// by the block alone and keep 512 frames.
static constexpr int AudioBlockFrames = 512;
static constexpr int PulseAudioBlockFrames = 256;
static constexpr const char* PulseAudioBufferMs = "45";
// How often a lost or missing output is tried again: soon enough to be back
// within about a second of the server, seldom enough for the few bytes that each
// start of the PulseAudio library keeps for good (88 under LeakSanitizer).
static constexpr int64_t ReopenIntervalNs = 1000000000;
// How often the stand-in pulls, and at most how much at a time.
static constexpr auto StandInPeriod = std::chrono::milliseconds(10);
static constexpr int StandInBlockFrames = 512;

// The main flow's own.
static SDL_AudioDeviceID Device;  // 0 while there is no output
static AudioPull Pull;            // set while the output is open, lost or not
static int Rate;
static char DriverName[64];  // the driver the output first opened on; empty before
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

// Drivers that reach the desktop's sound server rather than a device.
static bool IsSoundServerDriver(const char* driver)
{
    return driver && (std::strcmp(driver, "pulseaudio") == 0 || std::strcmp(driver, "pipewire") == 0 ||
                      std::strcmp(driver, "jack") == 0);
}

// Says why the show starts without sound. SDL tries the sound servers first
// and the devices after them: where the user chose no driver and SDL ended
// on a device, what is missing is the sound server, not the device (ALSA's
// default device is often the server's own plug).
static void TellNoSound(const char* driverTried)
{
    const char* reason = SDL_GetError();
    if (!SDL_GetHint(SDL_HINT_AUDIODRIVER) && !IsSoundServerDriver(driverTried)) reason = "no sound server is running";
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

static int64_t OutputDelayNs();

// Starts SDL's audio on the driver (nullptr: the first of SDL's own order
// that starts) and opens the device on it, paused; 0 if there is none, SDL's
// audio stopped again and its error kept. The driver that was tried last in
// driverTried, where given.
static SDL_AudioDeviceID StartDriver(const char* driver, char (*driverTried)[64] = nullptr)
{
    if (driverTried) (*driverTried)[0] = 0;
    if (Quietly([&] { return SDL_AudioInit(driver); }) != 0) return 0;
    const char* current = SDL_GetCurrentAudioDriver();
    if (driverTried) std::snprintf(*driverTried, sizeof *driverTried, "%s", current ? current : "");
    SDL_AudioDeviceID device = OpenDevice();
    if (!device) {
        char error[256];
        std::snprintf(error, sizeof error, "%s", SDL_GetError());
        Quietly([] {
            SDL_AudioQuit();
            return 0;
        });
        SDL_SetError("%s", error);
    }
    return device;
}

// Makes the device the output and lets SDL's audio thread pull from it.
static void StartDevice(SDL_AudioDeviceID device)
{
    Allowance = StartPullAllowance(MonotonicNs());
    OutputClosing = false;
    int64_t delayFrames = FramesIn(OutputDelayNs());
    {
        std::lock_guard<std::mutex> lock(PullLock);
        Device = device;
        OutputDelayFrames = delayFrames;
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

// Keeps the driver that the output opened on, to be opened again on it.
static void NoteDriver()
{
    const char* driver = SDL_GetCurrentAudioDriver();
    std::snprintf(DriverName, sizeof DriverName, "%s", driver ? driver : "");
}

// Without an output at the start the show still has one, silent, and looks
// for the real one as for a lost one: there is always an output to open.
bool OpenAudioOutput(int rate, AudioPull pull)
{
    if (Pull || !pull || rate <= 0) return false;
    // Read by the PulseAudio library as a stream connects; a user's own
    // setting is kept.
    setenv("PULSE_LATENCY_MSEC", PulseAudioBufferMs, 0);
    Rate = rate;
    Pull = pull;
    LossTold = false;
    StandInStopping = false;
    PulledFrames = 0;
    DriverName[0] = 0;
    {
        std::lock_guard<std::mutex> lock(HeardLock);
        Heard = {MonotonicNs(), 0, 0};
    }
    char driverTried[64];
    SDL_AudioDeviceID device = StartDriver(nullptr, &driverTried);
    if (device) {
        NoteDriver();
        StartDevice(device);
    } else {
        TellNoSound(driverTried);
        LossTold = true;
        NextReopenNs = MonotonicNs() + ReopenIntervalNs;
        std::lock_guard<std::mutex> lock(PullLock);
        Device = 0;
        LoseOutputLocked();
    }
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
    bool hadOutput = DriverName[0] != 0;
    SDL_AudioDeviceID device = StartDriver(hadOutput ? DriverName : nullptr);
    if (!device) return;
    if (!hadOutput) NoteDriver();
    LossTold = false;
    StartDevice(device);
    std::fprintf(stderr, hadOutput ? "Sound output back: playing with sound again\n"
                                   : "Sound output found: playing with sound from here on\n");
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
    Quietly([] {
        SDL_AudioQuit();
        return 0;
    });
}

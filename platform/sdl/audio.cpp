// Sound output on SDL audio: 16-bit stereo at the program's rate, pulled on
// SDL's audio thread in blocks of 512 frames (11.6 ms at 44,100 Hz), which
// keeps the delay from the mixer to the speaker at about 25 ms.
#include "platform/audio.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>

static constexpr int AudioBlockFrames = 512;

static SDL_AudioDeviceID Device;
static AudioPull Pull;

// Runs on the audio thread.
static void FillAudio(void*, Uint8* stream, int bytes)
{
    Pull(reinterpret_cast<int16_t*>(stream), bytes / 4);
}

bool OpenAudioOutput(int rate, AudioPull pull)
{
    if (Device || !pull || rate <= 0) return false;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec wanted = {};
    wanted.freq = rate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = AudioBlockFrames;
    wanted.callback = FillAudio;
    Pull = pull;
    // No changes allowed: SDL converts to whatever the device takes.
    SDL_AudioSpec obtained;
    Device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (!Device) {
        Pull = nullptr;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_PauseAudioDevice(Device, 0);
    return true;
}

void CloseAudioOutput()
{
    if (!Device) return;
    // Returns after the audio thread has left the callback for good.
    SDL_CloseAudioDevice(Device);
    Device = 0;
    Pull = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void LockAudioOutput()
{
    if (Device) SDL_LockAudioDevice(Device);
}

void UnlockAudioOutput()
{
    if (Device) SDL_UnlockAudioDevice(Device);
}

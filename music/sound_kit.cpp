// The sound kit's front end over the Sound Devices.
//
// Detection order: the host's audio output first, then No Sound, which is
// always present and still runs the player's timer. The PC sound cards of
// the original kit (Gravis UltraSound, Pro Audio Spectrum, Windows Sound
// System, Sound Blaster) are hardware that this machine does not have and
// cannot reach; the host's own audio output takes their place, in front of
// the silent device.
#include "music/sound_kit.h"

#include <cstdio>

#include "music/module_image.h"
#include "music/player.h"
#include "music/sound_device.h"
#include "platform/display.h"
#include "platform/system.h"

SoundDevice* ActiveSoundDevice = nullptr;
unsigned SoundMixRate = SoundDefaultMixRate;

// The devices in the order they are tried.
static SoundDevice* const DetectionOrder[] = {&HostAudioDevice, &NoSoundDevice};

// What has been set up, so that closing undoes exactly that.
static bool DeviceStarted = false;
static bool PlaybackStarted = false;

void ResetSoundSettings()
{
    SoundMixRate = SoundDefaultMixRate;
}

int OpenSoundSystem()
{
    int lastError = SoundErrorUndefined;
    for (SoundDevice* device : DetectionOrder) {
        int present = 0;
        int error = device->Detect(&present);
        if (error) return error;
        if (!present) continue;
        // A host output that is listed but will not start (no audio server,
        // device busy) gives way to the next device.
        error = device->Init(SoundMixRate);
        if (error) {
            lastError = error;
            continue;
        }
        ActiveSoundDevice = device;
        DeviceStarted = true;
        return 0;
    }
    return lastError;
}

int StartModulePlayback(ModuleHeader* module, int extraChannels)
{
    if (!DeviceStarted) return SoundErrorChannelsNotOpen;
    if (int error = StartPlayer(module, ActiveSoundDevice, extraChannels)) return error;
    PlaybackStarted = true;
    return 0;
}

int StopModulePlayback(ModuleHeader*)
{
    if (!PlaybackStarted) return 0;
    PlaybackStarted = false;
    return StopPlayer();
}

int SetOutputGain(int gain)
{
    if (!DeviceStarted) return 0;
    return ActiveSoundDevice->SetOutputGain(gain);
}

int SetOutputGainAt(int gain, int64_t frame)
{
    if (!DeviceStarted) return 0;
    if (frame < 0 || !ActiveSoundDevice->SetOutputGainAt) return ActiveSoundDevice->SetOutputGain(gain);
    return ActiveSoundDevice->SetOutputGainAt(gain, frame);
}

// Ends the program after a failure while closing.
[[noreturn]] static void CloseFailureExit(int code)
{
    SoundErrorExit("FATAL MIDAS uninitialization failure: ", SoundErrorMessage(code));
}

void CloseSoundSystem()
{
    if (PlaybackStarted) {
        PlaybackStarted = false;
        if (int error = StopPlayer()) CloseFailureExit(error);
    }
    if (DeviceStarted) {
        DeviceStarted = false;
        SoundDevice* device = ActiveSoundDevice;
        ActiveSoundDevice = nullptr;
        if (int error = device->Close()) CloseFailureExit(error);
    }
}

void ReportSoundError(int code)
{
    CloseSoundSystem();
    SoundErrorExit("MIDAS Error: ", SoundErrorMessage(code));
}

void SoundErrorExit(const char* prefix, const char* message)
{
    SetVideoMode(TextMode);
    char line[160];
    std::snprintf(line, sizeof line, "%s%s", prefix, message);
    ShowErrorLine(line);
    ExitAfterShowError(1);
}

// The sound kit's front end: choosing and opening a Sound Device, starting
// and stopping module playback on it, and the kit's error exits. Its
// operations return the kit's error codes (music/sound_errors.h).
#pragma once
#include <cstdint>

#include "music/sound_errors.h"

struct SoundDevice;
struct ModuleHeader;

// The device the kit opened; every device call goes through its table.
extern SoundDevice* ActiveSoundDevice;
// Mixing rate set by ResetSoundSettings, in Hz.
extern unsigned SoundMixRate;

// Sets the settings back to their defaults: SoundDefaultMixRate, device left
// to detection.
void ResetSoundSettings();
// Picks the first device present in the detection order and starts it.
int OpenSoundSystem();
// Plays module on the device's channels extraChannels on, driven by the timer.
int StartModulePlayback(ModuleHeader* module, int extraChannels);
// Stops the timer calling the player, stops the player and closes the channels.
int StopModulePlayback(ModuleHeader* module);
// Sets the active device's output gain 0..64 (64 = full); nothing without a device.
int SetOutputGain(int gain);
// Sets the gain from the output's frame on (platform/audio.h,
// OutputFrameOfRetrace), dropping steps set before for that frame or later;
// with frame -1 (no place known) at once. Nothing without a device.
int SetOutputGainAt(int gain, int64_t frame);
// Undoes, newest first, what OpenSoundSystem and StartModulePlayback did;
// a failure on the way ends the program with the uninitialization message.
void CloseSoundSystem();
// Closes the kit and ends with "MIDAS Error: " and the message of code.
[[noreturn]] void ReportSoundError(int code);
// Text mode 3, prefix and message and a line end on standard error, exit code 1.
[[noreturn]] void SoundErrorExit(const char* prefix, const char* message);

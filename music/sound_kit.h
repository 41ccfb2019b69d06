// The sound kit's front end: choosing and opening a Sound Device, starting
// and stopping module playback on it, and the kit's error codes, messages
// and exits.
#pragma once
#include <cstdint>

struct SoundDevice;
struct ModuleHeader;

// The device the kit opened; every device call goes through its table.
extern SoundDevice* ActiveSoundDevice;
// Mixing rate the settings start with, in Hz.
constexpr unsigned SoundDefaultMixRate = 44100;
// Mixing rate set by ResetSoundSettings, in Hz.
extern unsigned SoundMixRate;
// The kit's messages, indexed by error code 0..37.
extern const char* const SoundErrorMessages[];
constexpr int SoundErrorCount = 38;

// Kit error codes used by name in the program.
constexpr int SoundErrorUndefined = 1;
constexpr int SoundErrorOutOfMemory = 2;
constexpr int SoundErrorInvalidBlock = 4;
constexpr int SoundErrorOutOfHandles = 12;
constexpr int SoundErrorUnableToRead = 14;
constexpr int SoundErrorInvalidModule = 15;
constexpr int SoundErrorInvalidChannel = 18;
constexpr int SoundErrorInvalidHandle = 19;
constexpr int SoundErrorChannelsNotOpen = 20;
constexpr int SoundErrorHardwareFailure = 21;
constexpr int SoundErrorInvalidArguments = 22;
constexpr int SoundErrorFileNotFound = 23;
constexpr int SoundErrorInvalidFileHandle = 24;
constexpr int SoundErrorAccessDenied = 25;
constexpr int SoundErrorFileExists = 26;
constexpr int SoundErrorTooManyFiles = 27;
constexpr int SoundErrorUnexpectedEnd = 29;

// Sets the settings back to their defaults: 44,100 Hz, device left to detection.
void ResetSoundSettings();
// Picks the first device present in the detection order and starts it.
int OpenSoundSystem();
// Plays module on the device's channels extraChannels on, driven by the timer.
int StartModulePlayback(ModuleHeader* module, int extraChannels);
// Stops the timer calling the player, stops the player and closes the channels.
int StopModulePlayback(ModuleHeader* module);
// Sets the active device's output gain 0..64 (64 = full); nothing without a device.
int SetOutputGain(int gain);
// Undoes, newest first, what OpenSoundSystem and StartModulePlayback did;
// a failure on the way ends the program with the uninitialization message.
void CloseSoundSystem();
// The kit's message for code; "Undefined error" for codes it does not know.
const char* SoundErrorMessage(int code);
// Closes the kit and ends with "MIDAS Error: " and the message of code.
[[noreturn]] void ReportSoundError(int code);
// Text mode 3, prefix and message and a line end on standard error, exit code 1.
[[noreturn]] void SoundErrorExit(const char* prefix, const char* message);

// Sound Devices: the output drivers behind the sound kit. Each device is a
// table of operations; the kit calls the one it picked at start-up through
// its table, and the module player drives the device's voices through it.
// Every operation returns an error code of the kit, 0 for success.
#pragma once
#include <cstdint>

#include "platform/audio.h"

// Mixing rate in Hz at which the kit detects and starts a device unless
// told otherwise: the rate the backends play.
constexpr unsigned SoundDefaultMixRate = AudioRate;
// A voice's full volume, and an instrument's loudest; volumes run 0..64.
constexpr int SoundMaxVolume = 64;

// What the device calls on each tick of the player, PlayerTicksPerSecond
// times a second (music/player.h) until the tick sets another rate.
using SoundTimerTick = void (*)();

// RegisterSample's sample formats.
enum SoundSampleType : int {
    SoundSample8BitUnsigned = 1,  // one byte a sample, 80h silence
};
// Whether RegisterSample's sample goes on in its loop after a pass.
enum SoundSampleLoop : int {
    SoundSampleOneShot = 0,  // plays once and falls silent
    SoundSampleLooped = 1,   // goes on from loopStart up to loopEnd, again and again
};
// Whom RegisterSample's sample bytes belong to.
enum SoundSampleStorage : int {
    SoundSampleInPlace = 0,  // the caller's bytes, read where they lie
    SoundSampleCopied = 1,   // a copy the device keeps
};

struct SoundDevice {
    const char* name;
    // Sets present to 1 when the device can run on this machine, else 0.
    int (*Detect)(int* present);
    // Starts the device at the mixing rate in Hz; output gain starts at 64.
    int (*Init)(unsigned mixRate);
    // Stops the device and gives back what Init took.
    int (*Close)();
    // Makes a sample known to the device. With SoundSampleInPlace the device
    // reads the caller's bytes until ReleaseSample. loopStart and loopEnd count
    // only for a looped sample; loopEnd is one past the loop's last byte.
    // handle is never 0.
    int (*RegisterSample)(const uint8_t* sample, SoundSampleType type, unsigned length, unsigned loopStart,
                          unsigned loopEnd, unsigned volume, SoundSampleLoop loop, SoundSampleStorage storage,
                          unsigned* handle);
    // Forgets a sample; its bytes are no longer read.
    int (*ReleaseSample)(unsigned handle);
    // Sets the output gain 0..64; 64 is full level, less lowers it in proportion.
    int (*SetOutputGain)(int gain);
    // Sets the output gain 0..64 from the output's frame on (the first frame
    // of the output being 0), at once when it has passed; later steps set
    // before are dropped.
    int (*SetOutputGainAt)(int gain, int64_t frame);
    // Opens count voices, silent, centred, at volume 0.
    int (*OpenChannels)(int count);
    // Silences and closes all voices; a device that plays aloud fades them out
    // first, so the sound does not end on a click.
    int (*CloseChannels)();
    // Starts calling tick PlayerTicksPerSecond times a second of output;
    // replaces any earlier tick.
    int (*StartTimer)(SoundTimerTick tick);
    // Stops the ticks; once it returns no tick runs or is running.
    int (*StopTimer)();
    // Called from the tick: the ticks after it come ticks times every seconds
    // seconds of output (both 1..65535), the part of a tick's span already
    // begun carried over.
    int (*SetTickRate)(unsigned ticks, unsigned seconds);

    // Voices, as the player drives them (called from the tick).
    // Starts sample handle at byte offset, playing length bytes; after them the
    // voice goes on with the sample's loop, or falls silent if it has none.
    int (*PlaySample)(int channel, unsigned handle, unsigned offset, unsigned length);
    // Switches to handle when the current pass ends: the new sample's loop
    // follows, except that after a loop pass a one-shot plays once from its
    // start; with nothing to go on with (a one-shot after a one-shot, or handle
    // 0) the voice falls silent. A voice that has played and fallen silent
    // starts a looped sample at once from its start; one that never played
    // waits for PlaySample.
    int (*QueueSample)(int channel, unsigned handle);
    // Replaces the playing sample at once by handle, at the position reached.
    int (*SwapSample)(int channel, unsigned handle);
    // Silences the voice.
    int (*StopVoice)(int channel);
    // Sets the voice's sampling rate in Hz.
    int (*SetRate)(int channel, unsigned rate);
    // Sets the voice's volume 0..SoundMaxVolume.
    int (*SetVolume)(int channel, int volume);
    // Sets the voice's pan, -64 full left .. 0 centre .. 64 full right.
    int (*SetPanning)(int channel, int pan);
    // Sets playing to 1 while the voice sounds a sample, 0 once it fell silent.
    int (*VoicePlaying)(int channel, int* playing);
};

// Software mixer over the host's audio output (platform/audio.h).
extern SoundDevice HostAudioDevice;
// No output: a timer thread runs the player at the timer's rate, silently.
extern SoundDevice NoSoundDevice;
// Software mixer whose output the caller pulls with MixerRender
// (music/mixer.h: offline rendering, tests, benchmarks); the ticks fall at
// exact sample positions.
extern SoundDevice RenderDevice;
// No output and no timer: the caller runs each tick with StepSilentDevice
// (counting a song's length, tests).
extern SoundDevice SteppedSilentDevice;

// Runs the stepped silent device's tick once; false when no timer runs.
bool StepSilentDevice();
// The rate its ticks come at as the tick last set it: ticks every seconds.
void SilentDeviceTickRate(unsigned* ticks, unsigned* seconds);

// The mixer's voices: up to MixerMaxVoices voices of 8-bit unsigned samples
// (80h silence) read straight from the caller's buffers and resampled with
// linear interpolation. Volume and pan changes, cuts and note starts ramp
// over a short span so that they do not click (a start at a sample's silent
// beginning keeps its attack whole while the old sound fades out), and a
// one-shot that ends off its centre fades its last value out. The old sound
// that fades out plays on in its own sample's loop and gives way where it
// would push the sum past full scale.
//
// The samples and voices are guarded by MixerLock. The registry operations,
// called from the main flow, take it themselves; the voice operations are
// meant for the player's tick, which runs under it, and the others are
// called by the output stage (music/mixer.h) while it holds it.
#pragma once
#include <cstdint>
#include <mutex>

#include "music/sound_device.h"

constexpr int MixerMaxVoices = 32;
constexpr int MixerMaxSamples = 255;
// Frames over which a change of volume or pan, a start or a cut is spread.
constexpr int MixerRampFrames = 64;
// The most frames one MixerMixVoices call mixes.
constexpr int MixerChunkFrames = 512;

// Held while the samples or voices change or are mixed.
extern std::mutex MixerLock;

// Registers a sample (see SoundDevice::RegisterSample); a sample has no
// volume of its own here, the voices' volumes are set as they play.
int MixerRegisterSample(const uint8_t* sample, SoundSampleType type, unsigned length, unsigned loopStart,
                        unsigned loopEnd, SoundSampleLoop loop, SoundSampleStorage storage, unsigned* handle);
// Forgets a sample; voices playing it fall silent.
int MixerReleaseSample(unsigned handle);

// Voice operations (see SoundDevice).
int MixerPlaySample(int voice, unsigned handle, unsigned offset, unsigned length);
int MixerQueueSample(int voice, unsigned handle);
int MixerSwapSample(int voice, unsigned handle);
int MixerStopVoice(int voice);
int MixerSetRate(int voice, unsigned rate);
int MixerSetVolume(int voice, int volume);
int MixerSetPanning(int voice, int pan);
int MixerVoicePlaying(int voice, int* playing);

// The output stage's part (music/mixer.h), called while it holds MixerLock.
// Closes the voices; rates set from now on are taken at mixRate frames a second.
void MixerResetVoices(unsigned mixRate);
// Opens count voices (1..MixerMaxVoices), silent and centred. Returns a kit code.
int MixerOpenVoicesLocked(int count);
// Closes all voices. Returns a kit code.
int MixerCloseVoicesLocked();
// Closes the voices and forgets all samples.
void MixerForgetSamples();
// Mixes the open voices and their fading sounds over count frames
// (1..MixerChunkFrames); returns the sum, interleaved stereo, 2^13 times the
// 16-bit output at output gain 64. The fading sounds give way where they
// would push the sum at gain (0..64) past full scale.
const int32_t* MixerMixVoices(int count, int32_t gain);

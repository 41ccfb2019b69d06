// The software mixer's output stage: it mixes the voices (music/mixer_voices.h)
// into 16-bit stereo at the output gain, runs the player's tick at exact
// sample positions, mixRate / PlayerTicksPerSecond frames apart unless the
// tick sets another rate, and closes the host's output by fading it to
// silence.
//
// MixerRender and the tick it runs hold MixerLock; the other operations,
// called from the main flow, hold it only for a few steps.
#pragma once
#include <cstdint>

#include "music/sound_device.h"

// Sets the mixing rate and resets voices, ticks and gain (64). Returns a kit code.
int MixerInit(unsigned mixRate);
// Closes the voices, stops the ticks and forgets all samples.
void MixerClose();
// Sets the output gain 0..64 (safe from any thread).
int MixerSetOutputGain(int gain);
// Most gain steps waiting for their frame at one time.
constexpr int MixerGainStepCapacity = 128;
// Sets the output gain 0..64 from frame on (counted from MixerInit, the first
// frame rendered being 0), at once when that frame is rendered already;
// steps still waiting for that frame or a later one are dropped.
int MixerSetOutputGainAt(int gain, int64_t frame);
// Opens count voices, silent and centred; ends a closing fade's silence.
int MixerOpenVoices(int count);
// Closes all voices.
int MixerCloseVoices();
// Runs tick every mixRate / PlayerTicksPerSecond frames from the next frame rendered on.
int MixerStartTicks(SoundTimerTick tick);
// Stops the ticks; no tick runs once it returns.
int MixerStopTicks();
// From the tick: the ticks after it come ticks times every seconds seconds,
// mixRate x seconds / ticks frames apart, the fraction of a frame that the
// ticks before left over carried into the new rate.
int MixerSetTickRate(unsigned ticks, unsigned seconds);
// Frames MixerRender renders before the next tick; 0 when it runs at the
// first frame, -1 without ticks.
int MixerFramesBeforeTick();

// Length of the fade to silence with which an output closes.
constexpr unsigned MixerCloseFadeMilliseconds = 10;
// Fades the output to silence over the next MixerCloseFadeMilliseconds; the
// voices and ticks go on under the fade, and silence follows it until the
// voices are opened again.
void MixerFadeToSilence();
// Waits until the pull signals that it has rendered the fade and silentFrames
// more, at most timeoutMilliseconds; true when it has, false when the limit
// came first. Returns false at once without a fade, without any pull since
// MixerInit, or when the last pull ran on the calling thread.
bool MixerWaitForSilence(int silentFrames, int timeoutMilliseconds);

// Mixes count interleaved stereo frames into frames, running the ticks.
void MixerRender(int16_t* frames, int count);

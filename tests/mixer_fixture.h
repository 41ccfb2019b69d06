// What the mixer's tests share: the mixer opened with its voices, a voice
// set up as the player sets one before a note, and the samples and plays
// whose every output frame follows from their bytes. At a quarter of the
// mixing rate each byte lasts four frames; a byte b above the silence 80h
// sounds as 128 * b at the output from a full voice hard to one side.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "music/mixer.h"
#include "music/mixer_voices.h"

constexpr int Rate = 44100;
// A time limit no wait in a test reaches.
constexpr int NoTimeLimit = std::numeric_limits<int>::max();

// Starts the mixer at rate with voices voices open, silent and centred.
inline void OpenMixer(unsigned rate = Rate, int voices = 4)
{
    EXPECT_EQ(MixerInit(rate), 0);
    EXPECT_EQ(MixerOpenVoices(voices), 0);
}

// Sets voice's pan, volume and rate (Hz), as the player does before a note.
inline void SetVoice(int voice, int pan, int volume = 64, unsigned rate = Rate / 4)
{
    MixerSetPanning(voice, pan);
    MixerSetVolume(voice, volume);
    MixerSetRate(voice, rate);
}

// Registers bytes whole as an 8-bit sample read in place, looped from
// loopStart to its end or played once; the mixer's result.
inline int RegisterInPlace(const std::vector<uint8_t>& bytes, SoundSampleLoop loop, unsigned loopStart,
                           unsigned* handle)
{
    const unsigned size = unsigned(bytes.size());
    return MixerRegisterSample(bytes.data(), SoundSample8BitUnsigned, size, loop == SoundSampleLooped ? loopStart : 0,
                               loop == SoundSampleLooped ? size : 0, loop, SoundSampleInPlace, handle);
}

// Opens the mixer and plays a full-scale sample, looped whole, on voice 0
// hard to the left at full volume; its handle, 0 where it was refused.
inline unsigned PlayFullScaleLoop()
{
    static const std::vector<uint8_t> full(64, 0xFF);
    OpenMixer();
    unsigned handle = 0;
    if (RegisterInPlace(full, SoundSampleLooped, 0, &handle) != 0) return 0;
    SetVoice(0, -64);
    MixerPlaySample(0, handle, 0, 64);
    return handle;
}

// Output frames of voice 0 of four playing sample (looped from loopStart, or
// once) at a quarter of the rate, hard to one side (pan -64 or 64) at full
// volume, the output gain full: a pass of length bytes from offset.
inline std::vector<int16_t> PlayPass(const std::vector<uint8_t>& sample, SoundSampleLoop loop, unsigned loopStart,
                                     int pan, unsigned offset, unsigned length, int frames)
{
    std::vector<int16_t> out(2 * size_t(frames));
    OpenMixer();
    unsigned handle = 0;
    EXPECT_EQ(RegisterInPlace(sample, loop, loopStart, &handle), 0);
    SetVoice(0, pan);
    MixerPlaySample(0, handle, offset, length);
    MixerRender(out.data(), frames);
    MixerClose();
    return out;
}

inline std::vector<int16_t> PlayOnce(const std::vector<uint8_t>& sample, SoundSampleLoop loop, unsigned loopStart,
                                     int frames)
{
    return PlayPass(sample, loop, loopStart, -64, 0, unsigned(sample.size()), frames);
}

// a / b rounded down, as the output's arithmetic shifts round.
inline int FloorDiv(int64_t a, int64_t b)
{
    return int(a >= 0 ? a / b : -((-a + b - 1) / b));
}

// Byte i of the sample above its silence.
inline int Centred(const std::vector<uint8_t>& sample, size_t i)
{
    return int(sample[i]) - 128;
}

// The sample starts at its silence, so it sounds at once (no ramp in), and
// its loop starts at byte 8, not at its first byte.
inline std::vector<uint8_t> Wave()
{
    return {0x80, 0xA0, 0x90, 0x10, 0xF0, 0xFF, 0x00, 0x81, 0x7F, 0xC4, 0x3B, 0x80, 0xE0, 0x20, 0x99, 0x66};
}

// A looped square wave of 32 bytes: 16 high, 16 low.
inline std::vector<uint8_t> Square()
{
    std::vector<uint8_t> s(32);
    for (int i = 0; i < 32; i++) s[size_t(i)] = i < 16 ? 0xC0 : 0x40;
    return s;
}

// The frames of a play, with the largest sizes on each side and the largest
// step from one frame to the next on the left.
struct Rendered {
    std::vector<int16_t> frames;
    int peakLeft = 0, peakRight = 0, largestStep = 0;
};

// Plays sample whole (looped over all of it, or once) on voice 0 at pan and
// full volume, at output gain gain, for count frames.
inline Rendered Play(const std::vector<uint8_t>& sample, SoundSampleLoop loop, int pan, int gain, int count)
{
    OpenMixer();
    unsigned handle = 0;
    EXPECT_EQ(MixerRegisterSample(sample.data(), SoundSample8BitUnsigned, unsigned(sample.size()), 0,
                                  unsigned(sample.size()), loop, SoundSampleInPlace, &handle),
              0);
    EXPECT_NE(handle, 0u);
    MixerSetOutputGain(gain);
    SetVoice(0, pan);
    MixerPlaySample(0, handle, 0, unsigned(sample.size()));
    Rendered r;
    r.frames.resize(2 * size_t(count));
    MixerRender(r.frames.data(), count);
    for (int i = 0; i < count; i++) {
        r.peakLeft = std::max(r.peakLeft, std::abs(int(r.frames[2 * size_t(i)])));
        r.peakRight = std::max(r.peakRight, std::abs(int(r.frames[2 * size_t(i) + 1])));
        if (i) r.largestStep = std::max(r.largestStep, std::abs(r.frames[2 * size_t(i)] - r.frames[2 * size_t(i) - 2]));
    }
    MixerClose();
    return r;
}

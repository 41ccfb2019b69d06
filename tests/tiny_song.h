// Tiny four-channel ProTracker modules built in memory for the player's
// tests, and the player's state tick by tick in the trace's form
// "POS ROW TICK P0 V0 I0 P1 V1 I1" (channels 0 and 1).
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "music/mixer.h"
#include "music/module_convert.h"
#include "music/module_image.h"
#include "music/offline_playback.h"
#include "music/player.h"
#include "music/sound_device.h"

// Sound frames of one tick at 50 ticks a second and 44,100 Hz.
constexpr int TinyTickFrames = 44100 / 50;

// The image flags the tables play with, by name.
constexpr uint16_t ImmediateSwap = 0;
constexpr uint16_t DeferredSwap = ModuleFlagDeferredSwap;  // F always a speed
constexpr uint16_t WideLimits = ModuleFlagDeferredSwap | ModuleFlagWideLimits;

struct TinySample {
    int length;     // bytes
    int loopStart;  // bytes; loopLength 0 = one-shot
    int loopLength;
    int volume;
    int finetune;
};

// {pattern, row, channel, period, instrument, command, info}
struct TinyCell {
    int pattern, row, channel;
    int period, instrument, command, info;
};

// The state the player must show on a tick (ticks since the start, 0 = first).
struct TinyExpect {
    int tick;
    const char* state;
};

inline void PutBigWord(std::vector<uint8_t>& m, size_t at, int value)
{
    m[at] = uint8_t(value >> 8);
    m[at + 1] = uint8_t(value);
}

// A module of the orders, samples and cells; every sample's bytes are a
// square wave, never silent.
inline std::vector<uint8_t> BuildTinyMod(const std::vector<int>& orders, const std::vector<TinySample>& samples,
                                         const std::vector<TinyCell>& cells)
{
    int patterns = 0;
    for (int p : orders) patterns = std::max(patterns, p + 1);
    size_t sampleBytes = 0;
    for (const TinySample& s : samples) sampleBytes += size_t(s.length);
    std::vector<uint8_t> m(ModHeaderSize + size_t(patterns) * 1024 + sampleBytes, 0);
    for (size_t i = 0; i < samples.size(); i++) {
        const TinySample& s = samples[i];
        size_t at = 20 + 30 * i;
        PutBigWord(m, at + 22, s.length / 2);
        m[at + 24] = uint8_t(s.finetune);
        m[at + 25] = uint8_t(s.volume);
        PutBigWord(m, at + 26, s.loopStart / 2);
        PutBigWord(m, at + 28, s.loopLength ? s.loopLength / 2 : 1);
    }
    m[950] = uint8_t(orders.size());
    m[951] = 127;
    for (size_t i = 0; i < orders.size(); i++) m[952 + i] = uint8_t(orders[i]);
    std::memcpy(&m[1080], "M.K.", 4);
    for (const TinyCell& cell : cells) {
        size_t at = ModHeaderSize + size_t(cell.pattern) * 1024 + size_t(cell.row) * 16 + size_t(cell.channel) * 4;
        m[at] = uint8_t((cell.instrument & 0xF0) | (cell.period >> 8));
        m[at + 1] = uint8_t(cell.period);
        m[at + 2] = uint8_t(((cell.instrument & 15) << 4) | cell.command);
        m[at + 3] = uint8_t(cell.info);
    }
    size_t at = ModHeaderSize + size_t(patterns) * 1024;
    for (const TinySample& s : samples)
        for (int i = 0; i < s.length; i++) m[at++] = uint8_t(i & 8 ? 0x40 : 0xC0);
    return m;
}

// The player's state in the trace's form, channels 0 and 1.
inline std::string TinyStateLine(const PlayerState& s)
{
    char line[128];
    std::snprintf(line, sizeof line, "%d %d %d %d %d %d %d %d %d", s.position, s.row, s.tick, s.channels[0].period,
                  s.channels[0].volume, s.channels[0].instrument, s.channels[1].period, s.channels[1].volume,
                  s.channels[1].instrument);
    return line;
}

// Renders ticks 0 to the last expected one of the started song on the
// offline device and compares the chosen ticks.
inline void CompareTinyTicks(const char* name, const std::vector<TinyExpect>& expect)
{
    std::vector<int16_t> frames(2 * TinyTickFrames);
    size_t next = 0;
    for (int t = 0; t <= expect.back().tick; t++) {
        MixerRender(frames.data(), TinyTickFrames);
        PlayerState s;
        ReadPlayerState(&s);
        if (next < expect.size() && expect[next].tick == t) {
            EXPECT_EQ(TinyStateLine(s), expect[next].state) << name << ", tick " << t;
            next++;
        }
    }
}

// A tiny module converted into an image, and the image once linked.
struct TinySong {
    std::vector<uint8_t> image;
    ModuleHeader module;
};

// Converts mod with flags into song.image; false, with a failure, when it cannot.
inline bool ConvertTinySong(const std::vector<uint8_t>& mod, uint16_t flags, TinySong& song)
{
    std::string error;
    if (ConvertModule(mod.data(), mod.size(), flags, song.image, error, nullptr)) return true;
    ADD_FAILURE() << error;
    return false;
}

// Starts song.image on the offline device at 44,100 Hz, before its first tick.
inline bool StartTinySong(TinySong& song)
{
    int error =
        StartOfflinePlayback(&RenderDevice, 44100, song.image.data(), uint32_t(song.image.size()), &song.module);
    EXPECT_EQ(error, 0);
    return error == 0;
}

inline void StopTinySong(TinySong& song)
{
    EXPECT_EQ(StopOfflinePlayback(&RenderDevice, &song.module), 0);
}

// Plays the module of orders, samples and cells with flags from its first
// tick and compares the chosen ticks: a table's whole run.
inline void PlayTinyTable(const char* name, uint16_t flags, const std::vector<int>& orders,
                          const std::vector<TinySample>& samples, const std::vector<TinyCell>& cells,
                          const std::vector<TinyExpect>& expect)
{
    TinySong song;
    if (!ConvertTinySong(BuildTinyMod(orders, samples, cells), flags, song) || !StartTinySong(song)) return;
    CompareTinyTicks(name, expect);
    StopTinySong(song);
}

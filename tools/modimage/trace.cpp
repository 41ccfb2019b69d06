// modimage trace: the player's state once per tick, one line per tick:
// POS ROW TICK, then period, volume and instrument of what each channel
// sounds; a silent channel is 0 0 0.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "music/mixer.h"
#include "music/player.h"
#include "music/sound_device.h"
#include "platform/files/number_argument.h"
#include "tools/modimage/commands.h"
#include "tools/modimage/song_playback.h"

static constexpr uint64_t MaxTicks = 10000000;

int RunTrace(int argc, char** argv)
{
    CommandArguments arguments;
    if (int status = ReadCommandArguments("trace", argc, argv, {"--ticks"}, arguments)) return status;
    const std::vector<const char*>& files = arguments.files;
    if (files.empty()) return UsageError("trace", "no file given");
    if (files.size() > 1) return UsageError("trace", std::string("unexpected argument \"") + files[1] + "\"");
    uint64_t ticks = 3000;
    if (const char* text = arguments.values[0]; text && !ParseWholeNumber(text, 0, MaxTicks, ticks))
        return BadNumber("trace", "--ticks", text, "a whole number 0..10000000");
    const unsigned rate = SoundDefaultMixRate;
    LoadedSong song;
    if (!StartSongPlayback(files[0], rate, song)) return 1;
    // One tick per step: the tick runs at the step's first frame and the
    // mixer then plays it up to the next tick, however long the tempo makes
    // it, so the voices' ends are known.
    std::vector<int16_t> frames(2);
    std::string text;
    bool ok = true;
    for (uint64_t t = 0; ok && t < ticks; t++) {
        MixerRender(frames.data(), 1);
        int rest = MixerFramesBeforeTick();
        if (rest > 0) {
            frames.resize(2 * size_t(rest));
            MixerRender(frames.data(), rest);
        }
        PlayerState s;
        ReadPlayerState(&s);
        char line[32];
        std::snprintf(line, sizeof line, "%d %d %d", s.position, s.row, s.tick);
        text += line;
        for (int c = 0; c < s.channelCount; c++) {
            const PlayerChannelState& channel = s.channels[c];
            if (channel.period == 0) text += " 0 0 0";
            else {
                std::snprintf(line, sizeof line, " %d %d %d", channel.period, channel.volume, channel.instrument);
                text += line;
            }
        }
        text += '\n';
        if (text.size() >= 65536 || t + 1 == ticks) {
            ok = PrintOut(text);
            text.clear();
        }
    }
    StopSongPlayback(song);
    return ok ? 0 : 1;
}

// modimage render: plays a song through the player and mixer into a WAV file.
#include <cstdio>
#include <cstring>
#include <string>

#include "music/mixer.h"
#include "music/sound_device.h"
#include "platform/files/number_argument.h"
#include "platform/files/wav_file.h"
#include "tools/modimage/commands.h"
#include "tools/modimage/song_playback.h"

int RunRender(int argc, char** argv)
{
    CommandArguments arguments;
    if (int status = ReadCommandArguments("render", argc, argv, {"--seconds", "--rate"}, arguments)) return status;
    const std::vector<const char*>& files = arguments.files;
    if (files.size() > 2) return UsageError("render", std::string("unexpected argument \"") + files[2] + "\"");
    if (files.size() < 2) return UsageError("render", files.empty() ? "no file given" : "no output file given");
    double seconds = 60;
    const char* secondsText = arguments.values[0] ? arguments.values[0] : "60";
    if (!ParseDecimalNumber(secondsText, 0, 24 * 3600, seconds))
        return BadNumber("render", "--seconds", secondsText, "a number of seconds 0..86400");
    uint64_t rate = SoundDefaultMixRate;
    if (const char* text = arguments.values[1]; text && !ParseWholeNumber(text, 8000, 192000, rate))
        return BadNumber("render", "--rate", text, "a whole number of Hz 8000..192000");
    uint64_t frames = uint64_t(seconds * double(rate));
    if (frames > WavMaxFrames)
        return UsageError("render", std::string("--seconds ") + secondsText + " at " + std::to_string(rate) +
                                        " Hz: more sound than a WAV file holds (" +
                                        std::to_string(WavMaxFrames / rate) + " seconds at most)");
    const char* in = files[0];
    const char* out = files[1];
    if (!OutputIsNotInput(in, out)) return 1;
    LoadedSong song;
    if (!StartSongPlayback(in, unsigned(rate), song)) return 1;
    WavFile wav;
    std::string error;
    bool ok = OpenWavFile(out, uint32_t(rate), frames, wav, error);
    static int16_t buffer[2 * 4096];
    for (uint64_t done = 0; ok && done < frames;) {
        int count = int(frames - done < 4096 ? frames - done : 4096);
        MixerRender(buffer, count);
        ok = WriteWavFrames(wav, buffer, size_t(count), error);
        done += uint64_t(count);
    }
    if (ok) ok = FinishWavFile(wav, error);
    else AbandonWavFile(wav);
    StopSongPlayback(song);
    return ok ? 0 : FailOn(out, error);
}

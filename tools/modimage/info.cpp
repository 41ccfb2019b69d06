// modimage info: what a module or a song image holds, as the player sees it.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "music/mod_file.h"
#include "music/module_convert.h"
#include "music/module_image.h"
#include "music/offline_playback.h"
#include "music/player.h"
#include "music/sound_device.h"
#include "music/sound_errors.h"
#include "tools/modimage/commands.h"

// How long info plays a song to find where it comes back to.
static constexpr double LongestRunSeconds = 3600;

// Appends printf-formatted text.
[[gnu::format(printf, 2, 3)]] static void Add(std::string& text, const char* format, ...)
{
    va_list arguments, again;
    va_start(arguments, format);
    va_copy(again, arguments);
    int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    if (length > 0) {
        size_t start = text.size();
        text.resize(start + size_t(length) + 1);
        std::vsnprintf(text.data() + start, size_t(length) + 1, format, again);
        text.resize(start + size_t(length));
    }
    va_end(again);
}

// How long the song plays before it comes back to where it has been, as
// render plays it and the credit counts it, with the speed and tempo it
// starts at; image is linked and played, so it is changed.
static bool DescribeRun(std::vector<uint8_t>& image, std::string& text, std::string& error)
{
    ModuleHeader module;
    int code = StartOfflinePlayback(&RenderDevice, SoundDefaultMixRate, image.data(), uint32_t(image.size()), &module);
    if (code) {
        error = SoundErrorMessage(code);
        return false;
    }
    SongPass pass;
    PlayThroughSong(LongestRunSeconds, &pass);
    StopOfflinePlayback(&RenderDevice, &module);
    Add(text, "start: speed %d, tempo %d\n", pass.startSpeed, pass.startTempo);
    if (pass.ends) {
        int seconds = SongPassWholeSeconds(pass);
        Add(text, "running time: %d:%02d (%.2f s), then again from position %d row %d\n", seconds / 60, seconds % 60,
            pass.seconds, pass.loopPosition, pass.loopRow);
    } else {
        Add(text, "running time: none, the song does not come back to where it has been within %d minutes\n",
            int(LongestRunSeconds / 60));
    }
    return true;
}

static void DescribeImage(const std::vector<uint8_t>& image, std::string& text)
{
    ModuleHeader header;
    ReadModuleHeader(image.data(), uint32_t(image.size()), &header);
    char title[TitleLength + 1] = {};
    for (int i = 0; i < TitleLength && header.title[i]; i++) {
        char ch = header.title[i];
        title[i] = (ch >= 32 && ch < 127) ? ch : '?';
    }
    Add(text, "image size: %zu bytes\n", image.size());
    Add(text, "tag: \"%.4s\"  format: %u  title: \"%s\"\n", header.tag, header.formatNumber, title);
    Add(text, "orders: %u  instruments: %u  patterns: %u  channels: %u  flags: 0x%04X\n", header.orderCount,
        header.instrumentCount, header.patternCount, header.channelCount, header.flags);
    bool wide = header.flags & ModuleFlagWideLimits;
    bool ownPeriods = header.flags & ModuleFlagProTrackerPeriods;
    Add(text, "playback: instrument switch %s, period limits %d..%d, F20..FFF set the %s,\n",
        header.flags & ModuleFlagDeferredSwap ? "at the next start" : "at once", wide ? WideMinPeriod : NarrowMinPeriod,
        wide ? WideMaxPeriod : NarrowMaxPeriod, header.flags & ModuleFlagTempo ? "tempo" : "speed");
    Add(text, "  periods %s, a break past row 63 to row %s of the next position\n",
        ownPeriods ? "ProTracker's own" : "halved from octave 1", ownPeriods ? "0" : "63");
    Add(text, "panning:");
    for (int c = 0; c < header.channelCount; c++) Add(text, " %d", header.channelPanning[c]);
    // The image has passed its check, so its parts are there.
    ImageParts parts = {};
    std::vector<const uint8_t*> patterns(header.patternCount);
    FindImageParts(image.data(), uint32_t(image.size()), header, &parts, patterns.data(), nullptr, nullptr, 0);
    Add(text, "\norder list:");
    for (unsigned k = 0; k < header.orderCount; k++) Add(text, " %u", image[parts.orderList + k]);
    Add(text, "\n");
    Add(text, "patterns (byteCount):\n");
    for (unsigned p = 0; p < header.patternCount; p++) Add(text, "  %3u: %u\n", p, ReadWord(patterns[p], 0));
    Add(text, "instruments (length, loop, volume, finetune):\n");
    unsigned present = 0, sampleBytes = 0;
    for (unsigned n = 0; n < header.instrumentCount; n++) {
        const uint8_t* record = image.data() + parts.instruments + n * InstrumentRecordSize;
        unsigned length = ReadWord(record, InstrumentSampleLengthOffset);
        bool stored = image[parts.sampleFlags + n] == SampleFlagPresent && length;
        if (stored) {
            present++;
            sampleBytes += length;
        }
        Add(text, "  %2u: %5u bytes", n + 1, length);
        if (record[InstrumentLoopedOffset])
            Add(text, "  loop %u..%u", ReadWord(record, InstrumentLoopStartOffset),
                ReadWord(record, InstrumentLoopEndOffset));
        else Add(text, "  no loop");
        Add(text, "  volume %u  finetune %u%s\n", record[InstrumentDefaultVolumeOffset],
            record[InstrumentFinetuneOffset], stored || !length ? "" : "  (no sample bytes)");
    }
    Add(text, "samples: %u, %u bytes, from offset %u\n", present, sampleBytes, parts.samples);
}

int RunInfo(int argc, char** argv)
{
    CommandArguments arguments;
    if (int status = ReadCommandArguments("info", argc, argv, {}, arguments)) return status;
    if (arguments.files.size() != 1)
        return UsageError("info", arguments.files.empty() ? "no file given" : "one file only");
    const char* path = arguments.files[0];
    std::vector<uint8_t> bytes, image;
    std::string error;
    std::vector<std::string> warnings;
    bool isModule = false;
    if (!ReadWholeFile(path, bytes, error)) return FailOn(path, error);
    bool tagged = bytes.size() >= ModHeaderSize;
    std::string tag(reinterpret_cast<const char*>(bytes.data()) + (tagged ? ModTagOffset : 0),
                    tagged ? ModTagLength : 0);
    size_t fileSize = bytes.size();
    if (!SongImageOf(bytes, DefaultImageFlags, image, error, &isModule, &warnings)) return FailOn(path, error);
    std::string text;
    if (isModule)
        Add(text, "%s: ProTracker module, tag \"%s\", %zu bytes; as an image with flags 0x%04X:\n", path, tag.c_str(),
            fileSize, DefaultImageFlags);
    else Add(text, "%s: module image\n", path);
    DescribeImage(image, text);
    if (!DescribeRun(image, text, error)) return FailOn(path, error);
    for (const std::string& warning : warnings) text += "warning: " + warning + "\n";
    return PrintOut(text) ? 0 : 1;
}

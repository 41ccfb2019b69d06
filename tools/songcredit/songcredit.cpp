// songcredit SONG.mod FLAGS OUT [WORDS]: writes the credit of the song as a
// C++ string literal for the scroll text. The credit names the song by its
// own words (the title and the sample names, where trackers put the author
// and greetings), or by the words in the file WORDS where a song has a
// credit written for it, and gives its running time: the time the player
// takes until play comes back to a position entry it has played before, as
// a song that ends by wrapping or jumping back does.
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "music/module_convert.h"
#include "music/module_image.h"
#include "music/offline_playback.h"
#include "music/player.h"
#include "music/sound_device.h"
#include "music/sound_errors.h"

namespace {

constexpr int LongestSongTicks = 3600 * PlayerTicksPerSecond;
constexpr size_t ModTitleLength = 20;
constexpr size_t ModSampleNameOffset = 20, ModSampleHeaderSize = 30, ModSampleNameLength = 22;
constexpr int ModSamples = 31;

// A device that sounds nothing and runs no timer: the player is stepped by hand.
unsigned SilentHandles;
int Nothing()
{
    return 0;
}
int NothingFor(int)
{
    return 0;
}
int NothingFor(int, int)
{
    return 0;
}
int NothingRate(int, unsigned)
{
    return 0;
}
int NothingSample(int, unsigned)
{
    return 0;
}
int NothingPlay(int, unsigned, unsigned, unsigned)
{
    return 0;
}
int NothingTimer(SoundTimerTick)
{
    return 0;
}
int NothingInit(unsigned)
{
    return 0;
}
int Present(int* present)
{
    *present = 1;
    return 0;
}
int NeverPlaying(int, int* playing)
{
    *playing = 0;
    return 0;
}
int Register(const uint8_t*, int, unsigned, unsigned, unsigned, unsigned, int, int, unsigned* handle)
{
    *handle = ++SilentHandles;
    return 0;
}
int Release(unsigned)
{
    return 0;
}

SoundDevice CountingDevice = {
    .name = "Counting",
    .Detect = Present,
    .Init = NothingInit,
    .Close = Nothing,
    .RegisterSample = Register,
    .ReleaseSample = Release,
    .SetOutputGain = NothingFor,
    .OpenChannels = NothingFor,
    .CloseChannels = Nothing,
    .StartTimer = NothingTimer,
    .StopTimer = Nothing,
    .PlaySample = NothingPlay,
    .QueueSample = NothingSample,
    .SwapSample = NothingSample,
    .StopVoice = NothingFor,
    .SetRate = NothingRate,
    .SetVolume = NothingFor,
    .SetPanning = NothingFor,
    .VoicePlaying = NeverPlaying,
};
// The printable text of a fixed-length name field, runs of spaces as one.
std::string FieldText(const uint8_t* field, size_t length)
{
    std::string text;
    for (size_t i = 0; i < length && field[i]; i++) {
        char c = field[i] >= 32 && field[i] < 127 ? char(field[i]) : ' ';
        if (c == ' ' && (text.empty() || text.back() == ' ')) continue;
        text += c;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// True when a channel of the row at position ends a pattern loop (E6x with
// x above 0), which may send play back inside the position.
bool RowEndsLoop(const ModuleHeader& module, int position, int row)
{
    const uint8_t* pattern = module.patternTableRef[module.orderListRef[position]];
    uint32_t length = ReadWord(pattern, 0);
    int32_t offset = FindPatternRow(pattern + 2, length, module.channelCount, row);
    PatternRow entries;
    if (offset < 0 || DecodePatternRow(pattern + 2, length, uint32_t(offset), module.channelCount, &entries) < 0)
        return false;
    for (int c = 0; c < module.channelCount; c++) {
        const PatternEntry& e = entries.channel[c];
        if (e.command == 0xE && (e.info >> 4) == 0x6 && (e.info & 15)) return true;
    }
    return false;
}

// Ticks until play of the started module enters a position at a row where
// it entered it before; -1 if that does not happen within an hour. A
// position is entered when play moves to another one, or goes back inside it
// other than by a pattern loop; rows that a pattern delay repeats are not
// entries.
int RunningTicks(const ModuleHeader& module)
{
    std::set<std::pair<int, int>> entries = {{0, 0}};
    PlayerState state;
    int position = 0, row = 0, ticks = -1;
    for (int t = 0; t < LongestSongTicks && ticks < 0; t++) {
        PlayerTick();
        ReadPlayerState(&state);
        if (state.tick != 0) continue;
        bool entered = state.position != position || (state.row < row && !RowEndsLoop(module, position, row));
        if (entered && !entries.insert({state.position, state.row}).second) ticks = t;
        position = state.position;
        row = state.row;
    }
    return ticks;
}

// The song's own words: its title and its sample names.
std::string SongWords(const std::vector<uint8_t>& mod)
{
    std::string credit = "Music: ";
    std::string title = FieldText(mod.data(), ModTitleLength);
    credit += title.empty() ? "the built-in song" : "\"" + title + "\"";
    std::string names;
    for (int i = 0; i < ModSamples; i++) {
        std::string name =
            FieldText(mod.data() + ModSampleNameOffset + ModSampleHeaderSize * size_t(i), ModSampleNameLength);
        if (name.empty()) continue;
        if (!names.empty()) names += ' ';
        names += name;
    }
    if (!names.empty()) credit += ", so say its sample names: " + names;
    return credit;
}

// The credit as it reads in the scroller: words (the song's own where empty)
// and the running time.
std::string Credit(const std::vector<uint8_t>& mod, const std::string& words, int ticks)
{
    std::string credit = words.empty() ? SongWords(mod) : words;
    if (ticks >= 0) {
        int seconds = (ticks + PlayerTicksPerSecond / 2) / PlayerTicksPerSecond;
        char time[32];
        std::snprintf(time, sizeof time, "%d:%02d", seconds / 60, seconds % 60);
        credit += std::string(" - running time ") + time;
    }
    return credit;
}

// The words of a file given for the credit, its lines joined by spaces.
bool ReadWords(const char* path, std::string& words)
{
    FILE* in = std::fopen(path, "r");
    if (!in) return false;
    char line[512];
    while (std::fgets(line, sizeof line, in)) {
        std::string text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        if (text.empty()) continue;
        if (!words.empty()) words += ' ';
        words += text;
    }
    bool read = !std::ferror(in);
    std::fclose(in);
    return read && !words.empty();
}

// The text as a C++ string literal.
std::string Literal(const std::string& text)
{
    std::string literal = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') literal += '\\';
        literal += c;
    }
    return literal + "\"\n";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        std::fputs("usage: songcredit SONG.mod FLAGS OUT [WORDS]\n", stderr);
        return 1;
    }
    std::string words;
    if (argc == 5 && !ReadWords(argv[4], words)) {
        std::fprintf(stderr, "songcredit: %s: cannot read the credit's words\n", argv[4]);
        return 1;
    }
    std::vector<uint8_t> mod, image;
    std::string error;
    char* end = nullptr;
    unsigned long flags = std::strtoul(argv[2], &end, 0);
    if (!*argv[2] || *end || flags > 0xFFFF) {
        std::fprintf(stderr, "songcredit: %s: not a flags value\n", argv[2]);
        return 1;
    }
    if (!ReadWholeFile(argv[1], mod, error) ||
        !ConvertModule(mod.data(), mod.size(), uint16_t(flags), image, error, nullptr)) {
        std::fprintf(stderr, "songcredit: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    ModuleHeader module;
    int code =
        StartOfflinePlayback(&CountingDevice, SoundDefaultMixRate, image.data(), uint32_t(image.size()), &module);
    if (code) {
        std::fprintf(stderr, "songcredit: %s: %s\n", argv[1], SoundErrorMessage(code));
        return 1;
    }
    int ticks = RunningTicks(module);
    StopOfflinePlayback(&CountingDevice, &module);
    FILE* out = std::fopen(argv[3], "w");
    std::string text = Literal(Credit(mod, words, ticks));
    bool written = out && std::fputs(text.c_str(), out) >= 0;
    if (out && std::fclose(out) != 0) written = false;
    if (!written) {
        std::fprintf(stderr, "songcredit: %s: cannot write\n", argv[3]);
        return 1;
    }
    return 0;
}

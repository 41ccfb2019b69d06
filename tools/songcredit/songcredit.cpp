// songcredit SONG.mod FLAGS OUT [WORDS]: writes the credit of the song as a
// C++ string literal for the scroll text. The credit names the song by its
// own words (the title and the sample names, where trackers put the author
// and greetings, without the rulers and numbering trackers fill them with),
// or by the words in the file WORDS where a song has a credit written for
// it, and gives its running time: the time the player takes until play
// comes back to a position entry it has played before, as a song that ends
// by wrapping or jumping back does.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "music/mod_file.h"
#include "music/module_convert.h"
#include "music/module_image.h"
#include "music/offline_playback.h"
#include "music/player.h"
#include "music/sound_device.h"
#include "music/sound_errors.h"
#include "platform/files/number_argument.h"

namespace {

constexpr double LongestSongSeconds = 3600;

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

// Signs that trackers draw rulers and frames with ("------", "-=:=-");
// two or more of them in a row are a ruler, one alone is punctuation.
bool RulerSign(char c)
{
    return c && std::strchr("-=_*~#+:/\\|<>^", c);
}

// What a name says once the tracker's filler is gone: a ruler, or a row of
// four or more dots (an ellipsis stays), parts words as a space would, and
// a name with no letter left (bare numbering such as "02:" or "30: --")
// says nothing.
std::string WithoutFiller(const std::string& name)
{
    std::string text;
    for (size_t i = 0; i < name.size();) {
        size_t run = 1;
        if (RulerSign(name[i])) {
            while (i + run < name.size() && RulerSign(name[i + run])) run++;
            if (run >= 2) text += ' ';
            else text += name[i];
        } else if (name[i] == '.') {
            while (i + run < name.size() && name[i + run] == '.') run++;
            if (run >= 4) text += ' ';
            else text.append(run, '.');
        } else {
            text += name[i];
        }
        i += run;
    }
    std::string words;
    for (char c : text) {
        if (c == ' ' && (words.empty() || words.back() == ' ')) continue;
        words += c;
    }
    while (!words.empty() && words.back() == ' ') words.pop_back();
    for (char c : words)
        if (std::isalpha(static_cast<unsigned char>(c))) return words;
    return "";
}

// Whole seconds (rounded, a half up) until play of the started module first
// comes back to where it has been (see PlayThroughSong); -1 if that does not
// happen within an hour.
int RunningSeconds()
{
    SongPass pass;
    PlayThroughSong(LongestSongSeconds, &pass);
    return pass.ends ? SongPassWholeSeconds(pass) : -1;
}

// The song's own words: its title and its sample names.
std::string SongWords(const std::vector<uint8_t>& mod)
{
    std::string credit = "Music: ";
    std::string title = WithoutFiller(FieldText(mod.data(), ModTitleLength));
    credit += title.empty() ? "the built-in song" : "\"" + title + "\"";
    std::string names;
    for (int i = 0; i < ModInstruments; i++) {
        std::string name = WithoutFiller(
            FieldText(mod.data() + ModSampleHeaderOffset + ModSampleHeaderSize * size_t(i), ModSampleNameLength));
        if (name.empty()) continue;
        if (!names.empty()) names += ' ';
        names += name;
    }
    if (!names.empty()) credit += ", so say its sample names: " + names;
    return credit;
}

// The credit as it reads in the scroller: words (the song's own where empty)
// and the running time (none when seconds is -1).
std::string Credit(const std::vector<uint8_t>& mod, const std::string& words, int seconds)
{
    std::string credit = words.empty() ? SongWords(mod) : words;
    if (seconds >= 0) {
        char time[32];
        std::snprintf(time, sizeof time, "%d:%02d", seconds / 60, seconds % 60);
        credit += std::string(" - running time ") + time;
    }
    return credit;
}

// The words of a file given for the credit: its lines, each without the
// spaces (and a carriage return) around it, joined by single spaces; blank
// lines are left out.
bool ReadWords(const char* path, std::string& words)
{
    FILE* in = std::fopen(path, "r");
    if (!in) return false;
    std::string text;
    char block[4096];
    size_t count;
    while ((count = std::fread(block, 1, sizeof block, in)) > 0) text.append(block, count);
    bool read = !std::ferror(in);
    std::fclose(in);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        size_t first = text.find_first_not_of(" \r", start);
        size_t last = text.find_last_not_of(" \r", end - 1);
        if (first < end && last != std::string::npos && last >= first) {
            if (!words.empty()) words += ' ';
            words.append(text, first, last - first + 1);
        }
        start = end + 1;
    }
    return read && !words.empty();
}

// The text as a C++ string literal. Quotes and backslashes are escaped, a
// question mark too (so that no two of them start a trigraph), and any byte
// outside printable ASCII is written as a three-digit octal escape.
std::string Literal(const std::string& text)
{
    std::string literal = "\"";
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\' || c == '?') {
            literal += '\\';
            literal += c;
        } else if (byte < 32 || byte >= 127) {
            char octal[8];
            std::snprintf(octal, sizeof octal, "\\%03o", byte);
            literal += octal;
        } else {
            literal += c;
        }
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
    uint64_t flags;
    if (!ParseWholeNumber(argv[2], 0, 0xFFFF, flags, 0)) {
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
        StartOfflinePlayback(&SteppedSilentDevice, SoundDefaultMixRate, image.data(), uint32_t(image.size()), &module);
    if (code) {
        std::fprintf(stderr, "songcredit: %s: %s\n", argv[1], SoundErrorMessage(code));
        return 1;
    }
    int seconds = RunningSeconds();
    StopOfflinePlayback(&SteppedSilentDevice, &module);
    FILE* out = std::fopen(argv[3], "w");
    std::string text = Literal(Credit(mod, words, seconds));
    bool written = out && std::fputs(text.c_str(), out) >= 0;
    if (out && std::fclose(out) != 0) written = false;
    if (!written) {
        std::fprintf(stderr, "songcredit: %s: cannot write\n", argv[3]);
        return 1;
    }
    return 0;
}

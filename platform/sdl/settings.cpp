#include "platform/sdl/settings.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int ParseAudioBlockFrames(const char* value, int standard, bool& rejected)
{
    rejected = false;
    if (!value || !*value) return standard;
    int frames = 0;
    for (const char* digit = value; *digit; digit++) {
        if (*digit < '0' || *digit > '9' || frames > MaxAudioBlockFrames) {
            rejected = true;
            return standard;
        }
        frames = frames * 10 + (*digit - '0');
    }
    if (frames < MinAudioBlockFrames || frames > MaxAudioBlockFrames) {
        rejected = true;
        return standard;
    }
    return frames;
}

int AudioBlockFramesSetting(int standard)
{
    static bool told;
    const char* value = std::getenv("INTRO_AUDIO_FRAMES");
    bool rejected;
    int frames = ParseAudioBlockFrames(value, standard, rejected);
    if (rejected && !told) {
        told = true;
        std::fprintf(stderr, "INTRO_AUDIO_FRAMES=%s is not a number of frames from %d to %d: using %d\n", value,
                     MinAudioBlockFrames, MaxAudioBlockFrames, standard);
    }
    return frames;
}

int64_t ParseServerBufferMs(const char* value)
{
    if (!value) return 0;
    errno = 0;
    char* end;
    long long ms = std::strtoll(value, &end, 10);
    if (end == value) return 0;
    if (errno == ERANGE) return ms < 0 ? 0 : MaxServerBufferMs;
    if (ms < 0) return 0;
    return ms > MaxServerBufferMs ? MaxServerBufferMs : ms;
}

// value without spaces around it, in lower case.
static std::string Trimmed(const char* value)
{
    std::string text;
    for (const char* c = value; *c; c++) text += char(std::tolower(uint8_t(*c)));
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool ParseSwitch(const char* value, bool fallback, bool& rejected)
{
    rejected = false;
    if (!value) return fallback;
    std::string text = Trimmed(value);
    for (const char* yes : {"1", "yes", "true", "on"})
        if (text == yes) return true;
    for (const char* no : {"", "0", "no", "false", "off"})
        if (text == no) return false;
    rejected = true;
    return fallback;
}

bool CloseAtEndSetting()
{
    static bool told;
    const char* value = std::getenv("INTRO_CLOSE_AT_END");
    bool rejected;
    bool close = ParseSwitch(value, false, rejected);
    if (rejected && !told) {
        told = true;
        std::fprintf(stderr,
                     "INTRO_CLOSE_AT_END=%s is neither yes (1, yes, true, on) nor no (0, no, false, off): "
                     "the window is held at the end\n",
                     value);
    }
    return close;
}

PresentChoice ParsePresentChoice(const char* value, bool& rejected)
{
    rejected = false;
    if (!value || !*value) return PresentChoice::Automatic;
    if (std::strcmp(value, "surface") == 0) return PresentChoice::Surface;
    if (std::strcmp(value, "texture") == 0) return PresentChoice::Texture;
    rejected = true;
    return PresentChoice::Automatic;
}

PresentChoice PresentSetting()
{
    static bool told;
    const char* value = std::getenv("INTRO_PRESENT");
    bool rejected;
    PresentChoice choice = ParsePresentChoice(value, rejected);
    if (rejected && !told) {
        told = true;
        std::fprintf(stderr, "INTRO_PRESENT=%s is neither surface nor texture: the path is chosen as usual\n", value);
    }
    return choice;
}

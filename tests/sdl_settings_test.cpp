// The windowed program's settings from the environment: what each value is
// read as, and the one line that names a value that cannot be used.
#include "platform/sdl/settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

// What call writes to standard error.
template <typename Call> std::string StandardErrorOf(Call call)
{
    // Writes out what is buffered already, so that it goes to the real standard error and not into
    // the captured text.
    std::fflush(stderr);
    FILE* file = std::tmpfile();
    int saved = dup(STDERR_FILENO);
    dup2(fileno(file), STDERR_FILENO);
    call();
    // Has to come before the descriptor is put back, or text still buffered would miss the file.
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string text;
    // The duplicated descriptor shares its position with the file, which now stands after the text
    // just written; reading has to begin at the start.
    std::rewind(file);
    char buffer[512];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    std::fclose(file);
    return text;
}

TEST(SdlSettings, AudioBlockFramesAreDigitsWithinTheBounds)
{
    struct Case {
        const char* value;
        int frames;
        bool rejected;
    };
    // Both bounds are allowed, 128 and 8192. Only digits count, with no sign, space or exponent,
    // and leading zeros are harmless: 0300 is 300, not octal. An unset or empty value quietly
    // gives the fallback of 512, while anything unusable gives the same 512 but is reported as
    // rejected.
    const Case cases[] = {
        {nullptr, 512, false},
        {"", 512, false},
        {"128", 128, false},
        {"8192", 8192, false},
        {"1024", 1024, false},
        {"0300", 300, false},
        {"127", 512, true},
        {"8193", 512, true},
        {"50", 512, true},
        {"9000", 512, true},
        {"abc", 512, true},
        {"12a", 512, true},
        {"-256", 512, true},
        {" 256", 512, true},
        {"+256", 512, true},
        {"99999999999999999999", 512, true},
        {"0", 512, true},
        {"1e3", 512, true},
        {"00000000000000000000256", 256, false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of what is expected, so the parser has to set the flag in both
        // directions to pass.
        bool rejected = !c.rejected;
        EXPECT_EQ(ParseAudioBlockFrames(c.value, 512, rejected), c.frames) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(rejected, c.rejected) << (c.value ? c.value : "(unset)");
    }
}

TEST(SdlSettings, ServerBufferIsHeldWithinASecond)
{
    struct Case {
        const char* value;
        int64_t ms;
    };
    // Values are clamped to 0 to 1000 and never reported. Numbers too long for 64 bits end at the
    // bound on their side, and text without a number counts as 0.
    const Case cases[] = {
        {nullptr, 0},
        {"", 0},
        {"45", 45},
        {"0", 0},
        {"1000", 1000},
        {"1001", 1000},
        {"250000", 1000},
        {"-5", 0},
        {"abc", 0},
        {"99999999999999999999999", 1000},
        {"-99999999999999999999999", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseServerBufferMs(c.value), c.ms) << (c.value ? c.value : "(unset)");
}

TEST(SdlSettings, SwitchesHaveOneReadingOfYesAndNo)
{
    struct Case {
        const char* value;
        bool on;
        bool rejected;
    };
    // Case and surrounding blanks do not matter, but the whole value must be one of the known
    // words: 00, 2 and "yes please" are rejected.
    const Case cases[] = {
        {"1", true, false},      {"yes", true, false},   {"YES", true, false}, {"true", true, false},
        {"On", true, false},     {" 1 ", true, false},   {"0", false, false},  {"no", false, false},
        {"false", false, false}, {"OFF", false, false},  {"", false, false},   {" ", false, false},
        {"00", false, true},     {"maybe", false, true}, {"2", false, true},   {"yes please", false, true},
    };
    for (const Case& c : cases) {
        bool rejected = !c.rejected;
        EXPECT_EQ(ParseSwitch(c.value, false, rejected), c.on) << '"' << c.value << '"';
        EXPECT_EQ(rejected, c.rejected) << '"' << c.value << '"';
    }
    bool rejected = true;
    // The table uses a fallback of false, which looks the same as a no. With true it shows that
    // unset and rejected values both return the fallback and differ only in the flag.
    EXPECT_TRUE(ParseSwitch(nullptr, true, rejected));
    EXPECT_FALSE(rejected);
    EXPECT_TRUE(ParseSwitch("perhaps", true, rejected));
    EXPECT_TRUE(rejected);
}

TEST(SdlSettings, PresentChoiceIsSurfaceTextureOrAutomatic)
{
    struct Case {
        const char* value;
        PresentChoice choice;
        bool rejected;
    };
    // Unlike the switches, these words are case-sensitive: Surface is rejected and leaves the
    // choice automatic.
    const Case cases[] = {
        {nullptr, PresentChoice::Automatic, false}, {"", PresentChoice::Automatic, false},
        {"surface", PresentChoice::Surface, false}, {"texture", PresentChoice::Texture, false},
        {"bogus", PresentChoice::Automatic, true},  {"Surface", PresentChoice::Automatic, true},
    };
    for (const Case& c : cases) {
        bool rejected = !c.rejected;
        EXPECT_EQ(ParsePresentChoice(c.value, rejected), c.choice) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(rejected, c.rejected) << (c.value ? c.value : "(unset)");
    }
}

// Each setting read from the environment names a value it cannot use in one
// line, once however often it is read, and says what is used instead.
TEST(SdlSettings, AnUnusableValueIsNamedOnceWithWhatIsUsedInstead)
{
    setenv("INTRO_AUDIO_FRAMES", "50", 1);
    setenv("INTRO_CLOSE_AT_END", "maybe", 1);
    setenv("INTRO_PRESENT", "bogus", 1);
    // Each variable starts at a value other than the one expected, so a setting that was never
    // assigned fails the checks.
    int frames = 0;
    bool close = true;
    PresentChoice choice = PresentChoice::Surface;
    std::string told = StandardErrorOf([&] {
        // Three rounds of reading must still give just one line for each setting.
        for (int i = 0; i < 3; i++) {
            frames = AudioBlockFramesSetting(256);
            close = CloseAtEndSetting();
            choice = PresentSetting();
        }
    });
    EXPECT_EQ(frames, 256);
    EXPECT_FALSE(close);
    EXPECT_EQ(choice, PresentChoice::Automatic);
    EXPECT_EQ(told, "INTRO_AUDIO_FRAMES=50 is not a number of frames from 128 to 8192: using 256\n"
                    "INTRO_CLOSE_AT_END=maybe is neither yes (1, yes, true, on) nor no (0, no, false, off): "
                    "the window is held at the end\n"
                    "INTRO_PRESENT=bogus is neither surface nor texture: the path is chosen as usual\n");

    // The new values must take effect in the same process, so the settings cannot be remembered
    // from the first reading, and usable values print nothing.
    setenv("INTRO_AUDIO_FRAMES", "2048", 1);
    setenv("INTRO_CLOSE_AT_END", "yes", 1);
    setenv("INTRO_PRESENT", "texture", 1);
    told = StandardErrorOf([&] {
        frames = AudioBlockFramesSetting(256);
        close = CloseAtEndSetting();
        choice = PresentSetting();
    });
    EXPECT_EQ(frames, 2048);
    EXPECT_TRUE(close);
    EXPECT_EQ(choice, PresentChoice::Texture);
    EXPECT_EQ(told, "");
    // The environment belongs to the whole process, so the values are removed before other tests
    // run.
    unsetenv("INTRO_AUDIO_FRAMES");
    unsetenv("INTRO_CLOSE_AT_END");
    unsetenv("INTRO_PRESENT");
}

}  // namespace

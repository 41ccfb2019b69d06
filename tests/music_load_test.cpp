// Loading the song image from a file's end: each failure ends the process
// with its one line on standard error and exit code 1, both through the
// loader and on the real program with a damaged tail; a good image plays
// and StopMusic gives everything back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "music/mixer_voices.h"
#include "music/module_image.h"
#include "music/module_image_size.h"
#include "music/music.h"
#include "music/sound_device.h"
#include "music/sound_kit.h"
#include "sanitized.h"

static const char SongImage[] = INTRO_BINARY_DIR "/generated/music/song.img";
static const char Program[] = INTRO_CAPTURE_PROGRAM;

static std::vector<uint8_t> ReadFile(const char* path)
{
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path, "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) bytes.push_back(uint8_t(c));
        std::fclose(f);
    }
    return bytes;
}

static void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, mode_t mode = 0644)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    chmod(path.c_str(), mode);
}

// A death test runs its test again in a child process, which writes the same
// files before it ends: the names carry the pid of the process that named
// them first (passed down in the environment), so the parent's clean-up
// removes what the children wrote too.
static std::string TempPath(const char* name)
{
    constexpr const char* Owner = "MUSIC_LOAD_TEST_OWNER";
    const char* owner = std::getenv(Owner);
    if (!owner || !*owner) {
        setenv(Owner, std::to_string(getpid()).c_str(), 1);
        owner = std::getenv(Owner);
    }
    return testing::TempDir() + "music_load_" + owner + "_" + name;
}

// The song image behind a few bytes of "program", with a change applied.
static std::vector<uint8_t> ProgramWithImage(void (*change)(std::vector<uint8_t>& image))
{
    std::vector<uint8_t> image = ReadFile(SongImage);
    EXPECT_EQ(ModuleImageSize, image.size());
    if (change) change(image);
    std::vector<uint8_t> file(333 + image.size(), 0x90);
    if (!image.empty()) std::memcpy(file.data() + 333, image.data(), image.size());
    return file;
}

static void NoPatterns(std::vector<uint8_t>& image)
{
    WriteWord(image.data(), HeaderPatternCountOffset, 0);
}
static void BadOrder(std::vector<uint8_t>& image)
{
    image[ModuleHeaderSize] = 200;
}

TEST(MusicLoad, FailuresEndTheProcessWithTheirLine)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string shortFile = TempPath("short");
    WriteFile(shortFile, std::vector<uint8_t>(ModuleImageSize - 1, 0));
    std::string damaged = TempPath("damaged");
    WriteFile(damaged, ProgramWithImage(BadOrder));
    std::string noPatterns = TempPath("nopatterns");
    WriteFile(noPatterns, ProgramWithImage(NoPatterns));
    std::string directory = testing::TempDir();

    struct Case {
        const char* what;
        std::string path;
        const char* line;
        bool damaged;  // the file's own line comes first
    };
    const Case cases[] = {
        {"missing file", "/nonexistent/intro", "Error: File does not exist", false},
        {"path through a file", "/etc/hostname/intro", "Error: File does not exist", false},
        {"directory", directory, "Error: Unable to read file", false},
        {"shorter than the image", shortFile, "Error: Unexpected end of file", true},
        {"damaged image", damaged, "MIDAS Error: Invalid module file", true},
        {"allocation of an empty pattern table", noPatterns, "MIDAS Error: Invalid conventional memory block", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string first = c.damaged ? c.path + ": the song stored at the end of this program file is damaged or "
                                                 "missing \\(a stripped or truncated copy\\?\\): install or build "
                                                 "the program again\n"
                                      : "";
        EXPECT_EXIT(StartMusicFromFile(c.path.c_str()), testing::ExitedWithCode(1), "^" + first + c.line + "\n$");
    }
    unlink(shortFile.c_str());
    unlink(damaged.c_str());
    unlink(noPatterns.c_str());
}

// A device call that fails while the music starts or stops ends the process
// with the kit's line for the device's code, instead of going on without it.
static std::string GoodProgram;

static int FailHardware(int*)
{
    return SoundErrorHardwareFailure;
}
static int FailChannels(int)
{
    return SoundErrorChannelsNotOpen;
}
static int FailResources()
{
    return 37;
}
static int FailHandle(unsigned)
{
    return SoundErrorInvalidHandle;
}

static void StartWithFailingDetection()
{
    HostAudioDevice.Detect = FailHardware;
    StartMusicFromFile(GoodProgram.c_str());
}
static void StartWithChannelsThatDoNotOpen()
{
    HostAudioDevice.OpenChannels = FailChannels;
    StartMusicFromFile(GoodProgram.c_str());
}
static void StopWithATimerThatDoesNotStop()
{
    StartMusicFromFile(GoodProgram.c_str());
    HostAudioDevice.StopTimer = FailResources;
    StopMusic();
}
static void StopWithSamplesThatDoNotRelease()
{
    StartMusicFromFile(GoodProgram.c_str());
    HostAudioDevice.ReleaseSample = FailHandle;
    StopMusic();
}

TEST(MusicLoad, FailingDeviceCallsEndTheProcessWithTheirLine)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GoodProgram = TempPath("good_for_failures");
    WriteFile(GoodProgram, ProgramWithImage(nullptr));
    struct Case {
        const char* what;
        void (*run)();
        const char* line;
    };
    const Case cases[] = {
        {"detection", StartWithFailingDetection, "MIDAS Error: Sound Device hardware failure"},
        {"opening the channels", StartWithChannelsThatDoNotOpen, "MIDAS Error: Sound Device channels not open"},
        {"stopping the timer", StopWithATimerThatDoesNotStop, "MIDAS Error: Out of system resources"},
        {"releasing the samples", StopWithSamplesThatDoNotRelease, "MIDAS Error: Invalid instrument handle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(c.run(), testing::ExitedWithCode(1), std::string("^") + c.line + "\n$");
    }
    unlink(GoodProgram.c_str());
}

// A song file that cannot seek (a pipe) is refused at the seek to the image,
// with the kit's line for the host's error, before anything is read.
static void StartFromAPipe()
{
    int ends[2];
    if (pipe(ends) != 0) std::exit(98);
    std::vector<uint8_t> bytes(4096, 0x55);
    if (write(ends[1], bytes.data(), bytes.size()) != ssize_t(bytes.size())) std::exit(97);
    close(ends[1]);
    StartMusicFromFile(("/proc/self/fd/" + std::to_string(ends[0])).c_str());
}

TEST(MusicLoad, APipeIsRefusedAtTheSeek)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(StartFromAPipe(), testing::ExitedWithCode(1), "^Error: Undefined error\n$");
}

// Runs command through the shell; returns its exit status and its standard error.
static int RunShell(const std::string& command, std::string& errors)
{
    std::string errorFile = TempPath("stderr");
    int status = std::system((command + " >/dev/null 2>" + errorFile).c_str());
    std::vector<uint8_t> bytes = ReadFile(errorFile.c_str());
    errors.assign(bytes.begin(), bytes.end());
    unlink(errorFile.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(MusicLoad, ProgramWithDamagedTailStops)
{
    std::vector<uint8_t> program = ReadFile(Program);
    ASSERT_GT(program.size(), ModuleImageSize);
    struct Case {
        const char* what;
        void (*change)(std::vector<uint8_t>& image);
        const char* line;
    };
    const Case cases[] = {
        {"damaged image", BadOrder, "MIDAS Error: Invalid module file\n"},
        {"empty pattern table", NoPatterns, "MIDAS Error: Invalid conventional memory block\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> copy = program;
        std::vector<uint8_t> tail(copy.end() - ModuleImageSize, copy.end());
        c.change(tail);
        std::copy(tail.begin(), tail.end(), copy.end() - ModuleImageSize);
        std::string path = TempPath("program");
        WriteFile(path, copy, 0755);
        std::string errors;
        // argv[0] names no file: the damaged copy is what runs and what is
        // read, through /proc/self/exe. The capture ends with its status for
        // a show that could not run, the file named before the show's line.
        EXPECT_EQ(5, RunShell("bash -c 'exec -a /nonexistent/intro " + path + " --out " + testing::TempDir() +
                                  " --max-frames 5'",
                              errors));
        EXPECT_EQ(path +
                      ": the song stored at the end of this program file is damaged or missing (a stripped or "
                      "truncated copy?): install or build the program again\n" +
                      c.line,
                  errors);
        unlink(path.c_str());
    }
}

TEST(MusicLoad, ProgramThatMayNotBeReadIsAccessDenied)
{
    // Executable but not readable; root reads anything, so as root the
    // copy runs as the unprivileged user "nobody".
    std::string runAs;
    if (geteuid() == 0) {
        if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "runs as root and setpriv is missing";
        runAs = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    std::vector<uint8_t> program = ReadFile(Program);
    ASSERT_GT(program.size(), ModuleImageSize);
    std::string path = "/tmp/music_load_" + std::to_string(getpid()) + "_unreadable";
    WriteFile(path, program, 0111);
    std::string errors;
    // The capture ends with its status for a show that could not run.
    EXPECT_EQ(5, RunShell(runAs + path + " --out /tmp --max-frames 3", errors));
    EXPECT_EQ("Error: Access denied\n", errors);
    unlink(path.c_str());
}

// Bytes of the main heap in use.
static int64_t HeapInUse()
{
    struct mallinfo2 info = mallinfo2();
    return int64_t(info.uordblks + info.hblkhd);
}

TEST(MusicLoad, SongPlaysAndStopGivesEverythingBack)
{
    std::string path = TempPath("good");
    WriteFile(path, ProgramWithImage(nullptr));
    // The music starts from the kit's default settings, whatever ran before.
    SoundMixRate = 22050;
    int64_t heapBefore = HeapInUse();
    StartMusicFromFile(path.c_str());
    ASSERT_NE(nullptr, ModuleImageBuffer);
    ASSERT_NE(nullptr, ActiveSoundDevice);
    EXPECT_STREQ("Host audio output", ActiveSoundDevice->name);
    EXPECT_EQ(ModuleImageBuffer, Module.image);
    EXPECT_EQ(ModuleImageSize, Module.imageSize);
    int registered = 0;
    for (int n = 0; n < Module.instrumentCount; n++) {
        const InstrumentRecord& instrument = Module.instrumentsRef[n];
        EXPECT_EQ(instrument.sampleLength != 0, instrument.deviceHandle != 0) << "instrument " << n + 1;
        registered += instrument.deviceHandle != 0;
    }
    EXPECT_GT(registered, 0);
    // The song's channels are the device's first voices, and no more are open.
    int playing = -1;
    EXPECT_EQ(MixerVoicePlaying(Module.channelCount - 1, &playing), 0);
    EXPECT_EQ(MixerVoicePlaying(Module.channelCount, &playing), SoundErrorInvalidChannel);
    StopMusic();
    EXPECT_EQ(nullptr, ModuleImageBuffer);
    EXPECT_EQ(nullptr, ActiveSoundDevice);
    // The image's buffer went back to the heap (the sanitizers' allocators
    // keep their own books, and find leaks themselves).
    if (!Sanitized) {
        EXPECT_LT(HeapInUse() - heapBefore, int64_t(ModuleImageSize) / 2);
    }
    unlink(path.c_str());
}

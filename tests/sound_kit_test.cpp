// The sound kit's words and codes: the text of every error message, the
// lines its exits write, and the kit codes its file layer gives for the
// host's errors, both from real failing calls and code by code.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "music/kit_file.h"
#include "music/module_image.h"
#include "music/music.h"
#include "music/player.h"
#include "music/sound_device.h"
#include "music/sound_kit.h"
#include "platform/display.h"
#include "platform/headless/headless.h"
#include "sanitized.h"

namespace {

// The messages as the kit's documentation lists them, code by code.
const char* const ListedMessages[] = {
    "OK",
    "Undefined error",
    "Out of conventional memory",
    "Conventional memory heap corrupted",
    "Invalid conventional memory block",
    "Out of EMS memory",
    "EMS memory heap corrupted",
    "Invalid EMS memory block",
    "Expanded Memory Manager failure",
    "Out of soundcard memory",
    "Soundcard memory heap corrupted",
    "Invalid soundcard memory block",
    "Out of instrument handles",
    "Unable to open file",
    "Unable to read file",
    "Invalid module file",
    "Invalid instrument in module",
    "Invalid pattern data in module",
    "Invalid channel number",
    "Invalid instrument handle",
    "Sound Device channels not open",
    "Sound Device hardware failure",
    "Invalid function arguments",
    "File does not exist",
    "Invalid file handle",
    "Access denied",
    "File exists",
    "Too many open files",
    "Disk full",
    "Unexpected end of file",
    "Invalid path",
    "Unable to write file",
    "Unable to lock Virtual DMA buffer",
    "Unable to use Virtual DMA Services",
    "Invalid Virtual DMA Service version",
    "DPMI failure",
    "Invalid segment descriptor",
    "Out of system resources",
};
static_assert(sizeof ListedMessages / sizeof *ListedMessages == 38);

TEST(SoundKitMessages, EveryCodeHasItsListedText)
{
    for (int code = 0; code < 38; code++) {
        SCOPED_TRACE(code);
        EXPECT_STREQ(ListedMessages[code], SoundErrorMessage(code));
    }
    // Codes the kit does not know read as "Undefined error".
    for (int code : {-1, 38, 39, 255, 100000}) EXPECT_STREQ("Undefined error", SoundErrorMessage(code)) << code;
}

// The codes the program names stand for the kit's messages of those names.
TEST(SoundKitMessages, NamedCodesMeanTheirMessages)
{
    struct Case {
        int code;
        const char* text;
    };
    const Case cases[] = {
        {SoundErrorUndefined, "Undefined error"},
        {SoundErrorOutOfMemory, "Out of conventional memory"},
        {SoundErrorInvalidBlock, "Invalid conventional memory block"},
        {SoundErrorOutOfHandles, "Out of instrument handles"},
        {SoundErrorUnableToRead, "Unable to read file"},
        {SoundErrorInvalidModule, "Invalid module file"},
        {SoundErrorInvalidChannel, "Invalid channel number"},
        {SoundErrorInvalidHandle, "Invalid instrument handle"},
        {SoundErrorChannelsNotOpen, "Sound Device channels not open"},
        {SoundErrorHardwareFailure, "Sound Device hardware failure"},
        {SoundErrorInvalidArguments, "Invalid function arguments"},
        {SoundErrorFileNotFound, "File does not exist"},
        {SoundErrorInvalidFileHandle, "Invalid file handle"},
        {SoundErrorAccessDenied, "Access denied"},
        {SoundErrorFileExists, "File exists"},
        {SoundErrorTooManyFiles, "Too many open files"},
        {SoundErrorUnexpectedEnd, "Unexpected end of file"},
    };
    for (const Case& c : cases) EXPECT_STREQ(c.text, SoundErrorMessage(c.code)) << c.code;
}

// ---- The lines of the exits ------------------------------------------------

// A device whose closing fails as broken hardware would.
int FailingClose()
{
    return 21;
}

void CloseWithFailingDevice()
{
    ResetHeadless();
    ResetSoundSettings();
    if (OpenSoundSystem() != 0) std::exit(99);
    static SoundDevice failing;
    failing = *ActiveSoundDevice;
    failing.Close = FailingClose;
    ActiveSoundDevice = &failing;
    CloseSoundSystem();
}

// Starts the music with the heap used up: no more data memory may be
// mapped, and what the allocator still held is taken first.
void StartMusicWithoutMemory()
{
    ResetHeadless();
    rlimit none = {0, 0};
    if (setrlimit(RLIMIT_DATA, &none) != 0) std::exit(98);
    for (int i = 0; i < 1 << 16 && std::malloc(4096); i++) {
    }
    StartMusicFromFile("/proc/self/exe");
}

TEST(SoundKitExits, WriteTheirLineAndEndWithCodeOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT((ResetHeadless(), ReportSoundError(15)), testing::ExitedWithCode(1),
                "^MIDAS Error: Invalid module file\n$");
    EXPECT_EXIT((ResetHeadless(), ReportSoundError(37)), testing::ExitedWithCode(1),
                "^MIDAS Error: Out of system resources\n$");
    EXPECT_EXIT((ResetHeadless(), ReportSoundError(-3)), testing::ExitedWithCode(1),
                "^MIDAS Error: Undefined error\n$");
    EXPECT_EXIT((ResetHeadless(), MusicErrorExit("Unexpected end of file")), testing::ExitedWithCode(1),
                "^Error: Unexpected end of file\n$");
    EXPECT_EXIT(CloseWithFailingDevice(), testing::ExitedWithCode(1),
                "^FATAL MIDAS uninitialization failure: Sound Device hardware failure\n$");
}

// A kit error can end the show in the middle of its picture: the line goes
// to a text screen, mode 03h set again before the program ends.
void ReportFromGraphicsMode()
{
    ResetHeadless();
    SetVideoMode(GraphicsMode);
    SetExitHook([](int) { std::fprintf(stderr, "mode %02X\n", unsigned(Vga.mode)); });
    ReportSoundError(15);
}

TEST(SoundKitExits, GoBackToTextModeFirst)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ReportFromGraphicsMode(), testing::ExitedWithCode(1), "^MIDAS Error: Invalid module file\nmode 03\n$");
}

TEST(SoundKitExits, NoMemoryForTheSongIsOutOfMemory)
{
    // The sanitizers' allocators end the process themselves when memory
    // runs out, before the program can answer.
    if (Sanitized) GTEST_SKIP() << "the sanitizer's allocator ends the process itself";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(StartMusicWithoutMemory(), testing::ExitedWithCode(1), "^Error: Out of memory\n$");
}

// ---- Choosing the device ------------------------------------------------------

TEST(SoundSystem, AHostOutputThatWillNotStartGivesWayToNoSound)
{
    ResetHeadless();
    ResetSoundSettings();
    ASSERT_EQ(0, OpenSoundSystem());
    EXPECT_STRNE("No Sound", ActiveSoundDevice->name);  // the host's output
    CloseSoundSystem();
    // The host output here plays only at 44,100 Hz: at another rate it is
    // found but will not start, and the show goes on silently.
    ResetSoundSettings();
    SoundMixRate = 22050;
    ASSERT_EQ(0, OpenSoundSystem());
    ASSERT_STREQ("No Sound", ActiveSoundDevice->name);
    // The song links and plays there: its timer drives the player.
    std::vector<uint8_t> image;
    if (FILE* f = std::fopen(INTRO_BINARY_DIR "/generated/music/song.img", "rb")) {
        for (int c; (c = std::fgetc(f)) != EOF;) image.push_back(uint8_t(c));
        std::fclose(f);
    }
    ASSERT_FALSE(image.empty());
    ModuleHeader module;
    ASSERT_EQ(0, LinkModuleImage(image.data(), uint32_t(image.size()), &ProTrackerPlayer, ActiveSoundDevice, &module));
    ASSERT_EQ(0, StartModulePlayback(&module, 0));
    // Half a second is 25 ticks; two are enough to show it runs. The
    // state is read once the ticks have stopped.
    usleep(500000);
    EXPECT_EQ(0, StopModulePlayback(&module));
    PlayerState state = {};
    ReadPlayerState(&state);
    EXPECT_TRUE(state.position > 0 || state.row > 0 || state.tick > 0);
    EXPECT_EQ(0, UnlinkModuleImage(&module));
    CloseSoundSystem();
    EXPECT_EQ(nullptr, ActiveSoundDevice);
    ResetSoundSettings();
}

// ---- The file layer's codes --------------------------------------------------

TEST(KitFile, FailingCallsGiveTheKitsCodes)
{
    KitFile file;
    EXPECT_EQ(23, OpenKitFile("/nonexistent/song", &file));    // no such file
    EXPECT_EQ(23, OpenKitFile("/proc/self/exe/song", &file));  // a file in the path
    // A directory opens, but cannot be read.
    ASSERT_EQ(0, OpenKitFile("/", &file));
    char byte;
    EXPECT_EQ(14, ReadKitFile(&file, &byte, 1));
    EXPECT_EQ(0, CloseKitFile(&file));
    // A closed descriptor.
    KitFile closed = {-1};
    EXPECT_EQ(24, ReadKitFile(&closed, &byte, 1));
    EXPECT_EQ(24, SeekKitFile(&closed, 0, KitSeekFromEnd));
    // A short file.
    ASSERT_EQ(0, OpenKitFile("/proc/self/exe", &file));
    char tail[17];
    EXPECT_EQ(0, SeekKitFile(&file, -16, KitSeekFromEnd));
    EXPECT_EQ(29, ReadKitFile(&file, tail, 17));
    EXPECT_EQ(0, CloseKitFile(&file));
}

TEST(KitFile, SeeksCountFromWhereTheyAreAsked)
{
    std::string path = testing::TempDir() + "kit_seek_" + std::to_string(getpid());
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    for (int i = 0; i < 256; i++) std::fputc(i, f);
    std::fclose(f);
    struct Case {
        int readFirst;  // the last byte read before the seek, -1 = none
        KitSeekOrigin origin;
        int64_t offset;
        int next;  // the byte read after the seek, -1 = end of file
    };
    const Case cases[] = {
        {200, KitSeekFromStart, 10, 10},
        {0, KitSeekFromStart, 255, 255},
        {100, KitSeekFromCurrent, 5, 106},
        {100, KitSeekFromCurrent, -50, 51},
        {200, KitSeekFromEnd, -6, 250},
        {0, KitSeekFromEnd, 0, -1},
        // From the current position while it stands at the start.
        {-1, KitSeekFromCurrent, 7, 7},
        {-1, KitSeekFromCurrent, 0, 0},
        // Before the start is held at the start.
        {30, KitSeekFromEnd, -300, 0},
        {30, KitSeekFromCurrent, -1000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.origin) + " " + std::to_string(c.offset));
        KitFile file;
        ASSERT_EQ(0, OpenKitFile(path.c_str(), &file));
        std::vector<uint8_t> skipped(size_t(c.readFirst + 1));
        if (c.readFirst >= 0) {
            ASSERT_EQ(0, ReadKitFile(&file, skipped.data(), size_t(c.readFirst + 1)));
        }
        EXPECT_EQ(0, SeekKitFile(&file, c.offset, c.origin));
        uint8_t byte = 0;
        if (c.next < 0) {
            EXPECT_EQ(29, ReadKitFile(&file, &byte, 1));
        } else {
            EXPECT_EQ(0, ReadKitFile(&file, &byte, 1));
            EXPECT_EQ(c.next, byte);
        }
        EXPECT_EQ(0, CloseKitFile(&file));
    }
    unlink(path.c_str());
}

// A closed file is closed for good: reading it or closing it again is an
// invalid handle, never a call on whatever descriptor the host hands out next.
TEST(KitFile, ClosedFileStaysClosed)
{
    KitFile file;
    ASSERT_EQ(0, OpenKitFile("/proc/self/exe", &file));
    ASSERT_EQ(0, CloseKitFile(&file));
    KitFile other;
    ASSERT_EQ(0, OpenKitFile("/proc/self/exe", &other));
    char byte;
    EXPECT_EQ(24, ReadKitFile(&file, &byte, 1));
    EXPECT_EQ(24, SeekKitFile(&file, 0, KitSeekFromStart));
    EXPECT_EQ(24, CloseKitFile(&file));
    // The other file is still open.
    EXPECT_EQ(0, ReadKitFile(&other, &byte, 1));
    EXPECT_EQ(0, CloseKitFile(&other));
}

// Started with standard input closed, the program gets descriptor 0 for its
// file, and that is a good descriptor; a stale EINTR left in errno by an
// earlier call does not make the kit open the file twice.
void OpenWithStandardInputClosed()
{
    close(0);
    errno = EINTR;
    KitFile file;
    if (OpenKitFile("/proc/self/exe", &file) != 0) std::exit(2);
    if (file.descriptor != 0) std::exit(3);
    char byte;
    if (ReadKitFile(&file, &byte, 1) != 0 || byte != 0x7F) std::exit(4);
    std::exit(0);
}

TEST(KitFile, DescriptorZeroIsAGoodFile)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(OpenWithStandardInputClosed(), testing::ExitedWithCode(0), "");
}

TEST(KitFile, TooManyOpenFiles)
{
    rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &saved));
    rlimit few = saved;
    few.rlim_cur = 64;
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &few));
    std::vector<int> taken;
    for (int fd; (fd = dup(2)) >= 0;) taken.push_back(fd);
    KitFile file;
    int code = OpenKitFile("/proc/self/exe", &file);
    for (int fd : taken) close(fd);
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &saved));
    EXPECT_EQ(27, code);
}

TEST(KitFile, HostErrorsMapToKitCodes)
{
    struct Case {
        int err;
        int code;         // for any call but a read
        int readingCode;  // for a read
    };
    const Case cases[] = {
        {ENOENT, 23, 23},
        {ENOTDIR, 23, 23},
        {EACCES, 25, 25},
        {EPERM, 25, 25},
        {EROFS, 25, 25},
        {ETXTBSY, 25, 25},
        {EMFILE, 27, 27},
        {ENFILE, 27, 27},
        {EBADF, 24, 24},
        {ENOMEM, 2, 2},
        {EEXIST, 26, 26},
        // Anything else is undefined, or a read failure on a read.
        {EIO, 1, 14},
        {EISDIR, 1, 14},
        {ENOSPC, 1, 14},
        {EINVAL, 1, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::strerror(c.err));
        EXPECT_EQ(c.code, KitErrorFromHost(c.err, KitHostOtherCall));
        EXPECT_EQ(c.readingCode, KitErrorFromHost(c.err, KitHostRead));
    }
}

TEST(KitMemory, AllocationCodes)
{
    void* block = &block;
    EXPECT_EQ(4, AllocateKitMemory(0, &block));  // zero bytes
    EXPECT_EQ(nullptr, block);
    EXPECT_EQ(4, FreeKitMemory(nullptr));
    ASSERT_EQ(0, AllocateKitMemory(100, &block));
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(0, FreeKitMemory(block));
}

// A freed block goes back to the heap. The block is larger than the heap
// ever keeps in its arena, so it is mapped on its own and counted apart.
TEST(KitMemory, FreeGivesTheBlockBack)
{
    // The sanitizers' allocators keep their own books (and find leaks).
    if (Sanitized) GTEST_SKIP() << "the sanitizer's allocator keeps its own books";
    constexpr size_t Size = size_t(64) << 20;
    size_t mapped = mallinfo2().hblkhd;
    void* block = nullptr;
    ASSERT_EQ(0, AllocateKitMemory(Size, &block));
    EXPECT_GE(mallinfo2().hblkhd, mapped + Size);
    EXPECT_EQ(0, FreeKitMemory(block));
    EXPECT_LE(mallinfo2().hblkhd, mapped);
}

}  // namespace

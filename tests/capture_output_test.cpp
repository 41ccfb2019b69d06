// intro-capture as a program: a failed write of a dump or of the sound ends
// the run with one line and status 4 and loses no file; a signal takes the
// recording's temporary file with it, and little memory gives one line;
// usage errors name the argument, an option without its value among them,
// and an option is never taken for a file or folder name (./-NAME is one);
// a run ends by itself; the WAV header is
// right, also on a FIFO; and the start-up screen is the same bytes wherever
// the run starts.
#include "programs/capture_dump.h"
#include "run_program.h"
#include "sanitized.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

const char Capture[] = INTRO_CAPTURE;

// The program's name as it calls itself in its messages.
std::string Name()
{
    std::string path = Capture;
    return path.substr(path.rfind('/') + 1);
}

uint32_t Little32(const std::string& bytes, size_t at)
{
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

TEST(CaptureOutput, AFailedWriteEndsTheRunWithOneLineAndLosesNothing)
{
    struct Case {
        const char* what;
        std::vector<std::string> arguments;  // DEV stands for the full device
        long long fileSizeLimit;
        const char* line;  // after the program's name and ": "
        bool closeStandardOutput = false;
    };
    static const Case cases[] = {
        {"sound into a full device",
         {"--out", "o", "--wav", "DEV", "--max-frames", "50"},
         -1,
         "DEV: cannot write: No space left on device\n"},
        {"sound over a good file on a full file system",
         {"--out", "o", "--wav", "keep.wav", "--max-frames", "500"},
         100000,
         "keep.wav: cannot write: File too large\n"},
        {"dump over a good dump on a full file system",
         {"--out", "o", "--dump", "1-3"},
         60000,
         "o/vga-000001.bin: cannot write: File too large\n"},
        {"a file where the folder should be",
         {"--out", "keep.wav/frames", "--dump", "1"},
         -1,
         "keep.wav/frames: cannot create: Not a directory\n"},
        {"a folder where a dump should be",
         {"--out", "o", "--dump", "2"},
         -1,
         "o/vga-000002.bin: cannot create: Is a directory\n"},
        {"a dump fails while the sound is recorded",
         {"--out", "o", "--wav", "keep.wav", "--dump", "1"},
         60000,
         "o/vga-000001.bin: cannot write: File too large\n"},
        {"sound into a link that leads round in a loop",
         {"--out", "o", "--wav", "loop.wav", "--max-frames", "50"},
         -1,
         "loop.wav: cannot create: Too many levels of symbolic links\n"},
        // What /dev/stdout is, when standard output is closed: the stand-in
        // the program holds on it cannot be opened.
        {"sound into a link to standard output, closed",
         {"--out", "o", "--wav", "stdout.wav", "--max-frames", "50"},
         -1,
         "stdout.wav: cannot open: Bad file descriptor\n",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string folder = MakeScratchFolder("capture-fault");
        ASSERT_FALSE(folder.empty());
        ASSERT_EQ(0, mkdir((folder + "/o").c_str(), 0777));
        WriteText(folder + "/keep.wav", "a recording the user keeps");
        WriteText(folder + "/o/vga-000001.bin", "a dump the user keeps");
        ASSERT_EQ(0, mkdir((folder + "/o/vga-000002.bin").c_str(), 0777));
        ASSERT_EQ(0, symlink("loop.wav", (folder + "/loop.wav").c_str()));
        ASSERT_EQ(0, symlink("/proc/self/fd/1", (folder + "/stdout.wav").c_str()));
        std::string device = FullDevice(folder);
        std::string line = Name() + ": " + c.line;
        if (size_t at = line.find("DEV"); at != std::string::npos) {
            if (device.empty()) {
                RemoveFolder(folder);
                continue;  // no full device on this machine
            }
            line.replace(at, 3, device);
        }
        auto before = FolderContents(folder);
        std::vector<std::string> arguments = {Capture};
        for (const std::string& argument : c.arguments) arguments.push_back(argument == "DEV" ? device : argument);
        RunOptions options;
        options.folder = folder;
        options.fileSizeLimit = c.fileSizeLimit;
        options.closeStandardOutput = c.closeStandardOutput;
        ProgramRun run = RunProgram(arguments, options);
        EXPECT_EQ(4, run.status);
        EXPECT_EQ(line, run.errors);
        EXPECT_EQ(before, FolderContents(folder));
        RemoveFolder(folder);
    }
}

// A capture ended by a signal while it records leaves no new file: the old
// recording is kept, the folder as it was, and the program ends as the
// signal ends it; also by a signal it does not handle, or cannot.
TEST(CaptureOutput, ASignalWhileRecordingLeavesTheFolderAsItWas)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGKILL, SIGUSR1, SIGVTALRM}) {
        SCOPED_TRACE(strsignal(signal));
        std::string folder = MakeScratchFolder("capture-signal");
        ASSERT_FALSE(folder.empty());
        ASSERT_EQ(0, mkdir((folder + "/o").c_str(), 0777));
        WriteText(folder + "/show.wav", "a recording the user keeps");
        auto before = FolderContents(folder);
        InterruptedRun run = InterruptWhileWriting(
            {Capture, "--out", "o", "--wav", "show.wav", "--max-frames", "1700000"}, folder, signal, 1 << 20);
        EXPECT_TRUE(run.midWrite) << "no temporary file grew, or the program ended first: " << run.status;
        EXPECT_EQ(signal, run.signal);
        EXPECT_EQ(before, FolderContents(folder));
        RemoveFolder(folder);
    }
}

// With little memory a capture that records sound and pictures either runs
// to its end or ends with one line, never an abort, and leaves no temporary
// file: the address space is limited finely from where the program barely
// loads (the loader's own failures, status 127, are before any of its code)
// up to where it has room.
TEST(CaptureOutput, LittleMemoryGivesOneLineOrSuccess)
{
    if (Sanitized) GTEST_SKIP() << "the sanitizers' own address space is larger than any limit here";
    std::string folder = MakeScratchFolder("capture-memory");
    ASSERT_FALSE(folder.empty());
    int done = 0, short_ = 0;
    for (long kilobytes = 4000; kilobytes <= 24000; kilobytes += kilobytes < 12000 ? 64 : 1000) {
        SCOPED_TRACE(std::to_string(kilobytes) + " KB");
        RunOptions options;
        options.folder = folder;
        options.standardOutput = "/dev/null";
        options.addressSpaceLimit = kilobytes * 1024;
        ProgramRun run = RunProgram(
            {Capture, "--out", "o", "--wav", "show.wav", "--dump", "1", "--png", "--max-frames", "40"}, options);
        const std::string& said = run.errors;
        ASSERT_EQ(0, run.signal) << said;
        if (run.status == 127) continue;  // never started
        if (run.status == 3) {
            EXPECT_EQ("", said);
            done++;
        } else {
            // Out of memory, or a picture that could not be encoded for want of it.
            EXPECT_TRUE(run.status == 1 || run.status == 4) << run.status;
            EXPECT_EQ(0u, said.find(Name() + ": ")) << said;
            EXPECT_EQ(1, std::count(said.begin(), said.end(), '\n')) << said;
            short_ += said == Name() + ": out of memory\n";
        }
        for (auto& [name, bytes] : FolderContents(folder))
            EXPECT_TRUE(name[0] != '.' && name.find("/.") == std::string::npos) << "left behind: " << name;
    }
    EXPECT_GT(short_, 0);
    EXPECT_GT(done, 0);
    RemoveFolder(folder);
}

TEST(CaptureOutput, UsageErrorsNameTheArgumentThenShowTheUsage)
{
    ProgramRun help = RunProgram({Capture, "--help"});
    ASSERT_EQ(0, help.status);
    EXPECT_EQ("", help.errors);
    EXPECT_EQ(0u, help.out.find("usage: " + Name() + " --out DIR")) << help.out;
    // --help shows the usage whatever else is given, and does nothing else.
    for (std::vector<std::string> arguments : {std::vector<std::string>{Capture, "--out", "o", "--help"},
                                               std::vector<std::string>{Capture, "--bogus", "--help"}}) {
        ProgramRun beside = RunProgram(arguments);
        EXPECT_EQ(0, beside.status);
        EXPECT_EQ(help.out, beside.out);
        EXPECT_EQ("", beside.errors);
    }
    ProgramRun version = RunProgram({Capture, "--version"});
    EXPECT_EQ(0, version.status);
    EXPECT_EQ(0u, version.out.find(Name() + " ")) << version.out;
    // Help or version that cannot be written is a failure.
    std::string scratch = MakeScratchFolder("capture-help-full");
    ASSERT_FALSE(scratch.empty());
    if (std::string device = FullDevice(scratch); !device.empty()) {
        RunOptions full;
        full.folder = scratch;
        full.standardOutput = device[0] == '/' ? device : scratch + "/" + device;
        EXPECT_EQ(1, RunProgram({Capture, "--help"}, full).status);
        EXPECT_EQ(1, RunProgram({Capture, "--version"}, full).status);
    }
    RemoveFolder(scratch);

    struct Case {
        std::vector<std::string> arguments;
        const char* line;  // after the program's name and ": "
    };
    static const Case cases[] = {
        {{"--out", "o", "--press", "F1@10"}, "--press \"F1@10\": unknown key \"F1\" (space, esc, enter, a-z, 0-9)"},
        {{"--out", "o", "--press", "space"}, "--press \"space\": wants WHAT@FRAME"},
        {{"--out", "o", "--press", "space@0"}, "--press \"space@0\": wants a frame number 1..4294967295 after the @"},
        {{"--out", "o", "--max-frames", "0"}, "--max-frames \"0\": wants a whole number of frames 1..4294967295"},
        {{"--out", "o", "--max-frames", " 5"}, "--max-frames \" 5\": wants a whole number of frames 1..4294967295"},
        {{"--out", "o", "--max-frames", "4294967296"},
         "--max-frames \"4294967296\": wants a whole number of frames 1..4294967295"},
        {{"--out", "o", "--max-frames", "5", "--press", "space@4294967295"},
         "--press \"space@4294967295\": wants a frame before 4294967295"},
        {{"--out", "o", "--clock", " 1"}, "--clock \" 1\": wants a whole number of seconds 0..4294967295"},
        {{"--out", "o", "--clock", "4294967296"},
         "--clock \"4294967296\": wants a whole number of seconds 0..4294967295"},
        {{"--out", "o", "--dump", "4294967296"},
         "--dump \"4294967296\": wants frames and ranges A-B from 1, comma-separated"},
        {{"--out", "o", "--dump", "1,"}, "--dump \"1,\": wants frames and ranges A-B from 1, comma-separated"},
        {{"--out", "o", "--dump", "x-3"}, "--dump \"x-3\": wants frames and ranges A-B from 1, comma-separated"},
        {{"--out", "o", "--scancode", "100@3"}, "--scancode \"100@3\": wants a hexadecimal byte 00..FF before the @"},
        {{"--out", "o", "--scancode", "000FF@3"},
         "--scancode \"000FF@3\": wants a hexadecimal byte 00..FF before the @"},
        {{"--out", ""}, "--out \"\": wants a folder"},
        {{"--out", "o", "--dump", "0-3"}, "--dump \"0-3\": wants frames and ranges A-B from 1, comma-separated"},
        {{"--out", "o", "--dump", "5-3"}, "--dump \"5-3\": wants frames and ranges A-B from 1, comma-separated"},
        {{"--out", "o", "--scancode", "1FF@3"}, "--scancode \"1FF@3\": wants a hexadecimal byte 00..FF before the @"},
        {{"--out", "o", "--frobnicate"}, "unknown option \"--frobnicate\""},
        {{"--out"}, "--out needs a value"},
        // Where a name belongs, an option is not taken for one.
        {{"--wav", "--png"}, "--wav \"--png\": is an option, not a file name; ./--png names such a file"},
        {{"--video", "--max-frames"},
         "--video \"--max-frames\": is an option, not a file name; ./--max-frames names such a file"},
        {{"--video", "-x.mp4"}, "--video \"-x.mp4\": is an option, not a file name; ./-x.mp4 names such a file"},
        {{"--out", "-o", "--dump", "1"}, "--out \"-o\": is an option, not a folder name; ./-o names such a folder"},
        // --version is the whole command line.
        {{"--version", "--out", "o"}, "--version is given alone, without other arguments"},
        // Each option once, but those that script keys.
        {{"--out", "o", "--out", "p"}, "--out is given twice; only --press and --scancode may be given more than once"},
        {{"--wav", "a.wav", "--video", "a.mkv", "--wav", "b.wav"},
         "--wav is given twice; only --press and --scancode may be given more than once"},
        {{"--video", "a.mkv", "--video", "b.mkv"},
         "--video is given twice; only --press and --scancode may be given more than once"},
        {{"--wav", "a.wav", "--clock", "1", "--clock", "2"},
         "--clock is given twice; only --press and --scancode may be given more than once"},
        {{"--wav", "a.wav", "--max-frames", "1", "--max-frames", "2"},
         "--max-frames is given twice; only --press and --scancode may be given more than once"},
        {{"--out", "o", "--dump", "1", "--dump", "2"},
         "--dump is given twice; only --press and --scancode may be given more than once"},
        {{"--out", "o", "--dump-all", "--png", "--png"},
         "--png is given twice; only --press and --scancode may be given more than once"},
        {{"--wav", ""}, "--wav \"\": wants a file name"},
        // Two outputs that would be one file, whatever the names.
        {{"--wav", "./same.mkv", "--video", "same.mkv"}, "--wav and --video name the same file"},
        {{"--out", "o", "--dump", "1", "--wav", "o/vga-000001.bin"},
         "--wav names a dump or picture this run writes in the --out folder"},
        {{"--out", "./o/", "--dump", "2-3", "--png", "--wav", "o/./frame-000003.png"},
         "--wav names a dump or picture this run writes in the --out folder"},
        {{"--dump", "1"}, "no --out folder given"},
        {{"--max-frames", "5"}, "no --out folder given"},
        {{"--out", "o", "--png"}, "--png pictures the dumped frames: give --dump LIST or --dump-all too"},
        {{"--video", "show.avi"}, "--video \"show.avi\": wants a file name ending in .mp4 or .mkv"},
        {{"--video", "o/.mkv"}, "--video \"o/.mkv\": wants a file name ending in .mp4 or .mkv"},
        {{"--video"}, "--video needs a value"},
        {{"--wav", "show.mkv", "--video", "show.mkv"}, "--wav and --video name the same file"},
        {{"--out", "o", "--dump-all", "--dump", "1"}, "--dump and --dump-all together"},
        {{"--out", "o", "--wav", "s.wav", "--max-frames", "4000000"},
         "--wav: 4000000 frames may hold more sound than a WAV file (at most 1704352 frames); give a smaller "
         "--max-frames"},
    };
    std::string folder = MakeScratchFolder("capture-usage");
    ASSERT_FALSE(folder.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> arguments = {Capture};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        RunOptions options;
        options.folder = folder;
        ProgramRun run = RunProgram(arguments, options);
        EXPECT_EQ(2, run.status);
        EXPECT_EQ(Name() + ": " + c.line + "\n" + help.out, run.errors);
    }
    // Nothing was made: no folder, no sound file.
    EXPECT_TRUE(FolderContents(folder).empty());
    RemoveFolder(folder);
}

// Every option that takes a value, given last without one, is a usage error
// that names it; the options without a value never take the next argument.
TEST(CaptureOutput, AnOptionWithoutItsValueIsAUsageErrorNamingIt)
{
    std::string usage = RunProgram({Capture, "--help"}).out;
    ASSERT_FALSE(usage.empty());
    std::string folder = MakeScratchFolder("capture-no-value");
    ASSERT_FALSE(folder.empty());
    RunOptions options;
    options.folder = folder;
    for (const char* option :
         {"--out", "--clock", "--dump", "--press", "--scancode", "--max-frames", "--wav", "--video"}) {
        SCOPED_TRACE(option);
        ProgramRun run = RunProgram({Capture, "--out", "o", "--dump", "1", option}, options);
        EXPECT_EQ(2, run.status);
        EXPECT_EQ(Name() + ": " + option + " needs a value\n" + usage, run.errors);
    }
    EXPECT_TRUE(FolderContents(folder).empty());
    // Were a flag to take the next argument, the "1" after it would be an unknown option.
    for (const char* flag : {"--dump-all", "--png", "--real-prompt"}) {
        SCOPED_TRACE(flag);
        std::vector<std::string> arguments = {Capture, "--out", "o"};
        if (std::string(flag) != "--dump-all") arguments.insert(arguments.end(), {"--dump-all"});
        arguments.insert(arguments.end(), {flag, "--max-frames", "1"});
        ProgramRun run = RunProgram(arguments, options);
        EXPECT_EQ(3, run.status);
        EXPECT_EQ("", run.errors);
    }
    RemoveFolder(folder);
}

// A name that starts with "-" is written ./-NAME, and "-" alone is a name:
// each makes the file or folder of that name and nothing else.
TEST(CaptureOutput, NamesThatStartWithADashAreWrittenAfterDotSlash)
{
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> made;  // the folder's whole contents afterwards
    };
    const Case cases[] = {
        {{"--wav", "./--png"}, {"--png"}},
        {{"--wav", "-"}, {"-"}},
        {{"--out", "./-o", "--dump", "1"}, {"-o", "-o/vga-000001.bin"}},
        {{"--out", "-", "--dump", "1"}, {"-", "-/vga-000001.bin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        std::string folder = MakeScratchFolder("capture-dash");
        ASSERT_FALSE(folder.empty());
        RunOptions options;
        options.folder = folder;
        std::vector<std::string> arguments = {Capture, "--max-frames", "2"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        ProgramRun run = RunProgram(arguments, options);
        EXPECT_EQ(3, run.status);
        EXPECT_EQ("", run.errors);
        std::vector<std::string> made;
        for (auto& [name, bytes] : FolderContents(folder)) made.push_back(name);
        EXPECT_EQ(c.made, made);
        RemoveFolder(folder);
    }
}

TEST(CaptureOutput, ARunEndsByItselfAfterItsLastKeyAndMakesItsWholeFolder)
{
    std::string folder = MakeScratchFolder("capture-end");
    ASSERT_FALSE(folder.empty());
    RunOptions options;
    options.folder = folder;
    // No keys: frame 25000 is the last.
    ProgramRun run = RunProgram({Capture, "--out", "a/b/c", "--dump", "25000,25001"}, options);
    EXPECT_EQ(3, run.status) << run.errors;
    auto files = FolderContents(folder + "/a/b/c");
    EXPECT_EQ(1u, files.size());
    EXPECT_EQ(1u, files.count("vga-025000.bin"));
    // A Space later than that still gets its whole exit: 343 frames, then the
    // program's own status 1.
    run = RunProgram({Capture, "--out", "late", "--press", "space@26000", "--dump", "26343,26344"}, options);
    EXPECT_EQ(1, run.status) << run.errors;
    files = FolderContents(folder + "/late");
    EXPECT_EQ(1u, files.size());
    EXPECT_EQ(1u, files.count("vga-026343.bin"));
    // The last key is the release of a pressed key, or a scan code of its
    // own, whichever comes later.
    struct Case {
        std::vector<std::string> keys;
        const char* lastDump;
    };
    const Case cases[] = {
        {{"--press", "a@100"}, "vga-025101.bin"},
        {{"--scancode", "1E@200", "--press", "a@100"}, "vga-025200.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastDump);
        std::vector<std::string> arguments = {Capture, "--out", "keys", "--dump", "25100-25102,25199-25201"};
        arguments.insert(arguments.end(), c.keys.begin(), c.keys.end());
        run = RunProgram(arguments, options);
        EXPECT_EQ(3, run.status) << run.errors;
        files = FolderContents(folder + "/keys");
        EXPECT_EQ(1u, files.count(c.lastDump));
        EXPECT_EQ(c.lastDump, files.rbegin()->first);
        RemoveFolder(folder + "/keys");
    }
    // A key near the last frame number never turns the end round to an
    // early frame: Space ends the show.
    run = RunProgram({Capture, "--out", "wrap", "--press", "space@30", "--press", "a@4294942305", "--dump", "11"},
                     options);
    EXPECT_EQ(1, run.status) << run.errors;
    EXPECT_EQ(1u, FolderContents(folder + "/wrap").count("vga-000011.bin"));
    RemoveFolder(folder);
}

// Sound to /dev/stdout or /dev/fd/N goes through that descriptor where it
// stands: after what the shell wrote before it, in append mode after the
// log's old lines, with a header that tells no length (the output cannot be
// rewritten), and the file behind it is never replaced.
TEST(CaptureOutput, SoundToADescriptorIsWrittenThroughWhereItStands)
{
    std::string folder = MakeScratchFolder("capture-descriptor");
    ASSERT_FALSE(folder.empty());
    const struct {
        const char* what;
        const char* script;  // $0 is the capture
        const char* file;
        const char* before;  // the file's bytes before the sound
        const char* after;   // and after it
        int status;          // the shell's
    } cases[] = {
        {"between a header and a trailer",
         "{ echo HEADER; \"$0\" --clock 0 --max-frames 20 --wav /dev/stdout; echo TRAILER; } > combo.bin", "combo.bin",
         "HEADER\n", "TRAILER\n", 0},
        {"appended to a log", "echo old line > log.txt; \"$0\" --clock 0 --max-frames 20 --wav /dev/stdout >> log.txt",
         "log.txt", "old line\n", "", 3},
        {"to another descriptor", "exec 7>fd7.txt; echo seven >&7; \"$0\" --clock 0 --max-frames 20 --wav /dev/fd/7",
         "fd7.txt", "seven\n", "", 3},
    };
    // 20 frames of 70.086 Hz: 12,584 frames of 44,100 Hz.
    const size_t soundBytes = 44 + 12584 * 4;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunOptions options;
        options.folder = folder;
        ProgramRun run = RunProgram({"/bin/sh", "-c", c.script, Capture}, options);
        EXPECT_EQ(c.status, run.status) << run.errors;
        std::string bytes = ReadText(folder + "/" + c.file);
        std::string before = c.before, after = c.after;
        ASSERT_EQ(before.size() + soundBytes + after.size(), bytes.size());
        EXPECT_EQ(before, bytes.substr(0, before.size()));
        EXPECT_EQ(0, bytes.compare(before.size(), 4, "RIFF"));
        EXPECT_EQ((0xFFFFFFFFu - 36) / 4 * 4 + 36, Little32(bytes, before.size() + 4)) << "a streaming header";
        EXPECT_EQ(after, bytes.substr(bytes.size() - after.size()));
        EXPECT_EQ(1u, FolderContents(folder).size());
        unlink((folder + "/" + c.file).c_str());
    }
    RemoveFolder(folder);
}

// With too few descriptors a run says so at once, naming the output, and
// writes nothing; with as many as it needs it runs.
TEST(CaptureOutput, TooFewDescriptorsAreNamedAtTheStart)
{
    if (Sanitized) GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own at these limits";
    std::string folder = MakeScratchFolder("capture-descriptors");
    ASSERT_FALSE(folder.empty());
    WriteText(folder + "/keep.wav", "a recording the user keeps");
    auto before = FolderContents(folder);
    // The standard three and the error file of ours are open in the program.
    const struct {
        std::vector<std::string> arguments;
        int limit;
        int status;
        std::string line;
    } cases[] = {
        {{"--wav", "keep.wav"}, 4, 4, "keep.wav: too few descriptors: the run needs 2 free and has 1 (see ulimit -n)"},
        {{"--wav", "keep.wav", "--video", "v.mkv"},
         8,
         4,
         "v.mkv: too few descriptors: the run needs 10 free and has 5 (see ulimit -n)"},
        {{"--out", "o", "--dump", "1"}, 4, 4, "o: too few descriptors: the run needs 2 free and has 1 (see ulimit -n)"},
        {{"--wav", "new.wav"}, 5, 3, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        std::string errors = folder + "/../" + folder.substr(folder.rfind('/') + 1) + ".err";
        pid_t child = fork();
        if (child == 0) {
            if (chdir(folder.c_str()) != 0) _exit(126);
            int quiet = open("/dev/null", O_RDWR);
            int log = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            dup2(quiet, 0);
            dup2(quiet, 1);
            dup2(log, 2);
            for (int d = 3; d < 1024; d++) close(d);
            struct rlimit limit = {rlim_t(c.limit), rlim_t(c.limit)};
            setrlimit(RLIMIT_NOFILE, &limit);
            std::vector<std::string> arguments = {Capture, "--clock", "0", "--max-frames", "5"};
            arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
            ExecWithFileSizeLimit(arguments, -1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(c.status, WEXITSTATUS(status));
        EXPECT_EQ(c.line.empty() ? "" : Name() + ": " + c.line + "\n", ReadText(errors));
        unlink(errors.c_str());
        if (c.status == 3) {
            EXPECT_EQ(44u + 3146u * 4, ReadText(folder + "/new.wav").size());
            unlink((folder + "/new.wav").c_str());
        }
        EXPECT_EQ(before, FolderContents(folder));
    }
    RemoveFolder(folder);
}

TEST(CaptureOutput, WavHeaderTellsTheLengthOnAFileAndAsMuchAsCanBeOnAFifo)
{
    std::string folder = MakeScratchFolder("capture-wav");
    ASSERT_FALSE(folder.empty());
    RunOptions options;
    options.folder = folder;
    ProgramRun run = RunProgram({Capture, "--out", "o", "--wav", "show.wav", "--max-frames", "140"}, options);
    ASSERT_EQ(3, run.status) << run.errors;
    std::string wav = ReadText(folder + "/show.wav");
    // The sound of 140 frames of 70.086 Hz: 88,091 whole frames of 44,100 Hz.
    ASSERT_EQ(44u + 88091u * 4, wav.size());
    EXPECT_EQ(0, wav.compare(0, 4, "RIFF"));
    EXPECT_EQ(wav.size() - 8, Little32(wav, 4));
    EXPECT_EQ(0, wav.compare(8, 8, "WAVEfmt "));
    EXPECT_EQ(44100u, Little32(wav, 24));
    EXPECT_EQ(0, wav.compare(36, 4, "data"));
    EXPECT_EQ(wav.size() - 44, Little32(wav, 40));
    // The song plays from the start: most samples sound.
    size_t sounding = 0;
    for (size_t at = 44; at + 1 < wav.size(); at += 2) sounding += wav[at] != 0 || wav[at + 1] != 0;
    EXPECT_GT(sounding, (wav.size() - 44) / 2 / 3);

    // A FIFO cannot seek: the header says as long as a WAV can be, the
    // samples are the same.
    std::string fifo = folder + "/pipe.wav";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0666));
    std::string streamed;
    std::thread reader([&] { streamed = ReadText(fifo); });
    run = RunProgram({Capture, "--out", "o", "--wav", "pipe.wav", "--max-frames", "140"}, options);
    reader.join();
    EXPECT_EQ(3, run.status) << run.errors;
    ASSERT_EQ(wav.size(), streamed.size());
    EXPECT_EQ(0xFFFFFFFFu - 3, Little32(streamed, 4));
    EXPECT_EQ(0xFFFFFFFFu - 39, Little32(streamed, 40));
    EXPECT_EQ(0, wav.compare(44, std::string::npos, streamed, 44));
    RemoveFolder(folder);
}

TEST(CaptureOutput, TheStartUpScreenIsTheSameWhereverTheRunStarts)
{
    std::string first = MakeScratchFolder("capture-here");
    std::string second = MakeScratchFolder("capture-elsewhere-with-a-longer-name");
    ASSERT_FALSE(first.empty() || second.empty());
    auto frameOne = [](const std::string& folder, bool realPrompt) {
        RunOptions options;
        options.folder = folder;
        std::vector<std::string> arguments = {Capture, "--out", "o", "--dump", "1", "--max-frames", "1"};
        if (realPrompt) arguments.push_back("--real-prompt");
        ProgramRun run = RunProgram(arguments, options);
        EXPECT_EQ(3, run.status) << run.errors;
        return ReadText(folder + "/o/vga-000001.bin");
    };
    std::string here = frameOne(first, false), elsewhere = frameOne(second, false);
    ASSERT_EQ(DumpSize, here.size());
    EXPECT_EQ(68791u, here.size());  // the dump format's size, for readers elsewhere
    EXPECT_EQ(here, elsewhere);
    // The neutral prompt on the row above the cursor's, the cursor below it.
    std::string row;
    for (int column = 0; column < 80; column++) row += here[DumpTextAt + (23 * 80 + column) * 2];
    EXPECT_EQ("user@host:~$ vantorel-intro", row.substr(0, row.find_last_not_of(' ') + 1));
    EXPECT_EQ(1, here[DumpCursorAt]);
    EXPECT_EQ(25, here[DumpCursorAt + 1]);
    // The real prompt shows the folder, so it differs.
    EXPECT_NE(frameOne(first, true), frameOne(second, true));
    RemoveFolder(first);
    RemoveFolder(second);
}

}  // namespace

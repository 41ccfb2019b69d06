// The capture program names itself in its messages by the name it was
// started as, whatever it was started with: no arguments at all, or any,
// and its usage lines up under that name;
// on a terminal its progress line counts every byte it has written, and
// the video file's; and
// every key name of --press is a key that cuts the final fade short.
#include "run_program.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

std::string StartedAs()
{
    return std::string(INTRO_CAPTURE).substr(std::string(INTRO_CAPTURE).rfind('/') + 1);
}

TEST(CaptureNames, MessagesNameTheProgramAsItWasStarted)
{
    ASSERT_NE(StartedAs(), "intro-capture");  // the installed name differs from the built-in one
    const std::vector<std::vector<std::string>> runs = {{}, {"--bogus"}, {"--out"}};
    for (std::vector<std::string> arguments : runs) {
        arguments.insert(arguments.begin(), INTRO_CAPTURE);
        ProgramRun run = RunProgram(arguments);
        EXPECT_EQ(run.status, 2) << arguments.size();
        EXPECT_EQ(run.errors.rfind(StartedAs() + ": ", 0), 0u) << run.errors;
        EXPECT_NE(run.errors.find("usage: " + StartedAs() + " --out DIR"), std::string::npos) << run.errors;
    }
}

// Runs the capture started by the name given (argv[0]) with one bad
// option; returns its standard error.
std::string ErrorsWhenStartedAs(const std::string& name)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return "";
    pid_t child = fork();
    if (child == 0) {
        dup2(pipeEnds[1], 2);
        close(pipeEnds[0]);
        char* argv[] = {const_cast<char*>(name.c_str()), const_cast<char*>("--bogus"), nullptr};
        execv(INTRO_CAPTURE, argv);
        _exit(127);
    }
    close(pipeEnds[1]);
    std::string errors;
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0) errors.append(buffer, size_t(got));
    close(pipeEnds[0]);
    waitpid(child, nullptr, 0);
    return errors;
}

// Started by a name of one character, by a path, or by no name at all.
TEST(CaptureNames, ANameAsShortAsOneCharacterOrNoneAtAll)
{
    const std::pair<const char*, const char*> cases[] = {
        {"x", "x"}, {"/some/where/cap", "cap"}, {"", "intro-capture"}, {"./x", "x"}};
    for (auto [startedAs, named] : cases) {
        std::string errors = ErrorsWhenStartedAs(startedAs);
        EXPECT_EQ(errors.rfind(std::string(named) + ": unknown option \"--bogus\"\n", 0), 0u)
            << '"' << startedAs << "\": " << errors;
        EXPECT_NE(errors.find("usage: " + std::string(named) + " --out DIR"), std::string::npos) << errors;
    }
}

// The usage's synopsis lines up under the first option whatever the name,
// and every option and note is in it once, in its place.
TEST(CaptureNames, TheUsageLinesUpUnderTheNameItWasStartedBy)
{
    for (std::string name : {"x", "a-much-longer-name-for-it"}) {
        std::string indent(name.size(), ' ');
        std::string usage = "usage: " + name + " --out DIR [--clock SECONDS] [--dump LIST | --dump-all] [--png]\n" +
                            "       " + indent + " [--press NAME@N ...] [--scancode HEX@N ...] [--max-frames M]\n" +
                            "       " + indent + " [--wav FILE] [--video FILE] [--real-prompt]\n" + "       " + name +
                            " --help | --version\n" +
                            "  DIR: the folder of the dumps and pictures; --wav or --video alone needs none\n"
                            "  LIST: frame numbers and ranges A-B, comma-separated (frames count from 1)\n"
                            "  NAME: space, esc, enter, a-z, 0-9\n"
                            "  M: the last frame (exit status 3 after it); without it the capture stops\n"
                            "     25000 frames (5 min 57 s) after the last scripted key, or frame 25000\n"
                            "  --png: a picture of each dumped frame as well\n"
                            "  --video FILE: .mp4 or .mkv through ffmpeg, 1280x960 at 70.086 frames a second\n"
                            "  --real-prompt: start from the user's own prompt and command line\n"
                            "     instead of a neutral one, the same everywhere\n"
                            "  each option once; --press and --scancode as often as wanted\n";
        EXPECT_EQ(name + ": unknown option \"--bogus\"\n" + usage, ErrorsWhenStartedAs(name));
    }
}

// Runs the capture with standard error on a terminal of ours, optionally
// with a file size limit past which writes fail; returns what the terminal
// showed.
std::string RunOnTerminal(const std::vector<std::string>& arguments, int& status, long long fileSizeLimit = -1)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "";
    std::string slave = ptsname(master);
    pid_t child = fork();
    if (child == 0) {
        int terminal = open(slave.c_str(), O_RDWR | O_NOCTTY);
        int null = open("/dev/null", O_WRONLY);
        if (terminal < 0 || null < 0) _exit(126);
        dup2(null, 1);
        dup2(terminal, 2);
        ExecWithFileSizeLimit(arguments, fileSizeLimit);
    }
    std::string shown;
    char buffer[4096];
    ssize_t got;
    // The terminal reports an error once the program has ended and closed it.
    while ((got = read(master, buffer, sizeof buffer)) > 0) shown.append(buffer, size_t(got));
    int raw = 0;
    waitpid(child, &raw, 0);
    close(master);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return shown;
}

TEST(CaptureProgress, CountsTheSoundAndTheDumpsItHasWritten)
{
    std::string folder = MakeScratchFolder("capture-progress");
    int status = -1;
    std::string shown = RunOnTerminal(
        {INTRO_CAPTURE, "--out", folder, "--wav", folder + "/sound.wav", "--dump", "10-12", "--max-frames", "700"},
        status);
    EXPECT_EQ(status, 3);  // the frame limit
    size_t at = shown.rfind("written ");
    ASSERT_NE(at, std::string::npos) << shown;
    double shownMegabytes = std::atof(shown.c_str() + at + 8);
    // The sound's samples (the WAV file less its 44-byte header) and the dumps.
    double bytes = 0;
    for (auto& [name, contents] : FolderContents(folder))
        bytes += double(contents.size()) - (name == "sound.wav" ? 44 : 0);
    EXPECT_GT(bytes, 1.5e6);
    EXPECT_NEAR(shownMegabytes, bytes / 1e6, 0.051) << shown.substr(at);
    RemoveFolder(folder);
}

// With --video the figure is the size of the video file, which ffmpeg
// writes; the last line, after ffmpeg has ended, counts the whole file.
TEST(CaptureProgress, CountsTheVideoFileFfmpegHasWritten)
{
    std::string folder = MakeScratchFolder("capture-progress-video");
    int status = -1;
    std::string shown =
        RunOnTerminal({INTRO_CAPTURE, "--video", folder + "/show.mkv", "--clock", "3", "--max-frames", "140"}, status);
    EXPECT_EQ(status, 3);
    size_t at = shown.rfind("\rframe 140  show time 0:02.0  written ");
    ASSERT_NE(at, std::string::npos) << shown;
    double bytes = double(ReadText(folder + "/show.mkv").size());
    EXPECT_GT(bytes, 1e5);
    EXPECT_NEAR(std::atof(shown.c_str() + shown.rfind("written ") + 8), bytes / 1e6, 0.051) << shown.substr(at);
    RemoveFolder(folder);
}

// Every 35th frame the progress line shows the frame and the show time at
// 70.086 frames a second; at the end it shows the last frame and the line
// ends.
TEST(CaptureProgress, ShowsEveryThirtyFifthFrameWithItsShowTimeAndEndsItsLine)
{
    std::string folder = MakeScratchFolder("capture-progress-times");
    int status = -1;
    std::string shown = RunOnTerminal({INTRO_CAPTURE, "--out", folder, "--max-frames", "4300"}, status);
    EXPECT_EQ(status, 3);
    std::vector<unsigned> frames;
    std::vector<std::string> times;
    for (size_t at = shown.find("\rframe "); at != std::string::npos; at = shown.find("\rframe ", at + 1)) {
        unsigned frame = 0;
        char time[16] = {};
        ASSERT_EQ(std::sscanf(shown.c_str() + at, "\rframe %u  show time %15s  written ", &frame, time), 2)
            << shown.substr(at, 60);
        frames.push_back(frame);
        times.push_back(time);
    }
    std::vector<unsigned> expected;
    for (unsigned frame = 35; frame <= 4300; frame += 35) expected.push_back(frame);
    expected.push_back(4300);
    EXPECT_EQ(frames, expected);
    const std::pair<unsigned, const char*> clock[] = {
        {35, "0:00.5"}, {700, "0:10.0"}, {4200, "0:59.9"}, {4235, "1:00.4"}, {4300, "1:01.4"}};
    for (auto [frame, time] : clock) {
        auto at = std::find(frames.begin(), frames.end(), frame);
        ASSERT_NE(at, frames.end()) << frame;
        EXPECT_EQ(times[size_t(at - frames.begin())], time) << frame;
    }
    ASSERT_GE(shown.size(), 5u);
    EXPECT_EQ(shown.substr(shown.size() - 5), "MB \r\n");
    RemoveFolder(folder);
}

// A write that fails mid-run puts its message on a line of its own after
// the progress line.
TEST(CaptureProgress, AFailureEndsTheProgressLineFirst)
{
    std::string folder = MakeScratchFolder("capture-progress-failure");
    int status = -1;
    std::string shown =
        RunOnTerminal({INTRO_CAPTURE, "--out", folder, "--dump", "36", "--max-frames", "40"}, status, 60000);
    EXPECT_EQ(status, 4);
    std::string line = StartedAs() + ": " + folder + "/vga-000036.bin: cannot write: File too large\r\n";
    EXPECT_EQ(shown.rfind("\rframe 35 ", 0), 0u) << shown;
    ASSERT_GE(shown.size(), line.size() + 5);
    EXPECT_EQ(shown.substr(shown.size() - line.size() - 5), "MB \r\n" + line) << shown;
    RemoveFolder(folder);
}

// A WAV file that cannot be put in place at the end is named first, then
// the reason, as every other failed output is; its temporary file goes. The
// dump of frame 5 goes to a FIFO of the test's, which holds the capture
// there while the WAV file's name is taken by a folder.
TEST(CaptureFailures, AWavThatCannotBeFinishedIsNamedBeforeTheReason)
{
    std::string folder = MakeScratchFolder("capture-finish");
    ASSERT_FALSE(folder.empty());
    std::string fifo = folder + "/vga-000005.bin", wav = folder + "/show.wav";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    fcntl(reader, F_SETPIPE_SZ, 4096);  // far less than a dump: the capture waits for the reader
    ProgramRun run;
    std::thread capture([&] {
        run = RunProgram({INTRO_CAPTURE, "--out", folder, "--dump", "5", "--max-frames", "20", "--wav", wav});
    });
    // The first bytes of the dump: the capture is at frame 5, its WAV file open.
    pollfd waiting = {reader, POLLIN, 0};
    bool reached = poll(&waiting, 1, 60000) == 1;
    EXPECT_TRUE(reached) << "no dump within a minute";
    EXPECT_EQ(0, mkdir(wav.c_str(), 0700));
    fcntl(reader, F_SETFL, 0);
    char buffer[4096];
    size_t dumped = 0;
    for (ssize_t got; (got = read(reader, buffer, sizeof buffer)) > 0;) dumped += size_t(got);
    capture.join();
    close(reader);
    EXPECT_EQ(68791u, dumped);
    EXPECT_EQ(4, run.status);
    EXPECT_EQ(StartedAs() + ": " + wav + ": cannot write: Is a directory\n", run.errors);
    std::map<std::string, std::string> left = {{"show.wav", "<folder>"}, {"vga-000005.bin", "<fifo>"}};
    EXPECT_EQ(left, FolderContents(folder));
    RemoveFolder(folder);
}

// The last frame the show ran: the highest dump of a --dump range past its end.
int LastFrame(const std::string& folder)
{
    int last = 0;
    for (auto& [name, contents] : FolderContents(folder))
        if (name.rfind("vga-", 0) == 0) last = std::max(last, std::atoi(name.c_str() + 4));
    return last;
}

TEST(CapturePress, EveryKeyNameCutsTheFinalFadeShort)
{
    // Space at frame 100 ends the show 343 frames later; the fade of its
    // last 63 frames ends at the first key.
    std::string folder = MakeScratchFolder("capture-press");
    ProgramRun run = RunProgram({INTRO_CAPTURE, "--out", folder, "--press", "space@100", "--dump", "400-500"});
    ASSERT_EQ(run.status, 1) << run.errors;
    int fullShow = LastFrame(folder);
    EXPECT_EQ(fullShow, 443);
    RemoveFolder(folder);
    for (const char* key : {"esc", "enter", "space", "a", "q", "z", "m", "p", "l", "0", "1", "9"}) {
        folder = MakeScratchFolder("capture-press");
        run = RunProgram({INTRO_CAPTURE, "--out", folder, "--press", "space@100", "--press", std::string(key) + "@420",
                          "--dump", "400-500"});
        EXPECT_EQ(run.status, 1) << run.errors;
        EXPECT_LT(LastFrame(folder), fullShow) << key;
        EXPECT_GE(LastFrame(folder), 420) << key;
        RemoveFolder(folder);
    }
}

}  // namespace

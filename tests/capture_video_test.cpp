// intro-capture --video: one file made by ffmpeg from the pictures and the
// sound handed to it through pipes, checked by what ffprobe and ffmpeg read
// back from it: a 4:3 picture of 1280x960 at the VGA's retrace rate, every
// source pixel a whole block, the sound in step and, in an .mkv, the very
// samples of the WAV file of the same run. Without a working ffmpeg the run
// ends with one line and status 4 and leaves every file as it was.
#include "run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

const std::string Capture = INTRO_CAPTURE;

std::string Name()
{
    return Capture.substr(Capture.rfind('/') + 1);
}

// ffprobe's fields of the first stream of the kind ("v" or "a").
std::map<std::string, std::string> Probe(const std::string& path, const char* kind)
{
    ProgramRun run =
        RunProgram({FFPROBE_PROGRAM, "-v", "error", "-count_frames", "-select_streams", std::string(kind) + ":0",
                    "-show_entries", "stream", "-of", "default=noprint_wrappers=1", path});
    std::map<std::string, std::string> fields;
    size_t start = 0;
    while (start < run.out.size()) {
        size_t end = run.out.find('\n', start);
        if (end == std::string::npos) end = run.out.size();
        std::string line = run.out.substr(start, end - start);
        size_t equals = line.find('=');
        if (equals != std::string::npos) fields[line.substr(0, equals)] = line.substr(equals + 1);
        start = end + 1;
    }
    return fields;
}

// The pictures given (by number from 0) of a video or of one picture file,
// decoded as 8-bit RGB, one after the other.
std::string DecodePictures(const std::string& path, const std::string& numbers)
{
    std::vector<std::string> arguments = {FFMPEG_PROGRAM, "-v", "error", "-i", path};
    if (!numbers.empty()) arguments.insert(arguments.end(), {"-vf", "select=" + numbers, "-vsync", "0"});
    arguments.insert(arguments.end(), {"-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    return RunProgram(arguments).out;
}

double Fraction(const std::string& text)
{
    size_t slash = text.find('/');
    if (slash == std::string::npos) return 0;
    return std::atof(text.substr(0, slash).c_str()) / std::atof(text.substr(slash + 1).c_str());
}

// Frames of 44,100 Hz sound owed after frame n of 70.086 Hz, as the capture counts them.
double SoundSeconds(int frames)
{
    return double(uint64_t(frames) * 44100 * 1000 / 70086) / 44100;
}

// An .mp4 needs no --out folder: the file alone is written, H.264 and AAC,
// 1280x960 at exactly 70.086 frames a second (the rate the capture counts), the sound as long
// as the pictures.
TEST(CaptureVideo, AnMp4IsFourByThreeAtTheRetraceRateWithItsSound)
{
    const std::string folder = MakeScratchFolder("capture-video-mp4");
    ASSERT_FALSE(folder.empty());
    RunOptions options;
    options.folder = folder;
    ProgramRun run = RunProgram({Capture, "--clock", "0", "--max-frames", "140", "--video", "show.mp4"}, options);
    ASSERT_EQ(run.status, 3) << run.errors;
    EXPECT_EQ(run.errors, "");
    auto files = FolderContents(folder);
    EXPECT_EQ(files.size(), 1u);
    ASSERT_EQ(files.count("show.mp4"), 1u);
    auto video = Probe(folder + "/show.mp4", "v");
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["width"], "1280");
    EXPECT_EQ(video["height"], "960");
    EXPECT_EQ(video["display_aspect_ratio"], "4:3");
    EXPECT_EQ(video["sample_aspect_ratio"], "1:1");
    EXPECT_EQ(video["r_frame_rate"], "35043/500");  // 70086/1000 in lowest terms
    EXPECT_EQ(video["nb_read_frames"], "140");
    auto sound = Probe(folder + "/show.mp4", "a");
    EXPECT_EQ(sound["codec_name"], "aac");
    EXPECT_EQ(sound["sample_rate"], "44100");
    EXPECT_EQ(sound["channels"], "2");
    EXPECT_NEAR(std::atof(sound["duration"].c_str()), SoundSeconds(140), 0.03);
    EXPECT_NEAR(std::atof(video["duration"].c_str()), 140 / Fraction("70086/1000"), 0.001);
    RemoveFolder(folder);
}

// An .mkv is lossless: frame 1 (the text screen, 720x400) and frame 420
// (the scene, 320x200) come back exactly as their PNGs of the same run,
// each source pixel a whole block (output pixel x, y shows source pixel
// x * width / 1280, y * height / 960), and the sound is sample for sample
// that of the WAV file of the same run.
TEST(CaptureVideo, AnMkvHoldsEveryPixelAsAWholeBlockAndTheSoundOfTheWav)
{
    const std::string folder = MakeScratchFolder("capture-video-mkv");
    ASSERT_FALSE(folder.empty());
    RunOptions options;
    options.folder = folder;
    ProgramRun run = RunProgram({Capture, "--clock", "7", "--max-frames", "420", "--out", "frames", "--dump", "1,420",
                                 "--png", "--wav", "show.wav", "--video", "show.mkv"},
                                options);
    ASSERT_EQ(run.status, 3) << run.errors;
    auto video = Probe(folder + "/show.mkv", "v");
    EXPECT_EQ(video["width"], "1280");
    EXPECT_EQ(video["height"], "960");
    EXPECT_EQ(video["display_aspect_ratio"], "4:3");
    EXPECT_EQ(video["nb_read_frames"], "420");
    // Matroska keeps times in milliseconds: the rate is the retrace rate to
    // within what that resolution gives.
    EXPECT_NEAR(Fraction(video["r_frame_rate"]), Fraction("70086/1000"), 1e-4);

    const std::string decoded = DecodePictures(folder + "/show.mkv", "eq(n\\,0)+eq(n\\,419)");
    const size_t pictureBytes = 1280 * 960 * 3;
    ASSERT_EQ(decoded.size(), 2 * pictureBytes);
    const struct {
        const char* png;
        int width, height;
        size_t at;
    } frames[] = {{"frame-000001.png", 720, 400, 0}, {"frame-000420.png", 320, 200, pictureBytes}};
    for (const auto& f : frames) {
        SCOPED_TRACE(f.png);
        const std::string native = DecodePictures(folder + "/frames/" + f.png, "");
        ASSERT_EQ(native.size(), size_t(f.width) * f.height * 3);
        std::set<std::string> colours;
        int wrong = 0;
        for (int y = 0; y < 960; y++) {
            for (int x = 0; x < 1280; x++) {
                size_t source = (size_t(y * f.height / 960) * f.width + size_t(x * f.width / 1280)) * 3;
                std::string want = native.substr(source, 3);
                colours.insert(want);
                if (decoded.compare(f.at + (size_t(y) * 1280 + x) * 3, 3, want) != 0) wrong++;
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_GE(colours.size(), 2u);  // a picture with something in it
    }

    const std::string sound =
        RunProgram({FFMPEG_PROGRAM, "-v", "error", "-i", folder + "/show.mkv", "-map", "0:a", "-f", "s16le", "-"}).out;
    const std::string wav = ReadText(folder + "/show.wav");
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(sound.size(), size_t(SoundSeconds(420) * 44100 + 0.5) * 4);
    EXPECT_TRUE(sound == wav.substr(44)) << sound.size() << " bytes against " << wav.size() - 44;
    RemoveFolder(folder);
}

// An ffmpeg that is missing, refuses at once, stops reading halfway, is
// killed, or ends well without a whole file: one line naming the file and
// the reason (what ffmpeg said made harmless for a terminal), status 4, the
// file that was there before left as it was and nothing else left behind.
TEST(CaptureVideo, WithoutAWorkingFfmpegOneLineAndStatusFour)
{
    const std::string folder = MakeScratchFolder("capture-video-fails");
    ASSERT_FALSE(folder.empty());
    const std::string tools = folder + "/tools";
    const struct {
        const char* name;
        const char* script;  // the ffmpeg found on PATH; nullptr for none
        std::string line;    // after "NAME: show.mkv: "
    } cases[] = {
        {"Missing", nullptr, "cannot start ffmpeg: No such file or directory"},
        {"RefusesAtOnce", "echo \"Unknown encoder 'libx264rgb'\" >&2; exit 1",
         "ffmpeg failed (exit status 1): Unknown encoder 'libx264rgb'"},
        {"StopsReadingHalfway", "/usr/bin/head -c 20000000 >/dev/null; echo 'No space left on device' >&2; exit 1",
         "ffmpeg failed (exit status 1): No space left on device"},
        {"Killed", "/usr/bin/head -c 20000000 >/dev/null; kill -9 $$", "ffmpeg failed (killed by signal 9, Killed)"},
        {"EndsWellTooSoon", "/usr/bin/head -c 20000000 >/dev/null; exit 0", "ffmpeg failed (exit status 0)"},
        {"FailsAtTheEnd", "/bin/cat <&3 >/dev/null & /bin/cat >/dev/null; wait; echo 'Conversion failed!' >&2; exit 1",
         "ffmpeg failed (exit status 1): Conversion failed!"},
        {"TerminatedHalfway", "/usr/bin/head -c 20000000 >/dev/null; kill -TERM $$",
         "ffmpeg failed (killed by signal 15, Terminated)"},
        {"WritesNothingAndEndsWell", "/bin/cat <&3 >/dev/null & /bin/cat >/dev/null; wait; exit 0",
         "ffmpeg failed (exit status 0): it wrote nothing"},
        {"WritesSomethingElse", "/bin/cat <&3 >/dev/null & /bin/cat >/dev/null; wait; echo text >/dev/fd/4",
         "ffmpeg failed (exit status 0): what it wrote does not begin as the file's kind does"},
        {"ReportsAnErrorButEndsWell",
         "/bin/cat <&3 >/dev/null & /bin/cat >/dev/null; wait; printf '\\032E\\337\\243' >/dev/fd/4;"
         " echo 'Error writing trailer of file:/dev/fd/4: File too large' >&2",
         "ffmpeg failed (exit status 0): Error writing trailer of file:/dev/fd/4: File too large"},
        {"SaysEscapeSequences",
         "/bin/cat <&3 >/dev/null & /bin/cat >/dev/null; wait; printf 'x\\033[2J\\033]0;TITLE\\007 "
         "\\303\\251\\302\\233\\n' >&2;"
         " exit 1",
         "ffmpeg failed (exit status 1): x\\x1b[2J\\x1b]0;TITLE\\x07 \xC3\xA9\\xc2\\x9b"},
        {"StopsReading", "exec /bin/sleep 60",
         "ffmpeg failed (ended after it had neither taken input nor worked for half a second)"},
        {"IsStopped", "kill -STOP $$",
         "ffmpeg failed (ended after it had neither taken input nor worked for half a second)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string work = folder + "/" + c.name;
        ASSERT_EQ(mkdir(work.c_str(), 0777), 0);
        ASSERT_EQ(mkdir((work + "/tools").c_str(), 0777), 0);
        if (c.script) {
            WriteText(work + "/tools/ffmpeg", std::string("#!/bin/sh\n") + c.script + "\n");
            chmod((work + "/tools/ffmpeg").c_str(), 0755);
        }
        WriteText(work + "/show.mkv", "the video made before");
        RunOptions options;
        options.folder = work;
        ProgramRun run = RunProgram({"/usr/bin/env", "PATH=" + work + "/tools", Capture, "--clock", "0", "--max-frames",
                                     "140", "--video", "show.mkv"},
                                    options);
        EXPECT_EQ(run.status, 4);
        EXPECT_EQ(run.errors, Name() + ": show.mkv: " + c.line + "\n");
        auto files = FolderContents(work);
        files.erase("tools");
        files.erase("tools/ffmpeg");
        EXPECT_EQ(files, (std::map<std::string, std::string>{{"show.mkv", "the video made before"}}));
    }
    // The real ffmpeg past a file size limit, in the middle of the pictures
    // or while it writes the end of the file (the last bytes of a whole
    // one): the limit's signal ends it, as the capture's own settings do
    // not pass to it.
    RunOptions whole;
    whole.folder = folder;
    ASSERT_EQ(RunProgram({Capture, "--clock", "0", "--max-frames", "140", "--video", "whole.mkv"}, whole).status, 3);
    const long long size = (long long)ReadText(folder + "/whole.mkv").size();
    ASSERT_GT(size, 200000);
    unlink((folder + "/whole.mkv").c_str());
    for (long long limit : {200000LL, size - 64}) {
        SCOPED_TRACE(limit);
        RunOptions full;
        full.folder = folder;
        full.fileSizeLimit = limit;
        WriteText(folder + "/show.mkv", "the video made before");
        ProgramRun run = RunProgram({Capture, "--clock", "0", "--max-frames", "140", "--video", "show.mkv"}, full);
        EXPECT_EQ(run.status, 4);
        EXPECT_EQ(run.errors, Name() + ": show.mkv: ffmpeg failed (killed by signal 25, File size limit exceeded)\n");
        EXPECT_TRUE(ReadText(folder + "/show.mkv") == "the video made before") << "the old video was replaced";
        for (auto& [name, bytes] : FolderContents(folder)) EXPECT_NE(name[0], '.') << name;  // no temporary file left
    }
    RemoveFolder(folder);
}

// A capture killed outright, or by a signal it does not handle, while ffmpeg
// writes leaves nothing: the new video has no name until it is whole, and
// ffmpeg, left to finish alone, writes only into that.
TEST(CaptureVideo, AKilledCaptureLeavesNoVideoBehind)
{
    for (int signal : {SIGKILL, SIGUSR1}) {
        SCOPED_TRACE(strsignal(signal));
        const std::string folder = MakeScratchFolder("capture-video-killed");
        ASSERT_FALSE(folder.empty());
        WriteText(folder + "/show.mkv", "the video made before");
        InterruptedRun run = InterruptWhileWriting(
            {Capture, "--clock", "0", "--max-frames", "20000", "--video", "show.mkv"}, folder, signal, 100000);
        EXPECT_TRUE(run.midWrite) << "no new file grew, or the capture ended first: " << run.status;
        EXPECT_EQ(signal, run.signal);
        // However long ffmpeg goes on alone.
        for (int look = 0; look < 3; look++) {
            EXPECT_EQ((std::map<std::string, std::string>{{"show.mkv", "the video made before"}}),
                      FolderContents(folder));
            usleep(500000);
        }
        RemoveFolder(folder);
    }
}

// The process whose parent is parent, or -1 when there is none.
pid_t ChildOf(pid_t parent)
{
    pid_t found = -1;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            std::string stat = ReadText(std::string("/proc/") + entry->d_name + "/stat");
            size_t close = stat.rfind(')');
            int ppid = 0;
            if (close != std::string::npos && std::sscanf(stat.c_str() + close + 1, " %*c %d", &ppid) == 1 &&
                ppid == parent)
                found = pid_t(std::atoi(entry->d_name));
        }
        closedir(proc);
    }
    return found;
}

// The real ffmpeg told to end by terminate or interrupt while it writes: it
// ends its main loop and then waits for a reader of a pipe that waits for
// input, taking none and doing nothing. The capture sees it within a second
// (here, a few on a loaded machine) and ends with one line and status 4,
// the old file kept.
TEST(CaptureVideo, FfmpegToldToEndEndsTheRecordingSoon)
{
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        const std::string folder = MakeScratchFolder("capture-video-ended");
        ASSERT_FALSE(folder.empty());
        WriteText(folder + "/show.mkv", "the video made before");
        const std::string errors = folder + "/errors.txt";
        pid_t capture = fork();
        if (capture == 0) {
            if (chdir(folder.c_str()) != 0) _exit(126);
            int quiet = open("/dev/null", O_RDWR);
            int log = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            dup2(quiet, 0);
            dup2(quiet, 1);
            dup2(log, 2);
            ExecWithFileSizeLimit({Capture, "--clock", "0", "--max-frames", "20000", "--video", "show.mkv"}, -1);
        }
        pid_t ffmpeg = -1;
        for (int waited = 0; waited < 20000 && !NewFileOfAtLeast(folder, capture, 100000); waited += 10) usleep(10000);
        ffmpeg = ChildOf(capture);
        ASSERT_GT(ffmpeg, 0) << "no ffmpeg, or it wrote nothing";
        kill(ffmpeg, signal);
        auto told = std::chrono::steady_clock::now();
        int status = 0;
        bool ended = false;
        while (!ended && std::chrono::steady_clock::now() - told < std::chrono::seconds(20)) {
            ended = waitpid(capture, &status, WNOHANG) == capture;
            usleep(10000);
        }
        if (!ended) {
            kill(capture, SIGKILL);
            kill(ffmpeg, SIGKILL);
            waitpid(capture, &status, 0);
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - told).count();
        ASSERT_TRUE(ended) << "still running 20 s after ffmpeg was told to end";
        EXPECT_LT(seconds, 6.0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << status;
        std::string line = ReadText(errors);
        EXPECT_EQ(line.rfind(Name() + ": show.mkv: ffmpeg failed (", 0), 0u) << line;
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
        unlink(errors.c_str());
        EXPECT_EQ((std::map<std::string, std::string>{{"show.mkv", "the video made before"}}), FolderContents(folder));
        RemoveFolder(folder);
    }
}

}  // namespace

// The video of a capture: ffmpeg reads the scaled pictures as raw RGB on its
// standard input and the sound as raw 16-bit stereo on descriptor 3, and
// writes the file through descriptor 4, a new file of ours that is put in
// place when ffmpeg has ended well: exit status 0, not a word said, and a
// file that begins as its kind does. Both pipes are written without
// blocking, and a few pictures may wait for their pipe while the show goes
// on: ffmpeg reads one stream at a time while it looks at its inputs, and
// sound that it wants must not wait behind a picture it does not want yet.
// Any message from ffmpeg is an error, which ends the video, and so is an
// ffmpeg that ends, or that for half a second neither takes input nor works.
#include "programs/capture_video.h"

#include "platform/common/backend.h"
#include "platform/display.h"
#include "platform/files/output_file.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

// The video being written: ffmpeg, the write ends of its two input pipes,
// the read end of its error output, and what waits to go into the pipes.
struct VideoRecording {
    bool active = false;
    pid_t ffmpeg = -1;
    int pictures = -1;
    int sound = -1;
    int messages = -1;
    OutputFile file;
    std::deque<std::vector<uint8_t>> picturesWaiting;  // scaled pictures not yet taken by the pipe
    std::vector<std::vector<uint8_t>> spare;           // pictures taken, their memory kept for the next
    size_t pictureSent = 0;                            // bytes of the first waiting picture in the pipe
    std::vector<uint8_t> soundWaiting;                 // sound not yet taken by the pipe
    size_t soundSent = 0;
    std::string lastMessages;   // the end of what ffmpeg said, for the reason of a failure
    uint64_t bytesWritten = 0;  // size of the file when last looked at
    bool ended = false;         // ffmpeg has ended and status says how
    int status = 0;
    uint64_t bytesSent = 0;                              // bytes taken by both pipes
    uint64_t workDone = 0;                               // ffmpeg's processor time in ticks, when last looked at
    std::chrono::steady_clock::time_point lastProgress;  // when ffmpeg last took input or worked
};

static VideoRecording Video;

// How much may wait for the pipes before the show waits for ffmpeg: 16
// pictures (a quarter of a second, 59 MB) and about 24 s of sound.
constexpr size_t PicturesWaitingAtMost = 16;
constexpr size_t SoundWaitingAtMost = 1 << 22;
// What is kept of ffmpeg's messages.
constexpr size_t MessagesKept = 4096;
// How often a wait for ffmpeg looks whether it has ended or stopped, and
// how long it may neither take input nor work before it counts as stopped.
constexpr int WatchMilliseconds = 100;
constexpr auto LongestStandstill = std::chrono::milliseconds(500);

static bool EndsWith(const std::string& text, const char* end)
{
    size_t length = std::strlen(end);
    return text.size() >= length && text.compare(text.size() - length, length, end) == 0;
}

bool VideoPathAccepted(const char* path)
{
    std::string name = path;
    size_t slash = name.rfind('/');
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    return base.size() > 4 && (EndsWith(base, ".mp4") || EndsWith(base, ".mkv"));
}

void ScaleToVideo(const uint32_t* pixels, int width, int height, uint8_t* rgb)
{
    // The source column of every output column, once per size.
    static std::vector<int> columns;
    static int columnsWidth;
    if (columnsWidth != width) {
        columns.resize(VideoWidth);
        for (int x = 0; x < VideoWidth; x++) columns[size_t(x)] = x * width / VideoWidth;
        columnsWidth = width;
    }
    const size_t rowBytes = size_t(VideoWidth) * 3;
    int previous = -1;
    for (int y = 0; y < VideoHeight; y++) {
        uint8_t* out = rgb + size_t(y) * rowBytes;
        int source = y * height / VideoHeight;
        if (source == previous) {
            std::memcpy(out, out - rowBytes, rowBytes);
            continue;
        }
        const uint32_t* row = pixels + size_t(source) * size_t(width);
        for (int x = 0; x < VideoWidth; x++) {
            uint32_t p = row[columns[size_t(x)]];
            out[3 * x] = uint8_t(p >> 16);
            out[3 * x + 1] = uint8_t(p >> 8);
            out[3 * x + 2] = uint8_t(p);
        }
        previous = source;
    }
}

// A descriptor where ffmpeg's own (0 to 4) are not, so that giving it those
// cannot overwrite one before it is given; -1 when that fails.
static int AboveTheChildsDescriptors(int descriptor)
{
    if (descriptor < 0 || descriptor >= 5) return descriptor;
    int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, 5);
    close(descriptor);
    return moved;
}

static void CloseDescriptor(int& descriptor)
{
    if (descriptor >= 0) close(descriptor);
    descriptor = -1;
}

// Reads what ffmpeg has said so far without waiting; keeps the end of it.
static void ReadMessages()
{
    char buffer[1024];
    while (Video.messages >= 0) {
        ssize_t got = read(Video.messages, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got == 0) CloseDescriptor(Video.messages);
            return;
        }
        Video.lastMessages.append(buffer, size_t(got));
        if (Video.lastMessages.size() > MessagesKept)
            Video.lastMessages.erase(0, Video.lastMessages.size() - MessagesKept);
    }
}

// The length of the UTF-8 character of a printable character (U+00A0 on)
// at the start of text, or 0 where a byte there is not one.
static size_t PrintableCharacter(const std::string& text, size_t at)
{
    uint8_t lead = uint8_t(text[at]);
    size_t length = lead >= 0xF0 && lead < 0xF5 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead >= 0xF5 || at + length > text.size()) return 0;
    uint32_t code = lead & (0x7F >> length);
    for (size_t i = 1; i < length; i++) {
        uint8_t next = uint8_t(text[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        code = code << 6 | (next & 0x3F);
    }
    bool shortest = code >= (length == 2 ? 0xA0u : length == 3 ? 0x800u : 0x10000u);
    return shortest && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF) ? length : 0;
}

// Text as a terminal may show it: control characters (an escape sequence
// would clear the screen or retitle the window) and bytes that are no
// character written as \xNN.
static std::string Harmless(const std::string& text)
{
    std::string shown;
    for (size_t at = 0; at < text.size();) {
        uint8_t byte = uint8_t(text[at]);
        size_t length = byte >= 0x20 && byte < 0x7F ? 1 : byte >= 0x80 ? PrintableCharacter(text, at) : 0;
        if (length) {
            shown.append(text, at, length);
            at += length;
            continue;
        }
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
        shown += escaped;
        at++;
    }
    return shown;
}

// The last line ffmpeg wrote, made harmless, or "" when it wrote none.
static std::string LastMessage()
{
    std::string text = Video.lastMessages;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    size_t start = text.find_last_of("\r\n");
    return Harmless(start == std::string::npos ? text : text.substr(start + 1));
}

// True once ffmpeg has ended; looks without waiting.
static bool FfmpegEnded()
{
    if (!Video.ended && Video.ffmpeg >= 0) {
        pid_t got;
        while ((got = waitpid(Video.ffmpeg, &Video.status, WNOHANG)) < 0 && errno == EINTR) {
        }
        Video.ended = got == Video.ffmpeg;
    }
    return Video.ended;
}

// ffmpeg's processor time so far in ticks, and whether it waits for a disk
// now; both read from /proc, 0 and false where it cannot be read.
static uint64_t FfmpegWork(bool& waitsForDisk)
{
    waitsForDisk = false;
    char name[64], text[1024];
    std::snprintf(name, sizeof name, "/proc/%d/stat", int(Video.ffmpeg));
    int descriptor = open(name, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return 0;
    ssize_t got = read(descriptor, text, sizeof text - 1);
    close(descriptor);
    if (got <= 0) return 0;
    text[got] = 0;
    // After "PID (NAME) ": the state, then fields 4 to 13, then the user and system times.
    const char* after = std::strrchr(text, ')');
    char state = 0;
    unsigned long long user = 0, system = 0;
    if (!after ||
        std::sscanf(after + 1, " %c %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu %llu", &state, &user, &system) != 3)
        return 0;
    waitsForDisk = state == 'D';
    return user + system;
}

// True when ffmpeg has for LongestStandstill taken no input and done no work
// (stopped, or waiting for itself, as it does when a signal has ended its
// main loop while a reader of a pipe still waits for input).
static bool FfmpegStandsStill()
{
    auto now = std::chrono::steady_clock::now();
    bool waitsForDisk;
    uint64_t work = FfmpegWork(waitsForDisk);
    if (work != Video.workDone || waitsForDisk) {
        Video.workDone = work;
        Video.lastProgress = now;
    }
    return now - Video.lastProgress >= LongestStandstill;
}

// Ends an ffmpeg that stands still, and waits for its end.
static void EndFfmpeg()
{
    kill(Video.ffmpeg, SIGKILL);
    while (waitpid(Video.ffmpeg, &Video.status, 0) < 0 && errno == EINTR) {
    }
    Video.ended = true;
}

// The reason of a failed video from how ffmpeg ended: "(exit status 1)",
// "(killed by signal 9, Killed)", then its last line if it said anything.
static std::string HowFfmpegEnded(const char* instead = nullptr)
{
    int status = Video.status;
    std::string ended = WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status)) + ", " +
                                                  strsignal(WTERMSIG(status))
                                            : "exit status " + std::to_string(WEXITSTATUS(status));
    std::string said = instead ? std::string(instead) : LastMessage();
    return said.empty() ? "(" + ended + ")" : "(" + ended + "): " + said;
}

// Closes both pipes and waits for ffmpeg's end, reading what it says; one
// that stands still is ended. true when it ended well; how: the reason
// otherwise.
static bool EndOfFfmpeg(std::string& how)
{
    CloseDescriptor(Video.pictures);
    CloseDescriptor(Video.sound);
    Video.lastProgress = std::chrono::steady_clock::now();
    bool stoodStill = false;
    while (!FfmpegEnded()) {
        ReadMessages();
        if (FfmpegStandsStill()) {
            EndFfmpeg();
            stoodStill = true;
            break;
        }
        pollfd wanted = {Video.messages, POLLIN, 0};
        if (poll(&wanted, Video.messages >= 0 ? 1 : 0, WatchMilliseconds) < 0 && errno != EINTR) break;
    }
    if (!Video.ended) EndFfmpeg();
    ReadMessages();
    Video.ffmpeg = -1;
    if (stoodStill) {
        how = "(ended after it had neither taken input nor worked for half a second)";
        return false;
    }
    how = HowFfmpegEnded();
    return WIFEXITED(Video.status) && WEXITSTATUS(Video.status) == 0 && Video.lastMessages.empty();
}

// Writes what waits for a pipe as far as it takes it now; false (with errno)
// when the pipe is broken.
static bool Send(int descriptor, const std::vector<uint8_t>& bytes, size_t& sent)
{
    while (sent < bytes.size()) {
        ssize_t done = write(descriptor, bytes.data() + sent, bytes.size() - sent);
        if (done < 0) {
            if (errno == EINTR) continue;
            return errno == EAGAIN;
        }
        sent += size_t(done);
        Video.bytesSent += uint64_t(done);
    }
    return true;
}

// Moves the waiting bytes into the pipes until at most picturesLeft
// pictures and soundLeft bytes of sound wait; false with the reason.
static bool Pump(size_t picturesLeft, size_t soundLeft, std::string& error)
{
    uint64_t sentBefore = Video.bytesSent;
    Video.lastProgress = std::chrono::steady_clock::now();
    for (;;) {
        bool sent = Send(Video.sound, Video.soundWaiting, Video.soundSent);
        while (sent && !Video.picturesWaiting.empty()) {
            std::vector<uint8_t>& first = Video.picturesWaiting.front();
            sent = Send(Video.pictures, first, Video.pictureSent);
            if (!sent || Video.pictureSent < first.size()) break;
            Video.spare.push_back(std::move(first));
            Video.picturesWaiting.pop_front();
            Video.pictureSent = 0;
        }
        if (!sent) {
            std::string how;
            EndOfFfmpeg(how);
            error = "ffmpeg failed " + how;
            return false;
        }
        // At its log level ffmpeg speaks only of errors, and after one it may
        // stop reading the pictures while it still waits for sound.
        ReadMessages();
        if (!Video.lastMessages.empty() || FfmpegEnded()) {
            std::string how;
            EndOfFfmpeg(how);
            error = "ffmpeg failed " + how;
            return false;
        }
        if (Video.soundSent == Video.soundWaiting.size()) {
            Video.soundWaiting.clear();
            Video.soundSent = 0;
        }
        bool pictureWaits = !Video.picturesWaiting.empty();
        size_t soundWaits = Video.soundWaiting.size() - Video.soundSent;
        if (Video.picturesWaiting.size() <= picturesLeft && soundWaits <= soundLeft) return true;
        if (Video.bytesSent != sentBefore) {
            sentBefore = Video.bytesSent;
            Video.lastProgress = std::chrono::steady_clock::now();
        } else if (FfmpegStandsStill()) {
            EndFfmpeg();
            std::string how;
            EndOfFfmpeg(how);
            error = "ffmpeg failed (ended after it had neither taken input nor worked for half a second)";
            return false;
        }
        pollfd wanted[3] = {{Video.pictures, short(pictureWaits ? POLLOUT : 0), 0},
                            {Video.sound, short(soundWaits ? POLLOUT : 0), 0},
                            {Video.messages, POLLIN, 0}};
        if (poll(wanted, 3, WatchMilliseconds) < 0 && errno != EINTR) {
            error = std::string("cannot wait for ffmpeg: ") + std::strerror(errno);
            return false;
        }
    }
}

// The command line for the file's kind: H.264 in 4:2:0 and AAC in an .mp4,
// which every player plays; lossless H.264 in RGB and FLAC in an .mkv, the
// show's own colours and sound. Both inputs are raw, their formats given:
// ffmpeg looks at no more than their first bytes (-probesize 32
// -analyzeduration 0), where it would otherwise read seconds of one stream
// before it opens the other.
static std::vector<std::string> FfmpegArguments(const std::string& path, bool inPlace, int rate)
{
    std::string line = "ffmpeg -hide_banner -nostdin -loglevel error -y"
                       " -f rawvideo -pixel_format rgb24 -video_size " +
                       std::to_string(VideoWidth) + "x" + std::to_string(VideoHeight) + " -framerate " +
                       std::to_string(RetraceRateMilliHertz) + "/1000" +
                       " -thread_queue_size 64 -probesize 32 -analyzeduration 0 -i pipe:0"
                       " -f s16le -ar " +
                       std::to_string(rate) +
                       " -ac 2 -thread_queue_size 4096 -probesize 32 -analyzeduration 0 -i pipe:3"
                       " -map 0:v -map 1:a -aspect 4:3 ";
    if (EndsWith(path, ".mp4")) {
        line += "-c:v libx264 -preset medium -crf 18 -vf scale=out_color_matrix=bt709:out_range=tv -pix_fmt yuv420p"
                " -colorspace bt709 -color_primaries bt709 -color_trc bt709 -c:a aac -b:a 192k -f mp4";
    } else {
        line += "-c:v libx264rgb -preset medium -qp 0 -c:a flac -f matroska";
    }
    std::vector<std::string> arguments;
    size_t start = 0;
    while (start < line.size()) {
        size_t space = line.find(' ', start);
        if (space == std::string::npos) space = line.size();
        arguments.push_back(line.substr(start, space - start));
        start = space + 1;
    }
    // The new file, reached through the descriptor ffmpeg is given; an output
    // written in place is written through the descriptor itself, where it stands.
    arguments.push_back(inPlace ? "pipe:4" : "file:/dev/fd/4");
    return arguments;
}

bool StartVideo(const char* path, int rate, std::string& error)
{
    AbandonVideo();
    if (!OpenOutputFile(path, Video.file, error)) return false;
    int pictures[2], sound[2], messages[2];
    if (pipe2(pictures, O_CLOEXEC) != 0) {
        error = SystemReason("cannot start ffmpeg", errno);
        AbandonOutputFile(Video.file);
        return false;
    }
    if (pipe2(sound, O_CLOEXEC) != 0) {
        error = SystemReason("cannot start ffmpeg", errno);
        close(pictures[0]);
        close(pictures[1]);
        AbandonOutputFile(Video.file);
        return false;
    }
    if (pipe2(messages, O_CLOEXEC) != 0) {
        error = SystemReason("cannot start ffmpeg", errno);
        for (int d : {pictures[0], pictures[1], sound[0], sound[1]}) close(d);
        AbandonOutputFile(Video.file);
        return false;
    }
    int ends[6] = {pictures[0], pictures[1], sound[0], sound[1], messages[0], messages[1]};
    for (int& end : ends) end = AboveTheChildsDescriptors(end);
    int output = fcntl(Video.file.descriptor, F_DUPFD_CLOEXEC, 5);
    bool moved = output >= 0;
    for (int end : ends) moved = moved && end >= 0;

    // A broken pipe is an error to report, not a signal that ends the
    // capture; ffmpeg itself starts with every signal as the system sets it
    // (a file size limit or a closed pipe ends it), except the ending
    // signals the capture was started with ignored (nohup), which stay so.
    std::signal(SIGPIPE, SIG_IGN);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    for (int kept : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
        struct sigaction now;
        if (sigaction(kept, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) sigdelset(&defaults, kept);
    }
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[4 + 1], STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[2], 3);
    posix_spawn_file_actions_adddup2(&actions, output, 4);
    std::vector<std::string> arguments = FfmpegArguments(Video.file.path, !Video.file.seekable, rate);
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    int started = moved ? posix_spawnp(&Video.ffmpeg, "ffmpeg", &actions, &attributes, argv.data(), environ) : errno;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // Only ffmpeg keeps the read ends, the error output's write end and the file.
    for (int i : {0, 2, 5})
        if (ends[i] >= 0) close(ends[i]);
    if (output >= 0) close(output);
    if (started != 0) {
        Video.ffmpeg = -1;
        for (int i : {1, 3, 4})
            if (ends[i] >= 0) close(ends[i]);
        AbandonOutputFile(Video.file);
        error = SystemReason("cannot start ffmpeg", started);
        return false;
    }
    Video.pictures = ends[1];
    Video.sound = ends[3];
    Video.messages = ends[4];
    Video.ended = false;
    Video.status = 0;
    Video.bytesSent = 0;
    Video.workDone = 0;
    Video.lastMessages.clear();
    for (int d : {Video.pictures, Video.sound, Video.messages}) fcntl(d, F_SETFL, fcntl(d, F_GETFL) | O_NONBLOCK);
    Video.active = true;
    return true;
}

bool WriteVideoFrame(unsigned frame, std::string& error)
{
    static std::vector<uint32_t> pixels;
    int width, height;
    NativePictureSize(width, height);
    pixels.resize(size_t(width) * size_t(height));
    RenderNativePicture(pixels.data(), width, frame);
    std::vector<uint8_t> picture;
    if (!Video.spare.empty()) {
        picture = std::move(Video.spare.back());
        Video.spare.pop_back();
    }
    picture.resize(size_t(VideoWidth) * VideoHeight * 3);
    ScaleToVideo(pixels.data(), width, height, picture.data());
    Video.picturesWaiting.push_back(std::move(picture));
    return Pump(PicturesWaitingAtMost, SoundWaitingAtMost, error);
}

bool WriteVideoSound(const int16_t* frames, int count, std::string& error)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(frames);
    // Raw 16-bit sound is little-endian, as this program's samples are.
    Video.soundWaiting.insert(Video.soundWaiting.end(), bytes, bytes + size_t(count) * 4);
    return Pump(PicturesWaitingAtMost, SoundWaitingAtMost, error);
}

// The first bytes of a file of the kind path names: EBML's for an .mkv, an
// ftyp box for an .mp4.
static bool BeginsAsItsKind(const std::string& path, const uint8_t* bytes, size_t count)
{
    if (EndsWith(path, ".mkv")) return count >= 4 && std::memcmp(bytes, "\x1A\x45\xDF\xA3", 4) == 0;
    return count >= 8 && std::memcmp(bytes + 4, "ftyp", 4) == 0;
}

// What is wrong with the file ffmpeg wrote and said it finished, or "" when
// it may be whole; an output written in place cannot be looked at.
static std::string WhatIsWrongWithTheFile()
{
    if (!Video.file.seekable) return "";
    struct stat info;
    uint8_t first[8] = {};
    if (fstat(Video.file.descriptor, &info) != 0) return SystemReason("cannot read what it wrote", errno);
    if (info.st_size == 0) return "it wrote nothing";
    ssize_t got = pread(Video.file.descriptor, first, sizeof first, 0);
    if (!BeginsAsItsKind(Video.file.path, first, got > 0 ? size_t(got) : 0))
        return "what it wrote does not begin as the file's kind does";
    return "";
}

bool FinishVideo(std::string& error)
{
    if (!Video.active) return true;
    if (!Pump(0, 0, error)) {
        AbandonVideo();
        return false;
    }
    std::string how;
    if (!EndOfFfmpeg(how)) {
        error = "ffmpeg failed " + how;
        AbandonVideo();
        return false;
    }
    std::string wrong = WhatIsWrongWithTheFile();
    if (!wrong.empty()) {
        error = "ffmpeg failed " + HowFfmpegEnded(wrong.c_str());
        AbandonVideo();
        return false;
    }
    VideoBytesWritten();
    Video.active = false;
    CloseDescriptor(Video.messages);
    return CommitOutputFile(Video.file, error);
}

void AbandonVideo()
{
    CloseDescriptor(Video.pictures);
    CloseDescriptor(Video.sound);
    if (Video.ffmpeg >= 0) {
        if (!FfmpegEnded()) EndFfmpeg();
        Video.ffmpeg = -1;
    }
    CloseDescriptor(Video.messages);
    AbandonOutputFile(Video.file);
    Video.active = false;
    Video.bytesWritten = 0;
    Video.soundWaiting.clear();
    Video.soundSent = 0;
    Video.picturesWaiting.clear();
    Video.spare.clear();
    Video.pictureSent = 0;
}

uint64_t VideoBytesWritten()
{
    struct stat info;
    if (Video.active && Video.file.descriptor >= 0 && fstat(Video.file.descriptor, &info) == 0)
        Video.bytesWritten = uint64_t(info.st_size);
    return Video.bytesWritten;
}

// The video of a capture: ffmpeg reads the scaled pictures as raw RGB on its
// standard input and the sound as raw 16-bit stereo on descriptor 3, and
// writes the file through descriptor 4, a temporary file of ours that is put
// in place when ffmpeg has ended well. Both pipes are written without
// blocking, and a few pictures may wait for their pipe while the show goes
// on: ffmpeg reads one stream at a time while it looks at its inputs, and
// sound that it wants must not wait behind a picture it does not want yet.
// Any message from ffmpeg is an error, which ends the video.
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
#include <csignal>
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
};

static VideoRecording Video;

// How much may wait for the pipes before the show waits for ffmpeg: 16
// pictures (a quarter of a second, 59 MB) and about 24 s of sound.
constexpr size_t PicturesWaitingAtMost = 16;
constexpr size_t SoundWaitingAtMost = 1 << 22;
// What is kept of ffmpeg's messages.
constexpr size_t MessagesKept = 4096;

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

// A descriptor moved above the standard ones and the two that ffmpeg is
// given, closed in ffmpeg itself; -1 when that fails.
static int AboveTheChildsDescriptors(int descriptor)
{
    int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, 10);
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

// The last line ffmpeg wrote, or "" when it wrote none.
static std::string LastMessage()
{
    std::string text = Video.lastMessages;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    size_t start = text.find_last_of("\r\n");
    return start == std::string::npos ? text : text.substr(start + 1);
}

// Closes both pipes, reads what ffmpeg says to the end and waits for it;
// true when it ended well. how: the way it ended ("(exit status 1)",
// "(killed by signal 9, Killed)") and its last line.
static bool EndOfFfmpeg(std::string& how)
{
    CloseDescriptor(Video.pictures);
    CloseDescriptor(Video.sound);
    if (Video.messages >= 0) fcntl(Video.messages, F_SETFL, fcntl(Video.messages, F_GETFL) & ~O_NONBLOCK);
    ReadMessages();
    int status = 0;
    while (waitpid(Video.ffmpeg, &status, 0) < 0 && errno == EINTR) {
    }
    Video.ffmpeg = -1;
    std::string ended = WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status)) + ", " +
                                                  strsignal(WTERMSIG(status))
                                            : "exit status " + std::to_string(WEXITSTATUS(status));
    std::string said = LastMessage();
    how = said.empty() ? "(" + ended + ")" : "(" + ended + "): " + said;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
    }
    return true;
}

// Moves the waiting bytes into the pipes until at most picturesLeft
// pictures and soundLeft bytes of sound wait; false with the reason.
static bool Pump(size_t picturesLeft, size_t soundLeft, std::string& error)
{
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
        if (!Video.lastMessages.empty()) {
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
        pollfd wanted[3] = {{Video.pictures, short(pictureWaits ? POLLOUT : 0), 0},
                            {Video.sound, short(soundWaits ? POLLOUT : 0), 0},
                            {Video.messages, POLLIN, 0}};
        if (poll(wanted, 3, -1) < 0 && errno != EINTR) {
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
static std::vector<std::string> FfmpegArguments(const std::string& path, int rate)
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
    // The temporary file, reached through the descriptor ffmpeg is given.
    arguments.push_back("file:/dev/fd/4");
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
    int output = AboveTheChildsDescriptors(dup(Video.file.descriptor));
    bool moved = output >= 0;
    for (int end : ends) moved = moved && end >= 0;

    // A broken pipe is an error to report, not a signal that ends the
    // capture; ffmpeg itself starts with every signal as the system sets it.
    std::signal(SIGPIPE, SIG_IGN);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[4 + 1], STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[2], 3);
    posix_spawn_file_actions_adddup2(&actions, output, 4);
    std::vector<std::string> arguments = FfmpegArguments(Video.file.path, rate);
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
    VideoBytesWritten();
    Video.active = false;
    CloseDescriptor(Video.messages);
    return CommitOutputFile(Video.file, error);
}

void AbandonVideo()
{
    CloseDescriptor(Video.pictures);
    CloseDescriptor(Video.sound);
    CloseDescriptor(Video.messages);
    if (Video.ffmpeg >= 0) {
        kill(Video.ffmpeg, SIGTERM);
        while (waitpid(Video.ffmpeg, nullptr, 0) < 0 && errno == EINTR) {
        }
        Video.ffmpeg = -1;
    }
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

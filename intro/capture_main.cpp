// intro-capture: runs the show on the headless backend and records it.
//
// Frame N is the N-th WaitRetrace call; its dump is the display state as
// that call is entered. The run ends with the program's own exit status;
// with status 3 once its last frame has passed (--max-frames, or by default
// 25,000 frames after the last scripted key); with 2 for a usage error and
// 4 when an output cannot be written.
#include "intro/capture_dump.h"
#include "intro/capture_video.h"
#include "intro/intro.h"
#include "intro/key_names.h"
#include "platform/common/backend.h"
#include "platform/display.h"
#include "platform/files/number_argument.h"
#include "platform/files/output_file.h"
#include "platform/files/wav_file.h"
#include "platform/headless/headless.h"
#include "platform/keyboard.h"
#include "platform/system.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

constexpr int LimitReachedStatus = 3;
constexpr int UsageStatus = 2;
constexpr int OutputFailedStatus = 4;
// Frames a capture runs after its last scripted key when not told where to
// stop: the whole song once (5 min 57 s) and, after a Space, the exit.
constexpr uint32_t DefaultFramesAfterLastKey = 25000;
// Sound frames per display frame, rounded up.
constexpr uint64_t SoundFramesPerFrameAtMost =
    (uint64_t(HeadlessAudioRate) * 1000 + RetraceRateMilliHertz - 1) / RetraceRateMilliHertz;

struct FrameRange {
    uint32_t first;
    uint32_t last;
};

static std::string OutDirectory;
static std::vector<FrameRange> DumpRanges;
static bool DumpAll;
static bool WritePng;
static uint32_t MaxFrames;
static const char* WavPath;
static const char* VideoPath;
static WavFile Wav;
static bool Recording;
static uint64_t BytesWritten;
static bool ShowProgress;

// The name the program was started by, for its messages.
static std::string ProgramName = "intro-capture";

// Before any static initializer of the program's own, some of which
// allocate, under the name main gives it.
[[gnu::constructor(101)]] static void EndWhenMemoryRunsOutFromTheStart()
{
    EndWhenMemoryRunsOut(program_invocation_short_name[0] ? program_invocation_short_name : "intro-capture");
}

static std::string UsageText()
{
    std::string indent(ProgramName.size(), ' ');
    return "usage: " + ProgramName + " --out DIR [--clock SECONDS] [--dump LIST | --dump-all] [--png]\n" + "       " +
           indent + " [--press NAME@N ...] [--scancode HEX@N ...] [--max-frames M]\n" + "       " + indent +
           " [--wav FILE] [--video FILE] [--real-prompt]\n" + "       " + ProgramName + " --help | --version\n" +
           "  DIR: the folder of the dumps and pictures; --wav or --video alone needs none\n"
           "  LIST: frame numbers and ranges A-B, comma-separated (frames count from 1)\n"
           "  NAME: space, esc, enter, a-z, 0-9\n"
           "  M: the last frame (exit status 3 after it); without it the capture stops\n"
           "     25000 frames (5 min 57 s) after the last scripted key, or frame 25000\n"
           "  --png: a picture of each dumped frame as well\n"
           "  --video FILE: .mp4 or .mkv through ffmpeg, 1280x960 at 70.086 frames a second\n"
           "  --real-prompt: start from the user's own prompt and command line\n"
           "     instead of a neutral one, the same everywhere\n";
}

// One line naming what was wrong, then the usage; ends the run.
[[noreturn]] static void UsageError(const std::string& problem)
{
    std::fprintf(stderr, "%s: %s\n%s", ProgramName.c_str(), problem.c_str(), UsageText().c_str());
    std::exit(UsageStatus);
}

[[noreturn]] static void BadValue(const char* option, const char* value, const char* wanted)
{
    UsageError(std::string(option) + " \"" + value + "\": " + wanted);
}

static void EndProgressLine()
{
    if (ShowProgress) std::fputc('\n', stderr);
    ShowProgress = false;
}

// One line naming the file and the reason; the sound file being written is
// given up. Ends the run.
[[noreturn]] static void OutputFailed(const std::string& path, const std::string& reason)
{
    EndProgressLine();
    if (Recording) AbandonWavFile(Wav);
    Recording = false;
    AbandonVideo();
    std::fprintf(stderr, "%s: %s: %s\n", ProgramName.c_str(), path.c_str(), reason.c_str());
    std::exit(OutputFailedStatus);
}

static bool ParseFrame(const std::string& text, uint32_t& frame)
{
    uint64_t value;
    if (!ParseWholeNumber(text.c_str(), 1, 0xFFFFFFFFu, value)) return false;
    frame = uint32_t(value);
    return true;
}

static bool ParseFrameList(const char* text, std::vector<FrameRange>& ranges)
{
    std::string list = text;
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        size_t dash = item.find('-');
        FrameRange range;
        if (dash == std::string::npos) {
            if (!ParseFrame(item, range.first)) return false;
            range.last = range.first;
        } else if (!ParseFrame(item.substr(0, dash), range.first) || !ParseFrame(item.substr(dash + 1), range.last) ||
                   range.last < range.first) {
            return false;
        }
        ranges.push_back(range);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return !ranges.empty();
}

// Splits "WHAT@FRAME"; the usage error names the option when it is not that.
static void SplitAt(const char* option, const char* text, std::string& left, uint32_t& frame)
{
    const char* at = std::strrchr(text, '@');
    if (!at) BadValue(option, text, "wants WHAT@FRAME");
    left.assign(text, at);
    if (!ParseFrame(at + 1, frame)) BadValue(option, text, "wants a frame number 1..4294967295 after the @");
}

static bool Dumped(uint64_t frame)
{
    if (DumpAll) return true;
    for (const FrameRange& range : DumpRanges)
        if (frame >= range.first && frame <= range.last) return true;
    return false;
}

// Writes one whole file through a temporary file; ends the run on failure.
static void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    OutputFile file;
    std::string error;
    if (!OpenOutputFile(path.c_str(), file, error)) OutputFailed(path, error);
    if (!WriteOutputFile(file, bytes.data(), bytes.size(), error)) {
        AbandonOutputFile(file);
        OutputFailed(path, error);
    }
    if (!CommitOutputFile(file, error)) OutputFailed(path, error);
    BytesWritten += bytes.size();
}

static std::string FramePath(const char* format, uint32_t frame)
{
    // Room for the longest name: the picture of the last frame number.
    char name[sizeof "frame-4294967295.png"];
    std::snprintf(name, sizeof name, format, frame);
    return OutDirectory + "/" + name;
}

static void WriteDump(uint32_t frame)
{
    static_assert(DumpFrameAt - DumpAttributeAt == sizeof Vga.attribute, "attribute registers");
    static_assert(DumpTextAt - DumpFrameAt == sizeof FrameBuffer, "frame buffer");
    static_assert(DumpCursorAt - DumpTextAt == sizeof TextScreen, "text screen");
    static_assert(DumpAttributeAt - DumpDacAt == sizeof Vga.dac, "DAC");
    std::vector<uint8_t> dump(DumpSize);
    std::memcpy(dump.data(), DumpMagic, DumpModeAt);
    dump[DumpModeAt] = Vga.mode;
    std::memcpy(&dump[DumpDacAt], Vga.dac, sizeof Vga.dac);
    std::memcpy(&dump[DumpAttributeAt], Vga.attribute, sizeof Vga.attribute);
    std::memcpy(&dump[DumpFrameAt], FrameBuffer, sizeof FrameBuffer);
    std::memcpy(&dump[DumpTextAt], TextScreen, sizeof TextScreen);
    dump[DumpCursorAt] = uint8_t(Vga.cursorColumn + 1);
    dump[DumpCursorAt + 1] = uint8_t(Vga.cursorRow + 1);
    WriteWholeFile(FramePath(DumpNameFormat, frame), dump);
}

// The picture as 8-bit RGB, encoded in memory into a buffer that always
// has room; the file is written whole afterwards.
static void WritePicture(uint32_t frame)
{
    std::string path = FramePath("frame-%06u.png", frame);
    int width, height;
    NativePictureSize(width, height);
    static std::vector<uint32_t> pixels;
    pixels.resize(size_t(width) * height);
    RenderNativePicture(pixels.data(), width, frame);
    static std::vector<uint8_t> rgb;
    rgb.clear();
    for (uint32_t p : pixels) rgb.insert(rgb.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = uint32_t(width);
    image.height = uint32_t(height);
    image.format = PNG_FORMAT_RGB;
    static std::vector<uint8_t> encoded;
    encoded.resize(PNG_IMAGE_PNG_SIZE_MAX(image));
    png_alloc_size_t size = encoded.size();
    if (!png_image_write_to_memory(&image, encoded.data(), &size, false, rgb.data(), 0, nullptr))
        OutputFailed(path, std::string("cannot encode the picture: ") + image.message);
    encoded.resize(size);
    WriteWholeFile(path, encoded);
}

static void RecordSound(const int16_t* frames, int count)
{
    std::string error;
    if (VideoPath && !WriteVideoSound(frames, count, error)) OutputFailed(VideoPath, error);
    if (!WavPath) return;
    if (!WriteWavFrames(Wav, frames, size_t(count), error)) OutputFailed(WavPath, error);
    BytesWritten += uint64_t(count) * 4;
}

static void PrintProgress(uint64_t frame)
{
    double seconds = frame * 1000.0 / double(RetraceRateMilliHertz);
    int minutes = int(seconds / 60);
    std::fprintf(stderr, "\rframe %llu  show time %d:%04.1f  written %.1f MB ", (unsigned long long)frame, minutes,
                 seconds - minutes * 60, double(BytesWritten + VideoBytesWritten()) / 1e6);
}

static void FinishRecording(int)
{
    // The video is finished first, so that the last progress line counts the whole file.
    std::string error;
    if (VideoPath && !FinishVideo(error)) OutputFailed(VideoPath, error);
    VideoPath = nullptr;
    if (ShowProgress) PrintProgress(std::min<uint64_t>(HeadlessFrame, MaxFrames));
    EndProgressLine();
    if (!Recording) return;
    Recording = false;
    if (!FinishWavFile(Wav, error)) OutputFailed(WavPath, error);
}

static void CaptureFrame(uint64_t frame)
{
    if (frame > MaxFrames) {
        FinishRecording(LimitReachedStatus);
        std::exit(LimitReachedStatus);
    }
    // From here on the frame is at most MaxFrames, a 32-bit number.
    if (Dumped(frame)) {
        WriteDump(uint32_t(frame));
        if (WritePng) WritePicture(uint32_t(frame));
    }
    std::string error;
    if (VideoPath && !WriteVideoFrame(unsigned(frame), error)) OutputFailed(VideoPath, error);
    if (ShowProgress && frame % 35 == 0) PrintProgress(frame);
}

int main(int argc, char** argv)
{
    if (argc > 0 && argv[0][0]) {
        const char* slash = std::strrchr(argv[0], '/');
        ProgramName = slash ? slash + 1 : argv[0];
    }
    RemoveTemporaryFilesOnSignals();
    EndWhenMemoryRunsOut(ProgramName.c_str());
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(UsageText().c_str(), stdout);
        std::fflush(stdout);
        return std::ferror(stdout) ? 1 : 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %s\n", ProgramName.c_str(), INTRO_VERSION);
        std::fflush(stdout);
        return std::ferror(stdout) ? 1 : 0;
    }
    bool realPrompt = false;
    bool limitGiven = false;
    uint64_t lastKeyFrame = 0;
    for (int i = 1; i < argc; i++) {
        std::string option = argv[i];
        if (option == "--png") {
            WritePng = true;
            continue;
        }
        if (option == "--dump-all") {
            DumpAll = true;
            continue;
        }
        if (option == "--real-prompt") {
            realPrompt = true;
            continue;
        }
        static const char* const valued[] = {"--out",      "--clock",      "--dump", "--press",
                                             "--scancode", "--max-frames", "--wav",  "--video"};
        bool known = false;
        for (const char* name : valued) known = known || option == name;
        if (!known) UsageError("unknown option \"" + option + "\"");
        if (i + 1 == argc) UsageError(option + " needs a value");
        const char* value = argv[++i];
        if (option == "--out") {
            OutDirectory = value;
            if (OutDirectory.empty()) BadValue("--out", "", "wants a folder");
        } else if (option == "--clock") {
            uint64_t seconds;
            if (!ParseWholeNumber(value, 0, 0xFFFFFFFFu, seconds))
                BadValue("--clock", value, "wants a whole number of seconds 0..4294967295");
            SetHeadlessCalendar(uint32_t(seconds));
        } else if (option == "--dump") {
            if (!ParseFrameList(value, DumpRanges))
                BadValue("--dump", value, "wants frames and ranges A-B from 1, comma-separated");
        } else if (option == "--press") {
            std::string name;
            uint32_t frame;
            SplitAt("--press", value, name, frame);
            uint8_t code = KeyNameMakeCode(name);
            if (!code)
                BadValue("--press", value, ("unknown key \"" + name + "\" (space, esc, enter, a-z, 0-9)").c_str());
            if (frame == 0xFFFFFFFFu) BadValue("--press", value, "wants a frame before 4294967295");
            ScriptScanCode(frame, code);
            ScriptScanCode(frame + 1, uint8_t(code | 0x80));
            lastKeyFrame = std::max<uint64_t>(lastKeyFrame, frame + 1ull);
        } else if (option == "--scancode") {
            std::string hex;
            uint32_t frame;
            uint64_t code;
            SplitAt("--scancode", value, hex, frame);
            if (hex.size() > 4 || !ParseWholeNumber(hex.c_str(), 0, 0xFF, code, 16))
                BadValue("--scancode", value, "wants a hexadecimal byte 00..FF before the @");
            ScriptScanCode(frame, uint8_t(code));
            lastKeyFrame = std::max<uint64_t>(lastKeyFrame, frame);
        } else if (option == "--max-frames") {
            uint64_t frames;
            if (!ParseWholeNumber(value, 1, 0xFFFFFFFFu, frames))
                BadValue("--max-frames", value, "wants a whole number of frames 1..4294967295");
            MaxFrames = uint32_t(frames);
            limitGiven = true;
        } else if (option == "--wav") {
            WavPath = value;
        } else {
            if (!VideoPathAccepted(value)) BadValue("--video", value, "wants a file name ending in .mp4 or .mkv");
            VideoPath = value;
        }
    }
    bool dumping = DumpAll || !DumpRanges.empty();
    if (OutDirectory.empty() && (dumping || (!WavPath && !VideoPath))) UsageError("no --out folder given");
    if (DumpAll && !DumpRanges.empty()) UsageError("--dump and --dump-all together");
    if (WritePng && !dumping) UsageError("--png pictures the dumped frames: give --dump LIST or --dump-all too");
    if (WavPath && VideoPath && (std::strcmp(WavPath, VideoPath) == 0 || SameExistingFile(WavPath, VideoPath)))
        UsageError("--wav and --video name the same file");
    if (!limitGiven) {
        MaxFrames = uint32_t(std::min<uint64_t>(lastKeyFrame + DefaultFramesAfterLastKey, 0xFFFFFFFFu));
    }
    if (WavPath && uint64_t(MaxFrames) * SoundFramesPerFrameAtMost > WavMaxFrames)
        UsageError("--wav: " + std::to_string(MaxFrames) + " frames may hold more sound than a WAV file (at most " +
                   std::to_string(WavMaxFrames / SoundFramesPerFrameAtMost) + " frames); give a smaller --max-frames");
    std::string error;
    if (!OutDirectory.empty() && !MakeFolders(OutDirectory, error)) OutputFailed(OutDirectory, error);
    if (WavPath) {
        if (!OpenWavFile(WavPath, HeadlessAudioRate, WavLengthUnknown, Wav, error)) OutputFailed(WavPath, error);
        Recording = true;
    }
    if (VideoPath && !StartVideo(VideoPath, HeadlessAudioRate, error)) OutputFailed(VideoPath, error);
    if (WavPath || VideoPath) SetAudioSink(RecordSound);
    ShowProgress = isatty(STDERR_FILENO) == 1;
    SetFrameHook(CaptureFrame);
    SetExitHook(FinishRecording);
    StartPlatform(argc, argv);
    if (!realPrompt) FillNeutralStartupTextScreen();
    char* programArguments[] = {argv[0], nullptr};
    IntroMain(1, programArguments);
}

// intro-capture: runs the show on the headless backend and records it.
//
// Frame N is the N-th WaitRetrace call; its dump is the display state as
// that call is entered. The run ends with the program's own exit status;
// with status 3 once its last frame has passed (--max-frames, or by default
// 25,000 frames after the last scripted key); with 2 for a usage error, 4
// when an output cannot be written and 5 when the show cannot run (its song
// damaged), no output then kept.
#include "intro/intro.h"
#include "platform/audio.h"
#include "platform/common/backend.h"
#include "platform/display.h"
#include "platform/files/number_argument.h"
#include "platform/files/output_file.h"
#include "platform/files/standard_streams.h"
#include "platform/files/wav_file.h"
#include "platform/headless/headless.h"
#include "platform/keyboard.h"
#include "platform/system.h"
#include "programs/capture_dump.h"
#include "programs/capture_video.h"
#include "programs/key_names.h"

#include <fcntl.h>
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
constexpr int ShowFailedStatus = 5;
// Frames a capture runs after its last scripted key when not told where to
// stop: the whole song once (5 min 57 s) and, after a Space, the exit.
constexpr uint32_t DefaultFramesAfterLastKey = 25000;
// The usage of --max-frames writes the figure out.
static_assert(DefaultFramesAfterLastKey == 25000, "the usage of --max-frames gives 25000 frames (5 min 57 s)");
// Sound frames per display frame, rounded up.
constexpr uint64_t SoundFramesPerFrameAtMost =
    (uint64_t(AudioRate) * 1000 + RetraceRateMilliHertz - 1) / RetraceRateMilliHertz;

struct FrameRange {
    uint32_t first;
    uint32_t last;
};

// What the command line asks for.
struct CaptureRequest {
    std::string outDirectory;
    std::vector<FrameRange> dumpRanges;
    bool dumpAll = false;
    bool writePng = false;
    bool realPrompt = false;
    bool limitGiven = false;
    uint32_t maxFrames = 0;
    uint64_t lastKeyFrame = 0;  // the last frame a scripted key acts on
    const char* wavPath = nullptr;
    const char* videoPath = nullptr;  // nullptr again once the video is finished
};

static CaptureRequest Request;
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

// The usage, drawn from the option table below.
static std::string UsageText();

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

// ---- Options' handlers: each reads its value into the request -------------

static void ReadOut(const char* option, const char* value)
{
    if (!value[0]) BadValue(option, value, "wants a folder");
    Request.outDirectory = value;
}

static void ReadClock(const char* option, const char* value)
{
    uint64_t seconds;
    if (!ParseWholeNumber(value, 0, 0xFFFFFFFFu, seconds))
        BadValue(option, value, "wants a whole number of seconds 0..4294967295");
    SetHeadlessCalendar(uint32_t(seconds));
}

static void ReadDump(const char* option, const char* value)
{
    if (!ParseFrameList(value, Request.dumpRanges))
        BadValue(option, value, "wants frames and ranges A-B from 1, comma-separated");
}

static void ReadDumpAll(const char*, const char*)
{
    Request.dumpAll = true;
}

static void ReadPng(const char*, const char*)
{
    Request.writePng = true;
}

// A key down as wait N returns and up after wait N+1.
static void ReadPress(const char* option, const char* value)
{
    std::string name;
    uint32_t frame;
    SplitAt(option, value, name, frame);
    uint8_t code = KeyNameMakeCode(name);
    if (!code) BadValue(option, value, ("unknown key \"" + name + "\" (" + KeyNameList + ")").c_str());
    if (frame == 0xFFFFFFFFu) BadValue(option, value, "wants a frame before 4294967295");
    ScriptScanCode(frame, code);
    ScriptScanCode(frame + 1, uint8_t(code | 0x80));
    Request.lastKeyFrame = std::max<uint64_t>(Request.lastKeyFrame, frame + 1ull);
}

static void ReadScanCode(const char* option, const char* value)
{
    std::string hex;
    uint32_t frame;
    uint64_t code;
    SplitAt(option, value, hex, frame);
    if (hex.size() > 4 || !ParseWholeNumber(hex.c_str(), 0, 0xFF, code, 16))
        BadValue(option, value, "wants a hexadecimal byte 00..FF before the @");
    ScriptScanCode(frame, uint8_t(code));
    Request.lastKeyFrame = std::max<uint64_t>(Request.lastKeyFrame, frame);
}

static void ReadMaxFrames(const char* option, const char* value)
{
    uint64_t frames;
    if (!ParseWholeNumber(value, 1, 0xFFFFFFFFu, frames))
        BadValue(option, value, "wants a whole number of frames 1..4294967295");
    Request.maxFrames = uint32_t(frames);
    Request.limitGiven = true;
}

static void ReadWav(const char* option, const char* value)
{
    if (!value[0]) BadValue(option, value, "wants a file name");
    Request.wavPath = value;
}

static void ReadVideo(const char* option, const char* value)
{
    if (!VideoPathAccepted(value)) BadValue(option, value, "wants a file name ending in .mp4 or .mkv");
    Request.videoPath = value;
}

static void ReadRealPrompt(const char*, const char*)
{
    Request.realPrompt = true;
}

// Prints text on standard output and ends the run: 0, or 1 when it could not be written.
[[noreturn]] static void PrintAndEnd(const std::string& text)
{
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    std::exit(std::ferror(stdout) ? 1 : 0);
}

static void PrintHelp(const char*, const char*)
{
    PrintAndEnd(UsageText());
}

static void PrintVersion(const char*, const char*)
{
    PrintAndEnd(ProgramName + " " + INTRO_VERSION + "\n");
}

// How an option shows in the usage's synopsis.
enum UsageForm : int {
    UsageNeeded,          // --out DIR
    UsageOptional,        // [--clock SECONDS]
    UsageRepeated,        // [--press NAME@N ...]
    UsageOrTheOneBefore,  // joined to the option before: [--dump LIST | --dump-all]
    UsageAlone,           // on a line of its own, the only argument: --help | --version
};

// One command-line option: how it is written, what it takes, how the usage
// shows it and what reads it.
struct CaptureOption {
    const char* name;
    const char* argument;  // the word for its argument in the usage; nullptr when it takes none
    const char* names;     // "file" or "folder" when the argument is a name, which is never an option
    UsageForm form;
    const char* argumentNote;  // the usage's line on the argument's word (before any @FRAME), or nullptr
    const char* optionNote;    // the usage's line on the option itself, or nullptr
    void (*read)(const char* option, const char* value);
};

// ---- Option table: one line per option, in the order the usage shows them --
// A note's further lines are indented under it.
static const CaptureOption Options[] = {
    {"--out", "DIR", "folder", UsageNeeded, "the folder of the dumps and pictures; --wav or --video alone needs none",
     nullptr, ReadOut},
    {"--clock", "SECONDS", nullptr, UsageOptional, nullptr, nullptr, ReadClock},
    {"--dump", "LIST", nullptr, UsageOptional, "frame numbers and ranges A-B, comma-separated (frames count from 1)",
     nullptr, ReadDump},
    {"--dump-all", nullptr, nullptr, UsageOrTheOneBefore, nullptr, nullptr, ReadDumpAll},
    {"--png", nullptr, nullptr, UsageOptional, nullptr, "a picture of each dumped frame as well", ReadPng},
    {"--press", "NAME@N", nullptr, UsageRepeated, KeyNameList, nullptr, ReadPress},
    {"--scancode", "HEX@N", nullptr, UsageRepeated, nullptr, nullptr, ReadScanCode},
    {"--max-frames", "M", nullptr, UsageOptional,
     "the last frame (exit status 3 after it); without it the capture stops\n"
     "25000 frames (5 min 57 s) after the last scripted key, or frame 25000",
     nullptr, ReadMaxFrames},
    {"--wav", "FILE", "file", UsageOptional, nullptr, nullptr, ReadWav},
    {"--video", "FILE", "file", UsageOptional, nullptr,
     ".mp4 or .mkv through ffmpeg, 1280x960 at 70.086 frames a second", ReadVideo},
    {"--real-prompt", nullptr, nullptr, UsageOptional, nullptr,
     "start from the user's own prompt and command line\ninstead of a neutral one, the same everywhere",
     ReadRealPrompt},
    {"--help", nullptr, nullptr, UsageAlone, nullptr, nullptr, PrintHelp},
    {"--version", nullptr, nullptr, UsageAlone, nullptr, nullptr, PrintVersion},
};
// ---- End of option table ----------------------------------------------------

// The options that may be given more than once: "--press and --scancode".
static std::string RepeatedOptions()
{
    std::vector<std::string> names;
    for (const CaptureOption& option : Options)
        if (option.form == UsageRepeated) names.push_back(option.name);
    std::string text;
    for (size_t i = 0; i < names.size(); i++) text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

// The longest line of the synopsis, not counting "usage: PROGRAM ".
constexpr size_t SynopsisWidth = 64;

// The option as the usage writes it: "--dump LIST", "--png".
static std::string OptionShown(const CaptureOption& option)
{
    return option.argument ? std::string(option.name) + " " + option.argument : option.name;
}

// An argument's or option's line in the usage: "  WHAT: note", each further
// line of the note indented by five.
static std::string UsageNote(const std::string& what, const char* note)
{
    std::string text = "  " + what + ": ";
    for (const char* c = note; *c; c++) text += *c == '\n' ? std::string("\n     ") : std::string(1, *c);
    return text + "\n";
}

static std::string UsageText()
{
    std::vector<std::string> synopsis;
    std::string alone;
    for (const CaptureOption& option : Options) {
        std::string shown = OptionShown(option);
        switch (option.form) {
        case UsageNeeded: synopsis.push_back(shown); break;
        case UsageOptional: synopsis.push_back("[" + shown + "]"); break;
        case UsageRepeated: synopsis.push_back("[" + shown + " ...]"); break;
        case UsageOrTheOneBefore: synopsis.back().insert(synopsis.back().size() - 1, " | " + shown); break;
        case UsageAlone: alone += (alone.empty() ? "" : " | ") + shown; break;
        }
    }
    std::string lead = "usage: " + ProgramName + " ";
    std::string text = lead;
    size_t width = 0;
    for (const std::string& shown : synopsis) {
        if (width > 0 && width + 1 + shown.size() > SynopsisWidth) {
            text += "\n" + std::string(lead.size(), ' ');
            width = 0;
        } else if (width > 0) {
            text += ' ';
            width++;
        }
        text += shown;
        width += shown.size();
    }
    text += "\n       " + ProgramName + " " + alone + "\n";
    // The arguments' words first, then the options that need a word of their own.
    for (const CaptureOption& option : Options)
        if (option.argumentNote)
            text += UsageNote(std::string(option.argument).substr(0, std::strcspn(option.argument, "@")),
                              option.argumentNote);
    for (const CaptureOption& option : Options)
        if (option.optionNote) text += UsageNote(OptionShown(option), option.optionNote);
    return text + "  each option once; " + RepeatedOptions() + " as often as wanted\n";
}

// Reads every argument through the option table; a usage error ends the
// run. --help anywhere shows the usage whatever else is given; --version
// is the whole command line. Each option is given once, except those the
// usage shows repeated.
static void ReadArguments(int argc, char** argv)
{
    for (int i = 1; i < argc; i++)
        if (std::strcmp(argv[i], "--help") == 0) PrintHelp(argv[i], nullptr);
    std::vector<const CaptureOption*> given;
    for (int i = 1; i < argc; i++) {
        const CaptureOption* option = nullptr;
        for (const CaptureOption& candidate : Options)
            if (std::strcmp(argv[i], candidate.name) == 0) option = &candidate;
        if (!option) UsageError(std::string("unknown option \"") + argv[i] + "\"");
        if (option->form == UsageAlone && argc != 2)
            UsageError(std::string(option->name) + " is given alone, without other arguments");

        const char* value = nullptr;
        if (option->argument) {
            if (i + 1 == argc) UsageError(std::string(option->name) + " needs a value");
            value = argv[++i];
            if (option->names && LooksLikeOption(value))
                BadValue(option->name, value,
                         ("is an option, not a " + std::string(option->names) + " name; ./" + value + " names such a " +
                          option->names)
                             .c_str());
        }
        if (option->form != UsageRepeated && std::find(given.begin(), given.end(), option) != given.end())
            UsageError(std::string(option->name) + " is given twice; only " + RepeatedOptions() +
                       " may be given more than once");
        given.push_back(option);
        option->read(option->name, value);
    }
}

static bool Dumped(uint64_t frame)
{
    if (Request.dumpAll) return true;
    for (const FrameRange& range : Request.dumpRanges)
        if (frame >= range.first && frame <= range.last) return true;
    return false;
}

// True when path, resolved, is the name of a dump or a picture this run
// writes in the --out folder.
static bool NamesAFrameFile(const char* path)
{
    if (Request.outDirectory.empty()) return false;
    std::string file = ResolvedOutputPath(path);
    std::string folder = ResolvedOutputPath(Request.outDirectory.c_str()) + "/";
    if (file.compare(0, folder.size(), folder) != 0) return false;
    std::string name = file.substr(folder.size());
    for (const char* format : {DumpNameFormat, PictureNameFormat}) {
        if (format == PictureNameFormat && !Request.writePng) continue;
        const char* digits = name.c_str() + std::strcspn(name.c_str(), "0123456789");
        uint64_t frame;
        size_t count = std::strspn(digits, "0123456789");
        if (!ParseWholeNumber(std::string(digits, count).c_str(), 1, 0xFFFFFFFFu, frame) || !Dumped(frame) ||
            frame > Request.maxFrames)
            continue;
        char expected[sizeof "frame-4294967295.png"];
        std::snprintf(expected, sizeof expected, format, unsigned(frame));
        if (name == expected) return true;
    }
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
    return Request.outDirectory + "/" + name;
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
    std::string path = FramePath(PictureNameFormat, frame);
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
    if (Request.videoPath && !WriteVideoSound(frames, count, error)) OutputFailed(Request.videoPath, error);
    if (!Request.wavPath) return;
    if (!WriteWavFrames(Wav, frames, size_t(count), error)) OutputFailed(Request.wavPath, error);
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
    // The show could not run (its song damaged): nothing of it is kept.
    if (ShowFailed) {
        if (Request.videoPath) AbandonVideo();
        if (Recording) AbandonWavFile(Wav);
        Request.videoPath = nullptr;
        Recording = false;
        EndProgressLine();
        std::fflush(stderr);
        std::exit(ShowFailedStatus);
    }
    // The video is finished first, so that the last progress line counts the whole file.
    std::string error;
    if (Request.videoPath && !FinishVideo(error)) OutputFailed(Request.videoPath, error);
    Request.videoPath = nullptr;
    if (ShowProgress) PrintProgress(std::min<uint64_t>(HeadlessFrame, Request.maxFrames));
    EndProgressLine();
    if (!Recording) return;
    Recording = false;
    if (!FinishWavFile(Wav, error)) OutputFailed(Request.wavPath, error);
}

// Descriptors a run holds at most besides those open at its start: the
// program's own file while the song is read from it, a dump or picture
// being written, the sound file and the video's.
static int DescriptorsNeeded(bool dumping)
{
    return 1 + (dumping ? 1 : 0) + (Request.wavPath ? 1 : 0) + (Request.videoPath ? VideoDescriptors : 0);
}

// Ends the run with one line naming the first output when fewer
// descriptors are free than the run needs.
static void CheckDescriptors(bool dumping)
{
    int needed = DescriptorsNeeded(dumping);
    std::vector<int> held;
    while (int(held.size()) < needed) {
        int descriptor = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        if (descriptor < 0) descriptor = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) break;
        held.push_back(descriptor);
    }
    int free = int(held.size());
    for (int descriptor : held) close(descriptor);
    if (free >= needed) return;
    const char* first = Request.videoPath ? Request.videoPath : Request.wavPath;
    std::string path = first ? first : Request.outDirectory;
    EndProgressLine();
    std::fprintf(stderr, "%s: %s: too few descriptors: the run needs %d free and has %d (see ulimit -n)\n",
                 ProgramName.c_str(), path.c_str(), needed, free);
    std::exit(OutputFailedStatus);
}

static void CaptureFrame(uint64_t frame)
{
    if (frame > Request.maxFrames) {
        FinishRecording(LimitReachedStatus);
        std::exit(LimitReachedStatus);
    }
    // From here on the frame is at most Request.maxFrames, a 32-bit number.
    if (Dumped(frame)) {
        WriteDump(uint32_t(frame));
        if (Request.writePng) WritePicture(uint32_t(frame));
    }
    std::string error;
    if (Request.videoPath && !WriteVideoFrame(unsigned(frame), error)) OutputFailed(Request.videoPath, error);
    if (ShowProgress && frame % 35 == 0) PrintProgress(frame);
}

int main(int argc, char** argv)
{
    HoldStandardDescriptors();
    if (argc > 0 && argv[0][0]) {
        const char* slash = std::strrchr(argv[0], '/');
        ProgramName = slash ? slash + 1 : argv[0];
    }
    RemoveTemporaryFilesOnSignals();
    EndWhenMemoryRunsOut(ProgramName.c_str());
    ReadArguments(argc, argv);
    bool dumping = Request.dumpAll || !Request.dumpRanges.empty();
    if (Request.outDirectory.empty() && (dumping || (!Request.wavPath && !Request.videoPath)))
        UsageError("no --out folder given");
    if (Request.dumpAll && !Request.dumpRanges.empty()) UsageError("--dump and --dump-all together");
    if (Request.writePng && !dumping)
        UsageError("--png pictures the dumped frames: give --dump LIST or --dump-all too");
    if (Request.wavPath && Request.videoPath && SameOutputPath(Request.wavPath, Request.videoPath))
        UsageError("--wav and --video name the same file");
    if (!Request.limitGiven)
        Request.maxFrames = uint32_t(std::min<uint64_t>(Request.lastKeyFrame + DefaultFramesAfterLastKey, 0xFFFFFFFFu));
    for (const char* option : {"--wav", "--video"}) {
        const char* path = option[2] == 'w' ? Request.wavPath : Request.videoPath;
        if (path && NamesAFrameFile(path))
            UsageError(std::string(option) + " names a dump or picture this run writes in the --out folder");
    }
    if (Request.wavPath && uint64_t(Request.maxFrames) * SoundFramesPerFrameAtMost > WavMaxFrames)
        UsageError("--wav: " + std::to_string(Request.maxFrames) +
                   " frames may hold more sound than a WAV file (at most " +
                   std::to_string(WavMaxFrames / SoundFramesPerFrameAtMost) + " frames); give a smaller --max-frames");
    CheckDescriptors(dumping);
    std::string error;
    if (!Request.outDirectory.empty() && !MakeFolders(Request.outDirectory, error))
        OutputFailed(Request.outDirectory, error);
    if (Request.wavPath) {
        if (!OpenWavFile(Request.wavPath, AudioRate, WavLengthUnknown, Wav, error))
            OutputFailed(Request.wavPath, error);
        Recording = true;
    }
    if (Request.videoPath && !StartVideo(Request.videoPath, AudioRate, error)) OutputFailed(Request.videoPath, error);
    if (Request.wavPath || Request.videoPath) SetAudioSink(RecordSound);
    ShowProgress = isatty(STDERR_FILENO) == 1;
    SetFrameHook(CaptureFrame);
    SetExitHook(FinishRecording);
    StartPlatform(argc, argv);
    if (!Request.realPrompt) FillNeutralStartupTextScreen();
    char* programArguments[] = {argv[0], nullptr};
    IntroMain(1, programArguments);
}

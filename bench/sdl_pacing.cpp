// Frame pacing of the SDL backend, measured in a window: a small show in
// mode 13h (a moving pattern and a palette turned every frame) calls
// WaitRetrace for a while and reports the frame rate, the intervals between
// the returns of WaitRetrace, and the process's own processor time.
//
// usage: sdl_pacing_bench [--seconds N] [--still] [--text]
//   --seconds N  how long to run (default 30)
//   --still      draw nothing after the first frame (presenting is skipped)
//   --text       text mode 03h: characters and colours change every frame
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/common/backend.h"
#include "platform/display.h"
#include "platform/system.h"

namespace {

constexpr double TargetHz = 70.086;

double Seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double ProcessorSeconds()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Nearest-rank percentile of sorted values.
double Percentile(const std::vector<double>& sorted, double p)
{
    if (sorted.empty()) return 0;
    size_t rank = size_t(std::ceil(p / 100 * double(sorted.size())));
    rank = std::clamp<size_t>(rank, 1, sorted.size());
    return sorted[rank - 1];
}

bool TextShow;

void DrawFrame(unsigned frame)
{
    if (TextShow) {
        for (int cell = 0; cell < TextColumns * TextRows; cell++) {
            TextScreen[cell * 2] = uint8_t(' ' + (cell + frame) % 95);
            TextScreen[cell * 2 + 1] = uint8_t((cell / TextColumns + frame / 8) % 15 + 1);
        }
        SetTextCursor(int(frame % TextColumns), TextRows - 1);
        return;
    }
    for (int y = 0; y < ScreenHeight; y++)
        for (int x = 0; x < ScreenWidth; x++)
            FrameBuffer[y * ScreenWidth + x] = uint8_t((x + frame) ^ (y * 3 + frame / 2));
    for (int i = 0; i < 256; i++) {
        unsigned c = (unsigned(i) + frame) & 255;
        SetDacColor(uint8_t(i), uint8_t(c >> 2), uint8_t((c * 3) >> 3 & 63), uint8_t(63 - (c >> 2)));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    double seconds = 30;
    bool still = false;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--still") == 0) {
            still = true;
        } else if (std::strcmp(argv[i], "--text") == 0) {
            TextShow = true;
        } else {
            std::fprintf(stderr, "usage: %s [--seconds N] [--still] [--text]\n", argv[0]);
            return 2;
        }
    }
    if (!(seconds > 0)) seconds = 30;

    // A measurement ends when it is done: the window is not held open.
    setenv("INTRO_CLOSE_AT_END", "1", 1);
    StartPlatform(1, argv);
    SetVideoMode(TextShow ? TextMode : GraphicsMode);
    DrawFrame(0);
    WaitRetrace();  // the first picture; the measurement starts on its return

    std::vector<double> intervals;
    intervals.reserve(size_t(seconds * TargetHz * 1.2) + 16);
    const double cpuStart = ProcessorSeconds();
    const double start = Seconds();
    double previous = start;
    unsigned frame = 1;
    while (previous - start < seconds && !PlatformQuitting) {
        if (!still) DrawFrame(frame);
        WaitRetrace();
        double now = Seconds();
        intervals.push_back(now - previous);
        previous = now;
        frame++;
    }
    const double wall = previous - start;
    const double cpu = ProcessorSeconds() - cpuStart;

    size_t late = 0;
    for (double interval : intervals)
        if (interval > 1.5 / TargetHz) late++;
    std::vector<double> sorted = intervals;
    std::sort(sorted.begin(), sorted.end());
    const double fps = wall > 0 ? double(intervals.size()) / wall : 0;
    std::printf("frames: %zu over %.3f s: %.4f fps (target %.3f, %+.4f %%), %zu intervals over 1.5 periods\n",
                intervals.size(), wall, fps, TargetHz, (fps / TargetHz - 1) * 100, late);
    std::printf("interval_ms: min=%.3f p50=%.3f p99=%.3f max=%.3f\n", sorted.empty() ? 0 : sorted.front() * 1e3,
                Percentile(sorted, 50) * 1e3, Percentile(sorted, 99) * 1e3, sorted.empty() ? 0 : sorted.back() * 1e3);
    std::printf("cpu: %.3f s over %.3f s = %.4f of one core (%s %s frames)\n", cpu, wall, wall > 0 ? cpu / wall : 0,
                still ? "still" : "changing", TextShow ? "text" : "graphics");
    std::fflush(stdout);
    ExitProgram(0);
}

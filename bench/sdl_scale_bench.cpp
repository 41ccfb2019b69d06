// Cost of turning one emulated frame into window pixels, as the SDL backend
// does it on its window-surface path: the DAC to 32-bit colours, then the
// conversion and nearest-neighbour scaling in one pass.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/common/backend.h"
#include "platform/display.h"
#include "platform/sdl/picture.h"

namespace {

// A busy mode-13h frame: every pixel differs from its neighbours and the
// palette is a ramp.
void FillGraphicsFrame()
{
    ApplyVideoMode(GraphicsMode);
    for (int i = 0; i < ScreenWidth * ScreenHeight; i++) FrameBuffer[i] = uint8_t(i * 7 + i / ScreenWidth * 3);
    for (int i = 0; i < 256; i++) SetDacColor(uint8_t(i), uint8_t(i & 63), uint8_t(i / 4), uint8_t(63 - (i & 63)));
}

void GraphicsFrame(benchmark::State& state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    FillGraphicsFrame();
    std::vector<uint32_t> window(size_t(width) * height);
    const PictureRect rect = FitPicture(width, height);
    uint32_t palette[256];
    for (auto _ : state) {
        BuildPalette32(palette);
        ScaleIndexedPicture(FrameBuffer, ScreenWidth, ScreenHeight, palette, window.data(), width, rect);
        benchmark::DoNotOptimize(window.data());
        benchmark::ClobberMemory();
        // The palette changes every frame in the show.
        Vga.dac[state.iterations() & 255].red ^= 1;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["window_pixels"] = double(rect.width) * rect.height;
}
BENCHMARK(GraphicsFrame)->Args({1280, 960})->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

void TextFrame(benchmark::State& state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    ApplyVideoMode(TextMode);
    for (int i = 0; i < TextColumns * TextRows; i++) {
        TextScreen[i * 2] = uint8_t(i * 11);
        TextScreen[i * 2 + 1] = uint8_t(i * 5);
    }
    std::vector<uint32_t> window(size_t(width) * height);
    static uint32_t native[TextPictureWidth * TextPictureHeight];
    const PictureRect rect = FitPicture(width, height);
    const bool render = state.range(2) != 0;
    unsigned frame = 0;
    RenderNativePicture(native, TextPictureWidth, frame);
    for (auto _ : state) {
        if (render) RenderNativePicture(native, TextPictureWidth, frame++);
        ScaleTruePicture(native, TextPictureWidth, TextPictureHeight, TextPictureWidth, window.data(), width, rect);
        benchmark::DoNotOptimize(window.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
// Third argument 1: the text picture is drawn each frame; 0: scaling alone.
BENCHMARK(TextFrame)->Args({1280, 960, 1})->Args({1280, 960, 0})->Unit(benchmark::kMicrosecond);

// The reference: copying a finished window's pixels once, the least any way
// of filling the window must do.
void WindowCopyReference(benchmark::State& state)
{
    const size_t pixels = size_t(state.range(0)) * size_t(state.range(1));
    std::vector<uint32_t> from(pixels, 0xFF102030u), to(pixels);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), pixels * sizeof(uint32_t));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        from[state.iterations() % pixels] ^= 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(WindowCopyReference)->Args({1280, 960})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

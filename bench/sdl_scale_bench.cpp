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

// The looks of the text screen's cells at the frame's blink phase.
void LookUpTextScreen(TextCellLook* looks, unsigned frame)
{
    uint32_t palette[256];
    BuildPalette32(palette);
    for (int row = 0; row < TextRows; row++)
        for (int column = 0; column < TextColumns; column++)
            LookUpTextCell(row, column, TextBlinkPhase(frame), palette, looks[row * TextColumns + column]);
}

// The text screen drawn and scaled whole (third argument 0), as after a
// change of mode or size, or again over what it drew last while two rows
// of text scroll up a row a frame, as a prompt does when the show starts (1).
void TextFrame(benchmark::State& state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    const bool again = state.range(2) != 0;
    ApplyVideoMode(TextMode);
    for (int i = 0; i < TextColumns * TextRows; i++) {
        bool text = !again || i / TextColumns >= TextRows - 2;
        TextScreen[i * 2] = text ? uint8_t(i * 11) : ' ';
        TextScreen[i * 2 + 1] = text ? uint8_t(i * 5) : 0x07;
    }
    std::vector<uint32_t> window(size_t(width) * height);
    static TextCellLook looks[2][TextRows * TextColumns];
    const PictureRect rect = FitPicture(width, height);
    unsigned frame = 0;
    LookUpTextScreen(looks[1], frame);
    for (auto _ : state) {
        TextCellLook* now = looks[frame & 1];
        const TextCellLook* last = looks[(frame & 1) ^ 1];
        if (again) {
            // Up a row, the top row coming back in at the bottom.
            uint8_t top[TextColumns * 2];
            std::memcpy(top, TextScreen, sizeof top);
            std::memmove(TextScreen, TextScreen + sizeof top, sizeof TextScreen - sizeof top);
            std::memcpy(TextScreen + sizeof TextScreen - sizeof top, top, sizeof top);
        }
        LookUpTextScreen(now, frame);
        ScaleTextCells(now, again ? last : nullptr, window.data(), width, rect);
        frame++;
        benchmark::DoNotOptimize(window.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(TextFrame)->Args({1280, 960, 0})->Args({1280, 960, 1})->Unit(benchmark::kMicrosecond);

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

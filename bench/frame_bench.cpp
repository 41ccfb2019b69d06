// The cost of one pass of the frame loop on the headless backend: the scene
// alone (stars and palette animation), and the full pass of the last phase
// with the logo and the scrollers.
#include "intro/intro.h"
#include "logo/logo.h"
#include "platform/headless/headless.h"
#include "scene/random.h"
#include "scene/scene.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

// The show is set up once per process, as the program does: the logo's
// set-up scales its shape in place and must not run twice.
static void SetUpShow()
{
    static bool done = false;
    if (done) return;
    done = true;
    ResetHeadless();
    ResetScene();
    SeedRandom(1234);
    SetupScene();
    DrawBackdrop();
    InitStars();
    BuildScrollTexts();
    InitLogo();
    // Let the logo assemble and every effect reach its running state.
    FrameCounter = 0;
    for (int pass = 0; pass < 800; pass++) RunFramePass();
}

// A pass of the phase before the logo: the counter is put back each time.
static void SceneFramePass(benchmark::State& state)
{
    SetUpShow();
    for (auto _ : state) {
        FrameCounter = LogoAbove;
        RunFramePass();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(SceneFramePass);

// A pass of the last phase, where the counter has stopped.
static void FullFramePass(benchmark::State& state)
{
    SetUpShow();
    FrameCounter = ScrollersAbove + 1;
    for (auto _ : state) {
        RunFramePass();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(FullFramePass);

// The reference: writing the frame buffer once whole, which a pass that
// drew every pixel anew would have to do at the least.
static void FrameBufferFillReference(benchmark::State& state)
{
    static uint8_t frame[64000];
    uint8_t value = 0;
    for (auto _ : state) {
        std::memset(frame, value++, sizeof frame);
        benchmark::DoNotOptimize(frame);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(FrameBufferFillReference);

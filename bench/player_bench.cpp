// Throughput of the module player and mixer against libxmp and libopenmpt:
// each renders ten seconds of the same module at 44,100 Hz, 16-bit stereo,
// linear interpolation. The counter "x_realtime" is seconds of music
// rendered per second of time.
#include <benchmark/benchmark.h>
#include <libopenmpt/libopenmpt.h>
#include <xmp.h>

#include <string>
#include <vector>

#include "music/mixer.h"
#include "music/module_convert.h"
#include "music/module_image.h"
#include "music/offline_playback.h"
#include "music/sound_device.h"
#include "music/sound_errors.h"

namespace {

constexpr int Rate = int(SoundDefaultMixRate);
constexpr int Seconds = 10;
constexpr int Block = 1024;

const char* const Songs[] = {
    "/usr/share/games/freedroid/sound/dreamfish-sanxion.mod",
    "/usr/share/games/freedroid/sound/The_Last_V8.mod",
    "/usr/share/games/freedroid/sound/dreamfish-green_beret.mod",
    "/usr/share/games/freedroid/sound/kollaps-tron.mod",
};

std::vector<uint8_t> ReadSong(benchmark::State& state, const char* path)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadWholeFile(path, bytes, error)) state.SkipWithError(error.c_str());
    return bytes;
}

void SetLabels(benchmark::State& state, const char* path)
{
    double rendered = double(state.iterations()) * Seconds;
    state.counters["x_realtime"] = benchmark::Counter(rendered, benchmark::Counter::kIsRate);
    std::string name = path;
    state.SetLabel(name.substr(name.rfind('/') + 1));
}

void BM_OurPlayer(benchmark::State& state)
{
    const char* path = Songs[state.range(0)];
    std::vector<uint8_t> mod = ReadSong(state, path), image;
    std::string error;
    if (!ConvertModule(mod.data(), mod.size(), DefaultImageFlags, image, error, nullptr)) {
        state.SkipWithError(error.c_str());
        return;
    }
    ModuleHeader module;
    if (int code = StartOfflinePlayback(&RenderDevice, Rate, image.data(), uint32_t(image.size()), &module)) {
        state.SkipWithError(SoundErrorMessage(code));
        return;
    }
    static int16_t buffer[2 * Block];
    for (auto _ : state) {
        for (int done = 0; done < Rate * Seconds; done += Block) MixerRender(buffer, Block);
        benchmark::DoNotOptimize(buffer);
    }
    StopOfflinePlayback(&RenderDevice, &module);
    SetLabels(state, path);
}

void BM_Libxmp(benchmark::State& state)
{
    const char* path = Songs[state.range(0)];
    std::vector<uint8_t> mod = ReadSong(state, path);
    xmp_context context = xmp_create_context();
    if (xmp_load_module_from_memory(context, mod.data(), long(mod.size())) != 0) {
        state.SkipWithError("libxmp cannot load");
        xmp_free_context(context);
        return;
    }
    xmp_start_player(context, Rate, 0);
    xmp_set_player(context, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
    static int16_t buffer[2 * Block];
    for (auto _ : state) {
        for (int done = 0; done < Rate * Seconds; done += Block) xmp_play_buffer(context, buffer, sizeof buffer, 0);
        benchmark::DoNotOptimize(buffer);
    }
    xmp_end_player(context);
    xmp_release_module(context);
    xmp_free_context(context);
    SetLabels(state, path);
}

void BM_Libopenmpt(benchmark::State& state)
{
    const char* path = Songs[state.range(0)];
    std::vector<uint8_t> mod = ReadSong(state, path);
    openmpt_module* module = openmpt_module_create_from_memory2(mod.data(), mod.size(), nullptr, nullptr, nullptr,
                                                                nullptr, nullptr, nullptr, nullptr);
    if (!module) {
        state.SkipWithError("libopenmpt cannot load");
        return;
    }
    openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 2);
    openmpt_module_set_repeat_count(module, -1);
    static int16_t buffer[2 * Block];
    for (auto _ : state) {
        for (int done = 0; done < Rate * Seconds; done += Block)
            openmpt_module_read_interleaved_stereo(module, Rate, Block, buffer);
        benchmark::DoNotOptimize(buffer);
    }
    openmpt_module_destroy(module);
    SetLabels(state, path);
}

}  // namespace

BENCHMARK(BM_OurPlayer)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libxmp)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libopenmpt)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

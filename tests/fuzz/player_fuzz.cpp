// Fuzz target: any bytes as a ProTracker module or a song image, converted
// or checked and linked, then played for three seconds through the player
// and the mixer. Whatever the song holds, playing it must stay inside its
// buffers and the trace state inside its ranges.
#include <cstdint>
#include <string>
#include <vector>

#include "music/mixer.h"
#include "music/module_convert.h"
#include "music/module_image.h"
#include "music/offline_playback.h"
#include "music/player.h"
#include "music/sound_device.h"

static constexpr unsigned Rate = 8000;
static constexpr int Seconds = 3;
static constexpr int TickFrames = int(Rate) / 50;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) return 0;
    std::vector<uint8_t> image;
    if (IsFourChannelMod(data, size)) {
        // The low bits of the size pick the instrument switch, the limits, the
        // tempo command and ProTracker's periods.
        uint16_t flags = uint16_t((size & 15) << 8);
        std::string error;
        if (!ConvertModule(data, size, flags, image, error, nullptr)) return 0;
    } else {
        image.assign(data, data + size);
        char why[160];
        if (!CheckModuleImage(image.data(), uint32_t(image.size()), why, sizeof why)) return 0;
    }
    ModuleHeader module;
    if (StartOfflinePlayback(&RenderDevice, Rate, image.data(), uint32_t(image.size()), &module) == 0) {
        int16_t frames[2 * TickFrames];
        for (int t = 0; t < 50 * Seconds; t++) {
            MixerRender(frames, TickFrames);
            PlayerState s;
            ReadPlayerState(&s);
            if (s.position < 0 || s.position >= module.orderCount || s.row < 0 || s.row > 63) __builtin_trap();
            if (s.speed < 1 || s.speed > 255 || s.tempo < PlayerLowestTempo || s.tempo > 255) __builtin_trap();
            for (int c = 0; c < s.channelCount; c++)
                if (s.channels[c].volume < 0 || s.channels[c].volume > 64 ||
                    s.channels[c].instrument > module.instrumentCount)
                    __builtin_trap();
        }
        StopOfflinePlayback(&RenderDevice, &module);
    }
    return 0;
}

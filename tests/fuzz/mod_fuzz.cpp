// Fuzz target: any bytes as a ProTracker module. The converter must refuse
// or produce an image that passes the image check.
#include <cstdint>
#include <string>
#include <vector>

#include "music/module_convert.h"
#include "music/module_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) return 0;
    std::vector<uint8_t> mod(data, data + size), image;
    std::string error;
    std::vector<std::string> warnings;
    // The first byte's low bits pick the instrument switch, the limits, the
    // tempo command and ProTracker's periods.
    uint16_t flags = size ? uint16_t((data[0] & 15) << 8) : DefaultImageFlags;
    if (!ConvertModule(mod.data(), mod.size(), flags, image, error, &warnings)) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    if (!CheckModuleImage(image.data(), uint32_t(image.size()), nullptr, 0)) __builtin_trap();
    return 0;
}

// Fuzz target: any bytes as a song image. Checking and linking must refuse
// damage without reading outside the buffer; a linked image must hold what
// its player will read.
#include <cstdint>
#include <cstring>
#include <vector>

#include "music/module_image.h"
#include "music/sound_device.h"

static unsigned Handles;
static volatile unsigned SampleSum;  // keeps the device's reads of every byte

static int CountRegister(const uint8_t* sample, SoundSampleType, unsigned length, unsigned loopStart, unsigned loopEnd,
                         unsigned, SoundSampleLoop loop, SoundSampleStorage, unsigned* handle)
{
    unsigned sum = 0;
    for (unsigned i = 0; i < length; i++) sum += sample[i];  // the device reads every byte
    if (loop != SoundSampleOneShot && !(loopStart < loopEnd && loopEnd <= length)) __builtin_trap();
    SampleSum = sum;
    *handle = ++Handles;
    return 0;
}

static int CountRelease(unsigned)
{
    return 0;
}

static SoundDevice FuzzDevice = [] {
    SoundDevice device = {};
    device.name = "fuzz";
    device.RegisterSample = CountRegister;
    device.ReleaseSample = CountRelease;
    return device;
}();

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) return 0;
    std::vector<uint8_t> image(data, data + size);
    char why[160];
    bool valid = CheckModuleImage(image.data(), uint32_t(image.size()), why, sizeof why);
    Handles = 0;
    ModuleHeader module;
    int error = LinkModuleImage(image.data(), uint32_t(image.size()), nullptr, &FuzzDevice, &module);
    if (valid != (error == 0) && !(module.patternCount == 0 && error == 4)) __builtin_trap();
    if (error) return 0;
    // Walk every row of every pattern in the order the player may reach them.
    for (unsigned k = 0; k < module.orderCount; k++) {
        const uint8_t* pattern = module.patternTableRef[module.orderListRef[k]];
        uint32_t length = ReadWord(pattern, 0);
        int32_t offset = 0;
        for (int r = 0; r < RowsPerPattern; r++) {
            PatternRow row;
            offset = DecodePatternRow(pattern + 2, length, uint32_t(offset), module.channelCount, &row);
            if (offset < 0) __builtin_trap();
            for (int c = 0; c < module.channelCount; c++)
                if (row.channel[c].instrument > module.instrumentCount) __builtin_trap();
        }
        if (FindPatternRow(pattern + 2, length, module.channelCount, 63) < 0) __builtin_trap();
    }
    UnlinkModuleImage(&module);
    return 0;
}

// modimage convert and info.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "music/module_image.h"
#include "tools/modimage/commands.h"
#include "tools/modimage/mod_convert.h"

// One line naming the file and the reason; the exit status.
static int Fail(const char* path, const std::string& reason)
{
    std::fprintf(stderr, "modimage: %s: %s\n", path, reason.c_str());
    return 1;
}

int RunConvert(int argc, char** argv)
{
    const char* in = nullptr;
    const char* out = nullptr;
    unsigned long flags = DefaultImageFlags;
    for (int i = 0; i < argc; i++) {
        if (std::strcmp(argv[i], "--flags") == 0 && i + 1 < argc) {
            char* end = nullptr;
            errno = 0;
            flags = std::strtoul(argv[++i], &end, 0);
            if (errno || *end || flags > 0xFFFF) {
                std::fprintf(stderr, "modimage: --flags wants a number 0..65535, not \"%s\"\n", argv[i]);
                return 1;
            }
        } else if (!in) {
            in = argv[i];
        } else if (!out) {
            out = argv[i];
        } else {
            in = nullptr;
            break;
        }
    }
    if (!in || !out) {
        std::fprintf(stderr, "usage: modimage convert IN.mod OUT.img [--flags N]\n");
        return 1;
    }
    std::vector<uint8_t> mod, image;
    std::string error;
    std::vector<std::string> warnings;
    if (!ReadWholeFile(in, mod, error)) return Fail(in, error);
    if (!ConvertModule(mod.data(), mod.size(), uint16_t(flags), image, error, &warnings)) return Fail(in, error);
    for (const std::string& warning : warnings) std::fprintf(stderr, "modimage: %s: warning: %s\n", in, warning.c_str());
    FILE* file = std::fopen(out, "wb");
    if (!file) return Fail(out, std::string("cannot create: ") + std::strerror(errno));
    bool written = std::fwrite(image.data(), 1, image.size(), file) == image.size();
    if (std::fclose(file) != 0) written = false;
    if (!written) {
        std::remove(out);
        return Fail(out, "write error");
    }
    return 0;
}

static void PrintImage(const std::vector<uint8_t>& image)
{
    ModuleHeader header;
    ReadModuleHeader(image.data(), uint32_t(image.size()), &header);
    char title[TitleLength + 1] = {};
    for (int i = 0; i < TitleLength && header.title[i]; i++) {
        char ch = header.title[i];
        title[i] = (ch >= 32 && ch < 127) ? ch : '?';
    }
    std::printf("image size: %zu bytes\n", image.size());
    std::printf("tag: \"%.4s\"  format: %u  title: \"%s\"\n", header.tag, header.formatNumber, title);
    std::printf("orders: %u  instruments: %u  patterns: %u  channels: %u  flags: 0x%04X\n", header.orderCount,
                header.instrumentCount, header.patternCount, header.channelCount, header.flags);
    std::printf("panning:");
    for (int c = 0; c < header.channelCount; c++) std::printf(" %d", header.channelPanning[c]);
    std::printf("\norder list:");
    uint32_t cursor = ModuleHeaderSize;
    for (unsigned k = 0; k < header.orderCount; k++) std::printf(" %u", image[cursor + k]);
    std::printf("\n");
    cursor += header.orderCount;
    uint32_t records = cursor;
    cursor += header.instrumentCount * InstrumentRecordSize;
    std::printf("patterns (byteCount):\n");
    for (unsigned p = 0; p < header.patternCount; p++) {
        unsigned byteCount = ReadWord(image.data(), cursor);
        std::printf("  %3u: %u\n", p, byteCount);
        cursor += 2 + byteCount;
    }
    uint32_t sampleFlags = cursor;
    std::printf("instruments (length, loop, volume, finetune):\n");
    unsigned present = 0, sampleBytes = 0;
    for (unsigned n = 0; n < header.instrumentCount; n++) {
        const uint8_t* record = image.data() + records + n * InstrumentRecordSize;
        unsigned length = ReadWord(record, InstrumentSampleLengthOffset);
        bool stored = image[sampleFlags + n] == SampleFlagPresent && length;
        if (stored) {
            present++;
            sampleBytes += length;
        }
        std::printf("  %2u: %5u bytes", n + 1, length);
        if (record[InstrumentLoopedOffset])
            std::printf("  loop %u..%u", ReadWord(record, InstrumentLoopStartOffset),
                        ReadWord(record, InstrumentLoopEndOffset));
        else
            std::printf("  no loop");
        std::printf("  volume %u  finetune %u%s\n", record[InstrumentDefaultVolumeOffset],
                    record[InstrumentFinetuneOffset], stored || !length ? "" : "  (no sample bytes)");
    }
    std::printf("samples: %u, %u bytes, from offset %u\n", present, sampleBytes,
                sampleFlags + header.instrumentCount);
}

int RunInfo(int argc, char** argv)
{
    if (argc != 1) {
        std::fprintf(stderr, "usage: modimage info FILE\n");
        return 1;
    }
    const char* path = argv[0];
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadWholeFile(path, bytes, error)) return Fail(path, error);
    char why[160] = "";
    if (bytes.size() <= 0xFFFFFFFFu && CheckModuleImage(bytes.data(), uint32_t(bytes.size()), why, sizeof why)) {
        std::printf("%s: module image\n", path);
        PrintImage(bytes);
        return 0;
    }
    if (!IsFourChannelMod(bytes.data(), bytes.size())) {
        if (bytes.size() >= 4 && std::memcmp(bytes.data(), "M.K.", 4) == 0)
            return Fail(path, std::string("damaged module image: ") + why);
        return Fail(path, "neither a 4-channel ProTracker module nor a module image");
    }
    std::vector<uint8_t> image;
    std::vector<std::string> warnings;
    if (!ConvertModule(bytes.data(), bytes.size(), DefaultImageFlags, image, error, &warnings))
        return Fail(path, error);
    std::printf("%s: ProTracker module, tag \"%.4s\", %zu bytes; as an image with flags 0x%04X:\n", path,
                reinterpret_cast<const char*>(bytes.data() + 1080), bytes.size(), DefaultImageFlags);
    PrintImage(image);
    for (const std::string& warning : warnings) std::printf("warning: %s\n", warning.c_str());
    return 0;
}

// Reading, checking and linking the song image.
#include "music/module_image.h"

#include <cstdio>
#include <cstring>

#include "music/kit_file.h"
#include "music/sound_device.h"
#include "music/sound_errors.h"

int PatternEntrySize(uint8_t flag)
{
    int size = 1;
    if (flag & EntryHasNote) size += 2;
    if (flag & EntryHasCommand) size += (flag & EntryHasNote) ? 1 : 2;
    return size;
}

int32_t DecodePatternRow(const uint8_t* rows, uint32_t length, uint32_t offset, int channelCount, PatternRow* row)
{
    if (row) std::memset(row, 0, sizeof *row);
    for (int entry = 0; entry < channelCount; entry++) {
        if (offset >= length) return -1;
        uint8_t flag = rows[offset];
        if (flag == 0) return int32_t(offset + 1);
        if ((flag & 0x80) || !(flag & (EntryHasNote | EntryHasCommand))) return -1;
        int channel = flag & EntryChannelMask;
        if (channel >= channelCount) return -1;
        uint32_t size = uint32_t(PatternEntrySize(flag));
        if (size > length - offset) return -1;
        const uint8_t* bytes = rows + offset + 1;
        PatternEntry decoded = {};
        if (flag & EntryHasNote) {
            uint16_t word = uint16_t((bytes[0] << 8) | bytes[1]);
            decoded.note = uint8_t(word >> 9);
            decoded.instrument = uint8_t((word >> 4) & 31);
            if (flag & EntryHasCommand) {
                decoded.command = uint8_t(word & 15);
                decoded.info = bytes[2];
            }
        } else {
            decoded.command = uint8_t(bytes[0] & 15);
            decoded.info = bytes[1];
        }
        if (row) {
            row->channel[channel] = decoded;
            row->present |= 1u << channel;
        }
        offset += size;
    }
    return int32_t(offset);
}

int32_t FindPatternRow(const uint8_t* rows, uint32_t length, int channelCount, int row)
{
    int32_t offset = 0;
    for (int r = 0; r < row && offset >= 0; r++)
        offset = DecodePatternRow(rows, length, uint32_t(offset), channelCount, nullptr);
    return offset;
}

bool ReadModuleHeader(const uint8_t* image, uint32_t imageSize, ModuleHeader* header)
{
    if (imageSize < ModuleHeaderSize) return false;
    std::memcpy(header->tag, image + HeaderTagOffset, sizeof header->tag);
    header->formatNumber = ReadWord(image, HeaderFormatNumberOffset);
    std::memcpy(header->title, image + HeaderTitleOffset, sizeof header->title);
    header->orderCount = ReadWord(image, HeaderOrderCountOffset);
    header->instrumentCount = ReadWord(image, HeaderInstrumentCountOffset);
    header->patternCount = ReadWord(image, HeaderPatternCountOffset);
    header->channelCount = ReadWord(image, HeaderChannelCountOffset);
    header->flags = ReadWord(image, HeaderFlagsOffset);
    std::memcpy(header->channelPanning, image + HeaderPanningOffset, sizeof header->channelPanning);
    return true;
}

// Fills why (unless null) with a formatted reason and returns false.
template <typename... Numbers> static bool Refuse(char* why, size_t whyLength, const char* format, Numbers... numbers)
{
    if (!why) return false;
    // A reason without numbers is plain text, never a format.
    if constexpr (sizeof...(numbers) == 0) std::snprintf(why, whyLength, "%s", format);
    else std::snprintf(why, whyLength, format, unsigned(numbers)...);
    return false;
}

bool FindImageParts(const uint8_t* image, uint32_t imageSize, const ModuleHeader& header, ImageParts* parts,
                    const uint8_t** patternTable, PatternCheck check, char* why, size_t whyLength)
{
    uint64_t cursor = ModuleHeaderSize;
    parts->orderList = uint32_t(cursor);
    cursor += header.orderCount;
    if (cursor > imageSize) return Refuse(why, whyLength, "order list runs past the end");
    parts->instruments = uint32_t(cursor);
    cursor += uint64_t(header.instrumentCount) * InstrumentRecordSize;
    if (cursor > imageSize) return Refuse(why, whyLength, "instrument records run past the end");
    parts->patterns = uint32_t(cursor);
    for (unsigned p = 0; p < header.patternCount; p++) {
        if (cursor + 2 > imageSize) return Refuse(why, whyLength, "byte count of pattern %u runs past the end", p);
        if (patternTable) patternTable[p] = image + cursor;
        uint32_t byteCount = ReadWord(image, uint32_t(cursor));
        cursor += 2;
        if (cursor + byteCount > imageSize) return Refuse(why, whyLength, "pattern %u runs past the end", p);
        if (check && !check(header, p, image + cursor, byteCount, why, whyLength)) return false;
        cursor += byteCount;
    }
    parts->sampleFlags = uint32_t(cursor);
    cursor += header.instrumentCount;
    if (cursor > imageSize) return Refuse(why, whyLength, "sample flags run past the end");
    parts->samples = uint32_t(cursor);
    return true;
}

// Every one of the pattern's 64 rows decodes, names instruments and notes in
// range, and together they take exactly byteCount bytes.
static bool CheckPattern(const ModuleHeader& header, unsigned p, const uint8_t* rows, uint32_t byteCount, char* why,
                         size_t whyLength)
{
    int32_t offset = 0;
    for (int r = 0; r < RowsPerPattern; r++) {
        PatternRow row;
        offset = DecodePatternRow(rows, byteCount, uint32_t(offset), header.channelCount, &row);
        if (offset < 0) return Refuse(why, whyLength, "pattern %u row %u is damaged", p, unsigned(r));
        // Channels without an entry read as all zero.
        for (const PatternEntry& e : row.channel) {
            if (e.instrument > header.instrumentCount)
                return Refuse(why, whyLength, "pattern %u row %u names instrument %u", p, unsigned(r),
                              unsigned(e.instrument));
            if ((e.note & NoteSemitoneMask) > 11)
                return Refuse(why, whyLength, "pattern %u row %u holds note value %u", p, unsigned(r),
                              unsigned(e.note));
        }
    }
    if (uint32_t(offset) != byteCount)
        return Refuse(why, whyLength, "pattern %u rows take %u bytes, byteCount says %u", p, unsigned(offset),
                      byteCount);
    return true;
}

bool CheckModuleImage(const uint8_t* image, uint32_t imageSize, char* why, size_t whyLength)
{
    ModuleHeader header;
    if (!ReadModuleHeader(image, imageSize, &header))
        return Refuse(why, whyLength, "image of %u bytes is shorter than its header", imageSize);
    if (header.orderCount == 0) return Refuse(why, whyLength, "empty order list");
    if (header.channelCount == 0 || header.channelCount > MaxChannels)
        return Refuse(why, whyLength, "channel count %u out of range", header.channelCount);
    if (header.instrumentCount > MaxInstruments)
        return Refuse(why, whyLength, "instrument count %u out of range", header.instrumentCount);
    ImageParts parts = {};
    if (!FindImageParts(image, imageSize, header, &parts, nullptr, CheckPattern, why, whyLength)) return false;
    for (unsigned k = 0; k < header.orderCount; k++)
        if (image[parts.orderList + k] >= header.patternCount)
            return Refuse(why, whyLength, "order entry %u names pattern %u of %u", k, image[parts.orderList + k],
                          header.patternCount);

    uint64_t sampleEnd = parts.samples;
    for (unsigned n = 0; n < header.instrumentCount; n++) {
        const uint8_t* record = image + parts.instruments + n * InstrumentRecordSize;
        unsigned length = ReadWord(record, InstrumentSampleLengthOffset);
        unsigned loopStart = ReadWord(record, InstrumentLoopStartOffset);
        unsigned loopEnd = ReadWord(record, InstrumentLoopEndOffset);
        if (record[InstrumentFinetuneOffset] > 15)
            return Refuse(why, whyLength, "instrument %u finetune %u out of range", n + 1,
                          record[InstrumentFinetuneOffset]);
        if (image[parts.sampleFlags + n] != SampleFlagPresent || length == 0) continue;
        if (record[InstrumentLoopedOffset] && !(loopStart < loopEnd && loopEnd <= length))
            return Refuse(why, whyLength, "instrument %u loop %u..%u", n + 1, loopStart, loopEnd);
        sampleEnd += length;
        if (sampleEnd > imageSize) return Refuse(why, whyLength, "sample of instrument %u runs past the end", n + 1);
    }
    if (sampleEnd != imageSize)
        return Refuse(why, whyLength, "parts take %u bytes of an image of %u", unsigned(sampleEnd), imageSize);
    return true;
}

void DecodeDeltaSamples(uint8_t* bytes, uint32_t length)
{
    uint8_t sum = 0;
    for (uint32_t i = 0; i < length; i++) {
        sum = uint8_t(sum + bytes[i]);
        bytes[i] = sum;
    }
}

void EncodeDeltaSamples(uint8_t* bytes, uint32_t length)
{
    uint8_t previous = 0;
    for (uint32_t i = 0; i < length; i++) {
        uint8_t value = bytes[i];
        bytes[i] = uint8_t(value - previous);
        previous = value;
    }
}

int LinkModuleImage(uint8_t* image, uint32_t imageSize, const ModulePlayer* player, SoundDevice* device,
                    ModuleHeader* module)
{
    std::memset(module, 0, sizeof *module);
    if (!device) return SoundErrorInvalidArguments;
    if (!ReadModuleHeader(image, imageSize, module)) return SoundErrorInvalidModule;
    module->image = image;
    module->imageSize = imageSize;
    module->playerRef = player;
    module->deviceRef = device;

    // The table is taken before the check, so a module without patterns
    // fails as the kit's allocator fails for a request of zero bytes.
    void* table = nullptr;
    if (int error = AllocateKitMemory(size_t(module->patternCount) * sizeof(const uint8_t*), &table)) return error;
    module->patternTableRef = static_cast<const uint8_t**>(table);
    if (!CheckModuleImage(image, imageSize, nullptr, 0)) {
        FreeKitMemory(table);
        module->patternTableRef = nullptr;
        return SoundErrorInvalidModule;
    }

    ImageParts parts = {};
    FindImageParts(image, imageSize, *module, &parts, module->patternTableRef, nullptr, nullptr, 0);
    module->orderListRef = image + parts.orderList;
    uint8_t* records = image + parts.instruments;
    module->instrumentsRef = module->instruments;
    module->sampleFlagsRef = image + parts.sampleFlags;
    uint32_t cursor = parts.samples;

    for (unsigned n = 0; n < module->instrumentCount; n++) {
        uint8_t* record = records + n * InstrumentRecordSize;
        InstrumentRecord& instrument = module->instruments[n];
        instrument.sampleLength = ReadWord(record, InstrumentSampleLengthOffset);
        instrument.loopStart = ReadWord(record, InstrumentLoopStartOffset);
        instrument.loopEnd = ReadWord(record, InstrumentLoopEndOffset);
        instrument.looped = record[InstrumentLoopedOffset];
        instrument.defaultVolume = record[InstrumentDefaultVolumeOffset];
        instrument.finetune = record[InstrumentFinetuneOffset];
        instrument.deviceHandle = 0;
        if (module->sampleFlagsRef[n] == SampleFlagPresent && instrument.sampleLength != 0) {
            uint8_t* sample = image + cursor;
            instrument.sampleRef = sample;
            DecodeDeltaSamples(sample, instrument.sampleLength);
            unsigned handle = 0;
            SoundSampleLoop loop = instrument.looped ? SoundSampleLooped : SoundSampleOneShot;
            int error =
                device->RegisterSample(sample, SoundSample8BitUnsigned, instrument.sampleLength, instrument.loopStart,
                                       instrument.loopEnd, instrument.defaultVolume, loop, SoundSampleInPlace, &handle);
            if (error) return error;
            instrument.deviceHandle = uint16_t(handle);
            cursor += instrument.sampleLength;
        }
        WriteWord(record, InstrumentDeviceHandleOffset, instrument.deviceHandle);
    }
    return 0;
}

int UnlinkModuleImage(ModuleHeader* module)
{
    if (int error = FreeKitMemory(module->patternTableRef)) return error;
    module->patternTableRef = nullptr;
    // Instruments past instrumentCount hold handle 0 from linking.
    for (InstrumentRecord& instrument : module->instruments) {
        if (instrument.deviceHandle == 0) continue;
        if (int error = module->deviceRef->ReleaseSample(instrument.deviceHandle)) return error;
        instrument.deviceHandle = 0;
    }
    return 0;
}

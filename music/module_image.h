// The song image: its stored byte layout (header, order list, instrument
// records, packed patterns, sample flags, delta-coded samples), bounds-checked
// readers for it, and the linked module record that the player plays from.
//
// Stored form, all integers little-endian unless said otherwise:
//   ModuleHeader        105 bytes
//   order list          orderCount bytes
//   InstrumentRecords   instrumentCount x 64 bytes
//   PackedPatterns      per pattern: byteCount (2 bytes), then byteCount bytes
//   SampleFlags         instrumentCount bytes, 1 = sample bytes present
//   sample area         the present samples, in instrument order, delta-coded
// The parts follow one another without gaps and fill the image exactly.
//
// The image's 4-byte reference fields cannot hold a pointer on this machine,
// so the run-time references live in the ModuleHeader record beside the
// image; linking still writes each deviceHandle into the image itself.
#pragma once
#include <cstddef>
#include <cstdint>

// ---- Stored layout -------------------------------------------------------

constexpr uint32_t ModuleHeaderSize = 105;
constexpr uint32_t InstrumentRecordSize = 64;
constexpr int RowsPerPattern = 64;
constexpr int MaxChannels = 32;     // a flag byte's channel field is 5 bits
constexpr int MaxInstruments = 31;  // a note word's instrument field is 5 bits
constexpr int TitleLength = 32;
constexpr int PanningEntries = 32;
constexpr char ImageTag[] = {'M', '.', 'K', '.'};  // the header's tag, no terminator

// Byte offsets of the ModuleHeader fields.
constexpr uint32_t HeaderTagOffset = 0;           // ImageTag
constexpr uint32_t HeaderFormatNumberOffset = 4;  // word, 1
constexpr uint32_t HeaderPlayerRefOffset = 6;     // 4 bytes, stale
constexpr uint32_t HeaderTitleOffset = 10;        // 32 bytes, zero-terminated
constexpr uint32_t HeaderOrderCountOffset = 42;
constexpr uint32_t HeaderInstrumentCountOffset = 44;
constexpr uint32_t HeaderPatternCountOffset = 46;
constexpr uint32_t HeaderChannelCountOffset = 48;
constexpr uint32_t HeaderFlagsOffset = 50;
constexpr uint32_t HeaderPanningOffset = 57;       // 32 signed bytes
constexpr uint32_t HeaderOrderListRefOffset = 89;  // 4 bytes each, stale
constexpr uint32_t HeaderInstrumentsRefOffset = 93;
constexpr uint32_t HeaderPatternTableRefOffset = 97;
constexpr uint32_t HeaderSampleFlagsRefOffset = 101;

// Byte offsets of the InstrumentRecord fields.
constexpr uint32_t InstrumentSampleRefOffset = 45;  // 4 bytes, stale
constexpr uint32_t InstrumentSampleLengthOffset = 49;
constexpr uint32_t InstrumentLoopStartOffset = 51;
constexpr uint32_t InstrumentLoopEndOffset = 53;
constexpr uint32_t InstrumentLoopedOffset = 55;
constexpr uint32_t InstrumentDefaultVolumeOffset = 56;
constexpr uint32_t InstrumentFinetuneOffset = 61;
constexpr uint32_t InstrumentDeviceHandleOffset = 62;

// ModuleHeader flags bits.
// Set: an instrument number without a note switches the sample only when the
// channel next starts its sample or restarts its loop. Clear: at once.
constexpr uint16_t ModuleFlagDeferredSwap = 0x0100;
// Set: slides hold periods within 28..1712 and arpeggio never drops octaves.
// Clear: 113..856, and an arpeggio step past octave 3 drops three octaves.
constexpr uint16_t ModuleFlagWideLimits = 0x0200;
// Set: command F with info 20h..FFh sets the tempo (ticks per second =
// tempo x 2 / 5) and with 01h..1Fh the speed, as in ProTracker. Clear: F with
// any non-zero info sets the speed and the tempo stays 125 (50 ticks a
// second), as a song whose last row sets F7F for 127 ticks needs. The stored
// layout leaves this bit clear, and so do images made for those rules.
constexpr uint16_t ModuleFlagTempo = 0x0400;
// Set: notes, arpeggio steps and tone-portamento targets of octaves 1..3 take
// ProTracker's own periods (ProTrackerPeriods), and those of octaves 4 and 5
// (which need ModuleFlagWideLimits to hold) the PeriodTable entry divided by
// 2 to the octave, rounded to the nearest period; a pattern break past row 63
// goes to row 0 of the next position. Clear: every note's period is the
// PeriodTable entry shifted right by its octave, and a pattern break past row
// 63 goes to row 63. The stored layout leaves this bit clear, and so does
// every image made before it existed.
constexpr uint16_t ModuleFlagProTrackerPeriods = 0x0800;
// Every flag above; the other bits mean nothing to the player.
constexpr uint16_t ModuleFlagsMeaningful =
    ModuleFlagDeferredSwap | ModuleFlagWideLimits | ModuleFlagTempo | ModuleFlagProTrackerPeriods;

// SampleFlags entry meaning "this instrument's bytes are in the sample area".
constexpr uint8_t SampleFlagPresent = 1;

// Pattern entry flag byte.
constexpr uint8_t EntryChannelMask = 0x1F;
constexpr uint8_t EntryHasNote = 0x20;     // note word follows
constexpr uint8_t EntryHasCommand = 0x40;  // command (and info) follows

// Note value: octave * 16 + semitone (0 = C .. 11 = B); 0 = no note.
constexpr uint8_t NoteOctaveShift = 4;
constexpr uint8_t NoteSemitoneMask = 0x0F;

// ---- Decoded records ------------------------------------------------------

struct ModulePlayer;  // the kit's module player, defined with the player
struct SoundDevice;   // the output driver that holds the samples

// One instrument as the player uses it.
struct InstrumentRecord {
    const uint8_t* sampleRef;  // decoded 8-bit unsigned bytes, null = none
    uint16_t sampleLength;     // bytes; 0 = no sample
    uint16_t loopStart;        // byte offset of the loop's first byte
    uint16_t loopEnd;          // one past the loop's last byte
    uint8_t looped;            // 1 = repeats loopEnd -> loopStart
    uint8_t defaultVolume;     // 0..SoundMaxVolume (music/sound_device.h)
    uint8_t finetune;          // 0..7 = 0..+7, 8..15 = -8..-1 eighths
    uint16_t deviceHandle;     // Sound Device handle, 0 = none
};

// The linked module: the header's fields and the run-time references that
// linking fills in. The player reads everything through this record; the
// packed patterns and the samples stay in the image buffer.
struct ModuleHeader {
    char tag[sizeof ImageTag];
    uint16_t formatNumber;
    char title[TitleLength];
    uint16_t orderCount;       // song length, 1..
    uint16_t instrumentCount;  // 0..MaxInstruments
    uint16_t patternCount;
    uint16_t channelCount;                  // 1..MaxChannels
    uint16_t flags;                         // the ModuleFlag bits
    int8_t channelPanning[PanningEntries];  // -64 left .. 64 right

    const ModulePlayer* playerRef;           // the player that plays it
    const uint8_t* orderListRef;             // orderCount pattern numbers
    const InstrumentRecord* instrumentsRef;  // instrumentsRef[n - 1] = instrument n
    const uint8_t** patternTableRef;         // entry p -> PackedPattern p's byteCount
    const uint8_t* sampleFlagsRef;           // instrumentCount bytes
    SoundDevice* deviceRef;                  // the device its samples are registered with

    uint8_t* image;  // the image buffer, linked in place
    uint32_t imageSize;
    InstrumentRecord instruments[MaxInstruments];  // what instrumentsRef points to
};

// One channel's part of a decoded row; all zero when the row has no entry
// for the channel.
struct PatternEntry {
    uint8_t note;        // 0 = none, else octave * 16 + semitone
    uint8_t instrument;  // 0 = none, else 1..instrumentCount
    uint8_t command;     // 0..15
    uint8_t info;
};

// A decoded row, indexed by channel.
struct PatternRow {
    PatternEntry channel[MaxChannels];
    uint32_t present;  // bit c set = the row had an entry for channel c
};

// Where the parts of an image lie, as byte offsets into it.
struct ImageParts {
    uint32_t orderList;    // orderCount pattern numbers
    uint32_t instruments;  // instrumentCount InstrumentRecords
    uint32_t patterns;     // the first PackedPattern's byteCount
    uint32_t sampleFlags;  // instrumentCount bytes
    uint32_t samples;      // the sample area, to the image's end
};

// ---- Operations -------------------------------------------------------------

// Little-endian word at offset; the caller has checked offset + 2 <= size.
inline uint16_t ReadWord(const uint8_t* bytes, uint32_t offset)
{
    return uint16_t(bytes[offset] | (bytes[offset + 1] << 8));
}
// Stores a little-endian word at offset.
inline void WriteWord(uint8_t* bytes, uint32_t offset, uint16_t value)
{
    bytes[offset] = uint8_t(value);
    bytes[offset + 1] = uint8_t(value >> 8);
}

// Size of the pattern entry that starts with flag byte flag (1, 3 or 4).
int PatternEntrySize(uint8_t flag);
// Decodes the row at offset of the rows that follow a byteCount (length
// bytes at rows); returns the next row's offset, or -1 if the row runs past
// length, names a channel at or above channelCount or holds a zero-flag entry
// with neither bit 5 nor bit 6.
int32_t DecodePatternRow(const uint8_t* rows, uint32_t length, uint32_t offset, int channelCount, PatternRow* row);
// Offset of row number row (0..63) from the pattern's first row, walking the
// rows before it; -1 on a damaged pattern.
int32_t FindPatternRow(const uint8_t* rows, uint32_t length, int channelCount, int row);
// Fills header's stored fields from the first ModuleHeaderSize bytes of
// image; false if the image is shorter than that.
bool ReadModuleHeader(const uint8_t* image, uint32_t imageSize, ModuleHeader* header);
// A check of pattern p's rows (byteCount bytes) as a walk reaches it; false
// with a one-line reason in why (may be null).
using PatternCheck = bool (*)(const ModuleHeader& header, unsigned p, const uint8_t* rows, uint32_t byteCount,
                              char* why, size_t whyLength);
// Finds the parts of image after the header read from it, walking the packed
// patterns by their byteCounts, sets patternTable[p] (unless null;
// header.patternCount entries) to pattern p's byteCount and runs check
// (unless null) on each pattern once its bytes are known to be there; false
// with a one-line reason in why (at least 128 bytes; may be null) when a part
// runs past the image's end or a check fails.
bool FindImageParts(const uint8_t* image, uint32_t imageSize, const ModuleHeader& header, ImageParts* parts,
                    const uint8_t** patternTable, PatternCheck check, char* why, size_t whyLength);
// Checks that a whole image keeps the layout's invariants (counts in range,
// every pattern's 64 rows take exactly byteCount bytes, channel and
// instrument numbers in range, order entries below patternCount, loops inside
// their samples, the parts filling the image exactly); false with a one-line
// reason in why (at least 128 bytes) otherwise. why may be null.
bool CheckModuleImage(const uint8_t* image, uint32_t imageSize, char* why, size_t whyLength);
// Delta-decodes length bytes in place: each byte becomes the running 8-bit sum.
void DecodeDeltaSamples(uint8_t* bytes, uint32_t length);
// Delta-codes length bytes in place, the inverse of DecodeDeltaSamples.
void EncodeDeltaSamples(uint8_t* bytes, uint32_t length);

// Links image (imageSize bytes) in place for player: checks it, fills in
// module's references, decodes and registers the samples with device.
// Returns 0 or a kit error code (15 for a damaged image).
int LinkModuleImage(uint8_t* image, uint32_t imageSize, const ModulePlayer* player, SoundDevice* device,
                    ModuleHeader* module);
// Gives back what LinkModuleImage took: the pattern table and the sample
// handles on the device they were registered with. Returns 0 or a kit error
// code.
int UnlinkModuleImage(ModuleHeader* module);

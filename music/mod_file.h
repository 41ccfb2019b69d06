// The ProTracker module file's layout, all words big-endian: title; 31
// sample headers (name, length in words, finetune, volume, loop start in
// words, loop length in words); song length; restart byte; 128 order entries;
// the format tag; then the patterns (64 rows x 4 channels x 4 bytes), as many
// as the highest pattern number in all 128 order entries says; then the
// signed 8-bit samples in instrument order.
#pragma once
#include <cstddef>

constexpr int ModInstruments = 31;
constexpr int ModChannels = 4;
constexpr int ModOrderEntries = 128;
constexpr int ModPatterns = 256;  // an order entry is a byte
constexpr int ModRowsPerPattern = 64;
constexpr size_t ModLongestSample = 2 * 65535;  // the length is a word of words
constexpr size_t ModTitleLength = 20;           // at offset 0
constexpr size_t ModSampleHeaderOffset = 20;
constexpr size_t ModSampleHeaderSize = 30;

// Byte offsets inside a sample header.
constexpr size_t ModSampleNameLength = 22;  // the name comes first
constexpr size_t ModSampleLengthOffset = 22;
constexpr size_t ModSampleFinetuneOffset = 24;
constexpr size_t ModSampleVolumeOffset = 25;
constexpr size_t ModSampleRepeatStartOffset = 26;
constexpr size_t ModSampleRepeatLengthOffset = 28;

constexpr size_t ModSongLengthOffset = 950;
constexpr size_t ModOrderOffset = 952;
constexpr size_t ModTagOffset = 1080;
constexpr size_t ModTagLength = 4;
// Byte size of the header up to the first pattern.
constexpr size_t ModHeaderSize = ModTagOffset + ModTagLength;
constexpr size_t ModCellSize = 4;  // one channel's note, instrument and command
constexpr size_t ModPatternSize = ModRowsPerPattern * ModChannels * ModCellSize;

static_assert(ModSampleHeaderOffset + ModInstruments * ModSampleHeaderSize == ModSongLengthOffset);
static_assert(ModOrderOffset + ModOrderEntries == ModTagOffset);

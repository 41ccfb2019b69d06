// Turning a four-channel ProTracker module into a song image, and telling
// the two apart when reading a file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "music/mod_file.h"
#include "music/module_image.h"

// Image flags the converter writes unless told otherwise: ProTracker's own
// instrument switch, tempo command, periods and pattern break, and its period
// limits (bit 9 clear unless the song needs it, see ConvertModule). The build
// reads its default INTRO_SONG_FLAGS from this line (music/song.cmake).
constexpr uint16_t DefaultImageFlags = 0x0D00;
static_assert(DefaultImageFlags == (ModuleFlagDeferredSwap | ModuleFlagTempo | ModuleFlagProTrackerPeriods));

// Byte size of the largest four-channel module: 256 patterns and 31 samples
// of 128 KiB. No song file is longer; a longer one is refused unread.
constexpr size_t MaxSongFileSize = ModHeaderSize + ModPatterns * ModPatternSize + ModInstruments * ModLongestSample;

// True when bytes carry one of the four-channel 31-instrument tags at 1080.
bool IsFourChannelMod(const uint8_t* bytes, size_t length);
// Converts the module in mod (length bytes) into image with flags; a module
// with notes of octaves 4 and 5 gets ModuleFlagWideLimits as well, without
// which those notes would not hold. false with a one-line reason in error and
// image empty when the image cannot represent the module; warnings (may be
// null) get a line for each command of a played pattern that the image's
// player, with those flags, treats differently from ProTracker.
bool ConvertModule(const uint8_t* mod, size_t length, uint16_t flags, std::vector<uint8_t>& image, std::string& error,
                   std::vector<std::string>* warnings);
// Reads the song file at path into bytes, refusing one longer than
// MaxSongFileSize without reading it whole; false with a reason in error and
// bytes empty.
bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes, std::string& error);
// Tells a song image from a module in bytes: true with image set to the image
// itself (bytes then hand their buffer over) or the module converted with
// flags (isModule says which; may be null); false with the reason the bytes
// are neither. warnings as for ConvertModule (may be null).
bool SongImageOf(std::vector<uint8_t>& bytes, uint16_t flags, std::vector<uint8_t>& image, std::string& error,
                 bool* isModule, std::vector<std::string>* warnings);
// Reads a song image, or a module converted with flags, from path into image;
// false with a reason in error. isModule tells which it was (may be null).
bool LoadSongFile(const char* path, uint16_t flags, std::vector<uint8_t>& image, std::string& error, bool* isModule);

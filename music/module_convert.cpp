// ProTracker module reader and image writer (the file's layout is in
// music/mod_file.h).
#include "music/module_convert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "music/mod_file.h"
#include "music/module_image.h"
#include "music/player.h"
#include "music/sound_device.h"

// The image's note octaves that a module's periods reach: ProTracker's three
// and the two above them that PC trackers write (C-4 is period 107, B-5 28).
static constexpr int LowestOctave = 1, HighestOctave = 5;
// Highest octave that the narrow period limits (113..856) hold.
static constexpr int NarrowHighestOctave = 3;

// Where the parts of a module lie, from its header.
struct ModLayout {
    unsigned songLength;    // order entries played, 1..128
    unsigned filePatterns;  // patterns stored in the file
    unsigned usedPatterns;  // patterns the song plays: 0..highest played
    size_t samplesOffset;   // first sample byte
    const uint8_t* order;
};

// One instrument as the image keeps it.
struct ModSample {
    uint32_t length, fileLength, loopStart, loopEnd;
    uint8_t looped, volume, finetune;
};

static uint16_t ReadBigWord(const uint8_t* bytes)
{
    return uint16_t((bytes[0] << 8) | bytes[1]);
}

bool IsFourChannelMod(const uint8_t* bytes, size_t length)
{
    if (length < ModHeaderSize) return false;
    static const char* const tags[] = {"M.K.", "M!K!", "4CHN", "FLT4"};
    for (const char* tag : tags)
        if (std::memcmp(bytes + ModTagOffset, tag, ModTagLength) == 0) return true;
    return false;
}

// Image note for a ProTracker period: octave * 16 + semitone; 0 if the
// period is none of the octaves' notes. A tracker's own period of a note is
// the player's doubled octave-1 entry shifted right by the octave and rounded
// one way or the other, so either rounding names the note. What the note then
// plays depends on the image's flags: with ModuleFlagProTrackerPeriods
// ProTracker's own table (E-3 170, as written) and the nearest rounding above
// octave 3 (G-4 71, A-4 64); without it the entry shifted right, rounded down
// (E-3 169, G-4 71, A-4 63).
static uint8_t NoteForPeriod(unsigned period)
{
    for (int octave = LowestOctave; octave <= HighestOctave; octave++) {
        for (int semitone = 0; semitone < 12; semitone++) {
            unsigned doubled = PeriodTable[0][semitone];
            unsigned below = doubled >> octave;
            unsigned above = (doubled + (1u << octave) - 1) >> octave;
            if (period == below || period == above) return uint8_t(octave << NoteOctaveShift | semitone);
        }
    }
    return 0;
}

template <typename... Numbers> static std::string Format(const char* format, Numbers... numbers)
{
    std::string text(size_t(std::snprintf(nullptr, 0, format, unsigned(numbers)...)), '\0');
    std::snprintf(text.data(), text.size() + 1, format, unsigned(numbers)...);
    return text;
}

// Why command/info plays differently in the image's player with flags, or
// empty.
static std::string CommandDifference(unsigned command, unsigned info, uint16_t flags)
{
    if (command == 0xF && info >= PlayerLowestTempo && !(flags & ModuleFlagTempo))
        return "sets the speed, not the tempo";
    if (command == 0xF && info == 0) return "stops the song in ProTracker; here it has no effect";
    if (command == 0xD && 10 * (info >> 4) + (info & 15) >= unsigned(RowsPerPattern) &&
        !(flags & ModuleFlagProTrackerPeriods))
        return "breaks to row 63 of the next position, not row 0";
    if (const char* name = PlayerLeftOutCommand(command, info)) return std::string(name) + " has no effect";
    return "";
}

// The header's tag, song length and order list, and the patterns' extent.
static bool ReadModLayout(const uint8_t* mod, size_t length, ModLayout& layout, std::string& error)
{
    // The tag is the header's last four bytes.
    if (length < ModHeaderSize) {
        if (length < ModTagOffset)
            error = Format("truncated: %u bytes, shorter than a module's header", unsigned(length));
        else error = "truncated before the format tag";
        return false;
    }
    if (!IsFourChannelMod(mod, length)) {
        std::string tag;
        for (size_t i = ModTagOffset; i < ModHeaderSize; i++) {
            char ch = char(mod[i]);
            tag += (ch >= 32 && ch < 127) ? ch : '?';
        }
        error = "not a 4-channel ProTracker module (tag \"" + tag + "\")";
        return false;
    }
    layout.songLength = mod[ModSongLengthOffset];
    if (layout.songLength == 0 || layout.songLength > ModOrderEntries) {
        error = Format("song length %u out of range 1..128", layout.songLength);
        return false;
    }
    layout.order = mod + ModOrderOffset;
    layout.filePatterns = *std::max_element(layout.order, layout.order + ModOrderEntries) + 1u;
    layout.usedPatterns = *std::max_element(layout.order, layout.order + layout.songLength) + 1u;
    layout.samplesOffset = ModHeaderSize + size_t(layout.filePatterns) * ModPatternSize;
    if (length < layout.samplesOffset) {
        error = Format("truncated: pattern data ends at byte %u, the file at %u", unsigned(layout.samplesOffset),
                       unsigned(length));
        return false;
    }
    return true;
}

// The 31 sample headers as the image keeps them: a sample longer than an
// image holds is cut, a loop past the sample's end cut or dropped.
static bool ReadModSamples(const uint8_t* mod, size_t length, const ModLayout& layout,
                           ModSample (&samples)[ModInstruments], std::string& error, std::vector<std::string>* warnings)
{
    size_t sampleBytes = 0;
    for (int n = 0; n < ModInstruments; n++) {
        const uint8_t* header = mod + ModSampleHeaderOffset + size_t(n) * ModSampleHeaderSize;
        ModSample& s = samples[n];
        s.fileLength = uint32_t(ReadBigWord(header + ModSampleLengthOffset)) * 2;
        s.finetune = header[ModSampleFinetuneOffset] & 15;
        s.volume = std::min<uint8_t>(header[ModSampleVolumeOffset], SoundMaxVolume);
        uint32_t repeatStart = uint32_t(ReadBigWord(header + ModSampleRepeatStartOffset)) * 2;
        uint32_t repeatWords = ReadBigWord(header + ModSampleRepeatLengthOffset);
        // The image's sampleLength is one word: keep the sample playable by
        // cutting it rather than refusing the module.
        s.length = std::min<uint32_t>(s.fileLength, std::numeric_limits<uint16_t>::max());
        if (s.length < s.fileLength && warnings)
            warnings->push_back(Format("instrument %u: sample of %u bytes cut to 65535, the most an image holds",
                                       unsigned(n + 1), s.fileLength));
        s.looped = 0;
        s.loopStart = s.loopEnd = 0;
        // A repeat of one word is ProTracker's "no loop".
        if (repeatWords > 1 && s.length != 0) {
            uint32_t end = repeatStart + repeatWords * 2;
            if (repeatStart >= s.length) {
                if (warnings)
                    warnings->push_back(Format("instrument %u: loop from %u lies past the sample's %u bytes; "
                                               "played without loop",
                                               unsigned(n + 1), repeatStart, s.length));
            } else {
                if (end > s.length) {
                    if (warnings)
                        warnings->push_back(Format("instrument %u: loop %u..%u runs past the sample's %u bytes; "
                                                   "cut at its end",
                                                   unsigned(n + 1), repeatStart, end, s.length));
                    end = s.length;
                }
                s.looped = 1;
                s.loopStart = repeatStart;
                s.loopEnd = end;
            }
        }
        sampleBytes += s.fileLength;
    }
    if (length < layout.samplesOffset + sampleBytes) {
        error = Format("sample data missing: %u of %u sample bytes present", unsigned(length - layout.samplesOffset),
                       unsigned(sampleBytes));
        return false;
    }
    return true;
}

// The image's header, order list and instrument records.
static void WriteImageHead(const uint8_t* mod, const ModLayout& layout, const ModSample (&samples)[ModInstruments],
                           uint16_t flags, std::vector<uint8_t>& image)
{
    image.assign(ModuleHeaderSize, 0);
    std::memcpy(image.data() + HeaderTagOffset, ImageTag, sizeof ImageTag);
    WriteWord(image.data(), HeaderFormatNumberOffset, 1);
    for (size_t i = 0; i < ModTitleLength && mod[i]; i++) image[HeaderTitleOffset + i] = mod[i];
    WriteWord(image.data(), HeaderOrderCountOffset, uint16_t(layout.songLength));
    WriteWord(image.data(), HeaderInstrumentCountOffset, ModInstruments);
    WriteWord(image.data(), HeaderPatternCountOffset, uint16_t(layout.usedPatterns));
    WriteWord(image.data(), HeaderChannelCountOffset, ModChannels);
    WriteWord(image.data(), HeaderFlagsOffset, flags);
    const int8_t panning[ModChannels] = {-64, 64, 64, -64};
    std::memcpy(image.data() + HeaderPanningOffset, panning, sizeof panning);
    image.insert(image.end(), layout.order, layout.order + layout.songLength);
    for (int n = 0; n < ModInstruments; n++) {
        uint8_t record[InstrumentRecordSize] = {};
        const ModSample& s = samples[n];
        WriteWord(record, InstrumentSampleLengthOffset, uint16_t(s.length));
        WriteWord(record, InstrumentLoopStartOffset, uint16_t(s.loopStart));
        WriteWord(record, InstrumentLoopEndOffset, uint16_t(s.loopEnd));
        record[InstrumentLoopedOffset] = s.looped;
        record[InstrumentDefaultVolumeOffset] = s.volume;
        record[InstrumentFinetuneOffset] = s.finetune;
        image.insert(image.end(), record, record + InstrumentRecordSize);
    }
}

// Where a cell lies, as its messages name it.
struct CellPlace {
    unsigned pattern;
    unsigned position;  // the first position that plays the pattern
    bool played;        // false: no position plays it
    int row, channel;   // from 0
};

// "position P row R channel C" (the channel from 1), or for a pattern that no
// position plays "pattern N (played at no position) row R channel C".
static std::string PlaceText(const CellPlace& at)
{
    std::string text =
        at.played ? Format("position %u", at.position) : Format("pattern %u (played at no position)", at.pattern);
    return text + Format(" row %u channel %u", unsigned(at.row), unsigned(at.channel + 1));
}

// One cell packed as the image's pattern entry (nothing for an empty cell);
// false with the reason when the image cannot hold it. wide is set when the
// note lies above the narrow limits' octaves. Warnings (may be null) name the
// cell by its place.
static bool PackCell(const uint8_t* cell, const CellPlace& at, uint16_t flags, std::vector<uint8_t>& packed,
                     int& entries, bool& wide, std::string& error, std::vector<std::string>* warnings)
{
    unsigned instrument = (cell[0] & 0xF0) | (cell[2] >> 4);
    unsigned period = unsigned(((cell[0] & 0x0F) << 8) | cell[1]);
    unsigned command = cell[2] & 0x0F, info = cell[3];
    uint8_t note = 0;
    if (period) {
        note = NoteForPeriod(period);
        if (!note) {
            error = PlaceText(at) + Format(": period %u is not a note of octaves %u..%u", period,
                                           unsigned(LowestOctave), unsigned(HighestOctave));
            return false;
        }
        if ((note >> NoteOctaveShift) > NarrowHighestOctave) wide = true;
    }
    if (instrument > ModInstruments) {
        error = PlaceText(at) + Format(": instrument %u out of range 1..31", instrument);
        return false;
    }
    bool hasNote = note || instrument;
    bool hasCommand = command || info;
    if (!hasNote && !hasCommand) return true;
    if (warnings && at.played) {
        std::string why = CommandDifference(command, info, flags);
        if (!why.empty()) warnings->push_back(PlaceText(at) + Format(": %X%02X ", command, info) + why);
    }
    packed.push_back(uint8_t(at.channel | (hasNote ? EntryHasNote : 0) | (hasCommand ? EntryHasCommand : 0)));
    if (hasNote) {
        uint16_t word = uint16_t((unsigned(note) << 9) | (instrument << 4) | (hasCommand ? command : 0));
        packed.push_back(uint8_t(word >> 8));
        packed.push_back(uint8_t(word));
        if (hasCommand) packed.push_back(uint8_t(info));
    } else {
        packed.push_back(uint8_t(command));
        packed.push_back(uint8_t(info));
    }
    entries++;
    return true;
}

// The patterns the song plays, packed, each after its byte count; wide is
// set when a note lies above the narrow limits' octaves.
static bool WritePackedPatterns(const uint8_t* mod, const ModLayout& layout, uint16_t flags,
                                std::vector<uint8_t>& image, bool& wide, std::string& error,
                                std::vector<std::string>* warnings)
{
    for (unsigned p = 0; p < layout.usedPatterns; p++) {
        // Messages name the first position that plays the pattern; a pattern
        // the song never plays gives no warnings.
        const uint8_t* played = std::find(layout.order, layout.order + layout.songLength, p);
        CellPlace cell = {p, unsigned(played - layout.order), played != layout.order + layout.songLength, 0, 0};
        const uint8_t* cells = mod + ModHeaderSize + p * ModPatternSize;
        std::vector<uint8_t> packed;
        for (cell.row = 0; cell.row < RowsPerPattern; cell.row++) {
            int entries = 0;
            for (cell.channel = 0; cell.channel < ModChannels; cell.channel++)
                if (!PackCell(cells + size_t(cell.row * ModChannels + cell.channel) * ModCellSize, cell, flags, packed,
                              entries, wide, error, warnings))
                    return false;
            if (entries < ModChannels) packed.push_back(0);
        }
        size_t at = image.size();
        image.resize(at + 2);
        WriteWord(image.data(), uint32_t(at), uint16_t(packed.size()));
        image.insert(image.end(), packed.begin(), packed.end());
    }
    return true;
}

// The sample flags and the samples, unsigned and delta-coded.
static void WriteSamples(const uint8_t* mod, const ModLayout& layout, const ModSample (&samples)[ModInstruments],
                         std::vector<uint8_t>& image)
{
    for (int n = 0; n < ModInstruments; n++) image.push_back(samples[n].length ? SampleFlagPresent : 0);
    const uint8_t* source = mod + layout.samplesOffset;
    for (int n = 0; n < ModInstruments; n++) {
        size_t start = image.size();
        for (uint32_t i = 0; i < samples[n].length; i++) image.push_back(uint8_t(source[i] ^ 0x80));
        EncodeDeltaSamples(image.data() + start, samples[n].length);
        source += samples[n].fileLength;
    }
}

bool ConvertModule(const uint8_t* mod, size_t length, uint16_t flags, std::vector<uint8_t>& image, std::string& error,
                   std::vector<std::string>* warnings)
{
    image.clear();
    ModLayout layout;
    ModSample samples[ModInstruments];
    if (!ReadModLayout(mod, length, layout, error)) return false;
    if (!ReadModSamples(mod, length, layout, samples, error, warnings)) return false;
    WriteImageHead(mod, layout, samples, flags, image);
    bool wide = false;
    if (!WritePackedPatterns(mod, layout, flags, image, wide, error, warnings)) {
        image.clear();
        return false;
    }
    if (wide) WriteWord(image.data(), HeaderFlagsOffset, uint16_t(flags | ModuleFlagWideLimits));
    WriteSamples(mod, layout, samples, image);
    return true;
}

static std::string TooLarge()
{
    return "too large: more than the " + std::to_string(MaxSongFileSize) + " bytes of the largest module";
}

bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes, std::string& error)
{
    bytes.clear();
    int descriptor = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    struct stat info;
    bool regular = fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode);
    if (regular && uint64_t(info.st_size) > MaxSongFileSize) {
        close(descriptor);
        error = TooLarge();
        return false;
    }
    // The buffer grows with what is read: a regular file's size and one byte
    // more, to see its end; anything else (a FIFO, a device with no end) from
    // a small start, doubling, to one byte past the limit at most, without
    // waiting for more.
    size_t room = regular ? size_t(info.st_size) + 1 : 65536;
    bytes.resize(std::min(room, MaxSongFileSize + 1));
    size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got > MaxSongFileSize) break;
            bytes.resize(std::min(got * 2, MaxSongFileSize + 1));
        }
        ssize_t done = read(descriptor, bytes.data() + got, bytes.size() - got);
        if (done > 0) got += size_t(done);
        else if (done == 0) break;
        else if (errno != EINTR) {
            error = std::string("cannot read: ") + std::strerror(errno);
            close(descriptor);
            bytes.clear();
            return false;
        }
    }
    close(descriptor);
    if (got > MaxSongFileSize) {
        bytes.clear();
        error = TooLarge();
        return false;
    }
    bytes.resize(got);
    return true;
}

bool SongImageOf(std::vector<uint8_t>& bytes, uint16_t flags, std::vector<uint8_t>& image, std::string& error,
                 bool* isModule, std::vector<std::string>* warnings)
{
    char why[160] = "";
    if (CheckModuleImage(bytes.data(), uint32_t(bytes.size()), why, sizeof why)) {
        if (isModule) *isModule = false;
        image.swap(bytes);
        return true;
    }
    if (isModule) *isModule = true;
    if (!IsFourChannelMod(bytes.data(), bytes.size()) && bytes.size() >= ModuleHeaderSize &&
        std::memcmp(bytes.data() + HeaderTagOffset, ImageTag, sizeof ImageTag) == 0) {
        error = std::string("damaged module image: ") + why;
        return false;
    }
    return ConvertModule(bytes.data(), bytes.size(), flags, image, error, warnings);
}

bool LoadSongFile(const char* path, uint16_t flags, std::vector<uint8_t>& image, std::string& error, bool* isModule)
{
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes, error)) return false;
    return SongImageOf(bytes, flags, image, error, isModule, nullptr);
}

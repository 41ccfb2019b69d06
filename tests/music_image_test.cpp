// The song image: converting real modules and reading them back cell by
// cell and sample by sample, linking and unlinking against a recording
// device, and damaged images that linking must refuse without reading
// outside their buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <malloc.h>
#include <string>
#include <vector>

#include "music/module_convert.h"
#include "music/module_image.h"
#include "music/sound_device.h"
#include "music/sound_kit.h"

// ---- A device that records what linking registers ------------------------

struct RegisteredSample {
    const uint8_t* sample;
    SoundSampleType type;
    unsigned length, loopStart, loopEnd, volume;
    SoundSampleLoop loop;
    SoundSampleStorage storage;
    // Set by RecordRelease while the entry stays in the list, so later handles keep their
    // positions and a second release of the same handle can be told from the first.
    bool released;
};
// Handle n belongs to element n - 1. Entries are only appended or cleared all at once; erasing one
// would shift every handle behind it.
static std::vector<RegisteredSample> Registered;

// Stores the arguments as given and always succeeds. The sample pointer is kept without copying
// the bytes, so it can be followed only while the image it points into is alive.
static int RecordRegister(const uint8_t* sample, SoundSampleType type, unsigned length, unsigned loopStart,
                          unsigned loopEnd, unsigned volume, SoundSampleLoop loop, SoundSampleStorage storage,
                          unsigned* handle)
{
    // The entry goes in before the handle is taken from the size, so the first sample gets handle
    // 1 and 0 stays free to mean "no sample".
    Registered.push_back({sample, type, length, loopStart, loopEnd, volume, loop, storage, false});
    *handle = unsigned(Registered.size());
    return 0;
}

static int RecordRelease(unsigned handle)
{
    // Handle 0, a handle never given out and a handle already released all give the nonzero code
    // 19. The size test must come before the indexing, which would otherwise read outside the
    // list.
    if (handle == 0 || handle > Registered.size() || Registered[handle - 1].released) return 19;
    Registered[handle - 1].released = true;
    return 0;
}

// Only the name and the two sample functions are filled in, so these tests expect linking and
// unlinking to need no other call of the device.
static SoundDevice RecordingDevice = {};

// Call this before each link whose registrations are examined: it restarts the handles at 1 and
// drops pointers into images of earlier cases.
static void UseRecordingDevice()
{
    RecordingDevice.name = "recording";
    RecordingDevice.RegisterSample = RecordRegister;
    RecordingDevice.ReleaseSample = RecordRelease;
    Registered.clear();
}

// ---- An independent reading of the module ----------------------------------

static uint16_t Big(const uint8_t* p)
{
    // High byte first, as the module file stores its words, while the image's words are low byte
    // first. The bytes 0x01 0x02 give 258.
    return uint16_t(p[0] << 8 | p[1]);
}

// Image note for a ProTracker period: the note whose period from the doubled
// octave-1 row shifted by the octave lies within one of it (the shift rounds
// some octave-3 periods one below ProTracker's own).
static int ExpectedNote(unsigned period)
{
    // Semitones C to B at twice the octave-1 periods, so one right shift gives octave 1. Period
    // 856 is 1712 >> 1 and becomes note 0x10; 428 is 1712 >> 2 and becomes 0x20.
    static const unsigned row[12] = {1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 907};
    for (int octave = 1; octave <= 3; octave++)
        for (int semitone = 0; semitone < 12; semitone++) {
            unsigned p = row[semitone] >> octave;
            // Period 170 shows the tolerance: 1356 >> 3 is 169, one below, so it matches as octave
            // 3, semitone 4, which is 52. The closest neighbours in the table, 120 and 113, are 7
            // apart, so no period can match two notes.
            if (p == period || p + 1 == period) return octave * 16 + semitone;
        }
    // Matches give values from 16 to 59, so -1 marks a period outside the three octaves.
    return -1;
}

static std::vector<std::string> SongFiles()
{
    std::vector<std::string> files;
    std::string dir = INTRO_SOURCE_DIR "/tests/data/modtests/";
    // A directory that cannot be opened adds nothing and reports nothing; the caller's check on
    // the number of files is what notices it.
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            // The length test also protects substr: for a name shorter than four characters size()
            // - 4 would wrap round and substr would throw. The ending is compared with its case,
            // so ".MOD" is passed over.
            if (name.size() > 4 && name.substr(name.size() - 4) == ".mod") files.push_back(dir + name);
        }
        closedir(d);
    }
#ifdef INTRO_SONG
    files.push_back(INTRO_SONG);
#endif
    return files;
}

// Walks the module file and the image side by side. The file's offsets are worked out here from
// the ProTracker layout, so the converter is compared with a second reading and not with itself.
TEST(ModuleImage, ConvertedModulesReadBackCellBySampleAndLink)
{
    std::vector<std::string> files = SongFiles();
    // Without this, a missing or nearly empty test directory would let the loop run over nothing
    // and the test pass.
    ASSERT_GT(files.size(), 10u);
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        std::vector<uint8_t> mod, image;
        std::string error;
        ASSERT_TRUE(ReadWholeFile(path.c_str(), mod, error)) << error;
        ASSERT_TRUE(ConvertModule(mod.data(), mod.size(), DefaultImageFlags, image, error, nullptr)) << error;
        char why[160];
        ASSERT_TRUE(CheckModuleImage(image.data(), uint32_t(image.size()), why, sizeof why)) << why;

        ModuleHeader header;
        ASSERT_TRUE(ReadModuleHeader(image.data(), uint32_t(image.size()), &header));
        EXPECT_EQ(0, std::memcmp(header.tag, "M.K.", 4));
        // Byte 950 of a module is its order count: 20 title bytes and 31 sample headers of 30
        // bytes come before it. The 128 order entries start at 952 and the patterns at 1084.
        EXPECT_EQ(mod[950], header.orderCount);
        EXPECT_EQ(31, header.instrumentCount);
        EXPECT_EQ(4, header.channelCount);
        EXPECT_EQ(DefaultImageFlags, header.flags);
        // The panning is signed, and the outer two channels lie opposite the inner two, the
        // left-right-right-left order of the Amiga's channels.
        EXPECT_EQ(-64, header.channelPanning[0]);
        EXPECT_EQ(64, header.channelPanning[1]);
        EXPECT_EQ(64, header.channelPanning[2]);
        EXPECT_EQ(-64, header.channelPanning[3]);
        unsigned used = 0, inFile = 0;
        for (int k = 0; k < 128; k++) {
            // Counts over all 128 order entries, because the file stores patterns up to the
            // highest number found there, even behind the song's end. With 2 orders naming
            // patterns 0 and 1 and a leftover entry of 5, inFile is 6 and used is 2: the image
            // holds two patterns, but the file's samples start at 1084 + 6 * 1024 = 7228.
            inFile = std::max(inFile, mod[952 + k] + 1u);
            if (k < mod[950]) used = std::max(used, mod[952 + k] + 1u);
        }
        EXPECT_EQ(used, header.patternCount);
        EXPECT_EQ(0, std::memcmp(image.data() + ModuleHeaderSize, mod.data() + 952, header.orderCount));

        // Every pattern: 64 rows take exactly byteCount bytes and hold what
        // the module's cells hold.
        uint32_t cursor = ModuleHeaderSize + header.orderCount + 31 * InstrumentRecordSize;
        for (unsigned p = 0; p < header.patternCount; p++) {
            // Each pattern is a two-byte count followed by that many bytes of rows. The count
            // leaves out its own two bytes, hence the 2 added wherever the cursor moves on.
            uint32_t byteCount = ReadWord(image.data(), cursor);
            const uint8_t* rows = image.data() + cursor + 2;
            // Signed, because DecodePatternRow answers a damaged row with a negative number. The
            // assertion on it must come before the value is used as the next start.
            int32_t offset = 0;
            for (int r = 0; r < 64; r++) {
                PatternRow row;
                // The return value is the offset of the following row, so each call starts where
                // the last one ended; rows vary in length and cannot be reached by multiplying.
                offset = DecodePatternRow(rows, byteCount, uint32_t(offset), 4, &row);
                ASSERT_GE(offset, 0) << "pattern " << p << " row " << r;
                for (int c = 0; c < 4; c++) {
                    // A cell takes 4 bytes, a row 16 and a pattern 1024. Pattern 1, row 2, channel
                    // 3 is at 1084 + 1024 + 44 = 2152.
                    const uint8_t* cell = mod.data() + 1084 + p * 1024 + (r * 4 + c) * 4;
                    // The period is 12 bits wide, and the upper half of the first byte belongs to
                    // the instrument number. The cell 11 AC 2C 40 in hex has period 0x1AC = 428,
                    // instrument 0x12, command 0xC and info 0x40.
                    unsigned period = (cell[0] & 15) << 8 | cell[1];
                    const PatternEntry& e = row.channel[c];
                    // A period of 0 means no note and must read back as 0. The fields are compared
                    // for empty cells too, so decoding has to clear the channels for which the row
                    // holds no entry.
                    EXPECT_EQ(period ? ExpectedNote(period) : 0, e.note) << p << ":" << r << ":" << c;
                    EXPECT_EQ((cell[0] & 0xF0) | cell[2] >> 4, e.instrument);
                    EXPECT_EQ(cell[2] & 15, e.command);
                    EXPECT_EQ(cell[3], e.info);
                    // cell[2] carries the low half of the instrument number as well as the
                    // command, so testing it whole covers both. Only a cell with all four parts
                    // zero may be left out of the row.
                    bool empty = !period && !(cell[0] & 0xF0) && !cell[2] && !cell[3];
                    EXPECT_EQ(!empty, bool(row.present & (1u << c)));
                }
            }
            // Fewer bytes used would mean leftovers behind row 63, and the cursor would still skip
            // them by the count, so this has to be checked separately.
            EXPECT_EQ(int32_t(byteCount), offset) << "pattern " << p;
            cursor += 2 + byteCount;
        }

        // Linking: decoded samples are the module's bytes made unsigned, read
        // in place; empty instruments get handle 0; the last sample ends at
        // the image's end; unlinking releases every handle.
        UseRecordingDevice();
        ModuleHeader module;
        // Taken before linking, which writes the handles and decodes the samples inside the image
        // itself.
        const std::vector<uint8_t> unlinked = image;
        ASSERT_EQ(0, LinkModuleImage(image.data(), uint32_t(image.size()), nullptr, &RecordingDevice, &module));
        // The patterns and the sample flags stay as they were.
        const uint32_t patterns = ModuleHeaderSize + header.orderCount + 31 * InstrumentRecordSize;
        // After the pattern loop the cursor stands on the sample flags, one byte for each of the
        // 31 instruments, so the range compared ends just before the first sample byte.
        EXPECT_TRUE(std::equal(unlinked.begin() + patterns, unlinked.begin() + cursor + 31, image.begin() + patterns));
        // Uses inFile and not the image's pattern count: patterns that the song never plays still
        // lie between the played ones and the samples.
        const uint8_t* source = mod.data() + 1084 + inFile * 1024;
        const uint8_t* lastEnd = nullptr;
        unsigned registered = 0;
        for (int n = 0; n < 31; n++) {
            const uint8_t* sh = mod.data() + 20 + n * 30;
            // The file gives lengths in words of two bytes, up to 131070 bytes, more than the
            // image's 16-bit length can hold. Hence the cap at 65535 in the next check.
            unsigned fileLength = Big(sh + 22) * 2u;
            const InstrumentRecord& instrument = module.instrumentsRef[n];
            EXPECT_EQ(std::min(fileLength, 65535u), instrument.sampleLength);
            EXPECT_EQ(sh[24] & 15, instrument.finetune);
            EXPECT_EQ(std::min<unsigned>(sh[25], 64), instrument.defaultVolume);
            // The handle must appear twice, in the module's record and in the last two bytes of
            // the 64-byte record inside the image.
            EXPECT_EQ(ReadWord(image.data(), ModuleHeaderSize + header.orderCount + n * 64 + 62),
                      instrument.deviceHandle);
            // An instrument without bytes has nothing in the file either, so skipping it leaves
            // source where it is.
            if (fileLength == 0) {
                EXPECT_EQ(0, instrument.deviceHandle);
                continue;
            }
            ASSERT_NE(0, instrument.deviceHandle);
            const RegisteredSample& s = Registered[instrument.deviceHandle - 1];
            EXPECT_EQ(instrument.sampleRef, s.sample);
            EXPECT_EQ(SoundSample8BitUnsigned, s.type);
            EXPECT_EQ(SoundSampleInPlace, s.storage);
            EXPECT_EQ(instrument.sampleLength, s.length);
            EXPECT_EQ(instrument.looped ? SoundSampleLooped : SoundSampleOneShot, s.loop);
            // The loop bounds are examined only for looped samples. The end is exclusive and so
            // may equal the length.
            if (s.loop == SoundSampleLooped) {
                EXPECT_LT(s.loopStart, s.loopEnd);
                EXPECT_LE(s.loopEnd, s.length);
            }
            // Flipping the top bit turns a signed sample into an unsigned one with silence at
            // 0x80: -128 becomes 0, 0 becomes 128 and 127 becomes 255.
            for (unsigned i = 0; i < instrument.sampleLength; i++)
                ASSERT_EQ(uint8_t(source[i] ^ 0x80), instrument.sampleRef[i]) << "instrument " << n + 1;
            // Moves by the length in the file, not the capped one. A sample of 80000 bytes is cut
            // to 65535 in the image, but the next one still starts 80000 bytes on.
            source += fileLength;
            registered++;
            lastEnd = instrument.sampleRef + instrument.sampleLength;
        }
        // The loop only looks at registrations reached through a handle; equal counts show that
        // linking made no others.
        EXPECT_EQ(registered, Registered.size());
        // lastEnd stays null for a module in which every sample is empty, and then there is no end
        // to compare.
        if (lastEnd) {
            EXPECT_EQ(image.data() + image.size(), lastEnd);
        }
        // Unlinking comes while the image is still alive, because the module's references point
        // into it.
        ASSERT_EQ(0, UnlinkModuleImage(&module));
        for (const RegisteredSample& s : Registered) EXPECT_TRUE(s.released);
    }
}

// The header record takes each field from its own bytes: a header whose
// byte i holds i + 1 gives every field a value no other field has.
TEST(ModuleImage, HeaderFieldsComeFromTheirOwnBytes)
{
    std::vector<uint8_t> bytes(ModuleHeaderSize);
    // The header has 105 bytes, so the values run from 1 to 105: none repeats, none is zero and
    // none becomes negative in a signed field.
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = uint8_t(i + 1);
    ModuleHeader header;
    // The fill makes a field that reading leaves untouched show up as 0xA5 bytes instead of
    // happening to hold a plausible value.
    std::memset(&header, 0xA5, sizeof header);
    EXPECT_FALSE(ReadModuleHeader(bytes.data(), ModuleHeaderSize - 1, &header));
    ASSERT_TRUE(ReadModuleHeader(bytes.data(), ModuleHeaderSize, &header));
    // The word expected at an offset, low byte first: offset 4 holds the bytes 5 and 6, which make
    // 0x0605.
    auto word = [](unsigned at) { return unsigned((at + 1) | (at + 2) << 8); };
    EXPECT_EQ(0, std::memcmp(header.tag, "\1\2\3\4", 4));
    EXPECT_EQ(word(4), header.formatNumber);
    // The title starts at offset 10, whose byte is 11; in the same way the panning starts at
    // offset 57 with the value 58.
    for (unsigned i = 0; i < TitleLength; i++) EXPECT_EQ(char(11 + i), header.title[i]) << i;
    EXPECT_EQ(word(42), header.orderCount);
    EXPECT_EQ(word(44), header.instrumentCount);
    EXPECT_EQ(word(46), header.patternCount);
    EXPECT_EQ(word(48), header.channelCount);
    EXPECT_EQ(word(50), header.flags);
    for (unsigned c = 0; c < PanningEntries; c++) EXPECT_EQ(int8_t(58 + c), header.channelPanning[c]) << c;
}

// ---- Damaged images ----------------------------------------------------------

// A small valid image: 2 orders, 2 patterns, instrument 1 with a looped
// 8-byte sample, instrument 2 flagged present with length 0.
static std::vector<uint8_t> SmallImage()
{
    // The parts are appended in the order the image needs: header, order list, instrument records,
    // patterns, sample flags, samples. The offsets below and the expected messages depend on these
    // exact sizes, so a change here means changing them as well.
    std::vector<uint8_t> image(ModuleHeaderSize, 0);
    std::memcpy(image.data(), "M.K.", 4);
    WriteWord(image.data(), HeaderOrderCountOffset, 2);
    WriteWord(image.data(), HeaderInstrumentCountOffset, 2);
    WriteWord(image.data(), HeaderPatternCountOffset, 2);
    WriteWord(image.data(), HeaderChannelCountOffset, 4);
    image.push_back(0);
    image.push_back(1);
    uint8_t record[64] = {};
    WriteWord(record, InstrumentSampleLengthOffset, 8);
    WriteWord(record, InstrumentLoopStartOffset, 4);
    // The loop covers bytes 4 to 7. Its end equals the sample's length, the highest value allowed,
    // so raising it by one makes the image invalid.
    WriteWord(record, InstrumentLoopEndOffset, 8);
    record[InstrumentLoopedOffset] = 1;
    record[InstrumentDefaultVolumeOffset] = 64;
    image.insert(image.end(), record, record + 64);
    uint8_t empty[64] = {};
    image.insert(image.end(), empty, empty + 64);
    // Pattern 0: row 0 holds four entries (no ending byte), the rest empty.
    std::vector<uint8_t> rows = {
        0x20, 0x34 << 1, 0x10,        // channel 0: note C-3 (0x30)... instrument 1
        0x61, 0x20,      0x1F, 0x06,  // channel 1: note, instrument 1, command F, info 06
        0x42, 0x0C,      0x40,        // channel 2: command C, info 40
        0x23, 0x00,      0x20,        // channel 3: instrument 2 alone
    };
    // Row 0 takes 3 + 4 + 3 + 3 = 13 bytes, and each of the other 63 rows is a single ending byte,
    // which makes 76.
    rows.resize(rows.size() + 63, 0);
    image.push_back(uint8_t(rows.size()));
    image.push_back(uint8_t(rows.size() >> 8));
    image.insert(image.end(), rows.begin(), rows.end());
    // Pattern 1: 64 empty rows.
    image.push_back(64);
    image.push_back(0);
    image.resize(image.size() + 64, 0);
    image.push_back(SampleFlagPresent);
    // The second flag claims a sample although record 2 has length 0; the tests rely on linking to
    // go by the length and register nothing for it.
    image.push_back(SampleFlagPresent);
    // Stored as differences: each byte is added to the sum so far, modulo 256. The fifth sample is
    // 0x80 + 0x10 = 0x90, the sixth 0xA0, and the seventh 0xA0 + 0xE0 wraps to 0x80.
    const uint8_t sample[8] = {0x80, 0, 0, 0, 0x10, 0x10, 0xE0, 0xE0};
    image.insert(image.end(), sample, sample + 8);
    return image;
}

static const uint32_t Records = ModuleHeaderSize + 2;
// Two records of 64 bytes lie between. Each pattern offset names the pattern's count word, and its
// rows start two bytes further on.
static const uint32_t Pattern0 = Records + 128;
// The count word and the 76 bytes of rows of pattern 0 make 78.
static const uint32_t Pattern1 = Pattern0 + 78;

TEST(ModuleImage, SmallImageDecodesAsWritten)
{
    std::vector<uint8_t> image = SmallImage();
    ASSERT_TRUE(CheckModuleImage(image.data(), uint32_t(image.size()), nullptr, 0));
    PatternRow row;
    int32_t next = DecodePatternRow(image.data() + Pattern0 + 2, ReadWord(image.data(), Pattern0), 0, 4, &row);
    EXPECT_EQ(13, next);  // four entries, no ending byte
    // The note is stored one bit to the left, so the byte 0x68 reads back as 0x34.
    EXPECT_EQ(0x34, row.channel[0].note);
    EXPECT_EQ(1, row.channel[0].instrument);
    EXPECT_EQ(0x10, row.channel[1].note);
    EXPECT_EQ(1, row.channel[1].instrument);
    EXPECT_EQ(0xF, row.channel[1].command);
    EXPECT_EQ(6, row.channel[1].info);
    EXPECT_EQ(0xC, row.channel[2].command);
    EXPECT_EQ(0x40, row.channel[2].info);
    EXPECT_EQ(0, row.channel[3].note);
    EXPECT_EQ(2, row.channel[3].instrument);
    EXPECT_EQ(15u, row.present);
    // Row 0 ends at 13 and the empty row 1 takes one byte, so row 2 starts at 14.
    EXPECT_EQ(14, FindPatternRow(image.data() + Pattern0 + 2, 76, 4, 2));

    UseRecordingDevice();
    ModuleHeader module;
    std::memset(&module, 0xA5, sizeof module);  // linking sets every field
    ASSERT_EQ(0, LinkModuleImage(image.data(), uint32_t(image.size()), nullptr, &RecordingDevice, &module));
    ASSERT_EQ(1u, Registered.size());
    const uint8_t decoded[8] = {0x80, 0x80, 0x80, 0x80, 0x90, 0xA0, 0x80, 0x60};
    EXPECT_EQ(0, std::memcmp(decoded, module.instrumentsRef[0].sampleRef, 8));
    // Decoding overwrites the stored differences, so the sample lies at the image's last 8 bytes
    // and needs no buffer of its own.
    EXPECT_EQ(image.data() + image.size() - 8, module.instrumentsRef[0].sampleRef);
    EXPECT_EQ(1, module.instrumentsRef[0].deviceHandle);
    EXPECT_EQ(0, module.instrumentsRef[1].deviceHandle);  // flagged, but no bytes
    EXPECT_EQ(nullptr, module.instrumentsRef[1].sampleRef);
    for (int n = 2; n < MaxInstruments; n++) {  // past instrumentCount: all zero
        const InstrumentRecord& none = module.instruments[n];
        EXPECT_TRUE(!none.sampleRef && !none.sampleLength && !none.looped && !none.deviceHandle) << n + 1;
    }
    // The table refers to the count word of each pattern, not to its first row.
    EXPECT_EQ(image.data() + Pattern0, module.patternTableRef[0]);
    EXPECT_EQ(image.data() + Pattern1, module.patternTableRef[1]);
    EXPECT_EQ(image.data() + ModuleHeaderSize, module.orderListRef);
    // Pattern 1 takes its count word and 64 single-byte rows, 66 bytes in all.
    EXPECT_EQ(image.data() + Pattern1 + 66, module.sampleFlagsRef);
    EXPECT_EQ(0, UnlinkModuleImage(&module));
    EXPECT_TRUE(Registered[0].released);
    EXPECT_EQ(0, module.instruments[0].deviceHandle);  // given back
    EXPECT_EQ(nullptr, module.patternTableRef);
}

// Bytes that no reader of the image reads may hold anything, a finetune of
// 15 and a sample of one byte are in range, and linking leaves the order
// list and the patterns as they were.
TEST(ModuleImage, UnreadBytesAndEdgeValuesAreAccepted)
{
    struct Case {
        const char* what;
        void (*apply)(std::vector<uint8_t>&);
        std::vector<unsigned> registered;  // the lengths of the samples registered
    };
    static const Case cases[] = {
        {"as built", [](std::vector<uint8_t>&) {}, {8}},
        {"stale references and handles",
         [](std::vector<uint8_t>& i) {
             for (uint32_t at :
                  {HeaderPlayerRefOffset, HeaderOrderListRefOffset, HeaderInstrumentsRefOffset,
                   HeaderPatternTableRefOffset, HeaderSampleFlagsRefOffset, Records + InstrumentSampleRefOffset,
                   Records + InstrumentRecordSize + InstrumentSampleRefOffset})
                 std::memset(&i[at], 0xA5, 4);
             WriteWord(i.data(), Records + InstrumentDeviceHandleOffset, 0xA5A5);
             WriteWord(i.data(), Records + InstrumentRecordSize + InstrumentDeviceHandleOffset, 0xA5A5);
         },
         {8}},
        {"unread header bytes",
         [](std::vector<uint8_t>& i) {
             // Eleven bytes, so the text behind the terminating zero is written too; copying as a
             // string would stop at the zero.
             std::memcpy(&i[HeaderTitleOffset], "title\0stray", 11);
             WriteWord(i.data(), HeaderFormatNumberOffset, 0xA5A5);
             WriteWord(i.data(), HeaderFlagsOffset, 0xFCFF);  // bits 8 and 9 clear, the rest set
             for (uint32_t at = HeaderFlagsOffset + 2; at < HeaderPanningOffset; at++) i[at] = 0xA5;
             // The image has four channels, so the panning entries from 4 on belong to none of
             // them.
             for (int c = 4; c < PanningEntries; c++) i[HeaderPanningOffset + uint32_t(c)] = 0xA5;
         },
         {8}},
        {"unread record bytes",
         [](std::vector<uint8_t>& i) {
             for (uint32_t r : {Records, Records + InstrumentRecordSize}) {
                 std::memset(&i[r], 0xFF, InstrumentSampleRefOffset);
                 for (uint32_t at = InstrumentDefaultVolumeOffset + 1; at < InstrumentFinetuneOffset; at++)
                     i[r + at] = 0xFF;
             }
         },
         {8}},
        {"finetune 15", [](std::vector<uint8_t>& i) { i[Records + InstrumentFinetuneOffset] = 15; }, {8}},
        {"a sample of one byte",
         [](std::vector<uint8_t>& i) {
             // The length and the byte appended below go together: either alone would make the
             // parts disagree with the image's size. Samples are stored in instrument order, so
             // the byte for instrument 2 belongs at the very end.
             WriteWord(i.data(), Records + InstrumentRecordSize + InstrumentSampleLengthOffset, 1);
             i.push_back(0x80);
         },
         {8, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> image = SmallImage();
        c.apply(image);
        char why[160] = "";
        EXPECT_TRUE(CheckModuleImage(image.data(), uint32_t(image.size()), why, sizeof why)) << why;
        // Copied after the case's change, so that only what linking does shows as a difference.
        const std::vector<uint8_t> before = image;
        UseRecordingDevice();
        ModuleHeader module;
        ASSERT_EQ(0, LinkModuleImage(image.data(), uint32_t(image.size()), nullptr, &RecordingDevice, &module));
        std::vector<unsigned> lengths;
        for (const RegisteredSample& r : Registered) lengths.push_back(r.length);
        EXPECT_EQ(c.registered, lengths);
        EXPECT_EQ(image[Records + InstrumentFinetuneOffset], module.instruments[0].finetune);
        // Only the handles and the samples change.
        for (uint32_t r : {Records, Records + InstrumentRecordSize})
            for (uint32_t at = 0; at < 2; at++)
                image[r + InstrumentDeviceHandleOffset + at] = before[r + InstrumentDeviceHandleOffset + at];
        // The samples close the image and are decoded in place, so the comparison stops before
        // them: 8 bytes from the end in most cases, 9 with the extra one-byte sample.
        long sampleArea = 0;
        for (unsigned length : c.registered) sampleArea += long(length);
        EXPECT_TRUE(std::equal(before.begin(), before.end() - sampleArea, image.begin()));
        EXPECT_EQ(0, UnlinkModuleImage(&module));
    }
}

TEST(ModuleImage, RowDecodingRefusesBrokenEntries)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> rows;
        // A length below the vector's size leaves real bytes behind the limit, which shows that
        // decoding stops at the length it is given and not where the data happens to end.
        uint32_t length;  // the length DecodePatternRow is given; 0 = all of rows
        int channels;
        int32_t next;  // what DecodePatternRow gives for the row at offset 0
    };
    // The flag byte's low bits name the channel, 0x20 announces a note and instrument and 0x40 a
    // command and info, so 0x60 needs four bytes in all. With two channels, the row of 3 + 3 bytes
    // is complete at 6 and the 0x99 behind it is not part of it.
    const Case cases[] = {
        {"empty row", {0x00, 0x20}, 0, 2, 1},
        {"row of channelCount entries has no ending byte", {0x20, 0x20, 0x10, 0x41, 0x0C, 0x40, 0x99}, 0, 2, 6},
        {"last entry ends at the length", {0x20, 0x20, 0x10}, 0, 1, 3},
        {"command entry ends at the length", {0x40, 0x0C, 0x40}, 0, 1, 3},
        {"flag without note or command", {0x01, 0x00, 0x00, 0x00}, 0, 2, -1},
        {"flag with bit 7", {0xA0, 0x20, 0x10, 0x00}, 0, 2, -1},
        {"channel at channelCount", {0x22, 0x20, 0x10, 0x00}, 0, 2, -1},
        {"entry cut short", {0x60, 0x20, 0x1F}, 0, 2, -1},
        {"entry cut short by the length", {0x60, 0x20, 0x1F, 0x06}, 3, 1, -1},
        {"row without its end", {0x20, 0x20, 0x10}, 0, 2, -1},
        {"ending byte past the length", {0x20, 0x20, 0x10, 0x00}, 3, 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PatternRow row;
        uint32_t length = c.length ? c.length : uint32_t(c.rows.size());
        EXPECT_EQ(c.next, DecodePatternRow(c.rows.data(), length, 0, c.channels, &row));
    }
}

TEST(ModuleImage, DamagedImagesAreRefused)
{
    struct Damage {
        const char* what;
        void (*apply)(std::vector<uint8_t>&);
        // Linking gives 15 for a failed check. With no patterns it gives 4, because the pattern
        // table is taken before the check and a table of size 0 is already an error;
        // CheckModuleImage by itself still gets as far as the order list.
        int code;
        // Compared whole, so each case also fixes which check speaks first when a change breaks
        // several rules at once.
        const char* why;
    };
    // Some messages name a later place than the one changed. With 3 channels, row 0 is full after
    // three entries, so the fourth is read as the start of row 1 and its channel 3 is out of
    // range. With 65535 patterns, the two sample flags are read as the count of pattern 2.
    static const Damage damages[] = {
        {"shorter than the header", [](std::vector<uint8_t>& i) { i.resize(100); }, 15,
         "image of 100 bytes is shorter than its header"},
        {"no orders", [](std::vector<uint8_t>& i) { WriteWord(i.data(), HeaderOrderCountOffset, 0); }, 15,
         "empty order list"},
        {"no channels", [](std::vector<uint8_t>& i) { WriteWord(i.data(), HeaderChannelCountOffset, 0); }, 15,
         "channel count 0 out of range"},
        {"33 channels", [](std::vector<uint8_t>& i) { WriteWord(i.data(), HeaderChannelCountOffset, 33); }, 15,
         "channel count 33 out of range"},
        {"huge order count", [](std::vector<uint8_t>& i) { WriteWord(i.data(), HeaderOrderCountOffset, 60000); }, 15,
         "order list runs past the end"},
        {"32 instruments", [](std::vector<uint8_t>& i) { WriteWord(i.data(), HeaderInstrumentCountOffset, 32); }, 15,
         "instrument count 32 out of range"},
        {"huge instrument count",
         [](std::vector<uint8_t>& i) { WriteWord(i.data(), HeaderInstrumentCountOffset, 900); }, 15,
         "instrument count 900 out of range"},
        {"huge pattern count", [](std::vector<uint8_t>& i) { WriteWord(i.data(), HeaderPatternCountOffset, 65535); },
         15, "pattern 2 runs past the end"},
        {"no patterns", [](std::vector<uint8_t>& i) { WriteWord(i.data(), HeaderPatternCountOffset, 0); }, 4,
         "order entry 0 names pattern 0 of 0"},
        {"order entry 0 at patternCount", [](std::vector<uint8_t>& i) { i[ModuleHeaderSize] = 2; }, 15,
         "order entry 0 names pattern 2 of 2"},
        {"order entry at patternCount", [](std::vector<uint8_t>& i) { i[ModuleHeaderSize + 1] = 2; }, 15,
         "order entry 1 names pattern 2 of 2"},
        {"ends behind the order list", [](std::vector<uint8_t>& i) { i.resize(Records); }, 15,
         "instrument records run past the end"},
        {"ends behind the instrument records", [](std::vector<uint8_t>& i) { i.resize(Pattern0); }, 15,
         "byte count of pattern 0 runs past the end"},
        {"ends inside a byte count", [](std::vector<uint8_t>& i) { i.resize(Pattern0 + 1); }, 15,
         "byte count of pattern 0 runs past the end"},
        {"ends behind a byte count", [](std::vector<uint8_t>& i) { i.resize(Pattern1 + 2); }, 15,
         "pattern 1 runs past the end"},
        {"ends behind the patterns", [](std::vector<uint8_t>& i) { i.resize(Pattern1 + 66); }, 15,
         "sample flags run past the end"},
        {"ends behind the sample flags", [](std::vector<uint8_t>& i) { i.resize(Pattern1 + 68); }, 15,
         "sample of instrument 1 runs past the end"},
        {"byteCount past the end", [](std::vector<uint8_t>& i) { WriteWord(i.data(), Pattern0, 60000); }, 15,
         "pattern 0 runs past the end"},
        {"byteCount one short", [](std::vector<uint8_t>& i) { WriteWord(i.data(), Pattern0, 75); }, 15,
         "pattern 0 row 63 is damaged"},
        {"byteCount one long", [](std::vector<uint8_t>& i) { WriteWord(i.data(), Pattern0, 77); }, 15,
         "pattern 0 rows take 76 bytes, byteCount says 77"},
        {"channel at channelCount", [](std::vector<uint8_t>& i) { WriteWord(i.data(), HeaderChannelCountOffset, 3); },
         15, "pattern 0 row 1 is damaged"},
        {"instrument above instrumentCount", [](std::vector<uint8_t>& i) { i[Pattern0 + 4] = 0x30; }, 15,
         "pattern 0 row 0 names instrument 3"},
        {"flag byte without note or command", [](std::vector<uint8_t>& i) { i[Pattern0 + 2 + 13] = 0x01; }, 15,
         "pattern 0 row 1 is damaged"},
        {"semitone 12", [](std::vector<uint8_t>& i) { i[Pattern0 + 3] = 0x1C << 1; }, 15,
         "pattern 0 row 0 holds note value 28"},
        {"finetune 16", [](std::vector<uint8_t>& i) { i[Records + InstrumentFinetuneOffset] = 16; }, 15,
         "instrument 1 finetune 16 out of range"},
        {"finetune 16 without a sample",
         [](std::vector<uint8_t>& i) { i[Records + InstrumentRecordSize + InstrumentFinetuneOffset] = 16; }, 15,
         "instrument 2 finetune 16 out of range"},
        {"loop past the sample",
         [](std::vector<uint8_t>& i) { WriteWord(i.data(), Records + InstrumentLoopEndOffset, 9); }, 15,
         "instrument 1 loop 4..9"},
        {"empty loop", [](std::vector<uint8_t>& i) { WriteWord(i.data(), Records + InstrumentLoopStartOffset, 8); }, 15,
         "instrument 1 loop 8..8"},
        {"sample past the end", [](std::vector<uint8_t>& i) { i.pop_back(); }, 15,
         "sample of instrument 1 runs past the end"},
        {"sample length past the end",
         [](std::vector<uint8_t>& i) { WriteWord(i.data(), Records + InstrumentSampleLengthOffset, 9); }, 15,
         "sample of instrument 1 runs past the end"},
        {"a stray byte at the end", [](std::vector<uint8_t>& i) { i.push_back(0); }, 15,
         "parts take 389 bytes of an image of 390"},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        std::vector<uint8_t> image = SmallImage();
        damage.apply(image);
        // An exact-size heap copy, so that the sanitizer sees any read past it.
        std::vector<uint8_t> exact(image.begin(), image.end());
        exact.shrink_to_fit();
        // Without a message buffer the verdict must be the same, so the null pointer and size 0
        // have to be accepted on every path to a refusal.
        EXPECT_FALSE(CheckModuleImage(exact.data(), uint32_t(exact.size()), nullptr, 0));
        char why[160] = "";
        EXPECT_FALSE(CheckModuleImage(exact.data(), uint32_t(exact.size()), why, sizeof why));
        EXPECT_STREQ(damage.why, why);
        UseRecordingDevice();
        ModuleHeader module;
        EXPECT_EQ(damage.code,
                  LinkModuleImage(exact.data(), uint32_t(exact.size()), nullptr, &RecordingDevice, &module));
        // Refusal has to come before the first registration, since a caller that gets an error has
        // no linked module through which to release handles.
        EXPECT_TRUE(Registered.empty());
    }
}

// A refused image gives back the pattern table that linking takes before
// the check: a thousand refusals leave the heap as it was.
TEST(ModuleImage, RefusedLinksGiveBackWhatTheyTook)
{
    std::vector<uint8_t> image = SmallImage();
    image.push_back(0);  // a stray byte at the end
    UseRecordingDevice();
    ModuleHeader module;
    int refused = 0;
    // Read after the image and the device are set up, so that only what the links allocate is
    // counted. uordblks is the number of allocated bytes in the allocator's main arena.
    const long before = long(mallinfo2().uordblks);
    for (int i = 0; i < 1000; i++)
        refused += LinkModuleImage(image.data(), uint32_t(image.size()), nullptr, &RecordingDevice, &module) == 15;
    const long grown = long(mallinfo2().uordblks) - before;
    EXPECT_EQ(1000, refused);
    // The limit lies well under what lost tables would add, while leaving room for small
    // allocations made elsewhere in the process.
    EXPECT_LT(grown, 1000) << "1,000 tables of two references each take 16,000 bytes or more";
    // After a refusal the reference must be null and not point at the table already given back.
    EXPECT_EQ(nullptr, module.patternTableRef);
}

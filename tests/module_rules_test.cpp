// Rules of the song image that a real song seldom shows: which instruments
// own bytes of the sample area, the period of every note at every finetune,
// and the clock that turns periods into rates for four channels and for any
// other count. The images are built here byte by byte, so the converter
// plays no part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "music/module_image.h"
#include "music/player.h"
#include "music/sound_device.h"

namespace {

// ---- A device that records what it is told -----------------------------------

struct Registered {
    std::vector<uint8_t> bytes;  // the decoded sample as registered
    unsigned length;
};
std::vector<Registered> Samples;
std::map<int, unsigned> Rates;  // the last rate set on each voice
int Queued;                     // samples queued to start at a voice's next loop
SoundTimerTick Tick;
unsigned TickRate[2];  // the last tick rate set: ticks, seconds

int Register(const uint8_t* sample, SoundSampleType, unsigned length, unsigned, unsigned, unsigned, SoundSampleLoop,
             SoundSampleStorage, unsigned* handle)
{
    Samples.push_back({std::vector<uint8_t>(sample, sample + length), length});
    *handle = unsigned(Samples.size());
    return 0;
}
int Release(unsigned)
{
    return 0;
}
int Count(int)
{
    return 0;
}
int None()
{
    return 0;
}
int StartTicks(SoundTimerTick tick)
{
    Tick = tick;
    return 0;
}
int SetTickRate(unsigned ticks, unsigned seconds)
{
    TickRate[0] = ticks;
    TickRate[1] = seconds;
    return 0;
}
int Play(int, unsigned, unsigned, unsigned)
{
    return 0;
}
int Switch(int, unsigned)
{
    return 0;
}
int Queue(int, unsigned)
{
    Queued++;
    return 0;
}
int SetRate(int channel, unsigned rate)
{
    Rates[channel] = rate;
    return 0;
}
int Level(int, int)
{
    return 0;
}
int Playing(int, int* playing)
{
    *playing = 1;
    return 0;
}

SoundDevice Recorder;

void UseRecorder()
{
    Recorder = {};
    TickRate[0] = TickRate[1] = 0;
    Recorder.name = "recorder";
    Recorder.RegisterSample = Register;
    Recorder.ReleaseSample = Release;
    Recorder.OpenChannels = Count;
    Recorder.CloseChannels = None;
    Recorder.StartTimer = StartTicks;
    Recorder.StopTimer = None;
    Recorder.SetTickRate = SetTickRate;
    Recorder.PlaySample = Play;
    Recorder.QueueSample = Queue;
    Recorder.SwapSample = Switch;
    Recorder.StopVoice = Count;
    Recorder.SetRate = SetRate;
    Recorder.SetVolume = Level;
    Recorder.SetPanning = Level;
    Recorder.VoicePlaying = Playing;
    Samples.clear();
    Rates.clear();
    Queued = 0;
    Tick = nullptr;
}

// ---- Images built by hand ------------------------------------------------------

struct Instrument {
    uint16_t length;
    uint8_t sampleFlag;  // 1 = its bytes are in the sample area
    uint8_t finetune;
};

struct Note {
    int channel;
    int note;  // octave * 16 + semitone
    int instrument;
    int command = 0;  // with its info, when info is not 0
    int info = 0;
};

// The byte instrument n's sample holds at i: distinct for every instrument.
uint8_t SampleByte(size_t n, int i)
{
    return uint8_t(0x90 + 16 * n + i);
}

// One position of one pattern whose first row holds notes; the sample area
// holds the samples of the instruments whose flag is 1, delta-coded.
std::vector<uint8_t> BuildImage(int channels, const std::vector<Instrument>& instruments,
                                const std::vector<Note>& notes, uint16_t flags = 0)
{
    std::vector<uint8_t> image(ModuleHeaderSize, 0);
    std::memcpy(image.data(), "M.K.", 4);
    WriteWord(image.data(), HeaderFormatNumberOffset, 1);
    WriteWord(image.data(), HeaderOrderCountOffset, 1);
    WriteWord(image.data(), HeaderInstrumentCountOffset, uint16_t(instruments.size()));
    WriteWord(image.data(), HeaderPatternCountOffset, 1);
    WriteWord(image.data(), HeaderChannelCountOffset, uint16_t(channels));
    WriteWord(image.data(), HeaderFlagsOffset, flags);
    image.push_back(0);  // order list: pattern 0
    for (const Instrument& instrument : instruments) {
        std::vector<uint8_t> record(InstrumentRecordSize, 0);
        WriteWord(record.data(), InstrumentSampleLengthOffset, instrument.length);
        record[InstrumentDefaultVolumeOffset] = 64;
        record[InstrumentFinetuneOffset] = instrument.finetune;
        image.insert(image.end(), record.begin(), record.end());
    }
    std::vector<uint8_t> rows;
    for (const Note& n : notes) {
        uint16_t word = uint16_t(n.note << 9 | n.instrument << 4 | (n.info ? n.command : 0));
        uint8_t flag = uint8_t(n.channel | EntryHasNote | (n.info ? EntryHasCommand : 0));
        rows.insert(rows.end(), {flag, uint8_t(word >> 8), uint8_t(word)});
        if (n.info) rows.push_back(uint8_t(n.info));
    }
    if (int(notes.size()) < channels) rows.push_back(0);
    rows.insert(rows.end(), RowsPerPattern - 1, 0);
    image.push_back(0);
    image.push_back(0);
    WriteWord(image.data(), uint32_t(image.size() - 2), uint16_t(rows.size()));
    image.insert(image.end(), rows.begin(), rows.end());
    for (const Instrument& instrument : instruments) image.push_back(instrument.sampleFlag);
    for (size_t n = 0; n < instruments.size(); n++) {
        if (instruments[n].sampleFlag != 1) continue;
        std::vector<uint8_t> sample(instruments[n].length);
        for (int i = 0; i < int(sample.size()); i++) sample[size_t(i)] = SampleByte(n, i);
        EncodeDeltaSamples(sample.data(), uint32_t(sample.size()));
        image.insert(image.end(), sample.begin(), sample.end());
    }
    return image;
}

// ---- Which instruments own sample bytes ------------------------------------------

TEST(SampleFlags, OnlyFlagOneMarksBytesInTheSampleArea)
{
    UseRecorder();
    // Instruments 1, 3 and 5 have lengths but flags other than 1: their
    // bytes are not in the image, and the samples of 2 and 4 follow one
    // another directly.
    std::vector<Instrument> instruments = {{24, 2, 0}, {16, 1, 0}, {8, 255, 0}, {12, 1, 0}, {20, 0, 0}};
    std::vector<uint8_t> image = BuildImage(4, instruments, {});
    char why[160] = "";
    ASSERT_TRUE(CheckModuleImage(image.data(), uint32_t(image.size()), why, sizeof why)) << why;
    ModuleHeader module;
    ASSERT_EQ(0, LinkModuleImage(image.data(), uint32_t(image.size()), &ProTrackerPlayer, &Recorder, &module));
    ASSERT_EQ(2u, Samples.size());
    for (int k = 0; k < 2; k++) {
        size_t n = k == 0 ? 1 : 3;
        SCOPED_TRACE(n + 1);
        ASSERT_EQ(instruments[n].length, Samples[size_t(k)].length);
        for (int i = 0; i < int(instruments[n].length); i++)
            ASSERT_EQ(SampleByte(n, i), Samples[size_t(k)].bytes[size_t(i)]) << "byte " << i;
    }
    const unsigned handles[5] = {0, 1, 0, 2, 0};
    for (int n = 0; n < 5; n++) EXPECT_EQ(handles[n], module.instruments[n].deviceHandle) << n + 1;
    EXPECT_EQ(0, UnlinkModuleImage(&module));
}

// ---- Delta coding ----------------------------------------------------------------

// Coding and decoding touch exactly the bytes they are given (here five of
// six), and decoding gives back what was coded.
TEST(DeltaSamples, CodeExactlyTheBytesGiven)
{
    const uint8_t plain[6] = {0x80, 0x7F, 0x00, 0xFF, 0x10, 0xEE};
    const uint8_t coded[6] = {0x80, 0xFF, 0x81, 0xFF, 0x11, 0xEE};
    uint8_t bytes[6];
    std::memcpy(bytes, plain, 6);
    EncodeDeltaSamples(bytes, 5);
    EXPECT_EQ(0, std::memcmp(bytes, coded, 6));
    DecodeDeltaSamples(bytes, 5);
    EXPECT_EQ(0, std::memcmp(bytes, plain, 6));
    EncodeDeltaSamples(bytes, 0);
    DecodeDeltaSamples(bytes, 0);
    EXPECT_EQ(0, std::memcmp(bytes, plain, 6));
}

// ---- Periods ------------------------------------------------------------------

// ProTracker's own octave-1 periods, C-1 to B-1, for finetune 0..+7 and
// then -8..-1.
const uint16_t ProTrackerOctaveOne[16][12] = {
    {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453},
    {850, 802, 757, 715, 674, 637, 601, 567, 535, 505, 477, 450},
    {844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447},
    {838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444},
    {832, 785, 741, 699, 660, 623, 588, 555, 524, 495, 467, 441},
    {826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437},
    {820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434},
    {814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431},
    {907, 856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480},
    {900, 850, 802, 757, 715, 675, 636, 601, 567, 535, 505, 477},
    {894, 844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474},
    {887, 838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470},
    {881, 832, 785, 741, 699, 660, 623, 588, 555, 524, 494, 467},
    {875, 826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463},
    {868, 820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460},
    {862, 814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457},
};

TEST(Periods, EveryFinetuneRowIsTwiceProTrackersOctaveOne)
{
    for (int finetune = 0; finetune < 16; finetune++)
        for (int semitone = 0; semitone < 12; semitone++) {
            // The one entry that is not twice ProTracker's: B at finetune 0.
            unsigned expected = finetune == 0 && semitone == 11 ? 907 : 2u * ProTrackerOctaveOne[finetune][semitone];
            EXPECT_EQ(expected, PeriodTable[finetune][semitone]) << "finetune " << finetune << " semitone " << semitone;
        }
}

// ---- The clock ------------------------------------------------------------------

struct ClockCase {
    int channels;
    // Rates of C-1 at finetune 0 (period 856), F-3 at +3 (157) and B-3 at
    // +4 (110), on channels 0, 1 and 2 as far as the song has them.
    unsigned rates[3];
};

void PrintTo(const ClockCase& c, std::ostream* os)
{
    *os << c.channels << " channels";
}

class Clock : public ::testing::TestWithParam<ClockCase> {};

// The rates are the clock over the period, rounded to the nearest Hz. The
// notes are chosen so that a clock one off gives another rate: 3,579,364
// one lower at C-1 (4,181.5 exactly), one higher at F-3; 3,546,895 one lower
// or higher at B-3.
TEST_P(Clock, RateIsTheClockOverThePeriod)
{
    const ClockCase& c = GetParam();
    UseRecorder();
    const Note notes[3] = {{0, 1 * 16 + 0, 1}, {1, 3 * 16 + 5, 2}, {2, 3 * 16 + 11, 3}};
    int sounding = std::min(c.channels, 3);
    std::vector<uint8_t> image =
        BuildImage(c.channels, {{64, 1, 0}, {64, 1, 3}, {64, 1, 4}}, std::vector<Note>(notes, notes + sounding));
    ModuleHeader module;
    ASSERT_EQ(0, LinkModuleImage(image.data(), uint32_t(image.size()), &ProTrackerPlayer, &Recorder, &module));
    ASSERT_EQ(0, StartPlayer(&module, &Recorder, 0));
    ASSERT_NE(nullptr, Tick);
    Tick();
    for (int channel = 0; channel < sounding; channel++) EXPECT_EQ(c.rates[channel], Rates[channel]) << channel;
    EXPECT_EQ(0, StopPlayer());
    EXPECT_EQ(0, UnlinkModuleImage(&module));
}

// One clock higher shows only at periods a table note never has: B-3 at
// finetune +4 (110) slid up by 78 on the next tick sounds at 32, which the
// wide limits allow.
TEST(ClockOnASlide, FourChannelRateAtPeriod32)
{
    UseRecorder();
    std::vector<uint8_t> image = BuildImage(4, {{64, 1, 4}}, {{0, 3 * 16 + 11, 1, 0x1, 78}}, ModuleFlagWideLimits);
    ModuleHeader module;
    ASSERT_EQ(0, LinkModuleImage(image.data(), uint32_t(image.size()), &ProTrackerPlayer, &Recorder, &module));
    ASSERT_EQ(0, StartPlayer(&module, &Recorder, 0));
    ASSERT_NE(nullptr, Tick);
    Tick();
    EXPECT_EQ(32245u, Rates[0]);
    Tick();
    PlayerState state;
    ReadPlayerState(&state);
    EXPECT_EQ(32, state.channels[0].period);
    EXPECT_EQ(110840u, Rates[0]);  // 3,546,895 / 32 = 110,840.47
    EXPECT_EQ(0, StopPlayer());
    EXPECT_EQ(0, UnlinkModuleImage(&module));
}

// Bit 8 defers the instrument switch (a note's sample is queued), bit 9
// widens the period limits (B-3 slid up by 78 stops at 113 otherwise), bit 10
// makes F7F beside it a tempo (the speed stays 6, the ticks come 254 every
// 5 s) rather than a speed; the other bits of the flags are not read.
TEST(ImageFlags, OnlyBitsEightToTenAreRead)
{
    const struct {
        uint16_t flags;
        int queued, period, speed, tempo;
    } cases[] = {
        {0, 0, 113, 127, 125},
        {ModuleFlagDeferredSwap, 1, 113, 127, 125},
        {ModuleFlagWideLimits, 0, 32, 127, 125},
        {ModuleFlagDeferredSwap | ModuleFlagWideLimits, 1, 32, 127, 125},
        {ModuleFlagTempo, 0, 113, 6, 127},
        {ModuleFlagDeferredSwap | ModuleFlagWideLimits | ModuleFlagTempo, 1, 32, 6, 127},
        {0xF8FF, 0, 113, 127, 125},
        {0xF9FF, 1, 113, 127, 125},
        {0xFAFF, 0, 32, 127, 125},
        {0xFCFF, 0, 113, 6, 127},
        {0xFFFF, 1, 32, 6, 127},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        UseRecorder();
        std::vector<uint8_t> image =
            BuildImage(4, {{64, 1, 4}}, {{0, 3 * 16 + 11, 1, 0x1, 78}, {1, 1 * 16, 0, 0xF, 0x7F}}, c.flags);
        ModuleHeader module;
        ASSERT_EQ(0, LinkModuleImage(image.data(), uint32_t(image.size()), &ProTrackerPlayer, &Recorder, &module));
        ASSERT_EQ(0, StartPlayer(&module, &Recorder, 0));
        ASSERT_NE(nullptr, Tick);
        Tick();
        Tick();
        PlayerState state;
        ReadPlayerState(&state);
        EXPECT_EQ(c.period, state.channels[0].period);
        EXPECT_EQ(c.queued, Queued);
        EXPECT_EQ(c.speed, state.speed);
        EXPECT_EQ(c.tempo, state.tempo);
        EXPECT_EQ(unsigned(c.tempo) * 2, TickRate[0]);
        EXPECT_EQ(5u, TickRate[1]);
        EXPECT_EQ(0, StopPlayer());
        EXPECT_EQ(0, UnlinkModuleImage(&module));
    }
}

// ---- The stored layout ------------------------------------------------------------

// The fields of the header and of an instrument record, in order and with
// their widths, each start where the one before ends and fill their record
// exactly; unread bytes are counted but not named.
TEST(StoredLayout, FieldsFollowOneAnotherAndFillTheirRecord)
{
    struct Field {
        const char* name;
        long offset;  // -1 for bytes that nothing reads
        uint32_t width;
    };
    const Field header[] = {
        {"tag", HeaderTagOffset, 4},
        {"formatNumber", HeaderFormatNumberOffset, 2},
        {"playerRef", HeaderPlayerRefOffset, 4},
        {"title", HeaderTitleOffset, TitleLength},
        {"orderCount", HeaderOrderCountOffset, 2},
        {"instrumentCount", HeaderInstrumentCountOffset, 2},
        {"patternCount", HeaderPatternCountOffset, 2},
        {"channelCount", HeaderChannelCountOffset, 2},
        {"flags", HeaderFlagsOffset, 2},
        {"unread", -1, 5},
        {"channelPanning", HeaderPanningOffset, PanningEntries},
        {"orderListRef", HeaderOrderListRefOffset, 4},
        {"instrumentsRef", HeaderInstrumentsRefOffset, 4},
        {"patternTableRef", HeaderPatternTableRefOffset, 4},
        {"sampleFlagsRef", HeaderSampleFlagsRefOffset, 4},
    };
    const Field record[] = {
        {"unread", -1, 45},
        {"sampleRef", InstrumentSampleRefOffset, 4},
        {"sampleLength", InstrumentSampleLengthOffset, 2},
        {"loopStart", InstrumentLoopStartOffset, 2},
        {"loopEnd", InstrumentLoopEndOffset, 2},
        {"looped", InstrumentLoopedOffset, 1},
        {"defaultVolume", InstrumentDefaultVolumeOffset, 1},
        {"unread", -1, 4},
        {"finetune", InstrumentFinetuneOffset, 1},
        {"deviceHandle", InstrumentDeviceHandleOffset, 2},
    };
    const struct {
        const Field* fields;
        size_t count;
        uint32_t size;
    } records[] = {{header, std::size(header), ModuleHeaderSize}, {record, std::size(record), InstrumentRecordSize}};
    for (const auto& r : records) {
        uint32_t at = 0;
        for (size_t i = 0; i < r.count; i++) {
            if (r.fields[i].offset >= 0) {
                EXPECT_EQ(r.fields[i].offset, long(at)) << r.fields[i].name;
            }
            at += r.fields[i].width;
        }
        EXPECT_EQ(at, r.size);
    }
}

// 3,546,895 Hz for four channels, 3,579,364 Hz for any other count.
INSTANTIATE_TEST_SUITE_P(ChannelCounts, Clock,
                         ::testing::Values(ClockCase{4, {4144, 22592, 32245}}, ClockCase{1, {4182}},
                                           ClockCase{2, {4182, 22798}}, ClockCase{3, {4182, 22798, 32540}},
                                           ClockCase{6, {4182, 22798, 32540}}, ClockCase{8, {4182, 22798, 32540}}),
                         [](const ::testing::TestParamInfo<ClockCase>& info) {
                             return std::to_string(info.param.channels) + "Channels";
                         });

}  // namespace

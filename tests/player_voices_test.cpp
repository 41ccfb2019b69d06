// What the player tells the Sound Device: a device that keeps each voice's
// state as the device interface defines it (voices open silent, centred, at
// rate and volume 0) and logs every start, stop and switch of a sample. The
// voices must mirror the state the player shows, only the song's own voices
// may be addressed, and each start names the right bytes of the sample.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "music/module_convert.h"
#include "music/module_image.h"
#include "music/player.h"
#include "music/sound_device.h"
#include "music/sound_kit.h"
#include "tiny_song.h"

namespace {

// ---- A device that keeps its voices' state ------------------------------------

struct Voice {
    unsigned rate;
    int volume;
    int pan;
    bool playing;
};

constexpr int MaxVoices = 64;
Voice Voices[MaxVoices];
int OpenCount;                   // voices opened
int OpenCalls;                   // OpenChannels calls
int Stray;                       // calls on a voice that is not open
std::vector<std::string> Calls;  // "play v h offset length", "stop v", "queue v h", "swap v h"
SoundTimerTick Tick;
unsigned Handles;
bool KnowsPlaying;  // false: VoicePlaying fails and leaves its answer alone
int TimerError, CloseError;

bool Open(int voice)
{
    if (voice >= 0 && voice < OpenCount) return true;
    Stray++;
    return false;
}
int Register(const uint8_t*, SoundSampleType, unsigned, unsigned, unsigned, unsigned, SoundSampleLoop,
             SoundSampleStorage, unsigned* handle)
{
    *handle = ++Handles;
    return 0;
}
int Release(unsigned)
{
    return 0;
}
int Gain(int)
{
    return 0;
}
int OpenVoices(int count)
{
    OpenCalls++;
    if (count > MaxVoices) return SoundErrorInvalidChannel;
    OpenCount = count;
    for (Voice& v : Voices) v = {};
    return 0;
}
int CloseVoices()
{
    OpenCount = 0;
    return CloseError;
}
int StartTicks(SoundTimerTick tick)
{
    Tick = tick;
    return 0;
}
int StopTicks()
{
    Tick = nullptr;
    return TimerError;
}
int Play(int voice, unsigned handle, unsigned offset, unsigned length)
{
    if (!Open(voice)) return SoundErrorInvalidChannel;
    Calls.push_back("play " + std::to_string(voice) + " " + std::to_string(handle) + " " + std::to_string(offset) +
                    " " + std::to_string(length));
    Voices[voice].playing = true;
    return 0;
}
int Switch(const char* how, int voice, unsigned handle)
{
    if (!Open(voice)) return SoundErrorInvalidChannel;
    Calls.push_back(std::string(how) + " " + std::to_string(voice) + " " + std::to_string(handle));
    return 0;
}
int Queue(int voice, unsigned handle)
{
    return Switch("queue", voice, handle);
}
int Swap(int voice, unsigned handle)
{
    return Switch("swap", voice, handle);
}
int Stop(int voice)
{
    if (!Open(voice)) return SoundErrorInvalidChannel;
    Calls.push_back("stop " + std::to_string(voice));
    Voices[voice].playing = false;
    return 0;
}
int TickRate(unsigned, unsigned)
{
    return 0;
}
int Rate(int voice, unsigned rate)
{
    if (Open(voice)) Voices[voice].rate = rate;
    return 0;
}
int Volume(int voice, int volume)
{
    if (Open(voice)) Voices[voice].volume = volume;
    return 0;
}
int Pan(int voice, int pan)
{
    if (Open(voice)) Voices[voice].pan = pan;
    return 0;
}
int Playing(int voice, int* playing)
{
    if (!Open(voice) || !KnowsPlaying) return SoundErrorInvalidChannel;
    *playing = Voices[voice].playing;
    return 0;
}

SoundDevice Keeper;

void UseKeeper()
{
    Keeper = {};
    Keeper.name = "keeper";
    Keeper.RegisterSample = Register;
    Keeper.ReleaseSample = Release;
    Keeper.SetOutputGain = Gain;
    Keeper.OpenChannels = OpenVoices;
    Keeper.CloseChannels = CloseVoices;
    Keeper.StartTimer = StartTicks;
    Keeper.StopTimer = StopTicks;
    Keeper.SetTickRate = TickRate;
    Keeper.PlaySample = Play;
    Keeper.QueueSample = Queue;
    Keeper.SwapSample = Swap;
    Keeper.StopVoice = Stop;
    Keeper.SetRate = Rate;
    Keeper.SetVolume = Volume;
    Keeper.SetPanning = Pan;
    Keeper.VoicePlaying = Playing;
    OpenCount = OpenCalls = Stray = 0;
    Calls.clear();
    Tick = nullptr;
    Handles = 0;
    KnowsPlaying = true;
    TimerError = CloseError = 0;
}

// A converted tiny module linked on the keeper; panning, if given, replaces
// the image's four channel pans.
struct Song {
    std::vector<uint8_t> image;
    ModuleHeader module;
};

bool LoadSong(const std::vector<TinySample>& samples, const std::vector<TinyCell>& cells, uint16_t flags, Song& song,
              const std::vector<int>& panning = {})
{
    std::vector<uint8_t> mod = BuildTinyMod({0}, samples, cells);
    std::string error;
    if (!ConvertModule(mod.data(), mod.size(), flags, song.image, error, nullptr)) {
        ADD_FAILURE() << error;
        return false;
    }
    for (size_t i = 0; i < panning.size(); i++) song.image[HeaderPanningOffset + i] = uint8_t(int8_t(panning[i]));
    return LinkModuleImage(song.image.data(), uint32_t(song.image.size()), &ProTrackerPlayer, &Keeper, &song.module) ==
           0;
}

// Runs ticks and checks after each that every voice of the song sounds what
// the state shows: the volume, and for a sounding channel the rate of its
// period at clock, rounded to the nearest Hz.
void RunMirrored(int ticks, int firstVoice, unsigned clock)
{
    for (int t = 0; t < ticks; t++) {
        ASSERT_NE(nullptr, Tick);
        Tick();
        PlayerState s;
        ReadPlayerState(&s);
        for (int i = 0; i < s.channelCount; i++) {
            const Voice& v = Voices[firstVoice + i];
            EXPECT_EQ(s.channels[i].volume, v.volume) << "tick " << t << ", channel " << i;
            int p = s.channels[i].period;
            if (p > 0) {
                EXPECT_EQ((clock + unsigned(p) / 2) / unsigned(p), v.rate) << "tick " << t << ", channel " << i;
            }
        }
    }
}

constexpr unsigned FourChannelClock = 3546895;
constexpr int C2 = 428, C3 = 214;

// ---- Tests ----------------------------------------------------------------------

// The song's four channels on voices first..first+3: each is panned once
// from the image's entry, held to -64..64, and none other is touched. Channel
// 3 holds an instrument and volume commands but never a note, so its voice is
// never given a rate.
class SongVoices : public ::testing::TestWithParam<int> {};
TEST_P(SongVoices, MirrorTheStateOnTheSongsVoicesOnly)
{
    int first = GetParam();
    UseKeeper();
    Song song;
    const std::vector<TinySample> samples = {{4096, 0, 4096, 64, 0}, {4096, 0, 0, 40, 0}};
    ASSERT_TRUE(LoadSong(samples,
                         {{0, 0, 0, C2, 1, 0xA, 0x04},
                          {0, 1, 0, C3, 0, 0x4, 0x48},
                          {0, 0, 1, C2, 2, 0x7, 0x48},
                          {0, 1, 1, 0, 0, 0x3, 0x10},
                          {0, 0, 2, C3, 1, 0x1, 0x10},
                          {0, 0, 3, 0, 1, 0xC, 0x20},
                          {0, 1, 3, 0, 0, 0xA, 0x20}},
                         ModuleFlagDeferredSwap, song, {-128, 127, 12, -64}));
    ASSERT_EQ(0, StartPlayer(&song.module, &Keeper, first));
    EXPECT_EQ(1, OpenCalls);
    EXPECT_EQ(first + 4, OpenCount);
    RunMirrored(12, first, FourChannelClock);
    const int pans[4] = {-64, 64, 12, -64};
    for (int i = 0; i < 4; i++) EXPECT_EQ(pans[i], Voices[first + i].pan) << "channel " << i;
    for (int v = 0; v < first; v++) {
        EXPECT_EQ(0, Voices[v].pan) << v;
        EXPECT_EQ(0, Voices[v].volume) << v;
        EXPECT_EQ(0u, Voices[v].rate) << v;
    }
    EXPECT_EQ(0u, Voices[first + 3].rate);
    EXPECT_EQ(0, Stray);
    EXPECT_EQ(0, StopPlayer());
    EXPECT_EQ(0, UnlinkModuleImage(&song.module));
}
INSTANTIATE_TEST_SUITE_P(FirstVoices, SongVoices, ::testing::Values(0, 2));

// Which bytes each note starts, tick by tick at speed 1 (F01 on channel 2).
// Channel 0: 908 starts 2,048 bytes in (2,048 left) and moves the start on
// by its offset once more, past the end, so the next note without an
// instrument plays the last word; an instrument starts from 0 again; a
// looped sample plays up to its loop end; 910 lies past the end and plays
// one word; 904 starts at 1,024; the empty instrument 3 stops the voice.
// Channel 1: a lone instrument number switches the playing sample, at once
// or queued (the image flag); with the deferred switch every instrument
// number is queued, with a note too.
struct SwitchCase {
    const char* name;
    uint16_t flags;
    std::vector<std::vector<std::string>> ticks;  // the sample calls of each tick
};

void PrintTo(const SwitchCase& c, std::ostream* os)
{
    *os << c.name;
}

class SampleStarts : public ::testing::TestWithParam<SwitchCase> {};
TEST_P(SampleStarts, NameTheBytesThatSound)
{
    const SwitchCase& c = GetParam();
    UseKeeper();
    Song song;
    const std::vector<TinySample> samples = {{4096, 0, 0, 48, 0}, {4096, 0, 2048, 64, 0}, {0, 0, 0, 20, 0}};
    ASSERT_TRUE(LoadSong(samples,
                         {{0, 0, 0, C2, 1, 0x9, 0x08},
                          {0, 1, 0, C2, 0, 0, 0},
                          {0, 2, 0, C2, 1, 0, 0},
                          {0, 3, 0, C2, 2, 0, 0},
                          {0, 4, 0, C2, 1, 0x9, 0x10},
                          {0, 5, 0, C2, 1, 0x9, 0x04},
                          {0, 6, 0, C2, 3, 0, 0},
                          {0, 0, 1, C2, 2, 0, 0},
                          {0, 2, 1, 0, 1, 0, 0},
                          {0, 0, 2, 0, 0, 0xF, 0x01}},
                         c.flags, song));
    ASSERT_EQ(0, StartPlayer(&song.module, &Keeper, 0));
    for (size_t t = 0; t < c.ticks.size(); t++) {
        Calls.clear();
        ASSERT_NE(nullptr, Tick);
        Tick();
        EXPECT_EQ(c.ticks[t], Calls) << c.name << ", tick " << t;
    }
    EXPECT_EQ(0, Stray);
    EXPECT_EQ(0, StopPlayer());
    EXPECT_EQ(0, UnlinkModuleImage(&song.module));
}
INSTANTIATE_TEST_SUITE_P(Switches, SampleStarts,
                         ::testing::Values(SwitchCase{"AtOnce",
                                                      0x0000,
                                                      {{"play 0 1 2048 2048", "play 1 2 0 2048"},
                                                       {"play 0 1 2048 2"},
                                                       {"play 0 1 0 4096", "swap 1 1"},
                                                       {"play 0 2 0 2048"},
                                                       {"play 0 1 0 2"},
                                                       {"play 0 1 1024 3072"},
                                                       {"stop 0"}}},
                                           SwitchCase{
                                               "Deferred",
                                               DeferredSwap,
                                               {{"queue 0 1", "play 0 1 2048 2048", "queue 1 2", "play 1 2 0 2048"},
                                                {"play 0 1 2048 2"},
                                                {"queue 0 1", "play 0 1 0 4096", "queue 1 1"},
                                                {"queue 0 2", "play 0 2 0 2048"},
                                                {"queue 0 1", "play 0 1 0 2"},
                                                {"queue 0 1", "play 0 1 1024 3072"},
                                                {"queue 0 0", "stop 0"}}}),
                         [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

// The switch at once acts on the channel's own voice: channel 3 starts
// instrument 1, and instrument 2 alone on the next row switches that voice,
// wherever the song's voices begin, to instrument 2's handle.
TEST(PlayerVoices, ASwitchAtOnceActsOnTheChannelsOwnVoice)
{
    for (int first : {0, 2}) {
        SCOPED_TRACE("first voice " + std::to_string(first));
        UseKeeper();
        Song song;
        ASSERT_TRUE(LoadSong({{4096, 0, 0, 48, 0}, {2048, 0, 2048, 64, 0}},
                             {{0, 0, 0, 0, 0, 0xF, 0x01}, {0, 0, 3, C2, 1, 0, 0}, {0, 1, 3, 0, 2, 0, 0}}, ImmediateSwap,
                             song));
        ASSERT_EQ(0, StartPlayer(&song.module, &Keeper, first));
        ASSERT_NE(nullptr, Tick);
        Tick();
        Tick();
        std::string voice = std::to_string(first + 3);
        EXPECT_EQ((std::vector<std::string>{"play " + voice + " 1 0 4096", "swap " + voice + " 2"}), Calls);
        PlayerState s;
        ReadPlayerState(&s);
        EXPECT_EQ(2, s.channels[3].instrument);
        EXPECT_EQ(0, Stray);
        EXPECT_EQ(0, StopPlayer());
        EXPECT_EQ(0, UnlinkModuleImage(&song.module));
    }
}

// A device that cannot tell whether a voice sounds leaves the channel
// sounding; one that says the voice fell silent makes its period 0.
TEST(PlayerVoices, ADeviceThatCannotTellLeavesTheNoteSounding)
{
    for (bool knows : {false, true}) {
        UseKeeper();
        Song song;
        ASSERT_TRUE(LoadSong({{4096, 0, 0, 64, 0}}, {{0, 0, 0, C2, 1, 0, 0}}, DeferredSwap, song));
        ASSERT_EQ(0, StartPlayer(&song.module, &Keeper, 0));
        KnowsPlaying = knows;
        ASSERT_NE(nullptr, Tick);
        Tick();
        Voices[0].playing = false;  // the sample has ended
        Tick();
        PlayerState s;
        ReadPlayerState(&s);
        EXPECT_EQ(knows ? 0 : C2, s.channels[0].period) << (knows ? "device knows" : "device cannot tell");
        EXPECT_EQ(0, StopPlayer());
        EXPECT_EQ(0, UnlinkModuleImage(&song.module));
    }
}

// The wide limits let a vibrato reach period 1: C-3 slid up by 186 stops at
// 28, and vibrato CE (speed 12, depth 14) reads the top of the falling half
// (255 * 14 / 128 = 27 below) on tick 5 of the next row. Period 1 sounds at
// the clock itself.
TEST(PlayerVoices, PeriodOneSoundsAtTheClock)
{
    UseKeeper();
    Song song;
    ASSERT_TRUE(LoadSong({{4096, 0, 4096, 64, 0}}, {{0, 0, 0, C3, 1, 0x1, 0xBA}, {0, 1, 0, 0, 0, 0x4, 0xCE}},
                         ModuleFlagDeferredSwap | ModuleFlagWideLimits, song));
    ASSERT_EQ(0, StartPlayer(&song.module, &Keeper, 0));
    RunMirrored(12, 0, FourChannelClock);
    PlayerState s;
    ReadPlayerState(&s);
    EXPECT_EQ(1, s.channels[0].period);
    EXPECT_EQ(FourChannelClock, Voices[0].rate);
    EXPECT_EQ(0, StopPlayer());
    EXPECT_EQ(0, UnlinkModuleImage(&song.module));
}

// A module the player cannot play, or a voice below 0, is refused before the
// device is touched; the largest channel count is played.
struct StartCase {
    const char* name;
    bool module, device;
    int channels, orders, firstVoice;
    int result;
};

void PrintTo(const StartCase& c, std::ostream* os)
{
    *os << c.name;
}

class StartArguments : public ::testing::TestWithParam<StartCase> {};
TEST_P(StartArguments, AreCheckedBeforeTheDevice)
{
    const StartCase& c = GetParam();
    UseKeeper();
    Song song;
    ASSERT_TRUE(LoadSong({{64, 0, 64, 64, 0}}, {{0, 0, 0, C2, 1, 0, 0}}, DeferredSwap, song));
    ModuleHeader module = song.module;
    module.channelCount = uint16_t(c.channels);
    module.orderCount = uint16_t(c.orders);
    EXPECT_EQ(c.result, StartPlayer(c.module ? &module : nullptr, c.device ? &Keeper : nullptr, c.firstVoice));
    EXPECT_EQ(c.result ? 0 : 1, OpenCalls);
    EXPECT_EQ(0, StopPlayer());
    EXPECT_EQ(0, UnlinkModuleImage(&song.module));
}
INSTANTIATE_TEST_SUITE_P(
    Cases, StartArguments,
    ::testing::Values(StartCase{"Playable", true, true, 4, 1, 0, 0},
                      StartCase{"NoModule", false, true, 4, 1, 0, SoundErrorInvalidArguments},
                      StartCase{"NoDevice", true, false, 4, 1, 0, SoundErrorInvalidArguments},
                      StartCase{"NoChannels", true, true, 0, 1, 0, SoundErrorInvalidArguments},
                      StartCase{"TooManyChannels", true, true, 33, 1, 0, SoundErrorInvalidArguments},
                      StartCase{"NoOrders", true, true, 4, 0, 0, SoundErrorInvalidArguments},
                      StartCase{"VoiceBelowZero", true, true, 4, 1, -1, SoundErrorInvalidArguments}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// An image built byte by byte: one pattern whose row 0 is given (rows 1..63
// empty) and instruments of looped samples at volume 50, whose bytes the
// image holds where present is set.
struct HandInstrument {
    uint16_t length;
    bool present;
};

std::vector<uint8_t> HandImage(int channels, const std::vector<HandInstrument>& instruments,
                               const std::vector<uint8_t>& row0)
{
    std::vector<uint8_t> image(ModuleHeaderSize, 0);
    WriteWord(image.data(), HeaderOrderCountOffset, 1);
    WriteWord(image.data(), HeaderInstrumentCountOffset, uint16_t(instruments.size()));
    WriteWord(image.data(), HeaderPatternCountOffset, 1);
    WriteWord(image.data(), HeaderChannelCountOffset, uint16_t(channels));
    WriteWord(image.data(), HeaderFlagsOffset, ModuleFlagDeferredSwap);
    image.push_back(0);  // the order list
    for (const HandInstrument& in : instruments) {
        std::vector<uint8_t> record(InstrumentRecordSize, 0);
        WriteWord(record.data(), InstrumentSampleLengthOffset, in.length);
        WriteWord(record.data(), InstrumentLoopEndOffset, in.length);
        record[InstrumentLoopedOffset] = 1;
        record[InstrumentDefaultVolumeOffset] = 50;
        image.insert(image.end(), record.begin(), record.end());
    }
    std::vector<uint8_t> rows = row0;
    rows.resize(rows.size() + RowsPerPattern - 1, 0);
    image.resize(image.size() + 2);
    WriteWord(image.data(), uint32_t(image.size() - 2), uint16_t(rows.size()));
    image.insert(image.end(), rows.begin(), rows.end());
    for (const HandInstrument& in : instruments) image.push_back(in.present ? SampleFlagPresent : 0);
    for (const HandInstrument& in : instruments)
        if (in.present) image.resize(image.size() + in.length, 3);  // delta-coded bytes
    return image;
}

// A note entry of row 0: channel, then the note word of C-2 (2 * 16) and
// the instrument.
std::vector<uint8_t> NoteC2(int channel, int instrument)
{
    return {uint8_t(EntryHasNote | channel), 0x40, uint8_t(instrument << 4)};
}

std::vector<uint8_t> Row(std::initializer_list<std::vector<uint8_t>> entries)
{
    std::vector<uint8_t> row;
    for (const std::vector<uint8_t>& e : entries) row.insert(row.end(), e.begin(), e.end());
    row.push_back(0);  // the row's ending byte
    return row;
}

// A song of 32 channels: C-2 of instrument 1 on channels 0 and 31, at the
// clock of songs that are not four-channel. The last channel sounds on the
// last voice and no voice past it is touched.
TEST(PlayerVoices, ThirtyTwoChannels)
{
    std::vector<uint8_t> image =
        HandImage(MaxChannels, {{.length = 64, .present = true}}, Row({NoteC2(0, 1), NoteC2(31, 1)}));
    UseKeeper();
    ModuleHeader module;
    ASSERT_EQ(0, LinkModuleImage(image.data(), uint32_t(image.size()), &ProTrackerPlayer, &Keeper, &module));
    ASSERT_EQ(0, StartPlayer(&module, &Keeper, 0));
    EXPECT_EQ(MaxChannels, OpenCount);
    RunMirrored(3, 0, 3579364);
    PlayerState s;
    ReadPlayerState(&s);
    EXPECT_EQ(MaxChannels, s.channelCount);
    for (int i : {0, 31}) {
        EXPECT_EQ(C2, s.channels[i].period) << i;
        EXPECT_EQ(50, s.channels[i].volume) << i;
        EXPECT_EQ(1, s.channels[i].instrument) << i;
    }
    EXPECT_EQ(0, s.channels[30].period);
    EXPECT_EQ(8363u, Voices[31].rate);  // 3,579,364 / 428 = 8,363.0
    EXPECT_EQ(0, Stray);
    EXPECT_EQ(0, StopPlayer());
    EXPECT_EQ(0, UnlinkModuleImage(&module));
}

// An instrument whose bytes the image does not hold has no device handle,
// whatever its length says: its note stops the voice.
TEST(PlayerVoices, AnInstrumentWithoutBytesStopsTheVoice)
{
    std::vector<uint8_t> image = HandImage(4, {{.length = 64, .present = true}, {.length = 64, .present = false}},
                                           Row({NoteC2(0, 1), NoteC2(1, 2)}));
    UseKeeper();
    ModuleHeader module;
    ASSERT_EQ(0, LinkModuleImage(image.data(), uint32_t(image.size()), &ProTrackerPlayer, &Keeper, &module));
    ASSERT_EQ(0, StartPlayer(&module, &Keeper, 0));
    ASSERT_NE(nullptr, Tick);
    Tick();
    EXPECT_EQ((std::vector<std::string>{"queue 0 1", "play 0 1 0 64", "queue 1 0", "stop 1"}), Calls);
    EXPECT_EQ(0, StopPlayer());
    EXPECT_EQ(0, UnlinkModuleImage(&module));
}

// Stopping reports the timer's error first, then the voices'; stopping
// again, or before any start, does nothing and succeeds.
struct StopCase {
    const char* name;
    int timerError, closeError, result;
};

void PrintTo(const StopCase& c, std::ostream* os)
{
    *os << c.name;
}

class StopResults : public ::testing::TestWithParam<StopCase> {};
TEST_P(StopResults, TimerFirstThenVoices)
{
    const StopCase& c = GetParam();
    UseKeeper();
    Song song;
    ASSERT_TRUE(LoadSong({{64, 0, 64, 64, 0}}, {{0, 0, 0, C2, 1, 0, 0}}, DeferredSwap, song));
    ASSERT_EQ(0, StartPlayer(&song.module, &Keeper, 0));
    TimerError = c.timerError;
    CloseError = c.closeError;
    EXPECT_EQ(c.result, StopPlayer());
    EXPECT_EQ(nullptr, Tick);
    EXPECT_EQ(0, OpenCount);
    EXPECT_EQ(0, StopPlayer());
    EXPECT_EQ(0, UnlinkModuleImage(&song.module));
}
INSTANTIATE_TEST_SUITE_P(
    Errors, StopResults,
    ::testing::Values(StopCase{"NoError", 0, 0, 0}, StopCase{"TimerFails", SoundErrorHardwareFailure, 0, 21},
                      StopCase{"VoicesFail", 0, SoundErrorChannelsNotOpen, 20},
                      StopCase{"BothFail", SoundErrorHardwareFailure, SoundErrorChannelsNotOpen, 21}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace

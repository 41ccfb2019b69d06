// The Sound Devices' answers: the silent No Sound device is always present,
// takes only 8-bit unsigned samples, hands out handles that are never 0 and
// still runs the player's timer; the mixing devices' voice operations give 0
// for what they can do and the kit's code for what they cannot; and the
// music's own error exit closes an open kit after writing its line.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "music/mixer.h"
#include "music/mixer_voices.h"
#include "music/music.h"
#include "music/player.h"
#include "music/sound_device.h"
#include "music/sound_kit.h"
#include "platform/display.h"
#include "platform/headless/headless.h"

namespace {

std::atomic<int> SilentTicks{0};
void CountSilentTick()
{
    SilentTicks++;
}

// Both silent devices: present, taking only unsigned samples, every voice
// operation taken and nothing played.
void CheckSilentDevice(SoundDevice& d)
{
    SCOPED_TRACE(d.name);
    int present = -1;
    ASSERT_EQ(d.Detect(&present), 0);
    EXPECT_EQ(present, 1);
    ASSERT_EQ(d.Init(44100), 0);
    const uint8_t bytes[4] = {128, 128, 128, 128};
    unsigned first = 0, second = 0, other = 7;
    EXPECT_EQ(
        d.RegisterSample(bytes, SoundSample8BitUnsigned, 4, 0, 0, 64, SoundSampleOneShot, SoundSampleInPlace, &first),
        0);
    EXPECT_EQ(
        d.RegisterSample(bytes, SoundSample8BitUnsigned, 4, 0, 4, 64, SoundSampleLooped, SoundSampleInPlace, &second),
        0);
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, 0u);
    EXPECT_NE(first, second);
    // Only 8-bit unsigned samples are taken, and only with a handle to fill.
    for (int type : {0, 2, 3})
        EXPECT_EQ(
            d.RegisterSample(bytes, SoundSampleType(type), 4, 0, 0, 64, SoundSampleOneShot, SoundSampleInPlace, &other),
            SoundErrorInvalidArguments)
            << type;
    EXPECT_EQ(other, 7u);
    EXPECT_EQ(
        d.RegisterSample(bytes, SoundSample8BitUnsigned, 4, 0, 0, 64, SoundSampleOneShot, SoundSampleInPlace, nullptr),
        SoundErrorInvalidArguments);
    for (int gain : {0, 1, 63, 64}) EXPECT_EQ(d.SetOutputGain(gain), 0) << gain;
    for (int gain : {-1, 65}) EXPECT_EQ(d.SetOutputGain(gain), SoundErrorInvalidArguments) << gain;
    ASSERT_EQ(d.OpenChannels(4), 0);
    // Every voice operation is taken and changes nothing: no voice ever plays.
    EXPECT_EQ(d.PlaySample(0, first, 0, 4), 0);
    EXPECT_EQ(d.QueueSample(1, second), 0);
    EXPECT_EQ(d.SwapSample(2, second), 0);
    EXPECT_EQ(d.SetRate(0, 8287), 0);
    EXPECT_EQ(d.SetVolume(0, 64), 0);
    EXPECT_EQ(d.SetPanning(0, -64), 0);
    EXPECT_EQ(d.StopVoice(3), 0);
    int playing = -1;
    EXPECT_EQ(d.VoicePlaying(0, &playing), 0);
    EXPECT_EQ(playing, 0);
    EXPECT_EQ(d.ReleaseSample(first), 0);
    EXPECT_EQ(d.SetOutputGainAt(10, 441), 0);
    EXPECT_EQ(d.SetOutputGainAt(65, 441), SoundErrorInvalidArguments);
    EXPECT_EQ(d.SetOutputGainAt(10, -1), SoundErrorInvalidArguments);
    EXPECT_EQ(d.CloseChannels(), 0);
    EXPECT_EQ(d.Close(), 0);
}

TEST(NoSoundDevice, IsPresentAndTakesOnlyUnsignedSamples)
{
    CheckSilentDevice(NoSoundDevice);
}

TEST(SteppedSilentDevice, IsPresentAndTakesOnlyUnsignedSamples)
{
    CheckSilentDevice(SteppedSilentDevice);
}

// Each step runs the tick once on the caller's thread, and only while the
// timer runs; the tick's rate is kept for the caller to read.
int SteppedTicksSeen;
void SteppedTickThatSlows()
{
    if (++SteppedTicksSeen == 2) SteppedSilentDevice.SetTickRate(25, 1);
}

TEST(SteppedSilentDevice, EachStepRunsTheTickOnceAndOnlyWhileTheTimerRuns)
{
    SoundDevice& d = SteppedSilentDevice;
    ASSERT_EQ(d.Init(44100), 0);
    EXPECT_FALSE(StepSilentDevice());
    SteppedTicksSeen = 0;
    ASSERT_EQ(d.StartTimer(SteppedTickThatSlows), 0);
    unsigned ticks = 0, seconds = 0;
    SilentDeviceTickRate(&ticks, &seconds);
    EXPECT_EQ(ticks, unsigned(PlayerTicksPerSecond));
    EXPECT_EQ(seconds, 1u);
    for (int i = 0; i < 5; i++) EXPECT_TRUE(StepSilentDevice());
    EXPECT_EQ(SteppedTicksSeen, 5);
    SilentDeviceTickRate(&ticks, &seconds);
    EXPECT_EQ(ticks, 25u);
    EXPECT_EQ(d.SetTickRate(0, 1), SoundErrorInvalidArguments);
    EXPECT_EQ(d.SetTickRate(1, 65536), SoundErrorInvalidArguments);
    ASSERT_EQ(d.StopTimer(), 0);
    EXPECT_FALSE(StepSilentDevice());
    EXPECT_EQ(SteppedTicksSeen, 5);
    // Starting again starts at the standard rate.
    ASSERT_EQ(d.StartTimer(SteppedTickThatSlows), 0);
    SilentDeviceTickRate(&ticks, &seconds);
    EXPECT_EQ(ticks, unsigned(PlayerTicksPerSecond));
    EXPECT_EQ(d.Close(), 0);
    EXPECT_FALSE(StepSilentDevice());
}

// The silent device's timer calls the tick 50 times a second until stopped.
TEST(NoSoundDevice, TimerRunsUntilStopped)
{
    SoundDevice& d = NoSoundDevice;
    ASSERT_EQ(d.Init(44100), 0);
    SilentTicks = 0;
    ASSERT_EQ(d.StartTimer(CountSilentTick), 0);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (SilentTicks < 3 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(d.StopTimer(), 0);
    int stopped = SilentTicks;
    EXPECT_GE(stopped, 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(SilentTicks, stopped);
    EXPECT_EQ(d.Close(), 0);
}

// Starting the timer again replaces the tick: once StartTimer returns, the
// earlier tick never runs again.
std::atomic<int> FirstTicks{0};
void CountFirstTick()
{
    FirstTicks++;
}

// Waits (at most five seconds) until counter has reached at least count.
void AwaitTicks(const std::atomic<int>& counter, int count)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (counter < count && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

TEST(NoSoundDevice, StartingAgainReplacesTheTick)
{
    SoundDevice& d = NoSoundDevice;
    ASSERT_EQ(d.Init(44100), 0);
    FirstTicks = 0;
    SilentTicks = 0;
    ASSERT_EQ(d.StartTimer(CountFirstTick), 0);
    AwaitTicks(FirstTicks, 2);
    ASSERT_EQ(d.StartTimer(CountSilentTick), 0);
    int first = FirstTicks;
    AwaitTicks(SilentTicks, 2);
    EXPECT_EQ(d.StopTimer(), 0);
    EXPECT_GE(first, 2);
    EXPECT_EQ(FirstTicks, first);
    EXPECT_GE(SilentTicks, 2);
    EXPECT_EQ(d.Close(), 0);
}

// The tick sets the rate of the ticks after it: at one tick every two
// seconds, the first tick's own call is the only one for well over the
// 20 ms a tick takes at the rate the timer starts with. A rate of no ticks
// or no seconds is refused and leaves the rate as it was.
std::atomic<int> SlowTicks{0};
std::atomic<int> SlowRateAnswers[3];
void SlowDownTick()
{
    if (SlowTicks++ == 0) {
        SlowRateAnswers[0] = NoSoundDevice.SetTickRate(0, 1);
        SlowRateAnswers[1] = NoSoundDevice.SetTickRate(1, 0);
        SlowRateAnswers[2] = NoSoundDevice.SetTickRate(1, 2);
    }
}

TEST(NoSoundDevice, TheTickSetsTheRateOfTheTicksAfterIt)
{
    SoundDevice& d = NoSoundDevice;
    ASSERT_EQ(d.Init(44100), 0);
    SlowTicks = 0;
    ASSERT_EQ(d.StartTimer(SlowDownTick), 0);
    AwaitTicks(SlowTicks, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(d.StopTimer(), 0);
    EXPECT_EQ(SlowTicks, 1);
    EXPECT_EQ(SlowRateAnswers[0], SoundErrorInvalidArguments);
    EXPECT_EQ(SlowRateAnswers[1], SoundErrorInvalidArguments);
    EXPECT_EQ(SlowRateAnswers[2], 0);
    // Started again, the timer runs at its first rate: three ticks come well
    // within the four seconds they would take at the slow one.
    SilentTicks = 0;
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(d.StartTimer(CountSilentTick), 0);
    AwaitTicks(SilentTicks, 3);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(d.StopTimer(), 0);
    EXPECT_GE(SilentTicks, 3);
    EXPECT_EQ(d.Close(), 0);
}

// Closing the device stops its timer as StopTimer does.
TEST(NoSoundDevice, CloseStopsTheTimer)
{
    SoundDevice& d = NoSoundDevice;
    ASSERT_EQ(d.Init(44100), 0);
    SilentTicks = 0;
    ASSERT_EQ(d.StartTimer(CountSilentTick), 0);
    AwaitTicks(SilentTicks, 1);
    EXPECT_EQ(d.Close(), 0);
    int closed = SilentTicks;
    EXPECT_GE(closed, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(SilentTicks, closed);
}

// ---- The mixing devices --------------------------------------------------------

// What the headless clock pulls from the host output.
std::atomic<int64_t> PulledFrames{0};
std::atomic<int> PulledPeak{0};
void CountPulled(const int16_t* frames, int count)
{
    PulledFrames += count;
    for (int i = 0; i < 2 * count; i++) PulledPeak = std::max(PulledPeak.load(), std::abs(int(frames[i])));
}

// Plays a loud looped sample on voice 0 of device, hard left.
void PlayLoud(SoundDevice& d, const std::vector<uint8_t>& sample, unsigned* handle)
{
    ASSERT_EQ(d.RegisterSample(sample.data(), SoundSample8BitUnsigned, unsigned(sample.size()), 0,
                               unsigned(sample.size()), 64, SoundSampleLooped, SoundSampleInPlace, handle),
              0);
    ASSERT_EQ(d.OpenChannels(4), 0);
    ASSERT_EQ(d.SetPanning(0, -64), 0);
    ASSERT_EQ(d.SetVolume(0, 64), 0);
    ASSERT_EQ(d.SetRate(0, 44100 / 4), 0);
    ASSERT_EQ(d.PlaySample(0, *handle, 0, unsigned(sample.size())), 0);
}

// Both mixing devices are present, and closing one forgets its samples.
TEST(MixingDevice, PresentAndCloseForgetsTheSamples)
{
    const std::vector<uint8_t> loud(64, 0xFF);
    for (SoundDevice* d : {&HostAudioDevice, &RenderDevice}) {
        SCOPED_TRACE(d->name);
        ResetHeadless();
        int present = -1;
        ASSERT_EQ(d->Detect(&present), 0);
        EXPECT_EQ(present, 1);
        ASSERT_EQ(d->Init(44100), 0);
        unsigned handle = 0;
        PlayLoud(*d, loud, &handle);
        EXPECT_EQ(d->CloseChannels(), 0);
        EXPECT_EQ(d->Close(), 0);
        ASSERT_EQ(d->Init(44100), 0);
        EXPECT_EQ(d->ReleaseSample(handle), SoundErrorInvalidHandle);
        EXPECT_EQ(d->Close(), 0);
    }
}

// The host output sounds through the clock's pulls while the device is open,
// and nothing is pulled once it is closed, or after a detection that only
// tried it, or after a start at a rate the output cannot play.
TEST(MixingDevice, HostOutputIsPulledOnlyWhileOpen)
{
    SoundDevice& d = HostAudioDevice;
    const std::vector<uint8_t> loud(64, 0xFF);
    ResetHeadless();
    SetAudioSink(CountPulled);
    auto pullFrames = [] {
        PulledFrames = 0;
        PulledPeak = 0;
        for (int i = 0; i < 5; i++) WaitRetrace();
    };
    int present = -1;
    ASSERT_EQ(d.Detect(&present), 0);
    pullFrames();
    EXPECT_EQ(PulledFrames, 0) << "after detection";
    EXPECT_EQ(d.Init(22050), SoundErrorHardwareFailure);
    pullFrames();
    EXPECT_EQ(PulledFrames, 0) << "after a start that failed";
    ASSERT_EQ(d.Init(44100), 0);
    unsigned handle = 0;
    PlayLoud(d, loud, &handle);
    pullFrames();
    EXPECT_GT(PulledFrames, 5 * 600);
    EXPECT_EQ(PulledPeak, 16256);
    EXPECT_EQ(d.Close(), 0);
    pullFrames();
    EXPECT_EQ(PulledFrames, 0) << "after closing";
    SetAudioSink(nullptr);
}

// Where the output's pull runs on its own thread, closing the voices fades
// the output to silence, without a click, and waits until it has.
TEST(MixingDevice, HostCloseWaitsForTheFade)
{
    SoundDevice& d = HostAudioDevice;
    const std::vector<uint8_t> loud(64, 0xFF);
    ResetHeadless();
    ASSERT_EQ(d.Init(44100), 0);
    unsigned handle = 0;
    PlayLoud(d, loud, &handle);
    std::atomic<bool> running{true};
    std::atomic<int> lastBlockPeak{-1};
    std::vector<int16_t> left;  // every frame the thread pulled, left side
    std::thread audio([&] {
        std::vector<int16_t> buffer(2 * 256);
        while (running) {
            MixerRender(buffer.data(), 256);
            int peak = 0;
            for (int i = 0; i < 256; i++) {
                peak = std::max(peak, std::abs(int(buffer[2 * size_t(i)])));
                left.push_back(buffer[2 * size_t(i)]);
            }
            lastBlockPeak = peak;
        }
    });
    while (lastBlockPeak < 16000) std::this_thread::yield();
    EXPECT_EQ(d.CloseChannels(), 0);
    int peakAfterClose = lastBlockPeak;
    running = false;
    audio.join();
    EXPECT_EQ(peakAfterClose, 0);
    int largestStep = 0;
    for (size_t i = 1; i < left.size(); i++) largestStep = std::max(largestStep, std::abs(left[i] - left[i - 1]));
    EXPECT_LT(largestStep, 16256 / 16);
    EXPECT_EQ(d.Close(), 0);
}

// The mixer's operations, each with what it can and cannot do.
TEST(MixingDevice, OperationsAnswerWithTheKitsCodes)
{
    const uint8_t bytes[8] = {128, 128, 128, 128, 200, 50, 200, 50};
    EXPECT_EQ(MixerInit(999), SoundErrorInvalidArguments);
    EXPECT_EQ(MixerInit(384001), SoundErrorInvalidArguments);
    ASSERT_EQ(MixerInit(1000), 0);
    ASSERT_EQ(MixerInit(384000), 0);
    ASSERT_EQ(MixerInit(44100), 0);
    unsigned handle = 0, unused = 0;
    EXPECT_EQ(MixerRegisterSample(bytes, SoundSampleType(2), 8, 0, 0, SoundSampleOneShot, SoundSampleInPlace, &unused),
              SoundErrorInvalidArguments);
    EXPECT_EQ(
        MixerRegisterSample(bytes, SoundSample8BitUnsigned, 8, 4, 4, SoundSampleLooped, SoundSampleInPlace, &unused),
        SoundErrorInvalidArguments);  // empty loop
    EXPECT_EQ(
        MixerRegisterSample(bytes, SoundSample8BitUnsigned, 8, 4, 9, SoundSampleLooped, SoundSampleInPlace, &unused),
        SoundErrorInvalidArguments);  // past the end
    ASSERT_EQ(
        MixerRegisterSample(bytes, SoundSample8BitUnsigned, 8, 4, 8, SoundSampleLooped, SoundSampleInPlace, &handle),
        0);
    EXPECT_NE(handle, 0u);
    unsigned once = 0;
    ASSERT_EQ(
        MixerRegisterSample(bytes, SoundSample8BitUnsigned, 8, 0, 0, SoundSampleOneShot, SoundSampleInPlace, &once), 0);
    EXPECT_NE(once, handle);
    const unsigned unknown = 200;  // no sample registered there
    EXPECT_EQ(MixerCloseVoices(), SoundErrorChannelsNotOpen);
    EXPECT_EQ(MixerOpenVoices(0), SoundErrorInvalidArguments);
    EXPECT_EQ(MixerOpenVoices(MixerMaxVoices + 1), SoundErrorInvalidArguments);
    ASSERT_EQ(MixerOpenVoices(4), 0);

    struct Case {
        const char* what;
        int code;
        int expected;
    };
    int playing = -1, pastTheEnd = -1, swappedToNothing = -1;
    const Case cases[] = {
        {"start the ticks", MixerStartTicks(CountSilentTick), 0},
        {"stop the ticks", MixerStopTicks(), 0},
        {"pan left", MixerSetPanning(0, -64), 0},
        {"pan right", MixerSetPanning(3, 64), 0},
        {"pan past left", MixerSetPanning(0, -65), SoundErrorInvalidArguments},
        {"pan past right", MixerSetPanning(0, 65), SoundErrorInvalidArguments},
        {"pan a closed voice", MixerSetPanning(4, 0), SoundErrorInvalidChannel},
        {"volume 0", MixerSetVolume(0, 0), 0},
        {"volume 64", MixerSetVolume(0, 64), 0},
        {"volume 65", MixerSetVolume(0, 65), SoundErrorInvalidArguments},
        {"volume -1", MixerSetVolume(0, -1), SoundErrorInvalidArguments},
        {"volume of voice -1", MixerSetVolume(-1, 10), SoundErrorInvalidChannel},
        {"rate", MixerSetRate(0, 8000), 0},
        {"rate of a closed voice", MixerSetRate(4, 8000), SoundErrorInvalidChannel},
        {"play", MixerPlaySample(0, handle, 0, 8), 0},
        {"play an unknown handle", MixerPlaySample(0, unknown, 0, 8), SoundErrorInvalidHandle},
        {"play handle 0", MixerPlaySample(0, 0, 0, 8), SoundErrorInvalidHandle},
        {"play on a closed voice", MixerPlaySample(4, handle, 0, 8), SoundErrorInvalidChannel},
        {"queue", MixerQueueSample(0, handle), 0},
        {"queue nothing", MixerQueueSample(0, 0), 0},
        {"queue an unknown handle", MixerQueueSample(0, unknown), SoundErrorInvalidHandle},
        {"queue on a closed voice", MixerQueueSample(4, handle), SoundErrorInvalidChannel},
        {"play from past a one-shot's end", MixerPlaySample(1, once, 8, 8), 0},
        {"which leaves it silent", MixerVoicePlaying(1, &pastTheEnd), 0},
        {"queue on a voice that never played", MixerQueueSample(2, handle), 0},
        {"swap on a voice that never played", MixerSwapSample(2, handle), 0},
        {"swap", MixerSwapSample(0, handle), 0},
        {"swap an unknown handle", MixerSwapSample(0, unknown), SoundErrorInvalidHandle},
        {"swap on a closed voice", MixerSwapSample(4, handle), SoundErrorInvalidChannel},
        {"playing", MixerVoicePlaying(0, &playing), 0},
        {"playing of a closed voice", MixerVoicePlaying(4, &playing), SoundErrorInvalidChannel},
        {"swap to nothing", MixerSwapSample(0, 0), 0},
        {"which silences it", MixerVoicePlaying(0, &swappedToNothing), 0},
        {"stop", MixerStopVoice(0), 0},
        {"stop a closed voice", MixerStopVoice(4), SoundErrorInvalidChannel},
        {"gain 0", MixerSetOutputGain(0), 0},
        {"gain 65", MixerSetOutputGain(65), SoundErrorInvalidArguments},
        {"gain -1", MixerSetOutputGain(-1), SoundErrorInvalidArguments},
        {"release an unknown handle", MixerReleaseSample(unknown), SoundErrorInvalidHandle},
        {"release", MixerReleaseSample(handle), 0},
        {"release it again", MixerReleaseSample(handle), SoundErrorInvalidHandle},
        {"close the voices", MixerCloseVoices(), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.code, c.expected) << c.what;
    EXPECT_EQ(pastTheEnd, 0);
    EXPECT_EQ(swappedToNothing, 0);
    MixerClose();
}

// MusicErrorExit writes its line first, then closes the kit: a kit whose
// device fails to close adds the uninitialization line behind it.
int FailingClose()
{
    return SoundErrorHardwareFailure;
}

void ErrorExitWithTheKitOpen()
{
    ResetHeadless();
    ResetSoundSettings();
    if (OpenSoundSystem() != 0) std::exit(99);
    static SoundDevice failing;
    failing = *ActiveSoundDevice;
    failing.Close = FailingClose;
    ActiveSoundDevice = &failing;
    MusicErrorExit("Unable to read file");
}

TEST(MusicErrorExit, WritesItsLineThenClosesTheKit)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ErrorExitWithTheKitOpen(), testing::ExitedWithCode(1),
                "^Error: Unable to read file\nFATAL MIDAS uninitialization failure: Sound Device hardware failure\n$");
}

}  // namespace

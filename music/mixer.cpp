// The mixer's output stage: the tick clock, the output gain and clipping,
// and the closing fade; it allocates nothing.
#include "music/mixer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "music/mixer_voices.h"
#include "music/player.h"
#include "music/sound_errors.h"

static std::atomic<int> MixerGain;  // 0..64; MixerInit sets 64
static unsigned MixRate = SoundDefaultMixRate;
static SoundTimerTick Tick;
static int TickCountdown;
// Ticks come TickRateTicks times every TickRateSeconds seconds; TickRemainder
// is the part of a frame the ticks so far left over, in 1 / TickRateTicks
// frames, so that no tick drifts from its exact place.
static unsigned TickRateTicks, TickRateSeconds;
static uint64_t TickRemainder;
// Closing: the output fades to silence over CloseFadeFrames; CloseFadeDone
// counts the frames rendered since the fade began.
static std::condition_variable_any CloseFadeRendered;
static bool CloseFading;
static int CloseFadeFrames;
static int64_t CloseFadeDone;
static bool Pulled;             // a pull has run since MixerInit
static int64_t RenderedFrames;  // since MixerInit
// Gain steps waiting for their frame, the earliest first.
struct GainStep {
    int64_t frame;
    int gain;
};
static GainStep GainSteps[MixerGainStepCapacity];
static int GainStepCount;
static std::thread::id LastPullThread;

static int NextTickLength()
{
    TickRemainder += uint64_t(MixRate) * TickRateSeconds;
    uint64_t length = TickRemainder / TickRateTicks;
    TickRemainder -= length * TickRateTicks;
    return int(length);
}

// One output sample of the mixing buffer at output gain 0..64.
static inline int16_t Clip(int32_t mixed, int32_t gain)
{
    int32_t s = ((mixed >> 7) * gain) >> 12;
    return int16_t(std::min(std::max(s, -32768), 32767));
}

// Fades the chunk's output along the closing fade; silence after it.
static void ApplyCloseFade(int16_t* frames, int count)
{
    for (int k = 0; k < count; k++) {
        int64_t left = std::max<int64_t>(CloseFadeFrames - CloseFadeDone - k, 0);
        frames[2 * k] = int16_t(frames[2 * k] * left / CloseFadeFrames);
        frames[2 * k + 1] = int16_t(frames[2 * k + 1] * left / CloseFadeFrames);
    }
    CloseFadeDone += count;
}

static void MixChunk(int16_t* frames, int count)
{
    // Two full voices on one side reach full scale at gain 64: with the
    // module's hard pans (two voices a side) nothing clips; more is clamped.
    const int32_t gain = MixerGain.load(std::memory_order_relaxed);
    const int32_t* mixed = MixerMixVoices(count, gain);
    // Blocks of a fixed size, which the compiler turns into vector steps.
    constexpr int Block = 16;
    int whole = 2 * count - (2 * count) % Block;
#if defined(__SSE2__)
    if (gain == 64) {
        // Full gain: the scaling is a shift by 13, and the saturating pack clips.
        for (int i = 0; i < whole; i += 8) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mixed + i));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mixed + i + 4));
            __m128i packed = _mm_packs_epi32(_mm_srai_epi32(a, 13), _mm_srai_epi32(b, 13));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(frames + i), packed);
        }
    } else
#endif
    {
        for (int i = 0; i < whole; i += Block) {
            for (int k = i; k < i + Block; k++) frames[k] = Clip(mixed[k], gain);
        }
    }
    for (int i = whole; i < 2 * count; i++) frames[i] = Clip(mixed[i], gain);
    if (CloseFading) ApplyCloseFade(frames, count);
}

int MixerInit(unsigned mixRate)
{
    if (mixRate < 1000 || mixRate > 384000) return SoundErrorInvalidArguments;
    std::lock_guard<std::mutex> lock(MixerLock);
    MixRate = mixRate;
    MixerResetVoices(mixRate);
    Tick = nullptr;
    CloseFading = false;
    Pulled = false;
    RenderedFrames = 0;
    GainStepCount = 0;
    MixerGain.store(64);
    return 0;
}

void MixerClose()
{
    std::lock_guard<std::mutex> lock(MixerLock);
    Tick = nullptr;
    MixerForgetSamples();
}

int MixerSetOutputGain(int gain)
{
    if (gain < 0 || gain > 64) return SoundErrorInvalidArguments;
    MixerGain.store(gain, std::memory_order_relaxed);
    return 0;
}

int MixerSetOutputGainAt(int gain, int64_t frame)
{
    if (gain < 0 || gain > 64 || frame < 0) return SoundErrorInvalidArguments;
    std::lock_guard<std::mutex> lock(MixerLock);
    while (GainStepCount > 0 && GainSteps[GainStepCount - 1].frame >= frame) GainStepCount--;
    if (GainStepCount == MixerGainStepCapacity) return SoundErrorOutOfMemory;
    GainSteps[GainStepCount++] = {frame, gain};
    return 0;
}

// Applies the gain steps whose frame has come; returns the frames until the
// next one (count when none comes within count). MixerLock held.
static int ApplyGainSteps(int count)
{
    int applied = 0;
    while (applied < GainStepCount && GainSteps[applied].frame <= RenderedFrames)
        MixerGain.store(GainSteps[applied++].gain, std::memory_order_relaxed);
    if (applied > 0) {
        std::copy(GainSteps + applied, GainSteps + GainStepCount, GainSteps);
        GainStepCount -= applied;
    }
    if (GainStepCount == 0) return count;
    return int(std::min<int64_t>(count, GainSteps[0].frame - RenderedFrames));
}

int MixerOpenVoices(int count)
{
    std::lock_guard<std::mutex> lock(MixerLock);
    int error = MixerOpenVoicesLocked(count);
    if (error) return error;
    CloseFading = false;
    return 0;
}

int MixerCloseVoices()
{
    std::lock_guard<std::mutex> lock(MixerLock);
    return MixerCloseVoicesLocked();
}

int MixerStartTicks(SoundTimerTick tick)
{
    std::lock_guard<std::mutex> lock(MixerLock);
    Tick = tick;
    TickCountdown = 0;
    TickRateTicks = PlayerTicksPerSecond;
    TickRateSeconds = 1;
    TickRemainder = 0;
    return 0;
}

int MixerSetTickRate(unsigned ticks, unsigned seconds)
{
    if (ticks < 1 || ticks > 65535 || seconds < 1 || seconds > 65535) return SoundErrorInvalidArguments;
    TickRemainder = TickRemainder * ticks / TickRateTicks;
    TickRateTicks = ticks;
    TickRateSeconds = seconds;
    return 0;
}

int MixerFramesBeforeTick()
{
    std::lock_guard<std::mutex> lock(MixerLock);
    return Tick ? TickCountdown : -1;
}

int MixerStopTicks()
{
    std::lock_guard<std::mutex> lock(MixerLock);
    Tick = nullptr;
    return 0;
}

void MixerFadeToSilence()
{
    std::lock_guard<std::mutex> lock(MixerLock);
    CloseFading = true;
    // MixerInit takes 1,000 Hz and more: the fade lasts ten frames or more.
    CloseFadeFrames = int(MixRate * MixerCloseFadeMilliseconds / 1000);
    CloseFadeDone = 0;
}

bool MixerWaitForSilence(int silentFrames, int timeoutMilliseconds)
{
    std::unique_lock<std::mutex> lock(MixerLock);
    // Nothing to wait for without a pull, and a pull that runs on this thread
    // cannot run while it waits.
    if (!CloseFading || !Pulled || LastPullThread == std::this_thread::get_id()) return false;
    int64_t wanted = int64_t(CloseFadeFrames) + std::max(silentFrames, 0);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    while (CloseFadeDone < wanted) {
        // Each pull under the fade signals; only that ends the wait in time.
        if (CloseFadeRendered.wait_until(lock, limit) == std::cv_status::timeout) return false;
    }
    return true;
}

void MixerRender(int16_t* frames, int count)
{
    std::lock_guard<std::mutex> lock(MixerLock);
    Pulled = true;
    LastPullThread = std::this_thread::get_id();
    while (count > 0) {
        if (Tick && TickCountdown == 0) {
            Tick();
            TickCountdown = NextTickLength();
        }
        int chunk = ApplyGainSteps(std::min(count, MixerChunkFrames));
        if (Tick) chunk = std::min(chunk, TickCountdown);
        MixChunk(frames, chunk);
        frames += 2 * chunk;
        count -= chunk;
        RenderedFrames += chunk;
        if (Tick) TickCountdown -= chunk;
    }
    if (CloseFading) CloseFadeRendered.notify_all();
}

// Software mixer over fixed tables: samples, voices and a mixing buffer are
// set up once; rendering allocates nothing.
#include "music/mixer.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "music/sound_kit.h"

namespace {

constexpr int ChunkFrames = 512;
constexpr int TicksPerSecond = 50;

struct MixSample {
    const uint8_t* data;
    uint8_t* copy;  // owned bytes when registered with copy 1
    uint32_t length;
    uint32_t loopStart;
    uint32_t loopEnd;
    bool looped;
    bool used;
};

// One sounding voice: the pass it plays, what follows the pass, and its
// gains. Position is 32.32 fixed point in bytes from data.
struct MixVoice {
    const uint8_t* data;  // null: silent
    uint32_t end;
    uint64_t pos;
    uint64_t step;
    const uint8_t* nextData;  // null: silence after the pass
    uint32_t nextStart;
    uint32_t nextEnd;
    unsigned handle;         // data's sample, while data is set
    unsigned nextHandle;     // nextData's sample, while nextData is set
    const MixSample* whole;  // played from its start after the pass (never empty), or null
    unsigned wholeHandle;
    bool fresh;    // started on this tick: gains jump, no ramp
    bool running;  // has played since the voices were opened
    // The last output of a pass that ended into silence, faded to zero over
    // MixerRampFrames so that a one-shot ending off its centre does not click.
    int32_t endLeft, endRight;
    int endFrames;
    int volume;
    int pan;
    int32_t gainLeft, gainRight;  // current, 16 fraction bits
    int32_t targetLeft, targetRight;
    int32_t deltaLeft, deltaRight;
    int rampLeft;
};

}  // namespace

static std::mutex MixerLock;
static std::atomic<int> MixerGain;  // 0..64; MixerInit sets 64
static unsigned MixRate = SoundDefaultMixRate;
static int OpenVoiceCount;
static MixSample Samples[MixerMaxSamples];
static MixVoice Voices[MixerMaxVoices];
static MixVoice Tails[MixerMaxVoices];  // a voice's previous sound fading out
// The tails' share of the sum, 16 fraction bits: set whole by each new tail,
// lowered where the tails would push the sum past full scale.
static int64_t TailShare;
static SoundTimerTick Tick;
static int TickCountdown;
static unsigned TickRemainder;
static int32_t MixBuffer[2 * ChunkFrames];
static int32_t TailBuffer[2 * ChunkFrames];
// Closing: the output fades to silence over CloseFadeFrames; CloseFadeDone
// counts the frames rendered since the fade began.
static std::condition_variable_any CloseFadeRendered;
static bool CloseFading;
static int CloseFadeFrames;
static int64_t CloseFadeDone;
static bool Pulled;  // a pull has run since MixerInit
static std::thread::id LastPullThread;

static int NextTickLength()
{
    TickRemainder += MixRate;
    int length = int(TickRemainder / TicksPerSecond);
    TickRemainder -= unsigned(length) * TicksPerSecond;
    return length;
}

// Four voices share full scale; more open voices share it among themselves.
static void TargetGains(MixVoice& v)
{
    int32_t scale = 4 * 65536 / std::max(4, OpenVoiceCount);
    v.targetLeft = v.volume * (64 - v.pan) * scale;
    v.targetRight = v.volume * (64 + v.pan) * scale;
}

static void StartRamp(MixVoice& v)
{
    if (v.fresh) {
        v.gainLeft = v.targetLeft;
        v.gainRight = v.targetRight;
    }
    if (v.gainLeft == v.targetLeft && v.gainRight == v.targetRight) {
        v.rampLeft = 0;
        return;
    }
    v.rampLeft = MixerRampFrames;
    v.deltaLeft = (v.targetLeft - v.gainLeft) / MixerRampFrames;
    v.deltaRight = (v.targetRight - v.gainRight) / MixerRampFrames;
}

static bool Audible(const MixVoice& v)
{
    return v.data && (v.gainLeft | v.gainRight | v.targetLeft | v.targetRight) != 0;
}

static MixSample* FindSample(unsigned handle);
// Sets what follows the current pass: the sample's loop, or silence.
static void SetFollowing(MixVoice& v, const MixSample* s, unsigned handle);

// Hands the voice's sound to its tail, which fades it out, and starts the
// voice itself from silence. The tail plays on in the loop of the sample it
// sounds, whatever the voice was told to go on with.
static void FadeOut(int voice)
{
    MixVoice& v = Voices[voice];
    if (Audible(v)) {
        MixVoice& t = Tails[voice];
        t = v;
        t.whole = nullptr;
        SetFollowing(t, FindSample(t.handle), t.handle);
        t.targetLeft = t.targetRight = 0;
        StartRamp(t);
        TailShare = 65536;
    }
    v.gainLeft = v.gainRight = 0;
}

// Moves on to what follows the pass; false when the voice falls silent.
static bool NextPass(MixVoice& v)
{
    uint64_t over = v.pos - (uint64_t(v.end) << 32);
    if (v.whole) {
        const MixSample* s = v.whole;
        v.whole = nullptr;
        v.data = s->data;
        v.end = s->looped ? s->loopEnd : s->length;
        v.handle = v.wholeHandle;
        SetFollowing(v, s, v.wholeHandle);
        v.pos = over % (uint64_t(v.end) << 32);
        return true;
    }
    if (!v.nextData) {
        v.data = nullptr;
        return false;
    }
    uint64_t loop = uint64_t(v.nextEnd - v.nextStart) << 32;
    over %= loop;
    v.data = v.nextData;
    v.end = v.nextEnd;
    v.handle = v.nextHandle;
    v.pos = (uint64_t(v.nextStart) << 32) + over;
    return true;
}

// The byte that follows the last one of the pass, for interpolation. A pass
// that ends into silence holds its last byte, which then fades out.
static int FollowingSample(const MixVoice& v)
{
    if (v.whole) return v.whole->data[0];
    return v.nextData ? v.nextData[v.nextStart] : v.data[v.end - 1];
}

// Mixes what is left of the fade after a pass that ended into silence.
static void MixEnd(MixVoice& v, int32_t* out, int frames)
{
    int run = std::min(frames, v.endFrames);
    for (int k = 0; k < run; k++) {
        int left = v.endFrames - k;
        out[2 * k] += int32_t(int64_t(v.endLeft) * left / MixerRampFrames);
        out[2 * k + 1] += int32_t(int64_t(v.endRight) * left / MixerRampFrames);
    }
    v.endFrames -= run;
}

// The sample between centred bytes s0 and s1 at pos's fraction, with 7 bits
// below the byte's.
static inline int32_t Interpolate(int32_t s0, int32_t s1, uint64_t pos)
{
    int32_t f = int32_t(uint32_t(pos) >> 16);
    return (s0 << 7) + (((s1 - s0) * f) >> 9);
}

// The interpolated sample at pos, whose next byte lies in the pass too.
static inline int32_t SampleAt(const uint8_t* d, uint64_t pos)
{
    uint32_t i = uint32_t(pos >> 32);
    return Interpolate(d[i] - 128, d[i + 1] - 128, pos);
}

// Mixes run frames from inside the pass, where each frame's next byte lies
// in the pass too; the gains stay or ramp.
static void MixRun(MixVoice& v, int32_t* out, int run, bool ramping)
{
    const uint8_t* d = v.data;
    uint64_t p = v.pos;
    const uint64_t st = v.step;
    if (!ramping) {
        const int32_t gl = v.gainLeft >> 16, gr = v.gainRight >> 16;
        // A voice panned hard to one side (as four-channel songs are) feeds
        // that side alone.
        if (gr == 0 || gl == 0) {
            int32_t* side = gr == 0 ? out : out + 1;
            const int32_t g = gr == 0 ? gl : gr;
#pragma GCC unroll 4
            for (int k = 0; k < run; k++) {
                side[2 * k] += SampleAt(d, p) * g;
                p += st;
            }
        } else {
            for (int k = 0; k < run; k++) {
                int32_t s = SampleAt(d, p);
                out[2 * k] += s * gl;
                out[2 * k + 1] += s * gr;
                p += st;
            }
        }
    } else {
        int32_t gl = v.gainLeft, gr = v.gainRight;
        for (int k = 0; k < run; k++) {
            int32_t s = SampleAt(d, p);
            out[2 * k] += s * (gl >> 16);
            out[2 * k + 1] += s * (gr >> 16);
            gl += v.deltaLeft;
            gr += v.deltaRight;
            p += st;
        }
    }
    v.pos = p;
}

// Mixes the one frame before the pass's end, whose next byte is what follows
// the pass.
static void MixLastFrame(MixVoice& v, int32_t* out)
{
    int32_t s0 = v.data[uint32_t(v.pos >> 32)] - 128;
    int32_t s = Interpolate(s0, FollowingSample(v) - 128, v.pos);
    out[0] += s * (v.gainLeft >> 16);
    out[1] += s * (v.gainRight >> 16);
    v.pos += v.step;
}

// At the end of a pass that ends into silence, keeps its last value to fade.
static void HoldLastValue(MixVoice& v)
{
    int32_t last = (v.data[v.end - 1] - 128) << 7;
    v.endLeft = last * (v.gainLeft >> 16);
    v.endRight = last * (v.gainRight >> 16);
    v.endFrames = MixerRampFrames;
}

// Mixes (Accumulate) or only advances the voice over frames frames. Between
// events (pass end, ramp end) the inner loop runs without checks.
template <bool Accumulate> static void MixVoiceFrames(MixVoice& v, int32_t* out, int frames)
{
    while (frames > 0 && v.data) {
        if (v.step == 0) return;
        if (v.pos >= uint64_t(v.end) << 32) {
            if (Accumulate && !v.nextData && !v.whole && v.end > 0) HoldLastValue(v);
            if (!NextPass(v)) {
                MixEnd(v, out, frames);
                return;
            }
            continue;
        }
        uint64_t fastEnd = uint64_t(v.end - 1) << 32;
        bool fast = v.pos < fastEnd;
        int run = 1;
        if (fast) {
            uint64_t k = (fastEnd - v.pos + v.step - 1) / v.step;
            run = int(std::min<uint64_t>(k, uint64_t(frames)));
        }
        bool ramping = v.rampLeft > 0;
        if (ramping) run = std::min(run, v.rampLeft);
        if (!Accumulate) {
            v.pos += v.step * uint64_t(run);
        } else if (fast) {
            MixRun(v, out, run, ramping);
        } else {
            MixLastFrame(v, out);
        }
        if (ramping) {
            v.rampLeft -= run;
            if (v.rampLeft == 0) {
                v.gainLeft = v.targetLeft;
                v.gainRight = v.targetRight;
            } else {
                v.gainLeft += v.deltaLeft * run;
                v.gainRight += v.deltaRight * run;
            }
        }
        out += 2 * run;
        frames -= run;
    }
}

static void MixVoiceChunk(MixVoice& v, int32_t* out, int frames)
{
    if (v.endFrames) MixEnd(v, out, frames);
    if (!v.data) return;
    if (Audible(v)) {
        MixVoiceFrames<true>(v, out, frames);
    } else {
        MixVoiceFrames<false>(v, out, frames);
    }
}

// One output sample of the mixing buffer at output gain 0..64.
static inline int16_t Clip(int32_t mixed, int32_t gain)
{
    int32_t s = ((mixed >> 7) * gain) >> 12;
    return int16_t(std::min(std::max(s, -32768), 32767));
}

// Adds the tails' sum to the voices' sum. Where the voices alone stay
// inside full scale at the output gain, the tails' share is lowered so that
// the sum stays inside too: a note change never clips where the song
// without the fading sound would not. The share is one factor over a chunk,
// so the fade keeps its shape, and it only falls until the next tail starts:
// it shortens the fade, it never lifts it again.
static void AddTails(int count, int32_t gain)
{
    int64_t share = TailShare;
    if (gain > 0) {
        // The largest and smallest sums whose output stays below full scale.
        const int64_t high = ((int64_t(32766) * 4096 + 4095) / gain) * 128 + 127;
        const int64_t low = -((int64_t(32767) * 4096 + gain - 1) / gain) * 128;
        for (int i = 0; i < 2 * count; i++) {
            int64_t t = TailBuffer[i], m = MixBuffer[i];
            if (t == 0 || m > high || m < low) continue;
            int64_t sum = m + ((t * share) >> 16);
            if (sum > high) {
                share = ((high - m) << 16) / t;
            } else if (sum < low) {
                share = ((low - m) << 16) / t;
            }
        }
    }
    TailShare = share;
    for (int i = 0; i < 2 * count; i++) MixBuffer[i] += int32_t((int64_t(TailBuffer[i]) * share) >> 16);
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

// Frames of the chunk in which the tail still sounds: its fade, and the
// fade of a last value that a pass ending inside it leaves.
static int TailFrames(const MixVoice& t, int count)
{
    int frames = std::max(t.data ? t.rampLeft + MixerRampFrames : 0, t.endFrames);
    return std::min(frames, count);
}

static void MixChunk(int16_t* frames, int count)
{
    std::memset(MixBuffer, 0, sizeof(int32_t) * 2 * size_t(count));
    int tailFrames = 0;
    for (int i = 0; i < OpenVoiceCount; i++) {
        Voices[i].fresh = false;
        MixVoiceChunk(Voices[i], MixBuffer, count);
        MixVoice& t = Tails[i];
        if (t.data || t.endFrames) {
            // The tails mix apart, over the frames in which they sound; what
            // they still hold after those has no sound left.
            int sounding = TailFrames(t, count);
            if (sounding > tailFrames) {
                std::memset(TailBuffer + 2 * tailFrames, 0, sizeof(int32_t) * 2 * size_t(sounding - tailFrames));
                tailFrames = sounding;
            }
            MixVoiceChunk(t, TailBuffer, sounding);
            if (t.rampLeft == 0) t.data = nullptr;
        }
    }
    // Two full voices on one side reach full scale at gain 64: with the
    // module's hard pans (two voices a side) nothing clips; more is clamped.
    const int32_t gain = MixerGain.load(std::memory_order_relaxed);
    if (tailFrames) AddTails(tailFrames, gain);
    // Blocks of a fixed size, which the compiler turns into vector steps.
    constexpr int Block = 16;
    int whole = 2 * count - (2 * count) % Block;
#if defined(__SSE2__)
    if (gain == 64) {
        // Full gain: the scaling is a shift by 13, and the saturating pack clips.
        for (int i = 0; i < whole; i += 8) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(MixBuffer + i));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(MixBuffer + i + 4));
            __m128i packed = _mm_packs_epi32(_mm_srai_epi32(a, 13), _mm_srai_epi32(b, 13));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(frames + i), packed);
        }
    } else
#endif
    {
        for (int i = 0; i < whole; i += Block) {
            for (int k = i; k < i + Block; k++) frames[k] = Clip(MixBuffer[k], gain);
        }
    }
    for (int i = whole; i < 2 * count; i++) frames[i] = Clip(MixBuffer[i], gain);
    if (CloseFading) ApplyCloseFade(frames, count);
}

int MixerInit(unsigned mixRate)
{
    if (mixRate < 1000 || mixRate > 384000) return SoundErrorInvalidArguments;
    std::lock_guard<std::mutex> lock(MixerLock);
    MixRate = mixRate;
    // The voices stay closed until MixerOpenVoices clears them.
    OpenVoiceCount = 0;
    Tick = nullptr;
    CloseFading = false;
    Pulled = false;
    MixerGain.store(64);
    return 0;
}

void MixerClose()
{
    std::lock_guard<std::mutex> lock(MixerLock);
    Tick = nullptr;
    OpenVoiceCount = 0;
    for (MixSample& s : Samples) {
        std::free(s.copy);
        s = MixSample{};
    }
}

int MixerRegisterSample(const uint8_t* sample, int type, unsigned length, unsigned loopStart, unsigned loopEnd,
                        int looped, int copy, unsigned* handle)
{
    if (type != 1 || !handle || (length && !sample)) return SoundErrorInvalidArguments;
    if (looped && !(loopStart < loopEnd && loopEnd <= length)) return SoundErrorInvalidArguments;
    uint8_t* owned = nullptr;
    if (copy && length) {
        owned = static_cast<uint8_t*>(std::malloc(length));
        if (!owned) return SoundErrorOutOfMemory;
        std::memcpy(owned, sample, length);
    }
    std::lock_guard<std::mutex> lock(MixerLock);
    for (int i = 0; i < MixerMaxSamples; i++) {
        if (Samples[i].used) continue;
        Samples[i] = MixSample{owned ? owned : sample, owned, length, loopStart, loopEnd, looped != 0, true};
        *handle = unsigned(i + 1);
        return 0;
    }
    std::free(owned);
    return SoundErrorOutOfHandles;
}

static MixSample* FindSample(unsigned handle)
{
    if (handle == 0 || handle > unsigned(MixerMaxSamples) || !Samples[handle - 1].used) return nullptr;
    return &Samples[handle - 1];
}

int MixerReleaseSample(unsigned handle)
{
    std::lock_guard<std::mutex> lock(MixerLock);
    MixSample* s = FindSample(handle);
    if (!s) return SoundErrorInvalidHandle;
    for (int i = 0; i < MixerMaxVoices; i++) {
        for (MixVoice* v : {&Voices[i], &Tails[i]}) {
            if (v->handle == handle) v->data = nullptr;
            if (v->nextHandle == handle) v->nextData = nullptr;
            if (v->wholeHandle == handle) v->whole = nullptr;
        }
    }
    std::free(s->copy);
    *s = MixSample{};
    return 0;
}

int MixerSetOutputGain(int gain)
{
    if (gain < 0 || gain > 64) return SoundErrorInvalidArguments;
    MixerGain.store(gain, std::memory_order_relaxed);
    return 0;
}

int MixerOpenVoices(int count)
{
    if (count < 1 || count > MixerMaxVoices) return SoundErrorInvalidArguments;
    std::lock_guard<std::mutex> lock(MixerLock);
    std::memset(Voices, 0, sizeof Voices);
    std::memset(Tails, 0, sizeof Tails);
    CloseFading = false;
    OpenVoiceCount = count;
    return 0;
}

int MixerCloseVoices()
{
    std::lock_guard<std::mutex> lock(MixerLock);
    if (OpenVoiceCount == 0) return SoundErrorChannelsNotOpen;
    OpenVoiceCount = 0;
    return 0;
}

int MixerStartTicks(SoundTimerTick tick)
{
    std::lock_guard<std::mutex> lock(MixerLock);
    Tick = tick;
    TickCountdown = 0;
    TickRemainder = 0;
    return 0;
}

int MixerStopTicks()
{
    std::lock_guard<std::mutex> lock(MixerLock);
    Tick = nullptr;
    return 0;
}

static MixVoice* OpenVoice(int voice)
{
    if (voice < 0 || voice >= OpenVoiceCount) return nullptr;
    return &Voices[voice];
}

// True when the sample begins within a few steps of its silence, 80h.
static bool StartsSilent(const MixSample& s)
{
    return s.length > 0 && std::abs(int(s.data[0]) - 128) <= 4;
}

static void SetFollowing(MixVoice& v, const MixSample* s, unsigned handle)
{
    if (s && s->looped) {
        v.nextData = s->data;
        v.nextStart = s->loopStart;
        v.nextEnd = s->loopEnd;
        v.nextHandle = handle;
    } else {
        v.nextData = nullptr;
    }
}

int MixerPlaySample(int voice, unsigned handle, unsigned offset, unsigned length)
{
    MixVoice* v = OpenVoice(voice);
    if (!v) return SoundErrorInvalidChannel;
    const MixSample* s = FindSample(handle);
    if (!s) return SoundErrorInvalidHandle;
    FadeOut(voice);
    SetFollowing(*v, s, handle);
    v->whole = nullptr;
    v->running = true;
    // A start at the sample's beginning, where it is (nearly) silent, sets its
    // gains at once: the old sound fades out in the tail and the attack stays
    // whole. A start inside the sample or off its centre ramps in.
    v->fresh = offset == 0 && StartsSilent(*s);
    uint64_t end = uint64_t(offset) + length;
    if (offset >= s->length || length == 0) {
        // Nothing of the pass lies inside the sample: go straight on to the loop.
        v->data = s->data;
        v->end = 0;
        v->pos = 0;
        v->handle = handle;
        if (!NextPass(*v)) return 0;
    } else {
        v->data = s->data;
        v->end = uint32_t(std::min<uint64_t>(end, s->length));
        v->pos = uint64_t(offset) << 32;
        v->handle = handle;
    }
    TargetGains(*v);
    StartRamp(*v);
    return 0;
}

int MixerQueueSample(int voice, unsigned handle)
{
    MixVoice* v = OpenVoice(voice);
    if (!v) return SoundErrorInvalidChannel;
    const MixSample* s = handle ? FindSample(handle) : nullptr;
    if (handle && !s) return SoundErrorInvalidHandle;
    if (s && s->length == 0) s = nullptr;
    if (!v->data) {
        // A voice that has played and fallen silent starts a looped sample at
        // once; a one-shot, or a voice that never played, waits for a note.
        if (s && s->looped && v->running) {
            v->whole = s;
            v->wholeHandle = handle;
            v->data = s->data;
            v->end = 0;
            v->pos = 0;
            v->nextData = nullptr;
            NextPass(*v);
            v->gainLeft = v->gainRight = 0;
            v->fresh = StartsSilent(*s);
            TargetGains(*v);
            StartRamp(*v);
        }
        return 0;
    }
    v->whole = nullptr;
    if (v->nextData && !(s && s->looped)) {
        // A looped sample plays its pass to the loop end; a one-shot then plays
        // once from its start (nothing follows an empty instrument).
        v->whole = s;
        v->wholeHandle = handle;
        if (!s) SetFollowing(*v, nullptr, 0);
    } else {
        // After a loop pass the new sample's own loop goes on; a one-shot plays
        // to its end and goes on with the new sample's loop, or falls silent
        // when the new sample has none.
        SetFollowing(*v, s, handle);
    }
    return 0;
}

int MixerSwapSample(int voice, unsigned handle)
{
    MixVoice* v = OpenVoice(voice);
    if (!v) return SoundErrorInvalidChannel;
    const MixSample* s = handle ? FindSample(handle) : nullptr;
    if (handle && !s) return SoundErrorInvalidHandle;
    if (!v->data) return 0;
    if (!s) {
        FadeOut(voice);
        v->data = nullptr;
        return 0;
    }
    uint32_t at = uint32_t(v->pos >> 32);
    SetFollowing(*v, s, handle);
    uint32_t end = s->looped ? s->loopEnd : s->length;
    v->data = s->data;
    v->handle = handle;
    v->end = end;
    if (at >= end) {
        v->pos -= uint64_t(at) << 32;
        v->pos += uint64_t(end) << 32;
    }
    return 0;
}

int MixerStopVoice(int voice)
{
    MixVoice* v = OpenVoice(voice);
    if (!v) return SoundErrorInvalidChannel;
    FadeOut(voice);
    v->whole = nullptr;
    v->running = true;
    v->data = nullptr;
    return 0;
}

int MixerSetRate(int voice, unsigned rate)
{
    MixVoice* v = OpenVoice(voice);
    if (!v) return SoundErrorInvalidChannel;
    v->step = (uint64_t(rate) << 32) / MixRate;
    return 0;
}

int MixerSetVolume(int voice, int volume)
{
    MixVoice* v = OpenVoice(voice);
    if (!v) return SoundErrorInvalidChannel;
    if (volume < 0 || volume > 64) return SoundErrorInvalidArguments;
    v->volume = volume;
    TargetGains(*v);
    StartRamp(*v);
    return 0;
}

int MixerSetPanning(int voice, int pan)
{
    MixVoice* v = OpenVoice(voice);
    if (!v) return SoundErrorInvalidChannel;
    if (pan < -64 || pan > 64) return SoundErrorInvalidArguments;
    v->pan = pan;
    TargetGains(*v);
    StartRamp(*v);
    return 0;
}

int MixerVoicePlaying(int voice, int* playing)
{
    MixVoice* v = OpenVoice(voice);
    if (!v) return SoundErrorInvalidChannel;
    *playing = v->data != nullptr;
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
    return CloseFadeRendered.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds),
                                      [&] { return CloseFadeDone >= wanted; });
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
        int chunk = std::min(count, ChunkFrames);
        if (Tick) chunk = std::min(chunk, TickCountdown);
        MixChunk(frames, chunk);
        frames += 2 * chunk;
        count -= chunk;
        if (Tick) TickCountdown -= chunk;
    }
    if (CloseFading) CloseFadeRendered.notify_all();
}

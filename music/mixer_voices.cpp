// The mixer's voices over fixed tables: samples, voices, their fading
// sounds and a mixing buffer for those are set up once; mixing allocates
// nothing.
#include "music/mixer_voices.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "music/sound_device.h"
#include "music/sound_errors.h"

namespace {

struct MixSample {
    const uint8_t* data;
    uint8_t* copy;  // owned bytes when registered as SoundSampleCopied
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
    int32_t gainLeft, gainRight;      // current, 16 fraction bits
    int32_t targetLeft, targetRight;  // follow volume and pan (TargetGains)
    int32_t deltaLeft, deltaRight;
    int rampLeft;
};

}  // namespace

std::mutex MixerLock;
static unsigned MixRate = SoundDefaultMixRate;
static int OpenVoiceCount;
static MixSample Samples[MixerMaxSamples];
static MixVoice Voices[MixerMaxVoices];
static MixVoice Tails[MixerMaxVoices];  // a voice's previous sound fading out
// The tails' share of the sum, 16 fraction bits: set whole by each new tail,
// lowered where the tails would push the sum past full scale.
static int64_t TailShare;
static int32_t MixBuffer[2 * MixerChunkFrames];
static int32_t TailBuffer[2 * MixerChunkFrames];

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

// Frames of the chunk in which the tail still sounds: its fade, and the
// fade of a last value that a pass ending inside it leaves.
static int TailFrames(const MixVoice& t, int count)
{
    int frames = std::max(t.data ? t.rampLeft + MixerRampFrames : 0, t.endFrames);
    return std::min(frames, count);
}

const int32_t* MixerMixVoices(int count, int32_t gain)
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
    if (tailFrames) AddTails(tailFrames, gain);
    return MixBuffer;
}

int MixerRegisterSample(const uint8_t* sample, SoundSampleType type, unsigned length, unsigned loopStart,
                        unsigned loopEnd, SoundSampleLoop loop, SoundSampleStorage storage, unsigned* handle)
{
    if (type != SoundSample8BitUnsigned || !handle || (length && !sample)) return SoundErrorInvalidArguments;
    bool looped = loop != SoundSampleOneShot;
    if (looped && !(loopStart < loopEnd && loopEnd <= length)) return SoundErrorInvalidArguments;
    uint8_t* owned = nullptr;
    if (storage != SoundSampleInPlace && length) {
        owned = static_cast<uint8_t*>(std::malloc(length));
        if (!owned) return SoundErrorOutOfMemory;
        std::memcpy(owned, sample, length);
    }
    std::lock_guard<std::mutex> lock(MixerLock);
    for (int i = 0; i < MixerMaxSamples; i++) {
        if (Samples[i].used) continue;
        Samples[i] = MixSample{owned ? owned : sample, owned, length, loopStart, loopEnd, looped, true};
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
    auto forget = [handle](MixVoice& v) {
        if (v.handle == handle) v.data = nullptr;
        if (v.nextHandle == handle) v.nextData = nullptr;
        if (v.wholeHandle == handle) v.whole = nullptr;
    };
    for (MixVoice& v : Voices) forget(v);
    for (MixVoice& t : Tails) forget(t);
    std::free(s->copy);
    *s = MixSample{};
    return 0;
}

void MixerResetVoices(unsigned mixRate)
{
    MixRate = mixRate;
    // The voices stay closed until MixerOpenVoicesLocked clears them.
    OpenVoiceCount = 0;
}

int MixerOpenVoicesLocked(int count)
{
    if (count < 1 || count > MixerMaxVoices) return SoundErrorInvalidArguments;
    std::memset(Voices, 0, sizeof Voices);
    std::memset(Tails, 0, sizeof Tails);
    OpenVoiceCount = count;
    return 0;
}

int MixerCloseVoicesLocked()
{
    if (OpenVoiceCount == 0) return SoundErrorChannelsNotOpen;
    OpenVoiceCount = 0;
    return 0;
}

void MixerForgetSamples()
{
    OpenVoiceCount = 0;
    for (MixSample& s : Samples) {
        std::free(s.copy);
        s = MixSample{};
    }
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
    if (volume < 0 || volume > SoundMaxVolume) return SoundErrorInvalidArguments;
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

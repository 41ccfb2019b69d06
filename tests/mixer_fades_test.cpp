// Starts, ends and note changes without clicks: an attack is whole only
// from a sample's silent beginning, anything else ramps in; a voice that
// falls silent, however, fades out, and a one-shot ending off its centre
// fades its last value out; on a note change the old sound fades out in its
// own loop and gives way where the sum would pass full scale, the same
// however the pulls cut it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "mixer_fixture.h"

namespace {

// A note starts at full gain at once where it starts from the sample's
// first byte and that byte lies within four steps of the silence 80h;
// anywhere else it ramps in over MixerRampFrames. The sample is its first
// byte, then full swing (16,256 at the output) from byte 1 on; frame 8
// (byte 2) tells the two apart: 16,256 at once, an eighth of it ramping.
struct AttackCase {
    const char* name;
    uint8_t first;
    unsigned offset;
    bool whole;
};

const AttackCase AttackCases[] = {
    {"Silent", 0x80, 0, true},    {"FourAbove", 0x84, 0, true},  {"FiveAbove", 0x85, 0, false},
    {"FourBelow", 0x7C, 0, true}, {"FiveBelow", 0x7B, 0, false}, {"FromInside", 0x80, 1, false},
};

TEST(MixerFades, AttackIsWholeOnlyFromASilentBeginning)
{
    for (const AttackCase& c : AttackCases) {
        std::vector<uint8_t> sample(64, 0xFF);
        sample[0] = c.first;
        if (c.offset) sample[c.offset] = 0x80;
        OpenMixer();
        unsigned handle = 0;
        ASSERT_EQ(RegisterInPlace(sample, SoundSampleLooped, 0, &handle), 0);
        SetVoice(0, -64);
        MixerPlaySample(0, handle, c.offset, 64 - c.offset);
        std::vector<int16_t> out(2 * 200);
        MixerRender(out.data(), 200);
        MixerClose();
        int at8 = out[2 * 8];
        if (c.whole) EXPECT_EQ(at8, 16256) << c.name;
        else EXPECT_NEAR(at8, 16256 * 8 / 64, 300) << c.name;
        // Past the ramp both sound in full.
        EXPECT_EQ(out[2 * 150], 16256) << c.name;
    }
}

// A one-shot that ends far from its centre fades out instead of dropping to
// silence, and a start off the centre ramps in.
TEST(MixerFades, OffCentreStartsAndEndsDoNotClick)
{
    std::vector<uint8_t> high(32, 0xFF);
    Rendered r = Play(high, SoundSampleOneShot, -64, 64, 1024);
    // Full level is 127 steps of 128; without ramps the first frame and the
    // frame after the end would jump by all of it.
    EXPECT_NEAR(r.peakLeft, 127 * 128, 128);
    EXPECT_LT(r.largestStep, 127 * 128 / 16);
    EXPECT_EQ(r.frames[2 * 1023], 0);
}

// A one-shot holds its last byte over that byte's frames, then fades that
// value out over 64 frames to silence, whichever side of the centre it ends
// and on whichever side it sounds.
TEST(MixerFades, OneShotFadesItsLastValueOut)
{
    for (int pan : {-64, 64}) {
        for (uint8_t last : {uint8_t(0xE0), uint8_t(0x11)}) {
            std::vector<uint8_t> wave = Wave();
            wave.back() = last;
            const int n = int(wave.size());
            std::vector<int16_t> out = PlayPass(wave, SoundSampleOneShot, 0, pan, 0, unsigned(n), 4 * n + 200);
            const size_t side = pan < 0 ? 0 : 1;
            const int b = int(last) - 128;
            int wrong = 0;
            for (int k = 4 * (n - 1); k < 4 * n + 200; k++) {
                int expected = 0;
                if (k < 4 * n) expected = 128 * b;
                else if (k < 4 * n + 64) expected = 2 * b * (64 - (k - 4 * n));
                if (out[2 * size_t(k) + side] != expected || out[2 * size_t(k) + 1 - side] != 0) {
                    if (wrong++ < 5)
                        ADD_FAILURE() << "pan " << pan << " frame " << k << ": " << out[2 * size_t(k) + side]
                                      << ", not " << expected;
                }
            }
            EXPECT_EQ(wrong, 0) << pan << " " << int(last);
        }
    }
}

// However a sounding voice falls silent, its sound fades out over 64 frames
// instead of stopping on a click.
struct SilenceCase {
    const char* name;
    void (*silence)(unsigned empty, unsigned once);
};

const SilenceCase SilenceCases[] = {
    {"Stop", [](unsigned, unsigned) { MixerStopVoice(0); }},
    {"SwapToNothing", [](unsigned, unsigned) { MixerSwapSample(0, 0); }},
    {"PlayAnEmptySample", [](unsigned empty, unsigned) { MixerPlaySample(0, empty, 0, 0); }},
    {"PlayPastAOneShotsEnd", [](unsigned, unsigned once) { MixerPlaySample(0, once, 64, 8); }},
};

TEST(MixerFades, SilencedVoiceFadesOut)
{
    std::vector<uint8_t> full(64, 0xFF);
    for (const SilenceCase& c : SilenceCases) {
        OpenMixer();
        unsigned handle = 0, empty = 0, once = 0;
        ASSERT_EQ(RegisterInPlace(full, SoundSampleLooped, 0, &handle), 0);
        ASSERT_EQ(MixerRegisterSample(nullptr, SoundSample8BitUnsigned, 0, 0, 0, SoundSampleOneShot, SoundSampleInPlace,
                                      &empty),
                  0);
        ASSERT_EQ(RegisterInPlace(full, SoundSampleOneShot, 0, &once), 0);
        SetVoice(0, -64);
        MixerPlaySample(0, handle, 0, 64);
        std::vector<int16_t> out(2 * 400);
        MixerRender(out.data(), 200);
        c.silence(empty, once);
        int playing = -1;
        EXPECT_EQ(MixerVoicePlaying(0, &playing), 0);
        EXPECT_EQ(playing, 0) << c.name;
        MixerRender(out.data() + 400, 200);
        MixerClose();
        int wrong = 0;
        for (int k = 0; k < 200; k++) {
            int expected = 16256 - 254 * std::min(k, 64);
            if (out[2 * size_t(200 + k)] != expected) {
                if (wrong++ < 5) ADD_FAILURE() << c.name << " frame " << k << ": " << out[2 * size_t(200 + k)];
            }
        }
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

// A voice stopped in the middle of a loud sound (a note cut, an empty
// instrument) fades out over MixerRampFrames rather than dropping to zero.
TEST(MixerFades, StoppedVoiceFadesOut)
{
    const unsigned handle = PlayFullScaleLoop();
    ASSERT_NE(handle, 0u);
    std::vector<int16_t> frames(2 * 600);
    MixerRender(frames.data(), 300);
    MixerStopVoice(0);
    MixerRender(frames.data() + 600, 300);
    int largestStep = 0;
    for (int i = 200; i < 600; i++)
        largestStep = std::max(largestStep, std::abs(frames[2 * size_t(i)] - frames[2 * size_t(i) - 2]));
    EXPECT_NEAR(frames[2 * 299], 16256, 64);
    EXPECT_NEAR(frames[2 * (300 + MixerRampFrames / 2)], 16256 / 2, 300);
    EXPECT_LT(largestStep, 16256 / 16);
    EXPECT_EQ(frames[2 * 599], 0);
    MixerClose();
}

// A note change: voice 0 plays Old, hard left, and is then given New with
// PlaySample while the old sound fades out over MixerRampFrames. New starts
// at its centre, so it sounds at full gain at once. Voice 1 may play Old on
// the same side. Constant samples at full swing, +127 or -127 steps (16,256
// at the output) each.
struct NoteChangeCase {
    const char* name;
    uint8_t byte;  // FFh above the centre, 01h below
    bool beside;   // voice 1 sounds too: the voices alone reach full scale
    int level;     // left output 32 frames after the change, half way through the fade
};

const NoteChangeCase NoteChangeCases[] = {
    // Alone, the sum has room: the fading sound is kept whole beside the new
    // note.
    {"AloneTheFadeIsKept", 0xFF, false, 16256 + 16256 / 2},
    {"BelowAloneTheFadeIsKept", 0x01, false, -16256 - 16256 / 2},
    // Beside a full voice the fading sound would push the sum past full
    // scale; it gives way, and nothing clips.
    {"BesideAFullVoiceNothingClips", 0xFF, true, 2 * 16256},
    {"BelowBesideAFullVoiceNothingClips", 0x01, true, -2 * 16256},
};

TEST(MixerFades, NoteChangeClipsOnlyWhereTheVoicesDo)
{
    for (const NoteChangeCase& c : NoteChangeCases) {
        std::vector<uint8_t> full(64, c.byte), attack(64, c.byte);
        std::fill(attack.begin(), attack.begin() + 4, 0x80);
        OpenMixer();
        unsigned old = 0, fresh = 0;
        ASSERT_EQ(RegisterInPlace(full, SoundSampleLooped, 0, &old), 0);
        ASSERT_EQ(RegisterInPlace(attack, SoundSampleLooped, 4, &fresh), 0);
        for (int v = 0; v < 2; v++) SetVoice(v, -64);
        MixerPlaySample(0, old, 0, 64);
        if (c.beside) MixerPlaySample(1, old, 0, 64);
        std::vector<int16_t> out(2 * 600);
        MixerRender(out.data(), 300);
        MixerPlaySample(0, fresh, 0, 64);
        MixerRender(out.data() + 600, 300);
        MixerClose();
        int clipped = 0;
        for (int i = 300; i < 600; i++) clipped += out[2 * size_t(i)] >= 32767 || out[2 * size_t(i)] <= -32768;
        EXPECT_EQ(clipped, 0) << c.name;
        EXPECT_NEAR(out[2 * 332], c.level, 300) << c.name;
    }
}

// A note change beside other voices, at lower volumes: voice 1 (and 2) play a
// full sample on the left at volume beside; voice 0 changes from the full
// sample to one that starts at its centre (two bytes of 80h, then full) at
// volume volume for both, while the old sound fades out. Where the voices
// and the fading sound together stay inside full scale, the fade is kept
// whole (the level is exact); where they would not, it gives way and nothing
// clips, also when the pulls are short and the sum only overflows late in one;
// where the voices alone clip, the output stays clipped. Where the fade gives
// way, it fills the room that is left. Below the centre (bytes 01h, -127
// steps) alike, where full scale lies one step further out.
struct TailRoomCase {
    const char* name;
    int sign;     // 1: above the centre, -1: below
    int besides;  // voices beside voice 0
    int beside, volume;
    int pull;   // frames a pull
    bool room;  // the sum fits: the fade is kept whole
};

const TailRoomCase TailRoomCases[] = {
    {"HalfVolumesFit", 1, 1, 32, 32, 300, true},
    {"ThreeQuarterVolumesOverflow", 1, 1, 48, 48, 300, false},
    {"FullVolumesOverflow", 1, 1, 64, 64, 300, false},
    {"FullVolumesInShortPulls", 1, 1, 64, 64, 16, false},
    {"ThreeQuarterVolumesInShortPulls", 1, 1, 48, 48, 16, false},
    {"VoicesAloneClip", 1, 2, 64, 64, 300, false},
    {"BelowHalfVolumesFit", -1, 1, 32, 32, 300, true},
    {"BelowThreeQuarterVolumesOverflow", -1, 1, 48, 48, 300, false},
    {"BelowFullVolumesInShortPulls", -1, 1, 64, 64, 16, false},
    {"BelowVoicesAloneClip", -1, 2, 64, 64, 300, false},
};

TEST(MixerFades, FadingSoundKeepsToTheRoomLeft)
{
    for (const TailRoomCase& c : TailRoomCases) {
        const uint8_t byte = c.sign > 0 ? 0xFF : 0x01;
        std::vector<uint8_t> full(64, byte), attack(64, byte);
        attack[0] = attack[1] = 0x80;
        // The largest size of output that does not clip on this side.
        const int limit = c.sign > 0 ? 32766 : 32767;
        OpenMixer();
        unsigned old = 0, fresh = 0;
        ASSERT_EQ(RegisterInPlace(full, SoundSampleLooped, 0, &old), 0);
        ASSERT_EQ(RegisterInPlace(attack, SoundSampleLooped, 4, &fresh), 0);
        for (int v = 0; v <= c.besides; v++) {
            SetVoice(v, -64, v ? c.beside : c.volume);
            MixerPlaySample(v, old, 0, 64);
        }
        std::vector<int16_t> out(2 * 600);
        MixerRender(out.data(), 300);
        MixerPlaySample(0, fresh, 0, 64);
        for (int done = 300; done < 600; done += c.pull)
            MixerRender(out.data() + 2 * done, std::min(c.pull, 600 - done));
        MixerClose();
        // A voice at volume v sounds 254 * v on its own.
        const int besideLevel = 254 * c.beside * c.besides, oldLevel = 254 * c.volume;
        int clipped = 0, wrong = 0, largest = 0;
        for (int k = 0; k < 300; k++) {
            // The output's size on the side the voices sound.
            const int level = c.sign * out[2 * size_t(300 + k)];
            const int voices = besideLevel + (k < 4 ? 0 : k < 8 ? oldLevel * (k - 4) / 4 : oldLevel);
            if (voices > limit + 1) {
                wrong += level != limit + 1;
                continue;
            }
            largest = std::max(largest, level);
            clipped += level > limit;
            // The new note: silent, rising from its centre over frames 4..7
            // of bytes 1 to 2, full from frame 8 on.
            int fresh = k < 4 ? 0 : k < 8 ? oldLevel * (k - 4) / 4 : oldLevel;
            int fade = k < 64 ? oldLevel * (64 - k) / 64 : 0;
            if (c.room) {
                wrong += level != besideLevel + fresh + fade;
            } else {
                // The fade gives way, never more than all of it.
                wrong += level < std::min(besideLevel + fresh, limit) || level > besideLevel + fresh + fade;
            }
        }
        if (!c.room) {
            EXPECT_GE(largest, limit - 1) << c.name;
        }
        EXPECT_EQ(clipped, 0) << c.name;
        EXPECT_EQ(wrong, 0) << c.name << ", at 320: " << out[2 * 320];
    }
}

// The same note change sounds the same however the pulls cut it, also when
// an earlier change has left its fading sound in the mixer's buffers: voice 0
// plays a full loop and is twice given a note that starts at its centre.
TEST(MixerFades, NoteChangeSoundsTheSameInAnyPulls)
{
    std::vector<uint8_t> full(64, 0xFF), attack(64, 0xFF);
    attack[0] = attack[1] = 0x80;
    OpenMixer();
    unsigned old = 0, fresh = 0;
    ASSERT_EQ(RegisterInPlace(full, SoundSampleLooped, 0, &old), 0);
    ASSERT_EQ(RegisterInPlace(attack, SoundSampleLooped, 4, &fresh), 0);
    SetVoice(0, -64, 32);
    MixerPlaySample(0, old, 0, 64);
    std::vector<int16_t> first(2 * 300), second(2 * 300);
    MixerRender(first.data(), 300);
    MixerPlaySample(0, fresh, 0, 64);
    MixerRender(first.data(), 300);
    // 300 frames on the new note's loop is full again; the same change, in
    // pulls of 30, 7 and the rest.
    MixerPlaySample(0, fresh, 0, 64);
    MixerRender(second.data(), 30);
    MixerRender(second.data() + 60, 7);
    MixerRender(second.data() + 74, 263);
    MixerClose();
    int differ = 0;
    for (size_t i = 0; i < first.size(); i++) differ += first[i] != second[i];
    EXPECT_EQ(differ, 0);
    // The fade is there: half way through it, the new note and half the old.
    EXPECT_EQ(first[2 * 32], 8128 + 8128 / 2);
}

// A note change sounds the same after an earlier one whose fading sound was a
// one-shot that ended inside the fade (and so faded its last value out late
// in the pull) as it does on its own: what an earlier fade left behind does
// not sound again. The later change is cut into pulls of 60 and 240 frames.
std::vector<int16_t> ChangeAfter(bool earlierChange)
{
    std::vector<uint8_t> once(80, 0xFF), attack(64, 0xFF);
    attack[0] = attack[1] = 0x80;
    OpenMixer();
    unsigned shot = 0, fresh = 0;
    EXPECT_EQ(RegisterInPlace(once, SoundSampleOneShot, 0, &shot), 0);
    EXPECT_EQ(RegisterInPlace(attack, SoundSampleLooped, 4, &fresh), 0);
    SetVoice(0, -64);
    std::vector<int16_t> out(2 * 310);
    if (earlierChange) {
        // The one-shot lasts 320 frames: it ends 15 frames into the fade.
        MixerPlaySample(0, shot, 0, 80);
        MixerRender(out.data(), 305);
    }
    MixerPlaySample(0, fresh, 0, 64);
    MixerRender(out.data(), 300);
    MixerPlaySample(0, fresh, 0, 64);
    MixerRender(out.data(), 60);
    MixerRender(out.data() + 120, 240);
    MixerClose();
    out.resize(2 * 300);
    return out;
}

TEST(MixerFades, EarlierFadesDoNotSoundAgain)
{
    std::vector<int16_t> alone = ChangeAfter(false), after = ChangeAfter(true);
    int differ = 0;
    for (size_t i = 0; i < alone.size(); i++) differ += alone[i] != after[i];
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(alone[2 * 32], 16256 + 16256 / 2);
}

// Two voices' fading sounds in one pull, the first begun a pull earlier and
// so shorter, mix as they do without an earlier fade whose one-shot ended
// late in its pull: voices 0 and 1 play a full loop on the left and change
// notes 30 frames apart; before them, in one of the two runs, voice 2's
// one-shot ends 60 frames into its fade.
std::vector<int16_t> TwoChangesAfter(bool earlierFade)
{
    std::vector<uint8_t> once(80, 0xFF), full(64, 0xFF), attack(64, 0xFF), quiet(64, 0x80);
    attack[0] = attack[1] = 0x80;
    OpenMixer();
    unsigned shot = 0, loud = 0, fresh = 0, silent = 0;
    EXPECT_EQ(RegisterInPlace(once, SoundSampleOneShot, 0, &shot), 0);
    EXPECT_EQ(RegisterInPlace(full, SoundSampleLooped, 0, &loud), 0);
    EXPECT_EQ(RegisterInPlace(attack, SoundSampleLooped, 4, &fresh), 0);
    EXPECT_EQ(RegisterInPlace(quiet, SoundSampleLooped, 0, &silent), 0);
    for (int v = 0; v < 3; v++) {
        SetVoice(v, -64, 32);
    }
    std::vector<int16_t> out(2 * 500), scratch(2 * 300);
    if (earlierFade) {
        // The one-shot lasts 320 frames.
        MixerPlaySample(2, shot, 0, 80);
        MixerRender(scratch.data(), 260);
        MixerPlaySample(2, silent, 0, 64);
        MixerRender(scratch.data(), 300);
    }
    MixerPlaySample(0, loud, 0, 64);
    MixerPlaySample(1, loud, 0, 64);
    MixerRender(out.data(), 200);
    MixerPlaySample(0, fresh, 0, 64);
    MixerRender(out.data() + 400, 30);
    MixerPlaySample(1, fresh, 0, 64);
    MixerRender(out.data() + 460, 270);
    MixerClose();
    return out;
}

TEST(MixerFades, FadesOfDifferentLengthsInOnePull)
{
    std::vector<int16_t> alone = TwoChangesAfter(false), after = TwoChangesAfter(true);
    int differ = 0;
    for (size_t i = 0; i < alone.size(); i++) differ += alone[i] != after[i];
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(alone[2 * 199], 2 * 8128);
}

// At output gain 0 (where the exit fade ends) a note change, with its fading
// sound, is as silent as the rest.
TEST(MixerFades, NoteChangeAtGainZeroIsSilent)
{
    std::vector<uint8_t> full(64, 0xFF), attack(64, 0xFF);
    attack[0] = attack[1] = 0x80;
    OpenMixer();
    unsigned old = 0, fresh = 0;
    ASSERT_EQ(RegisterInPlace(full, SoundSampleLooped, 0, &old), 0);
    ASSERT_EQ(RegisterInPlace(attack, SoundSampleLooped, 4, &fresh), 0);
    ASSERT_EQ(MixerSetOutputGain(0), 0);
    SetVoice(0, -64);
    MixerPlaySample(0, old, 0, 64);
    std::vector<int16_t> out(2 * 300, 1);
    MixerRender(out.data(), 100);
    MixerPlaySample(0, fresh, 0, 64);
    MixerRender(out.data() + 200, 200);
    MixerClose();
    int loud = 0;
    for (int16_t v : out) loud += v != 0;
    EXPECT_EQ(loud, 0);
}

// With the deferred switch a voice is given the next sample with
// MixerQueueSample; a note that follows hands the old sound to the fade,
// which must go on in the old sample's loop (+32 steps, 4,096 at the
// output), never in the queued one's (-96 steps).
TEST(MixerFades, FadingSoundKeepsItsOwnLoop)
{
    std::vector<uint8_t> shortLoop(16, 0xA0), queued(64, 0x20), silence(64, 0x80);
    OpenMixer();
    unsigned a, b, quiet;
    ASSERT_EQ(RegisterInPlace(shortLoop, SoundSampleLooped, 0, &a), 0);
    ASSERT_EQ(RegisterInPlace(queued, SoundSampleLooped, 0, &b), 0);
    ASSERT_EQ(RegisterInPlace(silence, SoundSampleLooped, 0, &quiet), 0);
    SetVoice(0, -64);
    MixerPlaySample(0, a, 0, 16);
    // 100 frames in, the 64-frame pass wraps 28 frames into the fade.
    std::vector<int16_t> frames(2 * 200);
    MixerRender(frames.data(), 100);
    MixerQueueSample(0, b);
    MixerPlaySample(0, quiet, 0, 64);
    MixerRender(frames.data() + 200, 100);
    int lowest = 0;
    for (int i = 100; i < 200; i++) lowest = std::min(lowest, int(frames[2 * size_t(i)]));
    EXPECT_EQ(lowest, 0);
    // 40 frames into the fade, after the wrap: 24 of 64 steps of A are left.
    EXPECT_NEAR(frames[2 * 140], 4096 * 24 / 64, 100);
    MixerClose();
}

}  // namespace

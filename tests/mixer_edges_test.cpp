// The mixer at its edges: a sum past full scale clips to the largest 16-bit
// values on both sides and at any output gain; a start keeps its attack
// whole only at a sample's (nearly) silent beginning; and a sample switched
// at once while the voice plays beyond the new sample's end goes on in the
// new sample's loop. Constant samples make each level tell what sounds: a full
// voice is 127 or -128 steps of 128 at the output.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "music/mixer.h"
#include "music/mixer_voices.h"

namespace {

constexpr int Rate = 44100;

// Output frames of count voices on one side (pan -64 left, 64 right), all
// playing the same looped constant sample at volume 64, at output gain gain.
std::vector<int16_t> PlayVoices(uint8_t level, int count, int pan, int gain, int frames)
{
    std::vector<uint8_t> sample(64, level);
    std::vector<int16_t> out(2 * size_t(frames));
    EXPECT_EQ(MixerInit(Rate), 0);
    unsigned handle = 0;
    EXPECT_EQ(MixerRegisterSample(sample.data(), 1, 64, 0, 64, 1, 0, &handle), 0);
    EXPECT_EQ(MixerOpenVoices(4), 0);
    EXPECT_EQ(MixerSetOutputGain(gain), 0);
    for (int v = 0; v < count; v++) {
        MixerSetPanning(v, pan);
        MixerSetVolume(v, 64);
        MixerSetRate(v, Rate / 4);
        MixerPlaySample(v, handle, 0, 64);
    }
    MixerRender(out.data(), frames);
    MixerClose();
    return out;
}

struct ClipCase {
    const char* name;
    uint8_t level;  // sample byte
    int voices;
    int pan;
    int gain;
    int side;      // 0 left, 1 right
    int expected;  // steady output on that side
};

const ClipCase ClipCases[] = {
    // One voice: no clipping, the level scaled by the gain (16,256 * 48 / 64).
    {"OneVoiceFullGain", 0xFF, 1, -64, 64, 0, 16256},
    {"OneVoiceThreeQuarterGain", 0xFF, 1, -64, 48, 0, 12192},
    {"OneLowVoiceThreeQuarterGain", 0x00, 1, 64, 48, 1, -12288},
    // Four voices on one side reach four times full scale and clip; at gain
    // 48 still three times. Odd frame counts put frames on both the block
    // path and the frames after the last whole block.
    {"FourHighFullGain", 0xFF, 4, -64, 64, 0, 32767},
    {"FourLowFullGain", 0x00, 4, 64, 64, 1, -32768},
    {"FourHighThreeQuarterGain", 0xFF, 4, 64, 48, 1, 32767},
    {"FourLowThreeQuarterGain", 0x00, 4, -64, 48, 0, -32768},
};

TEST(MixerEdges, SumsPastFullScaleClipToTheLargestValues)
{
    constexpr int Frames = 1001;
    for (const ClipCase& c : ClipCases) {
        std::vector<int16_t> out = PlayVoices(c.level, c.voices, c.pan, c.gain, Frames);
        // Past the voices' ramp in, every frame holds the level, the other side
        // silence.
        int wrong = 0, other = 0;
        for (int i = 200; i < Frames; i++) {
            wrong += out[2 * size_t(i) + size_t(c.side)] != c.expected;
            other += out[2 * size_t(i) + size_t(1 - c.side)] != 0;
        }
        EXPECT_EQ(wrong, 0) << c.name << ", e.g. " << out[2 * 500 + size_t(c.side)];
        EXPECT_EQ(other, 0) << c.name;
    }
}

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

TEST(MixerEdges, AttackIsWholeOnlyFromASilentBeginning)
{
    for (const AttackCase& c : AttackCases) {
        std::vector<uint8_t> sample(64, 0xFF);
        sample[0] = c.first;
        if (c.offset) sample[c.offset] = 0x80;
        ASSERT_EQ(MixerInit(Rate), 0);
        unsigned handle = 0;
        ASSERT_EQ(MixerRegisterSample(sample.data(), 1, 64, 0, 64, 1, 0, &handle), 0);
        ASSERT_EQ(MixerOpenVoices(4), 0);
        MixerSetPanning(0, -64);
        MixerSetVolume(0, 64);
        MixerSetRate(0, Rate / 4);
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

// A note change below the centre: voice 0 plays Old (-127 steps, -16,256
// at the output) hard left and is then given New, which starts at its
// centre and so sounds in full at once, while Old fades out. Beside a
// second full voice on that side the fading sound would push the sum past
// the lowest value; it gives way, and nothing clips. Alone it is kept.
TEST(MixerEdges, NoteChangeBelowTheCentreClipsOnlyWhereTheVoicesDo)
{
    std::vector<uint8_t> low(64, 0x01), attack(64, 0x01);
    std::fill(attack.begin(), attack.begin() + 4, 0x80);
    for (bool beside : {false, true}) {
        ASSERT_EQ(MixerInit(Rate), 0);
        unsigned old = 0, fresh = 0;
        ASSERT_EQ(MixerRegisterSample(low.data(), 1, 64, 0, 64, 1, 0, &old), 0);
        ASSERT_EQ(MixerRegisterSample(attack.data(), 1, 64, 4, 64, 1, 0, &fresh), 0);
        ASSERT_EQ(MixerOpenVoices(4), 0);
        for (int v = 0; v < 2; v++) {
            MixerSetPanning(v, -64);
            MixerSetVolume(v, 64);
            MixerSetRate(v, Rate / 4);
        }
        MixerPlaySample(0, old, 0, 64);
        if (beside) MixerPlaySample(1, old, 0, 64);
        std::vector<int16_t> out(2 * 600);
        MixerRender(out.data(), 300);
        MixerPlaySample(0, fresh, 0, 64);
        MixerRender(out.data() + 600, 300);
        MixerClose();
        int clipped = 0;
        for (int i = 300; i < 600; i++) clipped += out[2 * size_t(i)] <= -32768;
        EXPECT_EQ(clipped, 0) << beside;
        // Half way through the fade: alone, the new note and half the old one.
        EXPECT_NEAR(out[2 * 332], beside ? -2 * 16256 : -16256 - 16256 / 2, 300) << beside;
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

TEST(MixerEdges, FadingSoundKeepsToTheRoomLeft)
{
    for (const TailRoomCase& c : TailRoomCases) {
        const uint8_t byte = c.sign > 0 ? 0xFF : 0x01;
        std::vector<uint8_t> full(64, byte), attack(64, byte);
        attack[0] = attack[1] = 0x80;
        // The largest size of output that does not clip on this side.
        const int limit = c.sign > 0 ? 32766 : 32767;
        ASSERT_EQ(MixerInit(Rate), 0);
        unsigned old = 0, fresh = 0;
        ASSERT_EQ(MixerRegisterSample(full.data(), 1, 64, 0, 64, 1, 0, &old), 0);
        ASSERT_EQ(MixerRegisterSample(attack.data(), 1, 64, 4, 64, 1, 0, &fresh), 0);
        ASSERT_EQ(MixerOpenVoices(4), 0);
        for (int v = 0; v <= c.besides; v++) {
            MixerSetPanning(v, -64);
            MixerSetVolume(v, v ? c.beside : c.volume);
            MixerSetRate(v, Rate / 4);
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
TEST(MixerEdges, NoteChangeSoundsTheSameInAnyPulls)
{
    std::vector<uint8_t> full(64, 0xFF), attack(64, 0xFF);
    attack[0] = attack[1] = 0x80;
    ASSERT_EQ(MixerInit(Rate), 0);
    unsigned old = 0, fresh = 0;
    ASSERT_EQ(MixerRegisterSample(full.data(), 1, 64, 0, 64, 1, 0, &old), 0);
    ASSERT_EQ(MixerRegisterSample(attack.data(), 1, 64, 4, 64, 1, 0, &fresh), 0);
    ASSERT_EQ(MixerOpenVoices(4), 0);
    MixerSetPanning(0, -64);
    MixerSetVolume(0, 32);
    MixerSetRate(0, Rate / 4);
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
    EXPECT_EQ(MixerInit(Rate), 0);
    unsigned shot = 0, fresh = 0;
    EXPECT_EQ(MixerRegisterSample(once.data(), 1, 80, 0, 0, 0, 0, &shot), 0);
    EXPECT_EQ(MixerRegisterSample(attack.data(), 1, 64, 4, 64, 1, 0, &fresh), 0);
    EXPECT_EQ(MixerOpenVoices(4), 0);
    MixerSetPanning(0, -64);
    MixerSetVolume(0, 64);
    MixerSetRate(0, Rate / 4);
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

TEST(MixerEdges, EarlierFadesDoNotSoundAgain)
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
    EXPECT_EQ(MixerInit(Rate), 0);
    unsigned shot = 0, loud = 0, fresh = 0, silent = 0;
    EXPECT_EQ(MixerRegisterSample(once.data(), 1, 80, 0, 0, 0, 0, &shot), 0);
    EXPECT_EQ(MixerRegisterSample(full.data(), 1, 64, 0, 64, 1, 0, &loud), 0);
    EXPECT_EQ(MixerRegisterSample(attack.data(), 1, 64, 4, 64, 1, 0, &fresh), 0);
    EXPECT_EQ(MixerRegisterSample(quiet.data(), 1, 64, 0, 64, 1, 0, &silent), 0);
    EXPECT_EQ(MixerOpenVoices(4), 0);
    for (int v = 0; v < 3; v++) {
        MixerSetPanning(v, -64);
        MixerSetVolume(v, 32);
        MixerSetRate(v, Rate / 4);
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

TEST(MixerEdges, FadesOfDifferentLengthsInOnePull)
{
    std::vector<int16_t> alone = TwoChangesAfter(false), after = TwoChangesAfter(true);
    int differ = 0;
    for (size_t i = 0; i < alone.size(); i++) differ += alone[i] != after[i];
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(alone[2 * 199], 2 * 8128);
}

// At output gain 0 (where the exit fade ends) a note change, with its fading
// sound, is as silent as the rest.
TEST(MixerEdges, NoteChangeAtGainZeroIsSilent)
{
    std::vector<uint8_t> full(64, 0xFF), attack(64, 0xFF);
    attack[0] = attack[1] = 0x80;
    ASSERT_EQ(MixerInit(Rate), 0);
    unsigned old = 0, fresh = 0;
    ASSERT_EQ(MixerRegisterSample(full.data(), 1, 64, 0, 64, 1, 0, &old), 0);
    ASSERT_EQ(MixerRegisterSample(attack.data(), 1, 64, 4, 64, 1, 0, &fresh), 0);
    ASSERT_EQ(MixerOpenVoices(4), 0);
    ASSERT_EQ(MixerSetOutputGain(0), 0);
    MixerSetPanning(0, -64);
    MixerSetVolume(0, 64);
    MixerSetRate(0, Rate / 4);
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

// An empty sample (no bytes, not even a buffer) plays as silence.
TEST(MixerEdges, EmptySamplePlaysAsSilence)
{
    ASSERT_EQ(MixerInit(Rate), 0);
    unsigned empty = 0;
    ASSERT_EQ(MixerRegisterSample(nullptr, 1, 0, 0, 0, 0, 0, &empty), 0);
    ASSERT_EQ(MixerOpenVoices(4), 0);
    MixerSetPanning(0, -64);
    MixerSetVolume(0, 64);
    MixerSetRate(0, Rate / 4);
    EXPECT_EQ(MixerPlaySample(0, empty, 0, 0), 0);
    int playing = -1;
    EXPECT_EQ(MixerVoicePlaying(0, &playing), 0);
    EXPECT_EQ(playing, 0);
    std::vector<int16_t> out(2 * 256, 1);
    MixerRender(out.data(), 256);
    int loud = 0;
    for (int16_t v : out) loud += v != 0;
    EXPECT_EQ(loud, 0);
    MixerClose();
}

// The switch at once (MixerSwapSample) keeps the play position. Voice 0
// plays A (+32 steps, 4,096 at the output) 256 bytes long, four frames a
// byte; at byte 100 it is switched to B, 64 bytes long with a loop from 16:
// bytes 16..31 at +64 (8,192), 32..63 at -64 (-8,192). Past B's end, B's
// loop follows at once, from its start at byte 16; then it repeats.
TEST(MixerEdges, SwitchPastTheNewEndGoesOnInItsLoop)
{
    std::vector<uint8_t> a(256, 0xA0), b(64, 0x80);
    for (int i = 16; i < 64; i++) b[size_t(i)] = i < 32 ? 0xC0 : 0x40;
    ASSERT_EQ(MixerInit(Rate), 0);
    unsigned ha = 0, hb = 0;
    ASSERT_EQ(MixerRegisterSample(a.data(), 1, 256, 0, 256, 1, 0, &ha), 0);
    ASSERT_EQ(MixerRegisterSample(b.data(), 1, 64, 16, 64, 1, 0, &hb), 0);
    ASSERT_EQ(MixerOpenVoices(4), 0);
    MixerSetPanning(0, -64);
    MixerSetVolume(0, 64);
    MixerSetRate(0, Rate / 4);
    MixerPlaySample(0, ha, 0, 256);
    std::vector<int16_t> out(2 * 1000);
    MixerRender(out.data(), 400);
    ASSERT_EQ(MixerSwapSample(0, hb), 0);
    MixerRender(out.data() + 800, 600);
    MixerClose();
    auto left = [&](int frame) { return int(out[2 * size_t(frame)]); };
    EXPECT_NEAR(left(399), 4096, 64);
    // B's loop from byte 16: 16 bytes high, 32 low, then high again.
    EXPECT_NEAR(left(400 + 32), 8192, 64);
    EXPECT_NEAR(left(400 + 64 + 64), -8192, 64);
    EXPECT_NEAR(left(400 + 192 + 32), 8192, 64);
    EXPECT_NEAR(left(400 + 192 + 64 + 64), -8192, 64);
}

}  // namespace

// The module player. It keeps per channel the state a ProTracker replayer
// keeps (the loaded instrument's start and length, period, volume, the
// memories of the effects) and on each tick tells the Sound Device's voices
// which sample, rate and volume sound. Rows are decoded on their first tick
// straight from the packed pattern in the image.
#include "music/player.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <utility>

#include "music/module_image.h"
#include "music/sound_device.h"
#include "music/sound_errors.h"

const ModulePlayer ProTrackerPlayer = {"ProTracker"};

const uint16_t PeriodTable[FinetuneCount][12] = {
    {1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 907},
    {1700, 1604, 1514, 1430, 1348, 1274, 1202, 1134, 1070, 1010, 954, 900},
    {1688, 1592, 1504, 1418, 1340, 1264, 1194, 1126, 1064, 1004, 948, 894},
    {1676, 1582, 1492, 1408, 1330, 1256, 1184, 1118, 1056, 996, 940, 888},
    {1664, 1570, 1482, 1398, 1320, 1246, 1176, 1110, 1048, 990, 934, 882},
    {1652, 1558, 1472, 1388, 1310, 1238, 1168, 1102, 1040, 982, 926, 874},
    {1640, 1548, 1460, 1378, 1302, 1228, 1160, 1094, 1032, 974, 920, 868},
    {1628, 1536, 1450, 1368, 1292, 1220, 1150, 1086, 1026, 968, 914, 862},
    {1814, 1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960},
    {1800, 1700, 1604, 1514, 1430, 1350, 1272, 1202, 1134, 1070, 1010, 954},
    {1788, 1688, 1592, 1504, 1418, 1340, 1264, 1194, 1126, 1064, 1004, 948},
    {1774, 1676, 1582, 1492, 1408, 1330, 1256, 1184, 1118, 1056, 996, 940},
    {1762, 1664, 1570, 1482, 1398, 1320, 1246, 1176, 1110, 1048, 988, 934},
    {1750, 1652, 1558, 1472, 1388, 1310, 1238, 1168, 1102, 1040, 982, 926},
    {1736, 1640, 1548, 1460, 1378, 1302, 1228, 1160, 1094, 1032, 974, 920},
    {1724, 1628, 1536, 1450, 1368, 1292, 1220, 1150, 1086, 1026, 968, 914},
};

const uint16_t ProTrackerPeriods[FinetuneCount][ProTrackerNotes] = {
    // finetune +0
    {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,  // octave 1
     428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,  // octave 2
     214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113},
    // finetune +1
    {850, 802, 757, 715, 674, 637, 601, 567, 535, 505, 477, 450,  // octave 1
     425, 401, 379, 357, 337, 318, 300, 284, 268, 253, 239, 225,  // octave 2
     213, 201, 189, 179, 169, 159, 150, 142, 134, 126, 119, 113},
    // finetune +2
    {844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447,  // octave 1
     422, 398, 376, 355, 335, 316, 298, 282, 266, 251, 237, 224,  // octave 2
     211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118, 112},
    // finetune +3
    {838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444,  // octave 1
     419, 395, 373, 352, 332, 314, 296, 280, 264, 249, 235, 222,  // octave 2
     209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118, 111},
    // finetune +4
    {832, 785, 741, 699, 660, 623, 588, 555, 524, 495, 467, 441,  // octave 1
     416, 392, 370, 350, 330, 312, 294, 278, 262, 247, 233, 220,  // octave 2
     208, 196, 185, 175, 165, 156, 147, 139, 131, 124, 117, 110},
    // finetune +5
    {826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437,  // octave 1
     413, 390, 368, 347, 328, 309, 292, 276, 260, 245, 232, 219,  // octave 2
     206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116, 109},
    // finetune +6
    {820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434,  // octave 1
     410, 387, 365, 345, 325, 307, 290, 274, 258, 244, 230, 217,  // octave 2
     205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115, 109},
    // finetune +7
    {814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431,  // octave 1
     407, 384, 363, 342, 323, 305, 288, 272, 256, 242, 228, 216,  // octave 2
     204, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114, 108},
    // finetune -8
    {907, 856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480,  // octave 1
     453, 428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240,  // octave 2
     226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120},
    // finetune -7
    {900, 850, 802, 757, 715, 675, 636, 601, 567, 535, 505, 477,  // octave 1
     450, 425, 401, 379, 357, 337, 318, 300, 284, 268, 253, 238,  // octave 2
     225, 212, 200, 189, 179, 169, 159, 150, 142, 134, 126, 119},
    // finetune -6
    {894, 844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474,  // octave 1
     447, 422, 398, 376, 355, 335, 316, 298, 282, 266, 251, 237,  // octave 2
     223, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118},
    // finetune -5
    {887, 838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470,  // octave 1
     444, 419, 395, 373, 352, 332, 314, 296, 280, 264, 249, 235,  // octave 2
     222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118},
    // finetune -4
    {881, 832, 785, 741, 699, 660, 623, 588, 555, 524, 494, 467,  // octave 1
     441, 416, 392, 370, 350, 330, 312, 294, 278, 262, 247, 233,  // octave 2
     220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 123, 117},
    // finetune -3
    {875, 826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463,  // octave 1
     437, 413, 390, 368, 347, 328, 309, 292, 276, 260, 245, 232,  // octave 2
     219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116},
    // finetune -2
    {868, 820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460,  // octave 1
     434, 410, 387, 365, 345, 325, 307, 290, 274, 258, 244, 230,  // octave 2
     217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115},
    // finetune -1
    {862, 814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457,  // octave 1
     431, 407, 384, 363, 342, 323, 305, 288, 272, 256, 242, 228,  // octave 2
     216, 203, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114},
};

// ProTracker's vibrato and tremolo sine, a half wave of 32 steps, held as
// its rising quarter: step k of the half wave is entry min(k, 32 - k).
static const uint8_t QuarterSine[17] = {0, 24, 49, 74, 97, 120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253, 255};

namespace {

struct PlayerChannel {
    PatternEntry entry;  // this row's note, instrument, command and info
    int instrument;      // last instrument number given, 0 = none yet
    unsigned handle;     // its device handle
    uint32_t start;      // where a start of the sample begins (sample offset)
    uint32_t length;     // how many bytes a start plays
    int finetune;
    int period;     // the note's period as slides leave it
    int volume;     // 0..SoundMaxVolume
    int outPeriod;  // what sounds on this tick
    int outVolume;
    int wantedPeriod;  // tone portamento target, 0 = none
    bool portaUp;      // tone portamento towards a lower period
    int portaSpeed;
    int vibratoCommand, vibratoPos;  // speed << 4 | depth; step of the sine 0..63
    int tremoloCommand, tremoloPos;
    int sampleOffset;  // memory of 9xx
    int loopRow, loopCount;
    bool started;  // a note has been started
    // What the voice was last told; it opens silent at rate and volume 0.
    int sentRate, sentVolume;
};

// A command the player leaves out, with what it does in ProTracker.
struct LeftOutCommand {
    unsigned command;
    int extended;  // the E command's high info digit; -1 for any info
    const char* name;
};

}  // namespace

static const ModuleHeader* Module;
static SoundDevice* Device;
static int FirstVoice;
static int ChannelCount;
static unsigned Clock;
static int MinPeriod, MaxPeriod;
static bool DeferredSwap;
static bool WideLimits;
static bool TempoCommands;    // F20..FFF set the tempo
static bool BreakToFirstRow;  // a pattern break past row 63 goes to row 0
static bool NeedsSetup;

static int Speed;
static int Tempo;       // as the last tempo command left it
static int ClockTempo;  // what the device's ticks run at
static int Counter;     // tick within the row
static int Position;
static int Row;
static uint32_t RowOffset;  // offset of Row behind the pattern's byteCount
constexpr int NoJump = -1;  // no position jump due
static int JumpPosition;    // position jump target, or NoJump
static bool PositionJumpFlag;
static bool LoopJumpFlag;
static int BreakRow;
static int PatternDelay;      // repetitions asked for by EEx on this row
static int PatternDelayLeft;  // repetitions still to play
static bool RowRepeated;      // the row now ending has played more than once
static bool RowRead;          // the tick last played read its row afresh
static bool LoopedBack;       // the row now playing was reached by a pattern loop
static PlayerChannel Channels[MaxChannels];
static PlayerState LastState;

// The commands the player leaves out: 8xx, and E commands by their high
// info digit.
static const LeftOutCommand LeftOutCommands[] = {
    {0x8, -1, "panning"},           {0xE, 0x0, "filter"},  {0xE, 0x3, "glissando"},   {0xE, 0x4, "vibrato waveform"},
    {0xE, 0x7, "tremolo waveform"}, {0xE, 0x8, "panning"}, {0xE, 0xF, "invert loop"},
};

const char* PlayerLeftOutCommand(unsigned command, unsigned info)
{
    for (const LeftOutCommand& c : LeftOutCommands)
        if (c.command == command && (c.extended < 0 || unsigned(c.extended) == info >> 4)) return c.name;
    return nullptr;
}

// ---- Pattern walking -----------------------------------------------------

static const uint8_t* PatternRows(int position, uint32_t* length)
{
    int pattern = Module->orderListRef[position];
    const uint8_t* p = Module->patternTableRef[pattern];
    *length = ReadWord(p, 0);
    return p + 2;
}

static void EnterRow(int row)
{
    uint32_t length;
    const uint8_t* rows = PatternRows(Position, &length);
    int32_t offset = FindPatternRow(rows, length, ChannelCount, row);
    Row = row;
    RowOffset = offset < 0 ? length : uint32_t(offset);
}

static void ReadRow(PatternRow* row)
{
    uint32_t length;
    const uint8_t* rows = PatternRows(Position, &length);
    // Linking has checked that every row decodes; the decoder stays within
    // the pattern's bytes whatever the offset.
    DecodePatternRow(rows, length, RowOffset, ChannelCount, row);
}

// ---- Periods ---------------------------------------------------------------

int NotePeriodOf(int note, int finetune, uint16_t flags)
{
    int octave = note >> NoteOctaveShift;
    int semitone = std::min(note & NoteSemitoneMask, 11);
    int doubled = PeriodTable[finetune & 15][semitone];
    if (!(flags & ModuleFlagProTrackerPeriods)) return doubled >> octave;
    if (octave >= 1 && octave <= 3) return ProTrackerPeriods[finetune & 15][(octave - 1) * 12 + semitone];
    return (doubled + ((1 << octave) >> 1)) >> octave;
}

static int NotePeriod(int note, int finetune)
{
    return NotePeriodOf(note, finetune, Module->flags);
}

// Period of note index n (0 = C-1) at finetune.
static int IndexPeriod(int n, int finetune)
{
    return NotePeriod((1 + n / 12) << NoteOctaveShift | n % 12, finetune);
}

// ---- Voice control -----------------------------------------------------------

// Instrument number (1..) of the module; null past its instruments.
static const InstrumentRecord* Instrument(int number)
{
    if (number > Module->instrumentCount) return nullptr;
    return &Module->instrumentsRef[number - 1];
}

static void StartSample(PlayerChannel& c, int channel)
{
    int voice = FirstVoice + channel;
    if (c.handle == 0) {
        Device->StopVoice(voice);
    } else {
        Device->PlaySample(voice, c.handle, c.start, c.length);
    }
    c.started = true;
}

static void LoadInstrument(PlayerChannel& c, int channel, int number, bool withNote)
{
    const InstrumentRecord* in = Instrument(number);
    if (!in) return;
    c.instrument = number;
    c.handle = in->deviceHandle;
    c.start = 0;
    c.length = in->looped ? in->loopEnd : in->sampleLength;
    c.finetune = in->finetune & 15;
    c.volume = std::min<int>(in->defaultVolume, SoundMaxVolume);
    int voice = FirstVoice + channel;
    if (DeferredSwap) {
        Device->QueueSample(voice, c.handle);
    } else if (!withNote) {
        Device->SwapSample(voice, c.handle);
    }
}

// ---- Effects -------------------------------------------------------------------

static void SlideUp(PlayerChannel& c, int amount)
{
    c.period = std::max(c.period - amount, MinPeriod);
    c.outPeriod = c.period;
}

static void SlideDown(PlayerChannel& c, int amount)
{
    c.period = std::min(c.period + amount, MaxPeriod);
    c.outPeriod = c.period;
}

static void SetTonePortamento(PlayerChannel& c)
{
    c.wantedPeriod = NotePeriod(c.entry.note, c.finetune);
    c.portaUp = false;
    if (c.wantedPeriod == c.period) {
        c.wantedPeriod = 0;
    } else if (c.wantedPeriod < c.period) {
        c.portaUp = true;
    }
}

static void TonePortamento(PlayerChannel& c, bool newSpeed)
{
    if (newSpeed && c.entry.info) {
        c.portaSpeed = c.entry.info;
    }
    if (c.wantedPeriod) {
        if (c.portaUp) {
            c.period -= c.portaSpeed;
            if (c.period <= c.wantedPeriod) {
                c.period = c.wantedPeriod;
                c.wantedPeriod = 0;
            }
        } else {
            c.period += c.portaSpeed;
            if (c.period >= c.wantedPeriod) {
                c.period = c.wantedPeriod;
                c.wantedPeriod = 0;
            }
        }
    }
    c.outPeriod = c.period;
}

// A vibrato's or tremolo's memory after info: each non-zero half of info
// (speed high, depth low) replaces that half.
static int OscillatorMemory(int memory, int info)
{
    if (info & 0x0F) memory = (memory & 0xF0) | (info & 0x0F);
    if (info & 0xF0) memory = (memory & 0x0F) | (info & 0xF0);
    return memory;
}

// The offset at step (0..63) of the sine for memory's depth, the sine scaled
// down by shift; steps 32..63 are the falling half.
static int SineOffset(int step, int memory, int shift)
{
    int k = step & 31;
    int delta = (QuarterSine[std::min(k, 32 - k)] * (memory & 15)) >> shift;
    return (step & 32) ? -delta : delta;
}

static void Vibrato(PlayerChannel& c, bool newDepth)
{
    if (newDepth) c.vibratoCommand = OscillatorMemory(c.vibratoCommand, c.entry.info);
    c.outPeriod = c.period + SineOffset(c.vibratoPos, c.vibratoCommand, 7);
    c.vibratoPos = (c.vibratoPos + (c.vibratoCommand >> 4)) & 63;
}

static void Tremolo(PlayerChannel& c)
{
    c.tremoloCommand = OscillatorMemory(c.tremoloCommand, c.entry.info);
    c.outVolume = std::clamp(c.volume + SineOffset(c.tremoloPos, c.tremoloCommand, 6), 0, SoundMaxVolume);
    c.tremoloPos = (c.tremoloPos + (c.tremoloCommand >> 4)) & 63;
}

static void VolumeSlide(PlayerChannel& c)
{
    int up = c.entry.info >> 4, down = c.entry.info & 15;
    c.volume = up ? std::min(c.volume + up, SoundMaxVolume) : std::max(c.volume - down, 0);
    c.outVolume = c.volume;
}

static void Arpeggio(PlayerChannel& c)
{
    int step = Counter % 3;
    if (step == 0) {
        c.outPeriod = c.period;
        return;
    }
    int amount = step == 1 ? c.entry.info >> 4 : c.entry.info & 15;
    // The notes searched: octaves 1..3, and with the wide limits 4 and 5 too.
    int notes = WideLimits ? ProTrackerNotes + 24 : ProTrackerNotes;
    for (int n = 0; n < notes; n++) {
        if (c.period >= IndexPeriod(n, c.finetune)) {
            int target = n + amount;
            if (target >= ProTrackerNotes && !WideLimits) target -= ProTrackerNotes;
            c.outPeriod = IndexPeriod(target, c.finetune);
            return;
        }
    }
}

static void SampleOffset(PlayerChannel& c)
{
    if (c.entry.info) c.sampleOffset = c.entry.info;
    uint32_t offset = uint32_t(c.sampleOffset) << 8;
    if (offset < c.length) {
        c.length -= offset;
        c.start += offset;
    } else {
        c.length = 2;
    }
}

// Counts once per row: the repetitions of a row under EEx leave the loop
// alone, so a loop on a delayed row still ends.
static void PatternLoop(PlayerChannel& c)
{
    if (Counter || PatternDelayLeft) return;
    int count = c.entry.info & 15;
    if (count == 0) {
        c.loopRow = Row;
        return;
    }
    if (c.loopCount == 0) {
        c.loopCount = count;
    } else if (--c.loopCount == 0) {
        return;
    }
    BreakRow = c.loopRow;
    LoopJumpFlag = true;
}

static void Retrigger(PlayerChannel& c, int channel)
{
    int every = c.entry.info & 15;
    if (every == 0) return;
    if (Counter == 0 && c.entry.note) return;
    if (Counter % every) return;
    StartSample(c, channel);
}

// The E commands; each decides for itself on which ticks it acts.
static void ExtendedCommand(PlayerChannel& c, int channel)
{
    int x = c.entry.info & 15;
    switch (c.entry.info >> 4) {
    case 0x1:
        if (Counter == 0) SlideUp(c, x);
        break;
    case 0x2:
        if (Counter == 0) SlideDown(c, x);
        break;
    case 0x5: c.finetune = x; break;
    case 0x6: PatternLoop(c); break;
    case 0x9: Retrigger(c, channel); break;
    case 0xA:
        if (Counter == 0) c.outVolume = c.volume = std::min(c.volume + x, SoundMaxVolume);
        break;
    case 0xB:
        if (Counter == 0) c.outVolume = c.volume = std::max(c.volume - x, 0);
        break;
    case 0xC:
        if (Counter == x) c.outVolume = c.volume = 0;
        break;
    case 0xD:
        if (Counter == x && c.entry.note) StartSample(c, channel);
        break;
    case 0xE:
        if (Counter == 0 && PatternDelayLeft == 0) PatternDelay = x + 1;
        break;
    default:  // the commands left out (LeftOutCommands): no effect
        break;
    }
}

// Called first on each tick: the span after it runs at the tempo the ticks
// before have set. So, as ProTracker's timer takes a new tempo only when its
// current span ends, the span after the tick with a tempo command still runs
// at the old tempo, and the spans from the next tick on at the new one.
static void PassTempoToClock()
{
    if (ClockTempo == Tempo) return;
    ClockTempo = Tempo;
    Device->SetTickRate(unsigned(Tempo) * PlayerTempoTicks, PlayerTempoSeconds);
}

// Commands on the first tick of a row, after its note.
static void FirstTickCommand(PlayerChannel& c, int channel)
{
    switch (c.entry.command) {
    case 0x9: SampleOffset(c); break;
    case 0xB:
        JumpPosition = c.entry.info;
        BreakRow = 0;
        PositionJumpFlag = true;
        break;
    case 0xD: {
        int row = 10 * (c.entry.info >> 4) + (c.entry.info & 15);
        BreakRow = row < RowsPerPattern ? row : BreakToFirstRow ? 0 : RowsPerPattern - 1;
        PositionJumpFlag = true;
        break;
    }
    case 0xE: ExtendedCommand(c, channel); break;
    case 0xF:
        if (TempoCommands && c.entry.info >= PlayerLowestTempo) Tempo = c.entry.info;  // see PassTempoToClock
        else if (c.entry.info) Speed = c.entry.info;
        break;
    case 0xC: c.outVolume = c.volume = std::min<int>(c.entry.info, SoundMaxVolume); break;
    default: break;
    }
}

// Commands on the other ticks (and on every tick of a repeated row).
static void RunningCommand(PlayerChannel& c, int channel)
{
    switch (c.entry.command) {
    case 0x0:
        if (c.entry.info) Arpeggio(c);
        break;
    case 0x1: SlideUp(c, c.entry.info); break;
    case 0x2: SlideDown(c, c.entry.info); break;
    case 0x3: TonePortamento(c, true); break;
    case 0x4: Vibrato(c, true); break;
    case 0x5:
        TonePortamento(c, false);
        VolumeSlide(c);
        break;
    case 0x6:
        Vibrato(c, false);
        VolumeSlide(c);
        break;
    case 0x7: Tremolo(c); break;
    case 0xA: VolumeSlide(c); break;
    case 0xE: ExtendedCommand(c, channel); break;
    default: break;
    }
}

// The first tick of a row for one channel: instrument, note, then commands.
static void PlayEntry(PlayerChannel& c, int channel, const PatternEntry& e)
{
    c.entry = e;
    c.outPeriod = c.period;
    if (e.instrument) LoadInstrument(c, channel, e.instrument, e.note != 0);
    c.outVolume = c.volume;
    if (e.note == 0) {
        if (!WideLimits && c.started && c.period) c.period = std::clamp(c.period, NarrowMinPeriod, NarrowMaxPeriod);
        c.outPeriod = c.period;
        FirstTickCommand(c, channel);
        return;
    }
    if (e.command == 0xE && (e.info >> 4) == 0x5) c.finetune = e.info & 15;
    if (e.command == 0x3 || e.command == 0x5) {
        SetTonePortamento(c);
        FirstTickCommand(c, channel);
        return;
    }
    if (e.command == 0x9) SampleOffset(c);
    c.period = NotePeriod(e.note, c.finetune);
    c.outPeriod = c.period;
    if (!(e.command == 0xE && (e.info >> 4) == 0xD)) {
        c.vibratoPos = 0;
        c.tremoloPos = 0;
        StartSample(c, channel);
    }
    FirstTickCommand(c, channel);
}

// ---- Rows and positions ----------------------------------------------------------

static void NextPosition()
{
    if (JumpPosition != NoJump) {
        Position = JumpPosition & 0x7F;
        JumpPosition = NoJump;
    } else {
        Position++;
    }
    if (Position >= Module->orderCount) Position = 0;
}

static void EndRow()
{
    if (PatternDelay) {
        PatternDelayLeft = PatternDelay;
        PatternDelay = 0;
    }
    if (PatternDelayLeft && --PatternDelayLeft) {
        RowRepeated = true;  // the row plays again
        return;
    }
    bool repeated = RowRepeated;
    RowRepeated = false;
    int row = Row + 1;
    LoopedBack = LoopJumpFlag;
    if (LoopJumpFlag) {
        LoopJumpFlag = false;
        row = BreakRow;
        BreakRow = 0;
    }
    if (PositionJumpFlag || row >= RowsPerPattern) {
        // ProTracker takes a break or jump when the row's first pass ends, so
        // the repetitions of a delayed row count as rows of the new position.
        bool jumpDelayed = PositionJumpFlag && repeated;
        PositionJumpFlag = false;
        row = BreakRow;
        BreakRow = 0;
        NextPosition();
        if (jumpDelayed && ++row >= RowsPerPattern) {
            row = 0;
            NextPosition();
        }
    }
    EnterRow(row);
}

static void SendToVoices()
{
    for (int i = 0; i < ChannelCount; i++) {
        PlayerChannel& c = Channels[i];
        int voice = FirstVoice + i;
        int rate = c.outPeriod > 0 ? int((Clock + unsigned(c.outPeriod) / 2) / unsigned(c.outPeriod)) : 0;
        if (rate != c.sentRate) {
            Device->SetRate(voice, unsigned(rate));
            c.sentRate = rate;
        }
        if (c.outVolume != c.sentVolume) {
            Device->SetVolume(voice, c.outVolume);
            c.sentVolume = c.outVolume;
        }
    }
}

static void RecordState()
{
    LastState.position = Position;
    LastState.row = Row;
    LastState.tick = Counter;
    LastState.speed = Speed;
    LastState.tempo = ClockTempo;
    LastState.channelCount = ChannelCount;
    for (int i = 0; i < ChannelCount; i++) {
        PlayerChannel& c = Channels[i];
        int playing = 1;
        Device->VoicePlaying(FirstVoice + i, &playing);
        bool sounding = c.started && playing;
        LastState.channels[i] = {sounding ? c.outPeriod : 0, c.outVolume, c.instrument};
    }
}

void PlayerTick()
{
    if (!Module) return;
    if (NeedsSetup) {
        for (int i = 0; i < ChannelCount; i++) {
            int pan = std::clamp<int>(Module->channelPanning[i], -64, 64);
            Device->SetPanning(FirstVoice + i, pan);
        }
        NeedsSetup = false;
    }
    PassTempoToClock();
    RowRead = Counter == 0 && PatternDelayLeft == 0;
    if (RowRead) {
        PatternRow row;
        ReadRow(&row);
        for (int i = 0; i < ChannelCount; i++) PlayEntry(Channels[i], i, row.channel[i]);
    } else {
        for (int i = 0; i < ChannelCount; i++) {
            PlayerChannel& c = Channels[i];
            c.outPeriod = c.period;
            c.outVolume = c.volume;
            RunningCommand(c, i);
        }
    }
    SendToVoices();
    RecordState();
    if (++Counter >= Speed) {
        Counter = 0;
        EndRow();
    }
}

int StartPlayer(const ModuleHeader* module, SoundDevice* device, int firstChannel)
{
    if (!module || !device || module->channelCount < 1 || module->channelCount > MaxChannels ||
        module->orderCount < 1 || firstChannel < 0)
        return SoundErrorInvalidArguments;
    int error = device->OpenChannels(firstChannel + module->channelCount);
    if (error) return error;
    Module = module;
    Device = device;
    FirstVoice = firstChannel;
    ChannelCount = module->channelCount;
    Clock = ChannelCount == 4 ? PaulaClockFourChannels : PaulaClockOtherChannels;
    WideLimits = (module->flags & ModuleFlagWideLimits) != 0;
    DeferredSwap = (module->flags & ModuleFlagDeferredSwap) != 0;
    TempoCommands = (module->flags & ModuleFlagTempo) != 0;
    BreakToFirstRow = (module->flags & ModuleFlagProTrackerPeriods) != 0;
    MinPeriod = WideLimits ? WideMinPeriod : NarrowMinPeriod;
    MaxPeriod = WideLimits ? WideMaxPeriod : NarrowMaxPeriod;
    std::memset(Channels, 0, sizeof Channels);
    std::memset(&LastState, 0, sizeof LastState);
    Speed = 6;
    Tempo = PlayerStartTempo;
    ClockTempo = 0;  // the first tick tells the device
    Counter = 0;
    Position = 0;
    JumpPosition = NoJump;
    PositionJumpFlag = LoopJumpFlag = false;
    BreakRow = 0;
    PatternDelay = PatternDelayLeft = 0;
    RowRepeated = RowRead = LoopedBack = false;
    NeedsSetup = true;
    EnterRow(0);
    return device->StartTimer(PlayerTick);
}

int StopPlayer()
{
    if (!Module) return 0;
    int error = Device->StopTimer();
    int closeError = Device->CloseChannels();
    Module = nullptr;
    return error ? error : closeError;
}

void PlayThroughSong(double maxSeconds, SongPass* pass)
{
    *pass = {};
    std::set<std::pair<int, int>> entries = {{0, 0}};
    // Ticks played at each tempo, so that a song at one tempo sums exactly.
    uint64_t ticksAt[256] = {};
    double seconds = 0;  // near enough for the limit
    int position = 0, row = 0;
    for (bool first = true; Module && seconds < maxSeconds; first = false) {
        PlayerTick();
        if (first) {
            pass->startSpeed = Speed;
            pass->startTempo = Tempo;
        }
        if (RowRead && !first) {
            bool entered = Position != position || (Row <= row && !LoopedBack);
            if (entered && !entries.insert({Position, Row}).second) {
                pass->ends = true;
                pass->loopPosition = Position;
                pass->loopRow = Row;
                break;
            }
            position = Position;
            row = Row;
        }
        ticksAt[LastState.tempo & 255]++;
        seconds += PlayerTicksSeconds(1, LastState.tempo);
    }
    for (int tempo = 1; tempo < 256; tempo++)
        if (ticksAt[tempo]) pass->seconds += PlayerTicksSeconds(ticksAt[tempo], tempo);
}

int SongPassWholeSeconds(const SongPass& pass)
{
    // The sum of several tempos' ticks may fall a rounding error short of a half.
    return int(std::floor(pass.seconds + 0.5 + 1e-9));
}

void ReadPlayerState(PlayerState* state)
{
    *state = LastState;
}

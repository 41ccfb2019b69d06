// The module player: plays a linked module image in place. Patterns stay
// packed and each row is decoded on its first tick; the player drives the
// voices of a Sound Device, tempo x 2 / 5 ticks a second (PlayerTicksPerSecond
// at the tempo a song starts with).
#pragma once
#include <cstdint>

#include "music/module_image.h"

struct SoundDevice;

// The tempo a song starts at and keeps unless its image has ModuleFlagTempo
// and a tempo command changes it.
constexpr int PlayerStartTempo = 125;
// Lowest tempo a tempo command sets (F20); F01..F1F set the speed.
constexpr int PlayerLowestTempo = 0x20;
// A tempo of t gives t x PlayerTempoTicks ticks every PlayerTempoSeconds
// seconds: t x 2 / 5 a second, as in ProTracker.
constexpr unsigned PlayerTempoTicks = 2, PlayerTempoSeconds = 5;
// The player's tick rate at its start tempo: the device's timer runs
// PlayerTick this many times a second (of output, for the mixing devices)
// until the player sets another rate.
constexpr int PlayerTicksPerSecond = int(PlayerStartTempo * PlayerTempoTicks / PlayerTempoSeconds);
static_assert(PlayerTicksPerSecond * PlayerTempoSeconds == PlayerStartTempo * PlayerTempoTicks);
// Seconds that ticks at tempo take.
inline double PlayerTicksSeconds(uint64_t ticks, int tempo)
{
    return double(ticks) * PlayerTempoSeconds / (double(tempo) * PlayerTempoTicks);
}

// The kit's player of ProTracker-style modules; a linked module's playerRef
// names it.
struct ModulePlayer {
    const char* name;
};
extern const ModulePlayer ProTrackerPlayer;

// What one channel sounds on the current tick.
struct PlayerChannelState {
    int period;      // after arpeggio, vibrato and slides; 0 when silent
    int volume;      // after tremolo, 0..SoundMaxVolume
    int instrument;  // instrument whose sample plays, 0 for none
};

// The player's position and its channels on the current tick.
struct PlayerState {
    int position;  // order-list position
    int row;       // 0..63
    int tick;      // tick within the row, 0 on the row's first tick
    int speed;     // ticks per row
    int tempo;     // of the span from this tick to the next; a command's tempo from the tick after it on
    int channelCount;
    PlayerChannelState channels[MaxChannels];
};

// The Paula clock that a period divides into a sampling rate in Hz: PAL's
// for a four-channel song, and this one for any other channel count.
constexpr unsigned PaulaClockFourChannels = 3546895u;
constexpr unsigned PaulaClockOtherChannels = 3579364u;
// The periods that slides and rows without a note hold a sounding note
// within: ProTracker's B-3..C-1, and with ModuleFlagWideLimits B-5..C-0.
constexpr int NarrowMinPeriod = 113, NarrowMaxPeriod = 856;
constexpr int WideMinPeriod = 28, WideMaxPeriod = 1712;

// Finetunes 0..7 are 0..+7 eighths of a semitone, 8..15 are -8..-1.
constexpr int FinetuneCount = 16;
// Notes of ProTracker's three octaves, C-1..B-3.
constexpr int ProTrackerNotes = 36;
// For each finetune, twice the octave-1 periods of the twelve semitones;
// without ModuleFlagProTrackerPeriods a note's period is the entry shifted
// right by its octave.
extern const uint16_t PeriodTable[FinetuneCount][12];
// For each finetune, ProTracker's own periods of C-1..B-3, which are not an
// exact halving from octave to octave.
extern const uint16_t ProTrackerPeriods[FinetuneCount][ProTrackerNotes];
// Period of note (octave * 16 + semitone, octave 0 and up) at finetune under
// the rule that the image flags choose.
int NotePeriodOf(int note, int finetune, uint16_t flags);

// Starts playing the linked module on device voices firstChannel on (opens
// firstChannel + channelCount voices, starts the device's timer); the module
// must stay unchanged until StopPlayer. Returns a kit error code.
int StartPlayer(const ModuleHeader* module, SoundDevice* device, int firstChannel);
// Stops the timer and the player and closes the voices.
int StopPlayer();
// Plays one tick (the timer calls it; offline renderers may call it too).
void PlayerTick();
// What command with info does in ProTracker ("panning", "filter", ...) when
// the player leaves it out and plays it as no command at all; null for a
// command it plays.
const char* PlayerLeftOutCommand(unsigned command, unsigned info);
// What play of a song finds until it first comes back to where it has been.
struct SongPass {
    bool ends;                   // play came back to a row it had entered before
    double seconds;              // until then (or the limit), each tick as long as its tempo says
    int loopPosition, loopRow;   // where it came back to, when it ends
    int startSpeed, startTempo;  // as the first row's commands leave them
};
// Runs the ticks of the player just started (nothing else may run them) until
// play enters a position at a row where it entered it before, or for
// maxSeconds. Play enters a row when it moves to another position, or to the
// same or an earlier row of its position other than by a pattern loop; the
// repetitions of a delayed row enter nothing.
void PlayThroughSong(double maxSeconds, SongPass* pass);
// A pass's seconds rounded to whole ones, a half up, as the credit shows them.
int SongPassWholeSeconds(const SongPass& pass);
// Copies the state of the tick last played (from the thread that runs the
// ticks, or while they are stopped).
void ReadPlayerState(PlayerState* state);

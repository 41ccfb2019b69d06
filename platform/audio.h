// Audio output: a stream of 16-bit stereo frames pulled from the program.
// On the SDL backend the pull runs on the audio thread; on the headless
// backend it runs inside WaitRetrace, as many frames as the virtual clock
// has advanced; in the browser it runs between frames, as the page's audio
// node asks for a block.
#pragma once
#include <cstdint>

// Frames a second of the sound the program makes and the backends play.
constexpr int AudioRate = 44100;

// Fills count interleaved stereo frames (2 * count samples).
using AudioPull = void (*)(int16_t* frames, int count);

// Opens the host's output at the rate and starts pulling; false where the
// backend has none to give (the window's always has one: silent, paced by a
// timer, while no sound server can be reached).
bool OpenAudioOutput(int rate, AudioPull pull);
// Stops pulling and closes the output; no pull runs after it returns.
void CloseAudioOutput();
// The frame of the output's stream (counted from its opening, the first
// frame pulled being 0) at which the sound of the retrace that comes ahead
// retraces after the current one begins; -1 with no output open. What is
// to change at a retrace to come (a gain step) is placed there.
int64_t OutputFrameOfRetrace(int64_t ahead);
// Hands a gain step (0..64 from the output's frame on, steps set before for
// that frame or later dropped) to an output that mixes ahead of what it plays
// and so applies it itself as it plays; false where the mixer is to apply it.
bool PlaceOutputGain(int gain, int64_t frame);

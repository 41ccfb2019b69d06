// The windowed program's settings from the environment, read strictly: a
// value that cannot be used is named in one line on standard error, once,
// with what is used instead.
#pragma once
#include <cstdint>

// INTRO_AUDIO_FRAMES asks for another block of SDL's audio thread, within
// these bounds.
constexpr int MinAudioBlockFrames = 128;
constexpr int MaxAudioBlockFrames = 8192;
// The most of PULSE_LATENCY_MSEC counted as the sound server's buffer.
constexpr int64_t MaxServerBufferMs = 1000;

// How the picture reaches the screen, as INTRO_PRESENT asks.
enum class PresentChoice { Automatic, Surface, Texture };

// The block value asks for (INTRO_AUDIO_FRAMES's text; null or empty when
// unset): its frames when it is digits within the bounds, else standard with
// rejected set.
int ParseAudioBlockFrames(const char* value, int standard, bool& rejected);
// The block from INTRO_AUDIO_FRAMES, standard when unset or rejected.
int AudioBlockFramesSetting(int standard);
// The sound server's buffer in milliseconds that value (PULSE_LATENCY_MSEC's
// text) asks for, held within 0..MaxServerBufferMs; 0 when null or not a
// number.
int64_t ParseServerBufferMs(const char* value);
// A yes or no: 1, yes, true or on; 0, no, false or off, in any case and
// with spaces around; empty is no. Anything else is fallback, rejected set.
bool ParseSwitch(const char* value, bool fallback, bool& rejected);
// INTRO_CLOSE_AT_END as a yes or no; unset or rejected is no.
bool CloseAtEndSetting();
// What value (INTRO_PRESENT's text) asks for: surface, texture, or
// automatic when null, empty or anything else (rejected set then).
PresentChoice ParsePresentChoice(const char* value, bool& rejected);
// INTRO_PRESENT's choice.
PresentChoice PresentSetting();

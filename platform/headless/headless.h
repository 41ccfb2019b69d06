// Controls of the headless backend, for tests and intro-capture: a virtual
// clock that every WaitRetrace advances by one frame of 70.086 Hz, keyboard
// bytes scripted by frame, a settable calendar, and hooks that see each frame
// and the sound.
#pragma once
#include <cstdint>

// Called as WaitRetrace call number frame (from 1) is entered.
using FrameHook = void (*)(uint64_t frame);
// Receives the sound frames the virtual clock has advanced over.
using AudioSink = void (*)(const int16_t* frames, int count);
// Called by ExitProgram before the process ends.
using ExitHook = void (*)(int code);

// Number of WaitRetrace calls entered so far; 64 bits, so that it never
// turns round within any run.
extern uint64_t HeadlessFrame;

// Resets the backend to a freshly started program: text mode with a blank
// screen, empty key queue and script, frame count 0, hooks cleared.
void ResetHeadless();
// Makes CalendarSeconds return seconds from now on.
void SetHeadlessCalendar(uint32_t seconds);
// Delivers the byte as WaitRetrace call frame returns (several keep their order).
void ScriptScanCode(uint64_t frame, uint8_t scanCode);
// Sets the hook called as each WaitRetrace is entered (nullptr for none).
void SetFrameHook(FrameHook hook);
// Sets where pulled sound goes (nullptr: pulled and dropped).
void SetAudioSink(AudioSink sink);
// Sets the hook that runs inside ExitProgram.
void SetExitHook(ExitHook hook);

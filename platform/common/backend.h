// What the platform's common part offers the backends (SDL and headless).
// Display state, palette, attribute registers, the key queue and the
// scan-code hook live in platform/common; a backend adds the window or the
// virtual clock, SetVideoMode, WaitRetrace and the process services.
#pragma once
#include <cstdint>
#include <cstdio>

// Set once a backend has been told to quit (window closed, Ctrl+C): from
// then on KeyWaiting reports a key and ReadKey returns at once, so every
// loop that waits for the user runs through.
extern volatile bool PlatformQuitting;

// Resets the emulated adapter to the mode: clears its memory; for text mode
// also loads the default text palette and puts the cursor at the top left.
void ApplyVideoMode(uint8_t mode);
// Fills the TextScreen with blanks, light grey on black.
void ClearTextScreen();
// Fills the TextScreen with what the user's terminal showed when the program
// was started (prompt and command line), cursor on the line below.
void FillStartupTextScreen(int argc, char** argv);
// Fills the TextScreen the same way with a fixed, neutral prompt and command
// (the same bytes everywhere), for recordings and published builds.
void FillNeutralStartupTextScreen();
// Converts the DAC to 32-bit 0xFFRRGGBB colours, 6-bit v shown as v*255/63
// rounded to the nearest.
void BuildPalette32(uint32_t (&palette)[256]);
// Width and height of the native picture of the current mode (320x200 or 720x400).
void NativePictureSize(int& width, int& height);
// The text picture's blink phase after frame displayed frames, 0..3: bit 0
// set while the cursor is off (it blinks every 8 frames, as on the VGA), bit
// 1 while blinking text is (every 16). The text picture changes only with it.
int64_t TextBlinkPhase(int64_t frame);
// Draws the native picture of the current mode into pixels (0xFFRRGGBB, pitch
// in pixels); frame counts displayed frames and sets the blink phase.
void RenderNativePicture(uint32_t* pixels, int pitch, unsigned frame);
// Empties the key queue and forgets shift and prefix state.
void ResetKeyboard();
// Called by ReadKey while the queue is empty: the backend waits for input
// (SDL: pumps events; headless: advances nothing and treats it as quitting).
void BackendWaitForKey();
// Writes the code point (below U+10000) to out as UTF-8, one to three bytes.
void WriteUtf8(FILE* out, uint16_t code);
// Writes the text given to LeaveOnTerminal to out, CP437 as UTF-8 and the
// attributes as ANSI colours, one line per row; nothing if none was given.
void PrintLeftText(FILE* out);
// The cells given to LeaveOnTerminal (nullptr if none) and their row count.
const uint8_t* LeftTextCells(int& rows, int& lastRowLength);

// What the platform's common part and a backend offer each other. There are
// three backends: headless (platform/headless: memory and a virtual clock,
// for the tests and intro-capture), the window (platform/sdl) and the web
// page (platform/web). An executable links exactly one, and the common
// part's code goes into each: display state, palette, attribute registers,
// the key queue and the scan-code hook, the native picture, the start-up
// text screen and the text left on the terminal.
#pragma once
#include <cstdint>
#include <cstdio>

#include "platform/display.h"

// A text cell of the native picture: 9 pixels wide (the ninth repeats the
// eighth for line graphics, else it is background) and 16 scan lines tall.
constexpr int TextCellWidth = 9;
constexpr int TextCellHeight = 16;
// The native picture of text mode, the larger of the two modes' pictures.
constexpr int TextPictureWidth = TextColumns * TextCellWidth;
constexpr int TextPictureHeight = TextRows * TextCellHeight;

// Each backend defines these nine operations, declared where their callers
// look for them; a backend without one of them does not link.
//
// | operation         | declared in | what each backend's version does                                       |
// |-------------------|-------------|------------------------------------------------------------------------|
// | StartPlatform     | system.h    | text mode showing the start-up text screen, before the program runs    |
// | CalendarSeconds   | system.h    | whole seconds since 1970: the host's, or those a test or the page sets |
// | StdoutIsConsole   | system.h    | whether standard output is a terminal (never on the page)              |
// | ExitProgram       | system.h    | the backend taken down (its sound first), the process ended with code  |
// | SetVideoMode      | display.h   | ApplyVideoMode, then whatever showing the new mode needs (the window)  |
// | WaitRetrace       | display.h   | a frame shown (headless: its hook), its keys taken, back as it ends    |
// | BackendWaitForKey | here        | ReadKey's wait on an empty queue: input taken, or PlatformQuitting set |
// | OpenAudioOutput   | audio.h     | the pull started at the rate the program asks for; false if it cannot  |
// | CloseAudioOutput  | audio.h     | the pull stopped: none runs after it returns                           |

// Called by ReadKey while the queue is empty: the backend waits for input
// (window: its events, one retrace at a time; page: a short sleep for the
// page's keys; headless: nothing can come, so it counts as quitting).
void BackendWaitForKey();

// What the common part offers the backends.
// Set once a backend has been told to quit (window closed, Ctrl+C): from
// then on KeyWaiting reports a key and ReadKey returns at once, so every
// loop that waits for the user runs through.
extern volatile bool PlatformQuitting;
// Set with PlatformQuitting when the user, not the show, ended it (the window
// closed, a signal); read by the program through ShowEndedByUser.
extern volatile bool PlatformQuitByUser;
// Set by ExitAfterShowError as the process ends: the show failed.
extern volatile bool ShowFailed;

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
// Width and height of the native picture of the current mode.
void NativePictureSize(int& width, int& height);
// The text picture's blink phase after frame displayed frames, 0..3: bit 0
// set while the cursor is off (it blinks every 8 frames, as on the VGA), bit
// 1 while blinking text is (every 16). The text picture changes only with it.
int64_t TextBlinkPhase(int64_t frame);
// How one text cell shows: its two colours and its scan lines, nine pixels
// each from bit 8 down (a set bit shows the foreground). The same picture has
// one look: a line without set bits leaves the foreground equal to the
// background, and a cell of one colour has no set bits.
struct TextCellLook {
    uint32_t foreground;
    uint32_t background;
    uint16_t lines[TextCellHeight];
};
// The look of the TextScreen's cell at row and column, through the 32-bit
// palette (BuildPalette32), with the cursor and the blinking of blinkPhase.
void LookUpTextCell(int row, int column, int64_t blinkPhase, const uint32_t (&palette)[256], TextCellLook& look);
// Draws the native picture of the current mode into pixels (0xFFRRGGBB, pitch
// in pixels); frame counts displayed frames and sets the blink phase.
void RenderNativePicture(uint32_t* pixels, int pitch, unsigned frame);
// Empties the key queue and forgets shift and prefix state.
void ResetKeyboard();
// Writes the code point (below U+10000) to out as UTF-8, one to three bytes.
void WriteUtf8(FILE* out, uint16_t code);
// Writes the text given to LeaveOnTerminal to out, CP437 as UTF-8 and the
// attributes as ANSI colours, one line per row; nothing if none was given.
void PrintLeftText(FILE* out);
// The cells given to LeaveOnTerminal (nullptr if none) and their row count.
const uint8_t* LeftTextCells(int& rows, int& lastRowLength);

// What the SDL backend's files share among themselves: the window side, the
// event pump and the quit request. Only platform/sdl includes this header.
#pragma once
#include <csignal>
#include <cstdint>

// Set by the Ctrl+C handler; the main flow turns it into a quit.
extern volatile sig_atomic_t InterruptRequested;

// Connects to the display without opening a window; with no display to
// open, prints one line on standard error and exits with code 1.
void ConnectDisplay();
// Opens the window on first use (no-op once open or while quitting); with no
// display to open, prints one line on standard error and exits with code 1.
void OpenDisplay();
// True once the window is open.
bool DisplayOpen();
// Draws the current picture into the window if it changed or was damaged.
void ShowPicture();
// Asks for a complete repaint, letterbox bars included, at the next show.
void InvalidateWindow();
// Switches the window between windowed and fullscreen on the desktop.
void ToggleFullscreen();
// Closes the window and the video subsystem; safe to call at any time.
void CloseDisplay();

// Handles every pending window and key event, and a pending Ctrl+C.
void PumpEvents();
// Starts the quit: the Space make code now, PlatformQuitting from now on.
void BeginQuit();
// Sends the Space break code owed by BeginQuit, once, one frame after it.
void FinishQuitKey();

// Monotonic time in nanoseconds.
int64_t MonotonicNs();
// Sleeps until the monotonic time; returns early on Ctrl+C.
void SleepUntilNs(int64_t deadline);

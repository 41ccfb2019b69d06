// The window that shows the emulated screen: opening and closing it,
// fullscreen, and showing the picture in it.
#pragma once

// Opens the window (no-op once open), with the presentation path chosen;
// false when there is no display to open it on, or when the window could
// show no picture (then one line has said so).
bool OpenWindow();
// True when OpenWindow failed because the window could show no picture.
bool WindowFailureTold();
// True once the window is open.
bool WindowOpen();
// Draws the current picture into the window if it changed or was damaged;
// frame counts retraces, for the text mode's blinking.
void ShowPicture(unsigned frame);
// Asks for a complete repaint, letterbox bars included, at the next show.
void InvalidateWindow();
// Switches the window between windowed and fullscreen on its display.
void ToggleFullscreen();
// Closes the window and the video subsystem; safe to call at any time.
void CloseWindow();

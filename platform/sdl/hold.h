// The window after the program has ended: it goes on showing the last
// picture (the restored text screen with the end screen) until the user
// leaves, as the text screen of a PC stays when a program has ended.
#pragma once

// True when the window would be held: it is open, the show was not ended by
// closing the window or by a signal, and INTRO_CLOSE_AT_END is not a yes.
bool HoldWanted();
// If HoldWanted, keeps showing the picture until a key (one the keyboard
// queues: not Shift, Ctrl, Alt or the fullscreen keys alone), a mouse click,
// closing the window or a signal.
void HoldLastPicture();

// The retrace clock of the window: the VGA's 70.086 Hz counted from the
// moment the window opened, and one pass of it.
#pragma once

// Starts the clock: retrace 0 is now.
void StartRetraceClock();
// Shows the picture, sleeps until the next retrace, takes the frame's events
// and looks after the sound output.
void PassOneRetrace();

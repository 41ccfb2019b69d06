// Whether another program has destroyed the window under the show (on X11,
// as `xdotool windowclose` or a crashed window manager's clean-up do).
#pragma once

struct SDL_Window;
union SDL_Event;

// Starts watching the window, once it is open; the display's errors about it
// are taken in from now on instead of ending the process.
void WatchWindow(SDL_Window* window);
// Takes in an event of the display that SDL passes on as it is.
void NoteDisplayEvent(const SDL_Event& event);
// True once the window has been destroyed by someone else.
bool WindowDestroyed();
// Stops watching once the window is closed, before the display is.
void StopWatchingWindow();

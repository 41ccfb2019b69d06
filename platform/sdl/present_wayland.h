// The Wayland pixels path: on a Wayland window, which has no pixels of its
// own for SDL to give, the picture is drawn into shared-memory buffers of
// ours and handed to the compositor, as cheap as the window surface on X11.
#pragma once

struct SDL_Window;

// Prepares the path for a Wayland window; false on any other window, or
// when the compositor offers no shared memory.
bool OpenWaylandPixels(SDL_Window* window);
// Draws the picture into a buffer of the window's size that the compositor
// has given back, and shows it; false when it was not shown (the compositor
// holds both buffers, or there is no memory for one).
bool ShowOnWaylandPixels(SDL_Window* window, bool damaged, unsigned frame);
// Frees the buffers; safe to call at any time.
void ReleaseWaylandPixels();

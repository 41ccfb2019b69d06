// The surface path, the default way of the picture to the screen: the
// window's own pixels.
#pragma once

struct SDL_Window;

// Converts and scales the picture in one pass straight into the window's
// pixels and sends only what it drew to the screen; damaged (or a new window
// surface) clears, draws and sends the whole window.
void ShowOnSurface(SDL_Window* window, bool damaged, unsigned frame);
// Frees what the surface path keeps between frames.
void ReleaseSurfacePath();

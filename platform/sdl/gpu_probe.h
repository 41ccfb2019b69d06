// Whether the picture goes to the screen through the GPU (a streaming
// texture) or through the window's own pixels.
#pragma once

struct SDL_Renderer;
struct SDL_Window;

// True unless INTRO_PRESENT=surface, or (on Linux) no DRI device exists and
// INTRO_PRESENT=texture does not ask for the texture path anyway.
bool GpuWorthTrying();
// An accelerated renderer of the hidden window whose OpenGL driver is not a
// software rasterizer (any accelerated one with INTRO_PRESENT=texture), or
// nullptr; the window may then have to be made again for the surface path.
SDL_Renderer* TryGpuRenderer(SDL_Window* window);
// Any renderer SDL can make for the window, software rasterizers included,
// or nullptr: for a display whose windows have no pixels of their own.
SDL_Renderer* AnyRenderer(SDL_Window* window);

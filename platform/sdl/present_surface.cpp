// The surface path: the picture is converted through the palette and scaled
// in one pass of our own straight into the window's pixels, and only the
// part of the picture drawn is sent to the screen. SDL's framebuffer acceleration
// is off (see video_driver.cpp), so these are the window's own pixels.
#include "platform/sdl/present_surface.h"

#include "platform/sdl/present_pixels.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <cstring>

static SDL_Surface* StagingSurface;  // window pixels not in 0xRRGGBB
static SDL_Surface* LastSurface;     // window surface of the last show
static int LastSurfaceWidth;
static int LastSurfaceHeight;

void ShowOnSurface(SDL_Window* window, bool damaged, unsigned frame)
{
    // The surface has the window's present size: SDL makes it anew after
    // every size change, so the picture always fills the window there is.
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface || surface->w <= 0 || surface->h <= 0) return;
    if (surface != LastSurface || surface->w != LastSurfaceWidth || surface->h != LastSurfaceHeight) {
        LastSurface = surface;
        LastSurfaceWidth = surface->w;
        LastSurfaceHeight = surface->h;
        damaged = true;
    }
    const SDL_PixelFormat* format = surface->format;
    bool direct =
        format->BytesPerPixel == 4 && format->Rmask == 0xFF0000 && format->Gmask == 0xFF00 && format->Bmask == 0xFF;
    SDL_Surface* target = surface;
    if (!direct) {
        // A window in another pixel format: draw as 0xRRGGBB, let SDL convert.
        if (StagingSurface && (StagingSurface->w != surface->w || StagingSurface->h != surface->h)) {
            SDL_FreeSurface(StagingSurface);
            StagingSurface = nullptr;
        }
        if (!StagingSurface)
            StagingSurface = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_ARGB8888);
        if (!StagingSurface) return;
        target = StagingSurface;
        damaged = true;
    }
    PictureRect rect = FitPicture(surface->w, surface->h);
    if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return;
    if (damaged) std::memset(target->pixels, 0, size_t(target->pitch) * size_t(target->h));
    // The window's own pixels keep the last picture: what has not changed
    // since is neither drawn nor sent again.
    PictureRect drawn =
        DrawScaledPicture(static_cast<uint32_t*>(target->pixels), target->pitch / 4, rect, frame, !damaged);
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    if (!direct) SDL_BlitSurface(StagingSurface, nullptr, surface, nullptr);
    if (damaged) {
        SDL_UpdateWindowSurface(window);
    } else if (drawn.width > 0 && drawn.height > 0) {
        SDL_Rect area = {drawn.x, drawn.y, drawn.width, drawn.height};
        SDL_UpdateWindowSurfaceRects(window, &area, 1);
    }
}

void ReleaseSurfacePath()
{
    if (StagingSurface) SDL_FreeSurface(StagingSurface);
    StagingSurface = nullptr;
    LastSurface = nullptr;
}

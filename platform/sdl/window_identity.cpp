// The window's title, class and icon. SDL takes the class from the
// environment when it connects to the display (X11: WM_CLASS; Wayland: the
// app id); a user's own setting of those variables is left as it is.
#include "platform/sdl/window_identity.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <cstdlib>

static const char* Title = "intro";
static const uint8_t* IconPixels;
static int IconSize;

void SetWindowIdentity(const char* title, const char* className, const uint8_t* iconRgba, int iconSize)
{
    if (title) Title = title;
    if (className) {
        setenv("SDL_VIDEO_X11_WMCLASS", className, 0);
        setenv("SDL_VIDEO_WAYLAND_WMCLASS", className, 0);
        SDL_SetHint(SDL_HINT_APP_NAME, title ? title : className);
    }
    IconPixels = iconRgba;
    IconSize = iconRgba ? iconSize : 0;
}

const char* WindowTitle()
{
    return Title;
}

void ApplyWindowIcon(SDL_Window* window)
{
    if (!IconPixels || IconSize <= 0) return;
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(IconPixels), IconSize, IconSize, 32,
                                                           IconSize * 4, SDL_PIXELFORMAT_RGBA32);
    if (!icon) return;
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

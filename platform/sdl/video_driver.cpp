// Which of SDL's video drivers may show the window, and the connection to
// the display before any window opens.
#include "platform/sdl/video_driver.h"

#include "platform/sdl/wayland_seat.h"
#include "platform/system.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static bool NoSeat;

void ReportNoDisplay()
{
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (NoSeat)
        PrintErrorLine("no window can be shown: the Wayland compositor %s has no seat (no keyboard or pointer)",
                       wayland ? wayland : "wayland-0");
    else if (!std::getenv("SDL_VIDEODRIVER") && !display && !std::getenv("WAYLAND_DISPLAY"))
        PrintErrorLine("no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    else if (display) PrintErrorLine("no display to open a window on (DISPLAY=%s: %s)", display, SDL_GetError());
    else PrintErrorLine("no display to open a window on (%s)", SDL_GetError());
}

// Unless the user names SDL's video drivers, only those that show a window to
// someone are tried: SDL would otherwise fall back to its invisible offscreen
// driver when there is no display. Wayland is tried only where a compositor
// can be, so that its library prints nothing of its own when there is none.
static void ChooseVideoDrivers()
{
    if (std::getenv("SDL_VIDEODRIVER")) return;
#if defined(__linux__)
    std::string drivers;
    if (std::getenv("DISPLAY")) drivers += "x11,";
    if (std::getenv("WAYLAND_DISPLAY") || std::getenv("XDG_RUNTIME_DIR")) drivers += "wayland,";
    drivers += "KMSDRM";
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
#endif
}

// True when SDL will try Wayland first: named first in SDL_VIDEODRIVER, or,
// unnamed, where there is no X display.
static bool WaylandFirst()
{
    const char* drivers = std::getenv("SDL_VIDEODRIVER");
    if (drivers) return std::strncmp(drivers, "wayland", 7) == 0 && (drivers[7] == '\0' || drivers[7] == ',');
    return !std::getenv("DISPLAY") && std::getenv("WAYLAND_DISPLAY");
}

bool ConnectDisplay()
{
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    // SDL would crash on a compositor without a seat.
    if (WaylandFirst() && !WaylandCompositorHasSeat(nullptr)) {
        NoSeat = true;
        return false;
    }
    // The window's own pixels, not a software renderer behind them.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    ChooseVideoDrivers();
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

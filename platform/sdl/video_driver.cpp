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

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(INTRO_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#endif

static bool NoSeat;
static std::string MissingWaylandSocket;  // where no compositor listens, when that is why
static char InvisibleDriver[32];          // the driver SDL chose, when it shows nothing

void ReportNoDisplay()
{
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!MissingWaylandSocket.empty())
        PrintErrorLine("no display to open a window on (WAYLAND_DISPLAY=%s: no compositor at %s)",
                       wayland ? wayland : "wayland-0", MissingWaylandSocket.c_str());
    else if (InvisibleDriver[0])
        PrintErrorLine("no window can be shown: SDL's video driver %s shows nothing (SDL_VIDEODRIVER)",
                       InvisibleDriver);
    else if (NoSeat)
        PrintErrorLine("no window can be shown: the Wayland compositor %s has no seat (no keyboard or pointer)",
                       wayland ? wayland : "wayland-0");
    else if (!std::getenv("SDL_VIDEODRIVER") && !display && !std::getenv("WAYLAND_DISPLAY"))
        PrintErrorLine("no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    else if (display) PrintErrorLine("no display to open a window on (DISPLAY=%s: %s)", display, SDL_GetError());
    else PrintErrorLine("no display to open a window on (%s)", SDL_GetError());
}

// The socket a Wayland client connects to, as libwayland finds it:
// WAYLAND_DISPLAY (wayland-0 unset) as a path, or a name in XDG_RUNTIME_DIR;
// "" when the compositor is handed over as a descriptor (WAYLAND_SOCKET).
static std::string WaylandSocketPath()
{
    if (std::getenv("WAYLAND_SOCKET")) return "";
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (!name || !*name) name = "wayland-0";
    if (name[0] == '/') return name;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return std::string(runtime && *runtime ? runtime : "$XDG_RUNTIME_DIR") + "/" + name;
}

// True when a Wayland compositor may listen: its socket is there. Looked at
// before libwayland is asked, which would print lines of its own.
static bool WaylandSocketThere()
{
    std::string path = WaylandSocketPath();
    if (path.empty()) return true;
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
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
    if (WaylandSocketThere()) drivers += "wayland,";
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

// Standard error is kept from the user while SDL connects: the libraries
// under it (libdecor without its plugins) print lines of their own there,
// where SDL itself reports through its error text.
static int SavedStandardError = -1;

static void BeginLibraryQuiet()
{
    if (SavedStandardError >= 0) return;
    std::fflush(stderr);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    SavedStandardError = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (SavedStandardError >= 0) dup2(null, STDERR_FILENO);
    close(null);
}

static void EndLibraryQuiet()
{
    if (SavedStandardError < 0) return;
    std::fflush(stderr);
    dup2(SavedStandardError, STDERR_FILENO);
    close(SavedStandardError);
    SavedStandardError = -1;
}

// SDL's drivers that connect to no display: a show on them is seen by no one.
static bool DriverShowsNothing(const char* driver)
{
    return driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0 ||
                      std::strcmp(driver, "evdev") == 0);
}

#if defined(INTRO_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
// The X server went away (logged out, restarted): Xlib cannot go on, and the
// exit handlers might wait for threads that never return, so the process
// ends at once with the one line.
static int OnDisplayLost(Display*)
{
    static const char line[] = "Error: the connection to the display was lost\n";
    ssize_t written = write(STDERR_FILENO, line, sizeof line - 1);
    (void)written;
    _exit(1);
}
#endif

bool ConnectDisplay()
{
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    if (WaylandFirst() && !WaylandSocketThere()) {
        MissingWaylandSocket = WaylandSocketPath();
        return false;
    }
    // SDL would crash on a compositor without a seat.
    if (WaylandFirst() && !WaylandCompositorHasSeat(nullptr)) {
        NoSeat = true;
        return false;
    }
    // The window's own pixels, not a software renderer behind them.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    ChooseVideoDrivers();
    BeginLibraryQuiet();
    int failed = SDL_InitSubSystem(SDL_INIT_VIDEO);
    EndLibraryQuiet();
    if (failed != 0) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (DriverShowsNothing(driver)) {
        std::snprintf(InvisibleDriver, sizeof InvisibleDriver, "%s", driver);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
#if defined(INTRO_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
    if (driver && std::strcmp(driver, "x11") == 0) XSetIOErrorHandler(OnDisplayLost);
#endif
    return true;
}

// The watch on the window. An X client may destroy any window; Xlib's own
// handler would then print its error report and end the process at the
// next request the program makes on the window. The errors about our
// window are taken in instead, and so is the destroy event, so that the
// show can end with a line of its own.
#include "platform/sdl/window_destroyed.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <SDL_syswm.h>

static bool Destroyed;

#if defined(INTRO_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>

static Display* WatchedDisplay;
static Window Watched;
static int (*PreviousHandler)(Display*, XErrorEvent*);

static int OnXError(Display* display, XErrorEvent* error)
{
    if (Watched && error->resourceid == Watched) {
        Destroyed = true;
        return 0;
    }
    return PreviousHandler ? PreviousHandler(display, error) : 0;
}

void WatchWindow(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    WatchedDisplay = info.info.x11.display;
    Watched = info.info.x11.window;
    Destroyed = false;
    PreviousHandler = XSetErrorHandler(OnXError);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

void NoteDisplayEvent(const SDL_Event& event)
{
    if (event.type != SDL_SYSWMEVENT || !event.syswm.msg || event.syswm.msg->subsystem != SDL_SYSWM_X11) return;
    const XEvent& x = event.syswm.msg->msg.x11.event;
    if (x.type == DestroyNotify && Watched && x.xdestroywindow.window == Watched) Destroyed = true;
}

void StopWatchingWindow()
{
    if (!Watched) return;
    // The errors that destroying an already destroyed window brings are
    // taken in now, before SDL puts Xlib's handler back.
    XSync(WatchedDisplay, False);
    SDL_EventState(SDL_SYSWMEVENT, SDL_IGNORE);
    XSetErrorHandler(PreviousHandler);
    Watched = 0;
    WatchedDisplay = nullptr;
}

#else

void WatchWindow(SDL_Window*) {}

void NoteDisplayEvent(const SDL_Event&) {}

void StopWatchingWindow() {}

#endif

bool WindowDestroyed()
{
    return Destroyed;
}

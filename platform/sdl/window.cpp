// The window. Its presentation path is chosen as it opens: the GPU's texture
// path where a real GPU is found (gpu_probe.cpp), else the window's own
// pixels; INTRO_PRESENT=surface or INTRO_PRESENT=texture overrides the choice
// (settings.h).
// Where a window has no pixels of its own (Wayland), the picture goes into
// shared-memory buffers of ours, else the texture path serves on any
// renderer; where there is none either, the window is not shown at all.
#include "platform/sdl/window.h"

#include "platform/common/backend.h"
#include "platform/display.h"
#include "platform/host/changed_picture.h"
#include "platform/sdl/gpu_probe.h"
#include "platform/sdl/picture.h"
#include "platform/sdl/present_surface.h"
#include "platform/sdl/present_texture.h"
#include "platform/sdl/present_wayland.h"
#include "platform/sdl/video_driver.h"
#include "platform/sdl/window_destroyed.h"
#include "platform/sdl/window_identity.h"
#include "platform/sdl/window_manager.h"
#include "platform/system.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <cstdio>

static SDL_Window* Window;
static SDL_Renderer* Renderer;  // texture path only
static bool WaylandPixels;      // the Wayland pixels path
static bool WindowDamaged = true;
static bool Fullscreen;
// Without a window manager the program fills the display itself, and puts
// the window back where it was when fullscreen ends.
static bool FilledByHand;
static SDL_Rect WindowedArea;
static bool NoPictureTold;

static SDL_Window* CreateHiddenWindow(int width, int height)
{
    SDL_Window* window = SDL_CreateWindow(WindowTitle(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                          SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (window) ApplyWindowIcon(window);
    return window;
}

bool OpenWindow()
{
    if (Window) return true;
    if (!ConnectDisplay()) return false;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {0, 0, 640, 480 + 64};
    int scale = DefaultWindowScale(usable.w, usable.h);
    int width = ScreenWidth * scale;
    int height = ScreenWidth * 3 / 4 * scale;
    Window = CreateHiddenWindow(width, height);
    if (!Window) return false;
    if (GpuWorthTrying()) {
        Renderer = TryGpuRenderer(Window);
        if (!Renderer) {
            // A renderer may have turned the window into an OpenGL one: start
            // again with a plain window for the surface path.
            SDL_DestroyWindow(Window);
            Window = CreateHiddenWindow(width, height);
            if (!Window) return false;
        }
    }
    if (!Renderer && !SDL_GetWindowSurface(Window)) {
        // A display whose windows have no pixels of their own (Wayland): the
        // picture goes into buffers of ours, or else through a renderer, on
        // the processor if need be.
        WaylandPixels = OpenWaylandPixels(Window);
        if (!WaylandPixels) Renderer = AnyRenderer(Window);
        if (!WaylandPixels && !Renderer) {
            PrintErrorLine("the window can show no picture (%s)", SDL_GetError());
            NoPictureTold = true;
            SDL_DestroyWindow(Window);
            Window = nullptr;
            return false;
        }
    }
    SDL_StopTextInput();
    WatchWindow(Window);
    SDL_ShowWindow(Window);
    WindowDamaged = true;
    ForgetPicture();
    return true;
}

bool WindowFailureTold()
{
    return NoPictureTold;
}

bool WindowOpen()
{
    return Window != nullptr;
}

void InvalidateWindow()
{
    WindowDamaged = true;
}

void ShowPicture(unsigned frame)
{
    if (!Window || WindowDestroyed()) return;
    // Text blinks with the retraces: the cursor every 8, characters every 16.
    int64_t blinkPhase = TextBlinkPhase(frame);
    if (!WindowDamaged && PictureUnchanged(blinkPhase)) return;
    if (Renderer) {
        ShowOnTexture(Renderer, frame);
    } else if (WaylandPixels) {
        // A picture not shown is tried again at the next retrace.
        if (!ShowOnWaylandPixels(Window, WindowDamaged, frame)) return;
    } else {
        ShowOnSurface(Window, WindowDamaged, frame);
    }
    WindowDamaged = false;
    RememberPicture(blinkPhase);
}

// Fullscreen on a bare X server: the window is moved over the whole display
// and sized to it, which an X server without a manager does at once.
static void FillDisplayByHand(bool fill)
{
    if (fill) {
        SDL_GetWindowPosition(Window, &WindowedArea.x, &WindowedArea.y);
        SDL_GetWindowSize(Window, &WindowedArea.w, &WindowedArea.h);
        int index = SDL_GetWindowDisplayIndex(Window);
        SDL_Rect display;
        if (SDL_GetDisplayBounds(index < 0 ? 0 : index, &display) != 0) return;
        SDL_SetWindowPosition(Window, display.x, display.y);
        SDL_SetWindowSize(Window, display.w, display.h);
        FilledByHand = true;
    } else if (FilledByHand) {
        SDL_SetWindowSize(Window, WindowedArea.w, WindowedArea.h);
        SDL_SetWindowPosition(Window, WindowedArea.x, WindowedArea.y);
        FilledByHand = false;
    }
}

void ToggleFullscreen()
{
    if (!Window) return;
    Fullscreen = !Fullscreen;
    if (FilledByHand || (Fullscreen && !WindowManagerCanFullscreen(Window))) FillDisplayByHand(Fullscreen);
    else SDL_SetWindowFullscreen(Window, Fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_ShowCursor(Fullscreen ? SDL_DISABLE : SDL_ENABLE);
    WindowDamaged = true;
}

void CloseWindow()
{
    ReleaseTexturePath();
    if (Renderer) SDL_DestroyRenderer(Renderer);
    Renderer = nullptr;
    ReleaseSurfacePath();
    ReleaseWaylandPixels();
    WaylandPixels = false;
    if (Window) SDL_DestroyWindow(Window);
    StopWatchingWindow();
    Window = nullptr;
    FilledByHand = false;
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

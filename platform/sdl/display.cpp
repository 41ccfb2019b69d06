// The emulated VGA in an SDL window, and the retrace clock that paces it.
//
// Two ways to get the picture on the screen, chosen when the window opens:
// - Window surface (the default): the frame is converted through the palette
//   and scaled in one pass of our own straight into the window's pixels, and
//   only the picture's rectangle is sent to the screen. Without a GPU this is
//   far cheaper than any SDL renderer: SDL's OpenGL renderer then runs on a
//   multi-threaded software rasterizer, and its software renderer adds a
//   second full-size copy. SDL's own framebuffer acceleration is switched off
//   for the same reason.
// - Streaming texture: on a machine with a real GPU, the native picture is
//   uploaded and the GPU scales it. Taken when an accelerated renderer exists
//   whose OpenGL driver is not a software rasterizer (llvmpipe, softpipe,
//   swrast); on Linux only when a DRI device is there at all.
// INTRO_PRESENT=surface or INTRO_PRESENT=texture overrides the choice.
#include "platform/sdl/sdl_backend.h"

#include "platform/common/backend.h"
#include "platform/display.h"
#include "platform/sdl/pacing.h"
#include "platform/sdl/picture.h"
#include "platform/system.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#if defined(__linux__)
#include <time.h>
#include <unistd.h>
#endif

static SDL_Window* Window;
static SDL_Renderer* Renderer;      // texture path only
static SDL_Texture* Texture;        // texture path only, native size
static int TextureWidth;
static int TextureHeight;
static SDL_Surface* StagingSurface; // surface path, window pixels not in 0xRRGGBB
static bool Fullscreen;
static bool WindowDamaged = true;
static SDL_Surface* LastSurface;    // window surface of the last show
static int LastSurfaceWidth;
static int LastSurfaceHeight;

// Retrace clock: retrace 0 is the moment the window opened.
static int64_t ClockStartNs;
static int64_t RetraceIndex;

static uint32_t Palette32[256];
static uint32_t TextPicture[720 * 400];

// What the last shown picture was made of, to skip showing it again.
static struct {
    bool valid;
    VgaState vga;
    uint8_t frameBuffer[sizeof FrameBuffer];
    uint8_t textScreen[sizeof TextScreen];
    int64_t blinkPhase;
} Shown;

int64_t MonotonicNs()
{
#if defined(__linux__)
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
#else
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
#endif
}

void SleepUntilNs(int64_t deadline)
{
#if defined(__linux__)
    // One absolute sleep on the same clock: no busy waiting, no drift.
    timespec until = {time_t(deadline / 1000000000), long(deadline % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR)
        if (InterruptRequested) return;
#else
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadline)));
#endif
}

bool DisplayOpen()
{
    return Window != nullptr;
}

void InvalidateWindow()
{
    WindowDamaged = true;
}

[[noreturn]] static void NoDisplay()
{
    const char* display = std::getenv("DISPLAY");
    if (!std::getenv("SDL_VIDEODRIVER") && !display && !std::getenv("WAYLAND_DISPLAY"))
        std::fprintf(stderr, "Error: no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set)\n");
    else if (display)
        std::fprintf(stderr, "Error: no display to open a window on (DISPLAY=%s: %s)\n", display, SDL_GetError());
    else
        std::fprintf(stderr, "Error: no display to open a window on (%s)\n", SDL_GetError());
    ExitProgram(1);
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

// True when the OpenGL driver behind the renderer draws on the processor.
static bool SoftwareOpenGl()
{
    using GetString = const unsigned char* (*)(unsigned);
    GetString getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (!getString) return true;
    const unsigned char* name = getString(0x1F01);  // GL_RENDERER
    if (!name) return true;
    const char* text = reinterpret_cast<const char*>(name);
    return std::strstr(text, "llvmpipe") || std::strstr(text, "softpipe") || std::strstr(text, "swrast") ||
           std::strstr(text, "Software");
}

// Tries the GPU path on the hidden window; leaves Renderer set if it is
// taken. forced: any accelerated renderer will do, even a software OpenGL.
static void TryGpuRenderer(bool forced)
{
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    Renderer = SDL_CreateRenderer(Window, -1, SDL_RENDERER_ACCELERATED);
    if (!Renderer) return;
    SDL_RendererInfo info;
    bool gpu = SDL_GetRendererInfo(Renderer, &info) == 0 && (info.flags & SDL_RENDERER_ACCELERATED) &&
               std::strcmp(info.name, "software") != 0;
    if (gpu && !forced && std::strncmp(info.name, "opengl", 6) == 0 && SoftwareOpenGl()) gpu = false;
    if (!gpu) {
        SDL_DestroyRenderer(Renderer);
        Renderer = nullptr;
    }
}

static bool GpuForced()
{
    const char* choice = std::getenv("INTRO_PRESENT");
    return choice && std::strcmp(choice, "texture") == 0;
}

static bool GpuWorthTrying()
{
    const char* choice = std::getenv("INTRO_PRESENT");
    if (choice && std::strcmp(choice, "surface") == 0) return false;
    if (GpuForced()) return true;
#if defined(__linux__)
    if (access("/dev/dri", F_OK) != 0) return false;
#endif
    return true;
}

static SDL_Window* CreateHiddenWindow(int width, int height)
{
    return SDL_CreateWindow("intro", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                            SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
}

void ConnectDisplay()
{
    if (SDL_WasInit(SDL_INIT_VIDEO)) return;
    // The window's own pixels, not a software renderer behind them.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    ChooseVideoDrivers();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) NoDisplay();
}

void OpenDisplay()
{
    if (Window || PlatformQuitting) return;
    ConnectDisplay();
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {0, 0, 640, 480 + 64};
    int scale = DefaultWindowScale(usable.w, usable.h);
    int width = ScreenWidth * scale;
    int height = ScreenWidth * 3 / 4 * scale;
    Window = CreateHiddenWindow(width, height);
    if (!Window) NoDisplay();
    if (GpuWorthTrying()) {
        TryGpuRenderer(GpuForced());
        if (!Renderer) {
            // A renderer may have turned the window into an OpenGL one: start
            // again with a plain window for the surface path.
            SDL_DestroyWindow(Window);
            Window = CreateHiddenWindow(width, height);
            if (!Window) NoDisplay();
        }
    }
    SDL_StopTextInput();
    SDL_ShowWindow(Window);
    WindowDamaged = true;
    Shown.valid = false;
    ClockStartNs = MonotonicNs();
    RetraceIndex = 0;
}

void CloseDisplay()
{
    if (Texture) SDL_DestroyTexture(Texture);
    Texture = nullptr;
    if (Renderer) SDL_DestroyRenderer(Renderer);
    Renderer = nullptr;
    if (StagingSurface) SDL_FreeSurface(StagingSurface);
    StagingSurface = nullptr;
    if (Window) SDL_DestroyWindow(Window);
    Window = nullptr;
    LastSurface = nullptr;
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void ToggleFullscreen()
{
    if (!Window) return;
    Fullscreen = !Fullscreen;
    SDL_SetWindowFullscreen(Window, Fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_ShowCursor(Fullscreen ? SDL_DISABLE : SDL_ENABLE);
    WindowDamaged = true;
}

// True when the picture would be the same as the one shown last.
static bool PictureUnchanged(int64_t blinkPhase)
{
    if (!Shown.valid || std::memcmp(&Shown.vga, &Vga, sizeof Vga) != 0) return false;
    if (Vga.mode == GraphicsMode) return std::memcmp(Shown.frameBuffer, FrameBuffer, sizeof FrameBuffer) == 0;
    return Shown.blinkPhase == blinkPhase && std::memcmp(Shown.textScreen, TextScreen, sizeof TextScreen) == 0;
}

static void RememberPicture(int64_t blinkPhase)
{
    Shown.valid = true;
    Shown.vga = Vga;
    if (Vga.mode == GraphicsMode)
        std::memcpy(Shown.frameBuffer, FrameBuffer, sizeof FrameBuffer);
    else
        std::memcpy(Shown.textScreen, TextScreen, sizeof TextScreen);
    Shown.blinkPhase = blinkPhase;
}

// Draws the native picture, scaled, into 0xFFRRGGBB pixels.
static void DrawScaled(uint32_t* pixels, int pitch, PictureRect rect)
{
    if (Vga.mode == GraphicsMode) {
        BuildPalette32(Palette32);
        ScaleIndexedPicture(FrameBuffer, ScreenWidth, ScreenHeight, Palette32, pixels, pitch, rect);
    } else {
        int width, height;
        NativePictureSize(width, height);
        RenderNativePicture(TextPicture, width, unsigned(RetraceIndex));
        ScaleTruePicture(TextPicture, width, height, width, pixels, pitch, rect);
    }
}

static void ShowOnSurface()
{
    SDL_Surface* surface = SDL_GetWindowSurface(Window);
    if (!surface || surface->w <= 0 || surface->h <= 0) return;
    if (surface != LastSurface || surface->w != LastSurfaceWidth || surface->h != LastSurfaceHeight) {
        LastSurface = surface;
        LastSurfaceWidth = surface->w;
        LastSurfaceHeight = surface->h;
        WindowDamaged = true;
    }
    const SDL_PixelFormat* format = surface->format;
    bool direct = format->BytesPerPixel == 4 && format->Rmask == 0xFF0000 && format->Gmask == 0xFF00 &&
                  format->Bmask == 0xFF;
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
        WindowDamaged = true;
    }
    PictureRect rect = FitPicture(surface->w, surface->h);
    if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return;
    if (WindowDamaged) std::memset(target->pixels, 0, size_t(target->pitch) * size_t(target->h));
    DrawScaled(static_cast<uint32_t*>(target->pixels), target->pitch / 4, rect);
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    if (!direct) SDL_BlitSurface(StagingSurface, nullptr, surface, nullptr);
    if (WindowDamaged) {
        SDL_UpdateWindowSurface(Window);
    } else {
        SDL_Rect area = {rect.x, rect.y, rect.width, rect.height};
        SDL_UpdateWindowSurfaceRects(Window, &area, 1);
    }
    WindowDamaged = false;
}

static void ShowOnTexture()
{
    int width, height;
    NativePictureSize(width, height);
    if (Texture && (TextureWidth != width || TextureHeight != height)) {
        SDL_DestroyTexture(Texture);
        Texture = nullptr;
    }
    if (!Texture) {
        Texture = SDL_CreateTexture(Renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
        if (!Texture) return;
        TextureWidth = width;
        TextureHeight = height;
    }
    void* pixels;
    int pitch;
    if (SDL_LockTexture(Texture, nullptr, &pixels, &pitch) != 0) return;
    // Native size: scaling by one is a plain conversion.
    DrawScaled(static_cast<uint32_t*>(pixels), pitch / 4, {0, 0, width, height});
    SDL_UnlockTexture(Texture);
    int outputWidth, outputHeight;
    if (SDL_GetRendererOutputSize(Renderer, &outputWidth, &outputHeight) != 0) return;
    PictureRect rect = FitPicture(outputWidth, outputHeight);
    SDL_Rect area = {rect.x, rect.y, rect.width, rect.height};
    SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
    SDL_RenderClear(Renderer);
    SDL_RenderCopy(Renderer, Texture, nullptr, &area);
    SDL_RenderPresent(Renderer);
    WindowDamaged = false;
}

void ShowPicture()
{
    if (!Window) return;
    // Text blinks with the retraces: the cursor every 8, characters every 16.
    int64_t blinkPhase = RetraceIndex / 8 % 4;
    if (!WindowDamaged && PictureUnchanged(blinkPhase)) return;
    if (Renderer)
        ShowOnTexture();
    else
        ShowOnSurface();
    RememberPicture(blinkPhase);
}

void SetVideoMode(uint8_t mode)
{
    ApplyVideoMode(mode);
    if (InterruptRequested) BeginQuit();
    OpenDisplay();
}

void WaitRetrace()
{
    if (PlatformQuitting) {
        // The show is being ended: no picture, no waiting.
        FinishQuitKey();
        return;
    }
    // Events are taken once per frame, as the wait ends; only Ctrl+C is
    // looked at here. A quit that begins here owes its key release to the
    // next call.
    if (InterruptRequested) BeginQuit();
    if (PlatformQuitting) return;
    OpenDisplay();
    ShowPicture();
    RetraceIndex = NextRetraceIndex(RetraceIndex, MonotonicNs() - ClockStartNs);
    SleepUntilNs(ClockStartNs + RetraceTimeNs(RetraceIndex));
    PumpEvents();
}

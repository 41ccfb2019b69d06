// The GPU probe. Without a GPU the window surface is far cheaper than any SDL
// renderer: SDL's OpenGL renderer then runs on a multi-threaded software
// rasterizer, and its software renderer adds a second full-size copy. So the
// texture path is taken only for an accelerated renderer whose OpenGL driver
// is not a software rasterizer (llvmpipe, softpipe, swrast).
#include "platform/sdl/gpu_probe.h"

#include "platform/sdl/settings.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <unistd.h>
#endif

// True when the OpenGL driver behind the current context draws on the processor.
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

static bool GpuForced()
{
    return PresentSetting() == PresentChoice::Texture;
}

bool GpuWorthTrying()
{
    if (PresentSetting() == PresentChoice::Surface) return false;
    if (GpuForced()) return true;
#if defined(__linux__)
    if (access("/dev/dri", F_OK) != 0) return false;
#endif
    return true;
}

SDL_Renderer* TryGpuRenderer(SDL_Window* window)
{
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer) return nullptr;
    SDL_RendererInfo info;
    bool gpu = SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_ACCELERATED) &&
               std::strcmp(info.name, "software") != 0;
    if (gpu && !GpuForced() && std::strncmp(info.name, "opengl", 6) == 0 && SoftwareOpenGl()) gpu = false;
    if (!gpu) {
        SDL_DestroyRenderer(renderer);
        return nullptr;
    }
    return renderer;
}

SDL_Renderer* AnyRenderer(SDL_Window* window)
{
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    return SDL_CreateRenderer(window, -1, 0);
}

// The texture path: on a machine with a real GPU the native picture is
// uploaded and the GPU scales it into the renderer's present output size.
#include "platform/sdl/present_texture.h"

#include "platform/common/backend.h"
#include "platform/sdl/present_pixels.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>

static SDL_Texture* Texture;  // native size
static int TextureWidth;
static int TextureHeight;

void ShowOnTexture(SDL_Renderer* renderer, unsigned frame)
{
    int width, height;
    NativePictureSize(width, height);
    if (Texture && (TextureWidth != width || TextureHeight != height)) {
        SDL_DestroyTexture(Texture);
        Texture = nullptr;
    }
    if (!Texture) {
        Texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
        if (!Texture) return;
        TextureWidth = width;
        TextureHeight = height;
    }
    void* pixels;
    int pitch;
    if (SDL_LockTexture(Texture, nullptr, &pixels, &pitch) != 0) return;
    // Native size: scaling by one is a plain conversion. A locked texture's
    // pixels need not be the ones last written, so all of it is drawn.
    DrawScaledPicture(static_cast<uint32_t*>(pixels), pitch / 4, {0, 0, width, height}, frame, false);
    SDL_UnlockTexture(Texture);
    // Asked every frame: the output is whatever size the window has now.
    int outputWidth, outputHeight;
    if (SDL_GetRendererOutputSize(renderer, &outputWidth, &outputHeight) != 0) return;
    PictureRect rect = FitPicture(outputWidth, outputHeight);
    SDL_Rect area = {rect.x, rect.y, rect.width, rect.height};
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, Texture, nullptr, &area);
    SDL_RenderPresent(renderer);
}

void ReleaseTexturePath()
{
    if (Texture) SDL_DestroyTexture(Texture);
    Texture = nullptr;
}

// The native picture of either mode, scaled into 32-bit pixels: the frame
// buffer through the DAC, or the text screen drawn with its font.
#include "platform/sdl/present_pixels.h"

#include "platform/common/backend.h"
#include "platform/display.h"

static uint32_t Palette32[256];
static uint32_t TextPicture[TextPictureWidth * TextPictureHeight];

void DrawScaledPicture(uint32_t* pixels, int pitch, PictureRect rect, unsigned frame)
{
    if (Vga.mode == GraphicsMode) {
        BuildPalette32(Palette32);
        ScaleIndexedPicture(FrameBuffer, ScreenWidth, ScreenHeight, Palette32, pixels, pitch, rect);
    } else {
        int width, height;
        NativePictureSize(width, height);
        RenderNativePicture(TextPicture, width, frame);
        ScaleTruePicture(TextPicture, width, height, width, pixels, pitch, rect);
    }
}

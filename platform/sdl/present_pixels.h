// The current native picture, scaled, as 32-bit pixels: what every way to the
// screen draws (present_surface.h, present_texture.h, present_wayland.h).
#pragma once
#include <cstdint>

#include "platform/sdl/picture.h"

// Draws the current native picture, scaled into rect, as 0xFFRRGGBB pixels
// (pitch in pixels); frame counts retraces for the text mode's blinking.
// Kept says the pixels still hold what the last call drew into them: then a
// text picture is drawn only where it changed. Returns the rectangle drawn
// (width 0: nothing changed).
PictureRect DrawScaledPicture(uint32_t* pixels, int pitch, PictureRect rect, unsigned frame, bool kept);

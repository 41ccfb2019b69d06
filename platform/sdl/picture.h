// Fitting and scaling the emulated picture into the window: pure procedures
// on pixel buffers, used by the SDL backend for every frame it shows.
#pragma once
#include <cstdint>

#include "platform/common/backend.h"

// Widest native picture a scaler accepts, that of text mode.
constexpr int MaxPictureWidth = TextPictureWidth;
// Widest picture in the window a scaler draws.
constexpr int MaxWindowWidth = 16384;

// A rectangle in window pixels.
struct PictureRect {
    int x;
    int y;
    int width;
    int height;
};

// The largest 4:3 rectangle centred in a window of the size (letterboxed).
PictureRect FitPicture(int windowWidth, int windowHeight);
// Largest whole multiple of 320x240 that fits the usable desktop with room for
// the window's title bar and borders; at least 1.
int DefaultWindowScale(int usableWidth, int usableHeight);
// Scales an 8-bit picture through a 32-bit palette into rect of dest
// (pitch in pixels), nearest neighbour, in one pass.
void ScaleIndexedPicture(const uint8_t* source, int width, int height, const uint32_t palette[256], uint32_t* dest,
                         int destPitch, PictureRect rect);
// Scales the text picture of the cells' looks (TextRows x TextColumns, row by
// row) into rect of dest, nearest neighbour; with drawn, the looks that rect
// shows now, only the cells whose look differs are drawn. Returns the
// smallest rectangle of dest holding every pixel drawn (width 0: none).
PictureRect ScaleTextCells(const TextCellLook* looks, const TextCellLook* drawn, uint32_t* dest, int destPitch,
                           PictureRect rect);

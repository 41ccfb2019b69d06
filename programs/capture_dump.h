// The frame dumps of intro-capture: one file per dumped frame in the output
// folder, named after the frame (vga-000001.bin for frame 1), holding the
// display state as that frame's wait for the retrace begins, and with --png
// its picture beside it. Its writer and every reader take the names and the
// layout from here.
#pragma once
#include <cstddef>

// Printf format of a dump's file name; the argument is the unsigned frame number.
constexpr const char* DumpNameFormat = "vga-%06u.bin";
// Printf format of a dumped frame's picture (--png), the native picture as
// 8-bit RGB; the argument is the frame number.
constexpr const char* PictureNameFormat = "frame-%06u.png";
// The first four bytes of every dump.
constexpr char DumpMagic[] = "VGA1";

constexpr size_t DumpModeAt = 4;                      // the video mode, one byte
constexpr size_t DumpDacAt = DumpModeAt + 1;          // 256 x 3 six-bit DAC components
constexpr size_t DumpAttributeAt = DumpDacAt + 768;   // the 16 attribute registers
constexpr size_t DumpFrameAt = DumpAttributeAt + 16;  // the 320 x 200 frame buffer
constexpr size_t DumpTextAt = DumpFrameAt + 64000;    // 80 x 25 character and attribute pairs
constexpr size_t DumpCursorAt = DumpTextAt + 4000;    // cursor column and row, counted from 1
constexpr size_t DumpSize = DumpCursorAt + 2;         // 68,791 bytes
static_assert(DumpModeAt == sizeof DumpMagic - 1, "the magic fills the bytes before the mode");

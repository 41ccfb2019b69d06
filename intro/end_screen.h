// The end screen: picture and credit line.
#pragma once
#include <array>
#include <cstdint>

constexpr int EndScreenLines = 16;
constexpr int EndScreenWidth = 80;

// 16 lines of 80 CP437 cells: spaces, shades and blocks only.
extern const std::array<uint8_t, EndScreenLines * EndScreenWidth> EndScreenArt;
// The line printed below the picture.
extern const char CreditLine[];

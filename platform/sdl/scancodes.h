// Translation of host key positions into the bytes a PC keyboard sends in
// scan-code set 1. Keys are given by their USB HID usage (keyboard page),
// which is also the numbering of SDL's scan codes.
#pragma once
#include <cstdint>

// Longest byte sequence of one key event (Pause: E1 1D 45 E1 9D C5).
constexpr int MaxKeyBytes = 6;

// Writes the bytes the key sends when pressed (make, also on every
// auto-repeat) or released (break) into bytes; returns how many, 0 for a key
// the PC keyboard does not have.
int KeyScanCodes(int usage, bool pressed, uint8_t bytes[MaxKeyBytes]);

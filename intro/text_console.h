// The text console over the TextScreen, as a run-time library provides it:
// one attribute for all output, characters written at the cursor with
// wrapping and scrolling, and the cursor read and placed in 1-based cells.
#pragma once
#include <cstdint>

// A console cursor position, 1-based: column 1..80, row 1..25.
struct TextCursor {
    int16_t column;
    int16_t row;
};

// Takes the console attribute from the cell under the cursor, blink cleared.
void InitTextConsole();
// Sets the foreground (low four bits) of the console attribute, clears blink.
void SetTextColor(uint8_t color);
// Writes one character at the cursor; CR and LF move it, others print.
void ConsolePutChar(uint8_t character);
// Writes each byte of the string with ConsolePutChar.
void ConsoleWrite(const char* text);
// The console cursor, 1-based.
TextCursor ConsoleCursor();
// Moves the console cursor (1-based); positions off the screen are ignored.
void SetConsoleCursor(TextCursor cursor);
// The current console attribute.
uint8_t ConsoleAttribute();

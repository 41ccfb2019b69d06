// Process-level services: start-up of the backend, time of day, the standard
// output stream's kind, error lines, and leaving the program.
#pragma once
#include <cstdint>

// Prepares the backend before the program runs; argv gives the user's command.
void StartPlatform(int argc, char** argv);
// Calendar time in whole seconds since 1970-01-01.
uint32_t CalendarSeconds();
// True when standard output is the user's console (a terminal).
bool StdoutIsConsole();
// Text to leave on the user's terminal as the program ends: rows of 80 CP437
// character and attribute pairs, the last row printed up to lastRowLength
// characters. The windowed backend prints it in colour once its window has
// closed, when standard output is a terminal; the headless and web backends
// keep it.
void LeaveOnTerminal(const uint8_t* cells, int rows, int lastRowLength);
// Writes "Error: " and the message, formatted as by printf, as one line on
// standard error.
void PrintErrorLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Ends the process with the code, after the backend has shut down cleanly.
[[noreturn]] void ExitProgram(int code);

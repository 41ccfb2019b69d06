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
// True once the user has ended the show at once (the window closed, a
// signal): it is taken down without leaving anything in a redirected output.
bool ShowEndedByUser();
// Text to leave on the user's terminal as the program ends: rows of 80 CP437
// character and attribute pairs, the last row printed up to lastRowLength
// characters. The windowed backend prints it in colour once its window has
// closed, when standard output is a terminal; the headless and web backends
// keep it.
void LeaveOnTerminal(const uint8_t* cells, int rows, int lastRowLength);
// What begins every error line of the program's own.
constexpr const char ErrorLinePrefix[] = "Error: ";
// Writes ErrorLinePrefix and the message, formatted as by printf, as one line
// on standard error.
void PrintErrorLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Ends the process with the code, after the backend has shut down cleanly.
[[noreturn]] void ExitProgram(int code);
// Writes a line of the program's own error output as DOS does: on the text
// screen at the cursor, and on the host's standard error.
void ShowErrorLine(const char* line);
// Ends the process after a fatal error of the show's own, as ExitProgram
// does; a recording of the show that has begun is not kept.
[[noreturn]] void ExitAfterShowError(int code);

// Process services of the SDL backend: start-up, time of day, the kind of
// standard output, Ctrl+C, and a clean shutdown of SDL at the end.
#include "platform/system.h"

#include "platform/audio.h"
#include "platform/common/backend.h"
#include "platform/display.h"
#include "platform/sdl/sdl_backend.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

volatile sig_atomic_t InterruptRequested;

// Ctrl+C: the main flow ends the show at its next wait. A second Ctrl+C,
// should the first not have been acted on, ends the process at once.
static void OnInterrupt(int)
{
    if (InterruptRequested) std::_Exit(1);
    InterruptRequested = 1;
}

void StartPlatform(int argc, char** argv)
{
    SDL_SetMainReady();
    // SDL would turn Ctrl+C into a quit event only while its video runs.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    std::signal(SIGINT, OnInterrupt);
    // A missing display is found now, before the program has started
    // anything that would have to be taken down again.
    ConnectDisplay();
    // The machine starts in text mode, showing the user's screen; the window
    // opens only when the program first changes it.
    ApplyVideoMode(TextMode);
    FillStartupTextScreen(argc, argv);
}

uint32_t CalendarSeconds()
{
    return uint32_t(std::time(nullptr));
}

bool StdoutIsConsole()
{
#if defined(_WIN32)
    return _isatty(_fileno(stdout)) != 0;
#else
    return isatty(STDOUT_FILENO) == 1;
#endif
}

void ExitProgram(int code)
{
    // The sound stops before anything it might still read goes away.
    CloseAudioOutput();
    CloseDisplay();
    SDL_Quit();
    // With the window gone, the user's terminal is the user's text screen:
    // what the show left there (the end screen) is printed below the prompt.
    if (StdoutIsConsole()) PrintLeftText(stdout);
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(code);
}

// Process services of the SDL backend: start-up, time of day, the kind of
// standard output, the signals, and the end: the window held until the user
// leaves, then a clean shutdown of SDL and the end screen on the terminal.
#include "platform/system.h"

#include "platform/audio.h"
#include "platform/common/backend.h"
#include "platform/display.h"
#include "platform/sdl/hold.h"
#include "platform/sdl/signals.h"
#include "platform/sdl/video_driver.h"
#include "platform/sdl/window.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <unistd.h>

void StartPlatform(int argc, char** argv)
{
    SDL_SetMainReady();
    // SDL would turn Ctrl+C into a quit event only while its video runs.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    InstallSignalHandlers();
    // A missing display is found now, before the program has started
    // anything that would have to be taken down again.
    if (!ConnectDisplay()) {
        ReportNoDisplay();
        ExitProgram(1);
    }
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
    return isatty(STDOUT_FILENO) == 1;
}

void ExitProgram(int code)
{
    // The sound stops before anything it might still read goes away.
    CloseAudioOutput();
    // The program has ended; its last picture stays up until the user leaves.
    HoldLastPicture();
    CloseWindow();
    SDL_Quit();
    // With the window gone, the user's terminal is the user's text screen:
    // what the show left there (the end screen) is printed below the prompt,
    // starting on a line of its own after an echoed ^C. After a hang-up
    // there is no terminal to print to.
    if (!TerminalHungUp() && StdoutIsConsole()) {
        if (InterruptEchoedOnTerminal()) std::fputc('\n', stdout);
        PrintLeftText(stdout);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(code);
}

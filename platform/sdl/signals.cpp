// Signal handlers of the windowed program. Ctrl+C, SIGTERM and SIGHUP all
// ask for the clean end; the handlers only record what came.
#include "platform/sdl/signals.h"

#include <termios.h>
#include <unistd.h>

volatile sig_atomic_t InterruptRequested;
static volatile sig_atomic_t HangUpReceived;
static volatile sig_atomic_t InterruptFromTerminal;

static void OnSignal(int signal, siginfo_t* info, void*)
{
    if (InterruptRequested) _exit(1);
    if (signal == SIGHUP) HangUpReceived = 1;
    // The terminal's line discipline sends Ctrl+C as the kernel; kill(1)
    // and friends send it as a user.
    if (signal == SIGINT && info && info->si_code == SI_KERNEL) InterruptFromTerminal = 1;
    InterruptRequested = 1;
}

void InstallSignalHandlers()
{
    struct sigaction action = {};
    action.sa_sigaction = OnSignal;
    // Interrupted system calls resume; sleeps return early all the same.
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

bool InterruptEchoedOnTerminal()
{
    if (!InterruptFromTerminal) return false;
    termios mode;
    if (tcgetattr(STDOUT_FILENO, &mode) != 0) return false;
    return (mode.c_lflag & ECHO) && (mode.c_lflag & ECHOCTL);
}

bool TerminalHungUp()
{
    return HangUpReceived != 0;
}

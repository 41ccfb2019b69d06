// Window and keyboard events of the SDL backend. Every key event becomes the
// bytes a PC keyboard would send (scan-code set 1) and goes to the emulated
// keyboard in order; closing the window or a signal (Ctrl+C, SIGTERM,
// SIGHUP) ends the show as a Space press would, and from then on every wait
// runs through.
#include "platform/sdl/events.h"

#include "platform/common/backend.h"
#include "platform/host/scancodes.h"
#include "platform/keyboard.h"
#include "platform/sdl/signals.h"
#include "platform/sdl/window.h"
#include "platform/sdl/window_destroyed.h"
#include "platform/system.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <cstdio>

// Keys whose press toggled fullscreen: their release is not passed on either.
static bool SwallowedKeys[SDL_NUM_SCANCODES];
static bool QuitKeyReleaseOwed;
static bool Clicked;

void BeginQuit()
{
    if (PlatformQuitting) return;
    // Only the make code now: the show looks for it once per frame, so the
    // release follows one frame later (FinishQuitKey) as a real key's would.
    DeliverScanCode(SpaceMakeCode);
    QuitKeyReleaseOwed = true;
    PlatformQuitting = true;
    PlatformQuitByUser = true;
}

void FinishQuitKey()
{
    if (!QuitKeyReleaseOwed) return;
    QuitKeyReleaseOwed = false;
    DeliverScanCode(SpaceBreakCode);
}

static bool IsFullscreenToggle(const SDL_Keysym& key)
{
    if (key.scancode == SDL_SCANCODE_F11) return true;
    return (key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER) && (key.mod & KMOD_ALT);
}

static void HandleKey(const SDL_KeyboardEvent& event)
{
    SDL_Scancode key = event.keysym.scancode;
    if (key < 0 || key >= SDL_NUM_SCANCODES) return;
    bool pressed = event.type == SDL_KEYDOWN;
    if (pressed && IsFullscreenToggle(event.keysym)) {
        if (!event.repeat) ToggleFullscreen();
        SwallowedKeys[key] = true;
        return;
    }
    if (!pressed && SwallowedKeys[key]) {
        SwallowedKeys[key] = false;
        return;
    }
    // SDL's scan codes are the USB HID keyboard usages.
    SendKeyEvent(int(key), pressed, DeliverScanCode);
}

static void HandleEvent(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_QUIT: BeginQuit(); break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: HandleKey(event.key); break;
    case SDL_MOUSEBUTTONDOWN: Clicked = true; break;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED: InvalidateWindow(); break;
        default: break;
        }
        break;
    case SDL_SYSWMEVENT: NoteDisplayEvent(event); break;
    default: break;
    }
}

void PumpEvents()
{
    if (InterruptRequested) BeginQuit();
    if (!WindowOpen()) return;
    // The events of one frame form one batch.
    StartKeyBatch(DeliverScanCode);
    SDL_Event event;
    while (SDL_PollEvent(&event)) HandleEvent(event);
    if (WindowDestroyed()) {
        // Nothing to show the end on.
        PrintErrorLine("the window was destroyed by another program");
        ExitProgram(1);
    }
}

bool ClickSeen()
{
    return Clicked;
}

void ForgetClicks()
{
    Clicked = false;
}

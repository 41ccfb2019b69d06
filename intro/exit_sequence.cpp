// The exit sequence: the show is taken down in a fixed order and the
// process ends with exit code 1.
#include "intro/end_screen.h"
#include "intro/intro.h"
#include "intro/text_console.h"
#include "logo/logo.h"
#include "music/music.h"
#include "music/sound_kit.h"
#include "platform/audio.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/system.h"
#include "scene/scene.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// The picture and the credit line as cells, for the user's real terminal.
static void LeaveEndScreenOnTerminal()
{
    static uint8_t cells[(EndScreenLines + 1) * EndScreenWidth * 2];
    uint8_t* cell = cells;
    for (uint8_t character : EndScreenArt) {
        *cell++ = character;
        *cell++ = 0x0F;
    }
    uint8_t* credit = cell;
    size_t length = std::strlen(CreditLine);
    for (int column = 0; column < EndScreenWidth; column++) {
        credit[column * 2] = size_t(column) < length ? uint8_t(CreditLine[column]) : ' ';
        credit[column * 2 + 1] = 0x0E;
    }
    LeaveOnTerminal(cells, EndScreenLines + 1, int(length));
}

void RunExitSequence()
{
    const uint8_t fadeEntry = TextColorEntry(15);
    FlushKeys();
    RemoveKeyboardIntercept();
    FreeScrollTexts();
    MeltScreen();
    SetVideoMode(TextMode);
    SetDacColor(fadeEntry, 0, 0, 0);
    WipeTextScreenIn();

    SetTextColor(15);
    // The line break goes through standard output: on the console it moves
    // the cursor, redirected it goes to the file and the picture starts at
    // the restored cursor. A show the user broke off leaves nothing there.
    if (StdoutIsConsole()) {
        ConsoleWrite("\r\n");
    } else if (!ShowEndedByUser()) {
        std::fputs("\r\n", stdout);
        std::fflush(stdout);
    }
    for (uint8_t character : EndScreenArt) ConsolePutChar(character);
    SetTextColor(14);
    ConsoleWrite(CreditLine);
    SetTextColor(7);
    ConsoleWrite("\r\n");
    LeaveEndScreenOnTerminal();

    FlushKeys();
    // The music fades with the picture, one gain step a retrace. Each step is
    // placed ahead at the frame of the output where its retrace's sound
    // begins, so it is heard with its picture however far the output mixes
    // ahead; a key that ends the fade drops the steps still to come.
    constexpr int FadeSteps = 63;
    const bool placed = OutputFrameOfRetrace(1) >= 0;
    if (placed)
        for (int j = 0; j < FadeSteps; j++) SetOutputGainAt(64 - j, OutputFrameOfRetrace(1 + j));
    for (int j = 0; j < FadeSteps; j++) {
        if (KeyWaiting()) {
            if (placed) SetOutputGainAt(65 - std::max(j, 1), OutputFrameOfRetrace(0));
            break;
        }
        WaitRetrace();
        SetDacColor(fadeEntry, uint8_t(j), uint8_t(j), uint8_t(j));
        if (!placed) SetOutputGain(64 - j);
    }
    FlushKeys();
    RestoreTextPalette();
    StopMusic();
    ExitProgram(1);
}

// The windowed program: the show on the SDL backend, in a window that names
// the show and carries its icon.
#include "intro/intro.h"
#include "platform/files/standard_streams.h"
#include "platform/sdl/window_identity.h"
#include "platform/system.h"
#include "programs/desktop/icon.h"

static uint8_t Icon[WindowIconSize * WindowIconSize * 4];

int main(int argc, char** argv)
{
    HoldStandardDescriptors();
    DrawProgramIcon(Icon, WindowIconSize);
    SetWindowIdentity(INTRO_TITLE, INTRO_PROGRAM, Icon, WindowIconSize);
    StartPlatform(argc, argv);
    IntroMain(argc, argv);
}

// The browser program: the show on the web backend. (The windowed program's
// entry is window_main.cpp.)
#include "intro/intro.h"
#include "platform/system.h"

int main(int argc, char** argv)
{
    StartPlatform(argc, argv);
    IntroMain(argc, argv);
}

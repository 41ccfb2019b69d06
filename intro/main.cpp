// The windowed program: the show on the SDL backend.
#include "intro/intro.h"
#include "platform/system.h"

int main(int argc, char** argv)
{
    StartPlatform(argc, argv);
    IntroMain(argc, argv);
}

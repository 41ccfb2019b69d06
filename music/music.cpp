// Reading the song image from the end of the program's own file, linking it
// and playing it; and giving everything back at the end.
#include "music/music.h"

#include <cstdio>
#include <unistd.h>

#include "music/kit_file.h"
#include "music/module_image.h"
#include "music/module_image_size.h"
#include "music/player.h"
#include "music/sound_kit.h"
#include "platform/system.h"

uint8_t* ModuleImageBuffer = nullptr;
ModuleHeader Module;

static const char OwnExecutableLink[] = "/proc/self/exe";

const char* OwnExecutablePath(const char* programPath)
{
    if (access(OwnExecutableLink, F_OK) == 0) return OwnExecutableLink;
    return programPath;
}

void MusicErrorExit(const char* message)
{
    PrintErrorLine("%s", message);
    CloseSoundSystem();
    ExitProgram(1);
}

void StartMusic(const char* programPath)
{
    StartMusicFromFile(OwnExecutablePath(programPath));
}

void StartMusicFromFile(const char* path)
{
    KitFile file;
    if (int error = OpenKitFile(path, &file)) MusicErrorExit(SoundErrorMessage(error));
    if (int error = SeekKitFile(&file, -int64_t(ModuleImageSize), KitSeekFromEnd))
        MusicErrorExit(SoundErrorMessage(error));
    void* buffer = nullptr;
    if (AllocateKitMemory(ModuleImageSize, &buffer)) MusicErrorExit("Out of memory");
    ModuleImageBuffer = static_cast<uint8_t*>(buffer);
    if (int error = ReadKitFile(&file, ModuleImageBuffer, ModuleImageSize)) MusicErrorExit(SoundErrorMessage(error));
    if (int error = CloseKitFile(&file)) MusicErrorExit(SoundErrorMessage(error));

    ResetSoundSettings();
    if (int error = OpenSoundSystem()) ReportSoundError(error);
    if (int error = LinkModuleImage(ModuleImageBuffer, ModuleImageSize, &ProTrackerPlayer, ActiveSoundDevice, &Module))
        ReportSoundError(error);
    if (int error = StartModulePlayback(&Module, 0)) ReportSoundError(error);
}

void StopMusic()
{
    if (int error = StopModulePlayback(&Module)) ReportSoundError(error);
    if (int error = UnlinkModuleImage(&Module)) ReportSoundError(error);
    FreeKitMemory(ModuleImageBuffer);
    ModuleImageBuffer = nullptr;
    CloseSoundSystem();
}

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
    char line[160];
    std::snprintf(line, sizeof line, "%s%s", ErrorLinePrefix, message);
    ShowErrorLine(line);
    CloseSoundSystem();
    ExitAfterShowError(1);
}

// The song image cannot be read from or linked out of the program's file:
// says which file, and what has most likely happened to it, before the
// sound kit's own message.
static void TellDamagedImage(const char* path)
{
    char real[4096];
    ssize_t length = readlink(path, real, sizeof real - 1);
    if (length > 0) real[length] = '\0';
    else std::snprintf(real, sizeof real, "%s", path);
    std::fprintf(stderr,
                 "%s: the song stored at the end of this program file is damaged or missing "
                 "(a stripped or truncated copy?): install or build the program again\n",
                 real);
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
    if (int error = ReadKitFile(&file, ModuleImageBuffer, ModuleImageSize)) {
        // Shorter than the song alone: cut short.
        if (error == SoundErrorUnexpectedEnd) TellDamagedImage(path);
        MusicErrorExit(SoundErrorMessage(error));
    }
    if (int error = CloseKitFile(&file)) MusicErrorExit(SoundErrorMessage(error));

    ResetSoundSettings();
    if (int error = OpenSoundSystem()) ReportSoundError(error);
    if (int error =
            LinkModuleImage(ModuleImageBuffer, ModuleImageSize, &ProTrackerPlayer, ActiveSoundDevice, &Module)) {
        TellDamagedImage(path);
        ReportSoundError(error);
    }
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

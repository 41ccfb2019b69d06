// Loading a song and playing it on the offline Sound Device.
#include "tools/modimage/song_playback.h"

#include <cstdio>
#include <string>

#include "music/module_convert.h"
#include "music/offline_playback.h"
#include "music/sound_device.h"
#include "music/sound_errors.h"

bool StartSongPlayback(const char* path, unsigned rate, LoadedSong& song)
{
    std::string error;
    if (!LoadSongFile(path, DefaultImageFlags, song.image, error, nullptr)) {
        std::fprintf(stderr, "modimage: %s: %s\n", path, error.c_str());
        return false;
    }
    int code = StartOfflinePlayback(&RenderDevice, rate, song.image.data(), uint32_t(song.image.size()), &song.module);
    if (code) {
        std::fprintf(stderr, "modimage: %s: %s\n", path, SoundErrorMessage(code));
        return false;
    }
    return true;
}

void StopSongPlayback(LoadedSong& song)
{
    StopOfflinePlayback(&RenderDevice, &song.module);
}

// Offline playback: the device, the link and the player, set up and taken
// down in order.
#include "music/offline_playback.h"

#include "music/player.h"
#include "music/sound_device.h"

int StartOfflinePlayback(SoundDevice* device, unsigned mixRate, uint8_t* image, uint32_t imageSize,
                         ModuleHeader* module)
{
    if (int error = device->Init(mixRate)) return error;
    if (int error = LinkModuleImage(image, imageSize, &ProTrackerPlayer, device, module)) {
        device->Close();
        return error;
    }
    if (int error = StartPlayer(module, device, 0)) {
        UnlinkModuleImage(module);
        device->Close();
        return error;
    }
    return 0;
}

int StopOfflinePlayback(SoundDevice* device, ModuleHeader* module)
{
    int error = StopPlayer();
    int unlinkError = UnlinkModuleImage(module);
    int closeError = device->Close();
    return error ? error : unlinkError ? unlinkError : closeError;
}

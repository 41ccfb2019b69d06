// Playing a song image without the kit's front end: on the offline renderer,
// whose output the caller pulls with MixerRender, or on a device of the
// caller's own whose ticks it runs by hand with PlayerTick.
#pragma once
#include <cstdint>

#include "music/module_image.h"

struct SoundDevice;

// Starts device at mixRate, links the image (imageSize bytes, changed in
// place) into *module for the ProTracker player and starts the player on
// voices 0 on. Returns a kit code; on a failure nothing stays started or
// linked.
int StartOfflinePlayback(SoundDevice* device, unsigned mixRate, uint8_t* image, uint32_t imageSize,
                         ModuleHeader* module);
// Stops the player, unlinks *module and closes device. Returns the first
// kit code that failed, or 0.
int StopOfflinePlayback(SoundDevice* device, ModuleHeader* module);

// Music start and stop: reads the song image from the program's own file,
// opens the sound kit, links the image and plays it.
#pragma once

// Loads the image from the executable at programPath and starts playback.
void StartMusic(const char* programPath);
// Stops playback and releases the module, its buffer and the kit.
void StopMusic();

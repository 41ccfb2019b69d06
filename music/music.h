// Music start and stop: reads the song image from the program's own file,
// opens the sound kit, links the image and plays it.
#pragma once
#include <cstdint>

struct ModuleHeader;

// The image buffer read from the executable, linked in place while playing.
extern uint8_t* ModuleImageBuffer;
// The linked module that plays from ModuleImageBuffer.
extern ModuleHeader Module;

// Loads the image from the program's own executable and starts playback.
// The file read is /proc/self/exe; programPath (argv[0]) is used only where
// that link does not exist, since argv[0] need not be a full path and the
// caller can set it to any file.
void StartMusic(const char* programPath);
// Loads the image from the last bytes of the file at path and starts playback.
void StartMusicFromFile(const char* path);
// Stops playback and releases the module, its buffer and the kit.
void StopMusic();
// The file StartMusic reads: /proc/self/exe if it exists, else programPath.
const char* OwnExecutablePath(const char* programPath);
// Writes "Error: " and message on standard error, closes the kit, exit code 1.
[[noreturn]] void MusicErrorExit(const char* message);

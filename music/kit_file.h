// The sound kit's file layer and memory allocation. Every operation returns
// a kit error code (music/sound_errors.h, 0 = success); the host's errors
// are turned into the kit's codes, so callers print the kit's messages.
#pragma once
#include <cstddef>
#include <cstdint>

// An open file of the kit.
struct KitFile {
    int descriptor;
};

// Where a seek counts from.
enum KitSeekOrigin { KitSeekFromStart = 0, KitSeekFromCurrent = 1, KitSeekFromEnd = 2 };

// Opens the file at path for reading into *file.
int OpenKitFile(const char* path, KitFile* file);
// Moves the file position to offset from origin. A position before the
// file's start is held at the start, so a file shorter than asked for shows
// up as a short read (SoundErrorUnexpectedEnd) in the read that follows.
int SeekKitFile(KitFile* file, int64_t offset, KitSeekOrigin origin);
// Reads exactly length bytes into buffer; fewer bytes give SoundErrorUnexpectedEnd.
int ReadKitFile(KitFile* file, void* buffer, size_t length);
// Closes the file.
int CloseKitFile(KitFile* file);

// Takes size bytes from the heap into *block; 0 bytes gives
// SoundErrorInvalidBlock, no memory SoundErrorOutOfMemory.
int AllocateKitMemory(size_t size, void** block);
// Gives a block from AllocateKitMemory back; a null block gives SoundErrorInvalidBlock.
int FreeKitMemory(void* block);

// Which host call failed, for KitErrorFromHost.
enum KitHostCall { KitHostOtherCall = 0, KitHostRead = 1 };

// The kit's code for the host error number err (errno) of a failed call; a
// failed read gives SoundErrorUnableToRead where another call gives
// SoundErrorUndefined.
int KitErrorFromHost(int err, KitHostCall call);

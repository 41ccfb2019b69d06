// The kit's file layer over the host's POSIX file calls, and its heap.
#include "music/kit_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "music/sound_errors.h"

int KitErrorFromHost(int err, KitHostCall call)
{
    switch (err) {
    case ENOENT:
    case ENOTDIR: return SoundErrorFileNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY: return SoundErrorAccessDenied;
    case EMFILE:
    case ENFILE: return SoundErrorTooManyFiles;
    case EBADF: return SoundErrorInvalidFileHandle;
    case ENOMEM: return SoundErrorOutOfMemory;
    case EEXIST: return SoundErrorFileExists;
    default: return call == KitHostRead ? SoundErrorUnableToRead : SoundErrorUndefined;
    }
}

int OpenKitFile(const char* path, KitFile* file)
{
    int descriptor;
    do {
        descriptor = open(path, O_RDONLY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return KitErrorFromHost(errno, KitHostOtherCall);
    file->descriptor = descriptor;
    return 0;
}

int SeekKitFile(KitFile* file, int64_t offset, KitSeekOrigin origin)
{
    off_t base = 0;
    if (origin == KitSeekFromCurrent || origin == KitSeekFromEnd) {
        base = lseek(file->descriptor, 0, origin == KitSeekFromEnd ? SEEK_END : SEEK_CUR);
        if (base < 0) return KitErrorFromHost(errno, KitHostOtherCall);
    }
    const int64_t target = std::max<int64_t>(int64_t(base) + offset, 0);
    if (lseek(file->descriptor, off_t(target), SEEK_SET) < 0) return KitErrorFromHost(errno, KitHostOtherCall);
    return 0;
}

int ReadKitFile(KitFile* file, void* buffer, size_t length)
{
    size_t done = 0;
    while (done < length) {
        ssize_t got = read(file->descriptor, static_cast<char*>(buffer) + done, length - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            return KitErrorFromHost(errno, KitHostRead);
        }
        if (got == 0) return SoundErrorUnexpectedEnd;
        done += size_t(got);
    }
    return 0;
}

int CloseKitFile(KitFile* file)
{
    int result = close(file->descriptor);
    file->descriptor = -1;
    if (result < 0 && errno != EINTR) return KitErrorFromHost(errno, KitHostOtherCall);
    return 0;
}

int AllocateKitMemory(size_t size, void** block)
{
    *block = nullptr;
    if (size == 0) return SoundErrorInvalidBlock;
    void* memory = std::malloc(size);
    if (!memory) return SoundErrorOutOfMemory;
    *block = memory;
    return 0;
}

int FreeKitMemory(void* block)
{
    if (!block) return SoundErrorInvalidBlock;
    std::free(block);
    return 0;
}

// The user's output files: a new file in the target's folder, without a
// name until it is complete and then renamed over the target; descriptors,
// devices, FIFOs and terminals written in place.
#include "platform/files/output_file.h"

#include "platform/files/standard_streams.h"

#include <fcntl.h>
#if __has_include(<linux/magic.h>)
#include <linux/magic.h>
#else
// Without the kernel's headers (the browser build): the filesystem number of
// Linux's /proc.
#define PROC_SUPER_MAGIC 0x9fa0
#endif
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

std::string SystemReason(const char* what, int code)
{
    return std::string(what) + ": " + std::strerror(code);
}

static std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

static std::string NameOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ---- The temporary files in existence --------------------------------------
// Kept where a signal handler can read them without taking a lock or
// touching the heap. A slot is free, being filled or used; only the used
// ones are removed when a signal ends the program.
static constexpr int MostTemporaryFiles = 8;
enum TemporaryState : int { SlotFree, SlotFilling, SlotUsed };
struct TemporarySlot {
    std::atomic<int> state;
    char path[PATH_MAX];
};
static TemporarySlot Temporaries[MostTemporaryFiles];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots' states");

// The signals that end a program and that it may clean up after: hang-up,
// interrupt, quit, a closed pipe, terminate.
static const int EndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM};

// Holds the ending signals back while a temporary file comes into being or
// goes away, so that a handler never sees it half made; saved gets the old mask.
static void HoldEndingSignals(sigset_t& saved)
{
    sigset_t held;
    sigemptyset(&held);
    for (int signal : EndingSignals) sigaddset(&held, signal);
    pthread_sigmask(SIG_BLOCK, &held, &saved);
}

// Lets the held signals in again; errno is kept.
static void ReleaseEndingSignals(const sigset_t& saved)
{
    int code = errno;
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    errno = code;
}

// Gives the file a new hidden name from pattern (ending in XXXXXX), made by
// make(name), which fills the six X and creates the name, 0 on success or
// an errno value; recorded for removal at an early end. 0 or the errno value.
template <typename Make> static int RecordTemporaryName(const std::string& pattern, OutputFile& file, Make make)
{
    if (pattern.size() >= PATH_MAX) return ENAMETOOLONG;
    sigset_t saved;
    HoldEndingSignals(saved);
    int code = EMFILE;
    for (int slot = 0; slot < MostTemporaryFiles; slot++) {
        int free = SlotFree;
        if (!Temporaries[slot].state.compare_exchange_strong(free, SlotFilling)) continue;
        std::memcpy(Temporaries[slot].path, pattern.c_str(), pattern.size() + 1);
        code = make(Temporaries[slot].path);
        if (code != 0) {
            Temporaries[slot].state = SlotFree;
            break;
        }
        file.temporary = Temporaries[slot].path;
        file.slot = slot;
        Temporaries[slot].state = SlotUsed;
        break;
    }
    ReleaseEndingSignals(saved);
    return code;
}

// Creates a new hidden temporary file from pattern and records it in file;
// its descriptor, or -1 with errno.
static int CreateTemporaryFile(const std::string& pattern, OutputFile& file)
{
    int descriptor = -1;
    int code = RecordTemporaryName(pattern, file, [&descriptor](char* name) {
        descriptor = mkostemp(name, O_CLOEXEC);
        return descriptor < 0 ? errno : 0;
    });
    errno = code;
    return code == 0 ? descriptor : -1;
}

static bool NamedTemporariesOnly = false;

void UseNamedTemporaryFiles(bool named)
{
    NamedTemporariesOnly = named;
}

// The name in /proc by which a descriptor's file can be linked.
static std::string ProcessDescriptorName(int descriptor)
{
    return "/proc/self/fd/" + std::to_string(descriptor);
}

// A new file without a name in folder: its descriptor; -1 with errno, and
// unsupported set when the file system (or a missing /proc) allows no such
// file, so that a hidden temporary file is made instead.
static int CreateUnnamedFile(const std::string& folder, bool& unsupported)
{
    unsupported = NamedTemporariesOnly;
    if (unsupported) return -1;
    int descriptor = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        unsupported = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
        return -1;
    }
    if (access(ProcessDescriptorName(descriptor).c_str(), F_OK) != 0) {
        close(descriptor);
        unsupported = true;
        return -1;
    }
    return descriptor;
}

// Links the complete unnamed file under a new hidden name beside its
// target, recorded as a temporary file's; false with errno.
static bool NameUnnamedFile(OutputFile& file, const std::string& pattern)
{
    std::string source = ProcessDescriptorName(file.descriptor);
    int code = RecordTemporaryName(pattern, file, [&source](char* name) {
        static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        char* random = name + std::strlen(name) - 6;
        for (int tries = 0; tries < 100; tries++) {
            unsigned char bytes[6];
            if (getentropy(bytes, sizeof bytes) != 0) return errno;
            for (int i = 0; i < 6; i++) random[i] = letters[bytes[i] % (sizeof letters - 1)];
            if (linkat(AT_FDCWD, source.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0) return 0;
            if (errno != EEXIST) return errno;
        }
        return EEXIST;
    });
    errno = code;
    file.unnamed = code != 0;
    return code == 0;
}

// Renames the file's temporary file over target, or removes it when target is
// nullptr, and forgets it; false with errno when the rename fails, the
// temporary then still recorded.
static bool SettleTemporaryFile(OutputFile& file, const char* target)
{
    sigset_t saved;
    HoldEndingSignals(saved);
    bool done = true;
    if (target) done = rename(file.temporary.c_str(), target) == 0;
    else unlink(file.temporary.c_str());
    if (done) {
        Temporaries[file.slot].state = SlotFree;
        file.slot = -1;
        file.temporary.clear();
    }
    ReleaseEndingSignals(saved);
    return done;
}

void RemoveTemporaryFiles()
{
    for (TemporarySlot& slot : Temporaries)
        if (slot.state == SlotUsed) unlink(slot.path);
}

static void EndBySignal(int signal)
{
    int code = errno;
    RemoveTemporaryFiles();
    // The default action is back (SA_RESETHAND) and the signal is held while
    // this runs: it ends the program as the handler returns.
    raise(signal);
    errno = code;
}

void RemoveTemporaryFilesOnSignals()
{
    for (int signal : EndingSignals) {
        struct sigaction now;
        // A signal ignored from the start (nohup, a background job) stays so.
        if (sigaction(signal, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;
        struct sigaction action = {};
        action.sa_handler = EndBySignal;
        sigfillset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        sigaction(signal, &action, nullptr);
    }
    // Past a file size limit a write fails with EFBIG and the usual line.
    std::signal(SIGXFSZ, SIG_IGN);
}

static const char* MemoryShortProgram = "";

static void EndForWantOfMemory()
{
    RemoveTemporaryFiles();
    static const char reason[] = ": out of memory\n";
    size_t length = std::strlen(MemoryShortProgram);
    if (write(STDERR_FILENO, MemoryShortProgram, length) == ssize_t(length))
        (void)!write(STDERR_FILENO, reason, sizeof reason - 1);
    _exit(1);
}

void EndWhenMemoryRunsOut(const char* program)
{
    MemoryShortProgram = program;
    std::set_new_handler(EndForWantOfMemory);
}
// ---- End of the temporary files ---------------------------------------------

// The permission bits a new file gets from the process's umask.
static mode_t NewFileMode()
{
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Links followed before a chain counts as a loop, as the kernel counts.
static constexpr int MostLinksFollowed = 40;

// What a name in one of /proc's folders of descriptors stands for.
enum DescriptorName : int { NotADescriptor = -1, AnotherProcesssDescriptor = -2 };

// The descriptor a name stands for: N for N in this process's own folder of
// descriptors (/dev/fd/N, /proc/self/fd/N, a thread's), AnotherProcesssDescriptor
// for a name in another process's, NotADescriptor for any other name.
static int DescriptorNamed(const std::string& name)
{
    std::string number = NameOf(name);
    if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos)
        return NotADescriptor;
    char folder[PATH_MAX];
    struct statfs system;
    if (!realpath(FolderOf(name).c_str(), folder) || statfs(folder, &system) != 0 || system.f_type != PROC_SUPER_MAGIC)
        return NotADescriptor;
    unsigned process = 0, thread = 0;
    int length = 0;
    std::string text = folder;
    if (std::sscanf(folder, "/proc/%u/fd%n", &process, &length) == 1 && size_t(length) == text.size()) {
    } else if (std::sscanf(folder, "/proc/%u/task/%u/fd%n", &process, &thread, &length) == 2 &&
               size_t(length) == text.size()) {
    } else {
        return NotADescriptor;
    }
    return pid_t(process) == getpid() ? std::atoi(number.c_str()) : AnotherProcesssDescriptor;
}

// The name path finally stands for: its links followed one by one to a name
// that is not a link, which need not exist yet (a dangling link), or to a
// name of a descriptor (see DescriptorNamed), which descriptor then gets.
// false with errno when a link cannot be followed (a loop, a name too long,
// a folder that cannot be read).
static bool FollowLinks(const std::string& path, std::string& final, bool& exists, int& descriptor)
{
    final = path;
    for (int followed = 0;; followed++) {
        descriptor = DescriptorNamed(final);
        exists = descriptor != NotADescriptor;
        if (exists) return true;
        struct stat info;
        if (lstat(final.c_str(), &info) != 0) {
            exists = false;
            return errno == ENOENT;
        }
        if (!S_ISLNK(info.st_mode)) {
            exists = true;
            return true;
        }
        if (followed == MostLinksFollowed) {
            errno = ELOOP;
            return false;
        }
        char text[PATH_MAX];
        ssize_t length = readlink(final.c_str(), text, sizeof text);
        if (length < 0) return false;
        if (size_t(length) == sizeof text) {
            errno = ENAMETOOLONG;
            return false;
        }
        std::string next(text, size_t(length));
        if (next.empty() || next[0] == '/') final = next;
        else {
            std::string folder = FolderOf(final);
            final = (folder == "/" ? "" : folder) + "/" + next;
        }
    }
}

// The name of the temporary file for a target called name in folder: hidden,
// with six random characters, and cut short where the whole would be longer
// than the folder's file system allows, so it fits whenever name does.
static std::string TemporaryPattern(const std::string& folder, std::string name)
{
    static constexpr size_t Added = sizeof "." - 1 + sizeof ".XXXXXX" - 1;
    long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
    size_t room = (longest > long(Added) ? size_t(longest) : size_t(NAME_MAX)) - Added;
    if (name.size() > room) {
        // Never in the middle of a UTF-8 character.
        size_t cut = room;
        while (cut > 0 && (uint8_t(name[cut]) & 0xC0) == 0x80) cut--;
        name.resize(cut);
    }
    return (folder == "/" ? "" : folder) + "/." + name + ".XXXXXX";
}

// Opens a descriptor's name as the output: this process's own descriptor is
// written through a copy of it, which shares its offset and append mode;
// another process's is opened anew and appended to. false with the reason.
static bool OpenDescriptorOutput(const std::string& name, int descriptor, OutputFile& file, std::string& error)
{
    if (descriptor == AnotherProcesssDescriptor) {
        file.descriptor = open(name.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
        if (file.descriptor < 0) error = SystemReason("cannot open", errno);
        return file.descriptor >= 0;
    }
    // A standard descriptor the program was started without is as closed,
    // though a stand-in holds its number.
    int flags = StandardDescriptorHeld(descriptor) ? -1 : fcntl(descriptor, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
        // Not open, or open for reading only.
        error = SystemReason(flags < 0 ? "cannot open" : "cannot write", EBADF);
        return false;
    }
    file.descriptor = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (file.descriptor < 0) error = SystemReason("cannot open", errno);
    return file.descriptor >= 0;
}

bool OpenOutputFile(const char* path, OutputFile& file, std::string& error)
{
    file = OutputFile();
    file.path = path;
    // The new file goes where path's links lead, so that a link, also one
    // that leads nowhere yet, stays a link.
    bool found;
    int descriptor;
    std::string final;
    if (!FollowLinks(path, final, found, descriptor)) {
        error = SystemReason("cannot create", errno);
        return false;
    }
    if (descriptor != NotADescriptor) return OpenDescriptorOutput(final, descriptor, file, error);
    struct stat existing;
    bool exists = stat(path, &existing) == 0;
    if (!exists && errno != ENOENT) {
        error = SystemReason("cannot create", errno);
        return false;
    }
    if (exists && S_ISDIR(existing.st_mode)) {
        error = SystemReason("cannot create", EISDIR);
        return false;
    }
    if (exists && !S_ISREG(existing.st_mode)) {
        // A device, a FIFO or a terminal: written where it is, as it is.
        file.descriptor = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (file.descriptor < 0) {
            error = SystemReason("cannot open", errno);
            return false;
        }
        return true;
    }
    file.target = final;
    struct stat reached;
    if (found != exists || (found && (stat(file.target.c_str(), &reached) != 0 || reached.st_dev != existing.st_dev ||
                                      reached.st_ino != existing.st_ino))) {
        // A link whose text is not the file's name, as /proc's for a
        // process's memory map.
        file.target.clear();
        error = "cannot create: the link does not name the file it leads to";
        return false;
    }
    std::string name = NameOf(file.target);
    if (name.empty() || name == "." || name == "..") {
        file.target.clear();
        error = SystemReason("cannot create", EISDIR);
        return false;
    }
    // A file the user may not write is not replaced, though the folder would
    // allow it; root may, as it may write the file itself. The reason reads
    // as cp's, and as that of a folder the user may not write.
    if (exists && faccessat(AT_FDCWD, file.target.c_str(), W_OK, AT_EACCESS) != 0) {
        file.target.clear();
        error = SystemReason("cannot create", errno);
        return false;
    }
    mode_t mode = exists ? (existing.st_mode & 0777) : NewFileMode();
    std::string folder = FolderOf(file.target);
    bool unsupported;
    file.descriptor = CreateUnnamedFile(folder, unsupported);
    file.unnamed = file.descriptor >= 0;
    if (unsupported) file.descriptor = CreateTemporaryFile(TemporaryPattern(folder, name), file);
    if (file.descriptor < 0) {
        file.target.clear();
        error = SystemReason("cannot create", errno);
        return false;
    }
    file.seekable = true;
    if (fchmod(file.descriptor, mode) != 0) {
        error = SystemReason("cannot create", errno);
        AbandonOutputFile(file);
        return false;
    }
    return true;
}

// Writes all count bytes at the descriptor's position; errno on failure.
static bool WriteAll(int descriptor, const void* bytes, size_t count)
{
    const char* at = static_cast<const char*>(bytes);
    while (count > 0) {
        ssize_t done = write(descriptor, at, count);
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (done == 0) {
            errno = EIO;
            return false;
        }
        at += done;
        count -= size_t(done);
    }
    return true;
}

bool WriteOutputFile(OutputFile& file, const void* bytes, size_t count, std::string& error)
{
    if (!WriteAll(file.descriptor, bytes, count)) {
        error = SystemReason("cannot write", errno);
        return false;
    }
    file.written += count;
    return true;
}

bool RewriteOutputFile(OutputFile& file, uint64_t offset, const void* bytes, size_t count, std::string& error)
{
    const char* at = static_cast<const char*>(bytes);
    while (count > 0) {
        ssize_t done = pwrite(file.descriptor, at, count, off_t(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            error = SystemReason("cannot write", done < 0 ? errno : EIO);
            return false;
        }
        at += done;
        offset += uint64_t(done);
        count -= size_t(done);
    }
    return true;
}

bool CommitOutputFile(OutputFile& file, std::string& error)
{
    // A complete unnamed file gets its hidden name first, while its
    // descriptor is open, and is renamed over the target as a temporary file is.
    if (file.unnamed && !NameUnnamedFile(file, TemporaryPattern(FolderOf(file.target), NameOf(file.target)))) {
        error = SystemReason("cannot write", errno);
        AbandonOutputFile(file);
        return false;
    }
    int descriptor = file.descriptor;
    file.descriptor = -1;
    if (close(descriptor) != 0) {
        error = SystemReason("cannot write", errno);
        AbandonOutputFile(file);
        return false;
    }
    if (!file.temporary.empty() && !SettleTemporaryFile(file, file.target.c_str())) {
        error = SystemReason("cannot write", errno);
        AbandonOutputFile(file);
        return false;
    }
    return true;
}

void AbandonOutputFile(OutputFile& file)
{
    // An unnamed file goes with its descriptor.
    if (file.descriptor >= 0) close(file.descriptor);
    file.descriptor = -1;
    file.unnamed = false;
    // Only the temporary file is ours to remove.
    if (!file.temporary.empty()) SettleTemporaryFile(file, nullptr);
}

bool SameExistingFile(const char* first, const char* second)
{
    struct stat a, b;
    return stat(first, &a) == 0 && stat(second, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string ResolvedOutputPath(const char* path)
{
    std::string final;
    bool exists;
    int descriptor;
    if (!FollowLinks(path, final, exists, descriptor)) return path;
    while (final.size() > 1 && final.back() == '/') final.pop_back();
    // The nearest folder on the way that exists is resolved; the names
    // below it, not there yet, are kept as they are, without "." ones.
    std::string folder = FolderOf(final), rest = NameOf(final);
    char resolved[PATH_MAX];
    while (!realpath(folder.c_str(), resolved)) {
        if (errno != ENOENT || folder == "." || folder == "/") return final;
        std::string name = NameOf(folder);
        if (name != "." && !name.empty()) rest = name + "/" + rest;
        folder = FolderOf(folder);
    }
    std::string base = resolved;
    return (base == "/" ? "" : base) + "/" + rest;
}

bool SameOutputPath(const char* first, const char* second)
{
    return SameExistingFile(first, second) || ResolvedOutputPath(first) == ResolvedOutputPath(second);
}

bool WriteStandardOutput(const void* bytes, size_t count, std::string& error)
{
    if (!WriteAll(STDOUT_FILENO, bytes, count)) {
        error = SystemReason("cannot write", errno);
        return false;
    }
    return true;
}

bool MakeFolders(const std::string& path, std::string& error)
{
    std::string built;
    size_t at = 0;
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        built = path.substr(0, slash);
        at = slash + 1;
        if (built.empty() || built == "." || built == "..") continue;
        if (mkdir(built.c_str(), 0777) != 0 && errno != EEXIST) {
            error = SystemReason("cannot create", errno);
            return false;
        }
    }
    struct stat folder;
    if (stat(path.c_str(), &folder) != 0) {
        error = SystemReason("cannot create", errno);
        return false;
    }
    if (!S_ISDIR(folder.st_mode)) {
        error = SystemReason("cannot create", ENOTDIR);
        return false;
    }
    return true;
}

// Running a program of the project from a test: its arguments as given (no
// shell), standard output into a file of the test's choice or closed,
// standard error collected, and optionally a file size limit, past which the
// programs' writes fail with EFBIG as on a full file system (they ignore
// SIGXFSZ themselves), or a limit of address space; or interrupted by a signal while it writes a file.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <map>
#include <string>
#include <vector>

struct ProgramRun {
    int status = -1;     // exit status, -1 when killed
    int signal = 0;      // the signal that killed it, 0 when it exited
    std::string out;     // standard output, when it went to a file of ours
    std::string errors;  // standard error
};

struct RunOptions {
    std::string standardOutput;    // path to write standard output to; "" for a file of ours
    long long fileSizeLimit = -1;  // bytes, -1 for none
    std::string folder;            // working folder; "" for the test's
    bool closeStandardOutput = false;
    long long addressSpaceLimit = -1;  // bytes of address space, -1 for none
};

inline std::string ReadText(const std::string& path)
{
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
        std::fclose(f);
    }
    return text;
}

inline void WriteText(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// A fresh empty folder for one test case.
inline std::string MakeScratchFolder(const std::string& name)
{
    std::string folder = std::string(P_tmpdir) + "/" + name + "-" + std::to_string(getpid()) + "-XXXXXX";
    std::vector<char> pattern(folder.begin(), folder.end());
    pattern.push_back(0);
    return mkdtemp(pattern.data()) ? std::string(pattern.data()) : std::string();
}

// Every entry of a folder (recursively) with the bytes of each regular file,
// "<link>", "<device>", "<fifo>" or "<folder>" for the others.
inline std::map<std::string, std::string> FolderContents(const std::string& folder, const std::string& prefix = "")
{
    std::map<std::string, std::string> contents;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return contents;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string path = folder + "/" + name;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0) continue;
        if (S_ISREG(info.st_mode)) contents[prefix + name] = ReadText(path);
        else if (S_ISLNK(info.st_mode)) contents[prefix + name] = "<link>";
        else if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) contents[prefix + name] = "<device>";
        else if (S_ISFIFO(info.st_mode)) contents[prefix + name] = "<fifo>";
        else if (S_ISDIR(info.st_mode)) {
            contents[prefix + name] = "<folder>";
            for (auto& [inner, bytes] : FolderContents(path, prefix + name + "/")) contents[inner] = bytes;
        }
    }
    closedir(dir);
    return contents;
}

// A device that is always full: a node of /dev/full's numbers made in folder
// ("full", relative to it), or /dev/full itself; "" when neither can be had.
inline std::string FullDevice(const std::string& folder)
{
    std::string node = folder + "/full";
    if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) return "full";
    return access("/dev/full", W_OK) == 0 ? "/dev/full" : "";
}

inline void RemoveFolder(const std::string& folder)
{
    for (auto& [name, bytes] : FolderContents(folder))
        if (bytes != "<folder>") unlink((folder + "/" + name).c_str());
    // Deepest folders first: longer names sort after their parents.
    std::vector<std::string> folders;
    for (auto& [name, bytes] : FolderContents(folder))
        if (bytes == "<folder>") folders.push_back(name);
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) rmdir((folder + "/" + *it).c_str());
    rmdir(folder.c_str());
}

// In a forked child: limits the size of the files it writes (writes past it
// fail; -1 for no limit) and becomes the program of the arguments; 127 if it
// cannot.
[[noreturn]] inline void ExecWithFileSizeLimit(const std::vector<std::string>& arguments, long long fileSizeLimit)
{
    if (fileSizeLimit >= 0) {
        struct rlimit limit = {rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

inline ProgramRun RunProgram(const std::vector<std::string>& arguments, const RunOptions& options = {})
{
    ProgramRun run;
    std::string base = std::string(P_tmpdir) + "/run-" + std::to_string(getpid());
    std::string outFile = options.standardOutput.empty() ? base + ".out" : options.standardOutput;
    std::string errorFile = base + ".err";
    pid_t child = fork();
    if (child == 0) {
        if (!options.folder.empty() && chdir(options.folder.c_str()) != 0) _exit(126);
        int out = open(outFile.c_str(), O_WRONLY | O_CREAT | (options.standardOutput.empty() ? O_TRUNC : 0), 0666);
        int err = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (out < 0 || err < 0) _exit(126);
        if (options.closeStandardOutput) close(1);
        else dup2(out, 1);
        dup2(err, 2);
        if (options.addressSpaceLimit >= 0) {
            struct rlimit limit = {rlim_t(options.addressSpaceLimit), rlim_t(options.addressSpaceLimit)};
            setrlimit(RLIMIT_AS, &limit);
        }
        ExecWithFileSizeLimit(arguments, options.fileSizeLimit);
    }
    int status = 0;
    waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    if (options.standardOutput.empty()) {
        run.out = ReadText(outFile);
        unlink(outFile.c_str());
    }
    run.errors = ReadText(errorFile);
    unlink(errorFile.c_str());
    return run;
}

// How a program interrupted while writing ended.
struct InterruptedRun {
    bool midWrite = false;  // the signal went while a new file in the folder grew
    int signal = 0;         // the signal that ended the program; 0 when none did
    int status = -1;        // its exit status when it ended by itself
};

// A new file of at least bytes that program is writing in folder: a hidden
// temporary file there, or one of the program's descriptors on a file of
// the folder that has no name yet (shown by /proc as "FOLDER/#N (deleted)").
inline bool NewFileOfAtLeast(const std::string& folder, pid_t program, long long bytes)
{
    bool found = false;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            struct stat info;
            std::string name = entry->d_name;
            if (name[0] == '.' && name != "." && name != ".." && stat((folder + "/" + name).c_str(), &info) == 0 &&
                S_ISREG(info.st_mode) && info.st_size >= bytes)
                found = true;
        }
        closedir(dir);
    }
    char real[PATH_MAX];
    const std::string descriptors = "/proc/" + std::to_string(program) + "/fd";
    DIR* dir = realpath(folder.c_str(), real) ? opendir(descriptors.c_str()) : nullptr;
    if (!dir) return found;
    const std::string unnamed = std::string(real) + "/#";
    const std::string deleted = " (deleted)";
    while (dirent* entry = readdir(dir)) {
        std::string name = descriptors + "/" + entry->d_name;
        char text[PATH_MAX];
        ssize_t length = readlink(name.c_str(), text, sizeof text - 1);
        struct stat info;
        if (length <= 0) continue;
        std::string target(text, size_t(length));
        if (target.rfind(unnamed, 0) == 0 && target.size() > deleted.size() &&
            target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0 &&
            stat(name.c_str(), &info) == 0 && info.st_size >= bytes)
            found = true;
    }
    closedir(dir);
    return found;
}

// Starts the program of the arguments in folder with the ending signals at
// their defaults (ignored: one it starts with ignored, 0 for none) and
// nowhere to write but files; once a new file of at least bytes grows in
// folder (see NewFileOfAtLeast), sends first ignored, which must not end it, then sent, and waits
// for its end (at most a minute for the file).
inline InterruptedRun InterruptWhileWriting(const std::vector<std::string>& arguments, const std::string& folder,
                                            int sent, long long bytes, int ignored = 0)
{
    InterruptedRun run;
    pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.c_str()) != 0) _exit(126);
        int quiet = open("/dev/null", O_RDWR);
        dup2(quiet, 0);
        dup2(quiet, 1);
        dup2(quiet, 2);
        for (int each : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM}) signal(each, SIG_DFL);
        if (ignored) signal(ignored, SIG_IGN);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        ExecWithFileSizeLimit(arguments, -1);
    }
    int status = 0;
    bool ended = false;
    for (int waited = 0; waited < 60000 && !run.midWrite && !ended; waited++) {
        ended = waitpid(child, &status, WNOHANG) == child;
        run.midWrite = !ended && NewFileOfAtLeast(folder, child, bytes);
        if (!run.midWrite) usleep(1000);
    }
    if (run.midWrite && ignored) {
        kill(child, ignored);
        usleep(100000);
        ended = waitpid(child, &status, WNOHANG) == child;  // it should not have
        run.midWrite = !ended;
    }
    if (!ended) {
        kill(child, run.midWrite ? sent : SIGKILL);
        waitpid(child, &status, 0);
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return run;
}

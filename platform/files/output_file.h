// Writing the user's files without ever losing one. A path that names a
// regular file, or nothing yet, is written to a new file without a name in
// the target's folder (Linux's O_TMPFILE), which the system removes however
// the program ends, and which is given a name and renamed over the target
// only once it is complete, so an existing file survives any failure. Where
// the file system has no such files, the new file is a hidden temporary
// file beside the target instead, removed again when a signal or a want of
// memory ends the program early (see below). A symbolic link is followed to
// the name it leads to, which gets the new file while the link stays a link;
// a link that cannot be followed is refused. A path that names one of the
// program's own descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N) is
// written through that descriptor where it stands, at its offset and with
// its append mode; a path that names something else (a device, a FIFO, a
// terminal) is written in place; neither is ever renamed over or removed. A
// file the user may not write is refused, as cp refuses it.
//
// Every failure comes back as a reason in the system's own words, for a line
// "PROGRAM: PATH: REASON"; the same fault reads the same everywhere.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// An output being written: the path as the user gave it, the descriptor, and
// the new file that replaces the target when done.
struct OutputFile {
    std::string path;
    std::string target;     // the file the new one is renamed over; "" when written in place
    std::string temporary;  // the new file's hidden name while it has one; "" otherwise
    int descriptor = -1;
    int slot = -1;          // where the temporary name is recorded for removal at an early end
    bool unnamed = false;   // the new file has no name until it is complete
    bool seekable = false;  // true for a new file: headers may be rewritten
    uint64_t written = 0;   // bytes written so far
};

// Opens path for writing as described above; false with the reason.
bool OpenOutputFile(const char* path, OutputFile& file, std::string& error);
// Appends count bytes; false with the reason ("cannot write: ...").
bool WriteOutputFile(OutputFile& file, const void* bytes, size_t count, std::string& error);
// Writes count bytes at offset of a seekable output, leaving the end where it was.
bool RewriteOutputFile(OutputFile& file, uint64_t offset, const void* bytes, size_t count, std::string& error);
// Closes the output and puts a temporary file in place of the target; false
// with the reason, the temporary removed and the target as it was.
bool CommitOutputFile(OutputFile& file, std::string& error);
// Closes the output after a failure: a temporary file is removed, an output
// written in place is left alone. Safe to call on a closed output.
void AbandonOutputFile(OutputFile& file);

// True when both paths name one existing file (through any links).
bool SameExistingFile(const char* first, const char* second);
// True when two outputs would write one file: the same existing file, or the
// same name once links and the folders' own names are resolved, whether or
// not it exists yet.
bool SameOutputPath(const char* first, const char* second);
// The name path's output goes to with links and folders resolved, as
// SameOutputPath compares them; path itself when it cannot be resolved.
std::string ResolvedOutputPath(const char* path);
// Makes new files hidden temporary files, as where the file system has no
// files without a name; for testing that way on any file system.
void UseNamedTemporaryFiles(bool named);
// Writes all count bytes to standard output; false with the reason.
bool WriteStandardOutput(const void* bytes, size_t count, std::string& error);
// Makes the folder path and every folder above it; false with the reason.
bool MakeFolders(const std::string& path, std::string& error);

// Makes hang-up, interrupt, quit, a closed pipe and terminate remove the
// hidden temporary files of the outputs still open and then end the program as the
// signal does by default; one ignored at the start stays ignored. A write
// past the file size limit fails with a reason instead of ending the program.
void RemoveTemporaryFilesOnSignals();
// Makes a failed allocation anywhere remove the temporary files, print
// "PROGRAM: out of memory" and end the program with status 1.
void EndWhenMemoryRunsOut(const char* program);
// Removes the temporary files of every output still open; safe in a signal handler.
void RemoveTemporaryFiles();
// The reason for an errno value, worded as every output failure is: what + ": " + the system's text.
std::string SystemReason(const char* what, int code);

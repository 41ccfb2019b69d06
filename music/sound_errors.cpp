// The sound kit's messages, one for each error code.
#include "music/sound_errors.h"

// Turns a kit error code into printable text by using the code as an index into a fixed table, so
// the order of the strings must match the SoundError constants: entry 12 is
// SoundErrorOutOfHandles. A string too many fails to compile, but one too few leaves a null
// pointer at the end.
static const char* const SoundErrorMessages[SoundErrorCount] = {
    "OK",
    "Undefined error",
    "Out of conventional memory",
    "Conventional memory heap corrupted",
    "Invalid conventional memory block",
    "Out of EMS memory",
    "EMS memory heap corrupted",
    "Invalid EMS memory block",
    "Expanded Memory Manager failure",
    "Out of soundcard memory",
    "Soundcard memory heap corrupted",
    "Invalid soundcard memory block",
    "Out of instrument handles",
    "Unable to open file",
    "Unable to read file",
    "Invalid module file",
    "Invalid instrument in module",
    "Invalid pattern data in module",
    "Invalid channel number",
    "Invalid instrument handle",
    "Sound Device channels not open",
    "Sound Device hardware failure",
    "Invalid function arguments",
    "File does not exist",
    "Invalid file handle",
    "Access denied",
    "File exists",
    "Too many open files",
    "Disk full",
    "Unexpected end of file",
    "Invalid path",
    "Unable to write file",
    "Unable to lock Virtual DMA buffer",
    "Unable to use Virtual DMA Services",
    "Invalid Virtual DMA Service version",
    "DPMI failure",
    "Invalid segment descriptor",
    "Out of system resources",
};

// The result is a string literal that lasts for the whole run, so callers don't free it.
const char* SoundErrorMessage(int code)
{
    // Checked before indexing: -1 or 38 would read outside the table, whose last index is 37.
    if (code < 0 || code >= SoundErrorCount) return SoundErrorMessages[SoundErrorUndefined];
    return SoundErrorMessages[code];
}

// The sound kit's error codes and their messages: what every kit operation
// returns (0 for success) and what the program prints for it.
#pragma once

// The kit's codes run 0..SoundErrorCount - 1, each with its message.
constexpr int SoundErrorCount = 38;

// Kit error codes used by name in the program.
constexpr int SoundErrorUndefined = 1;
constexpr int SoundErrorOutOfMemory = 2;
constexpr int SoundErrorInvalidBlock = 4;
constexpr int SoundErrorOutOfHandles = 12;
constexpr int SoundErrorUnableToRead = 14;
constexpr int SoundErrorInvalidModule = 15;
constexpr int SoundErrorInvalidChannel = 18;
constexpr int SoundErrorInvalidHandle = 19;
constexpr int SoundErrorChannelsNotOpen = 20;
constexpr int SoundErrorHardwareFailure = 21;
constexpr int SoundErrorInvalidArguments = 22;
constexpr int SoundErrorFileNotFound = 23;
constexpr int SoundErrorInvalidFileHandle = 24;
constexpr int SoundErrorAccessDenied = 25;
constexpr int SoundErrorFileExists = 26;
constexpr int SoundErrorTooManyFiles = 27;
constexpr int SoundErrorUnexpectedEnd = 29;

// The kit's message for code; "Undefined error" for codes it does not know.
const char* SoundErrorMessage(int code);

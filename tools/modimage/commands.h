// The tool's commands, each in its own file: each takes the arguments after
// its name and returns the process's exit status (0 done, 1 a fault with one
// line naming the file and the reason, 2 a usage error).
#pragma once
#include <initializer_list>
#include <string>
#include <vector>

// modimage convert IN.mod OUT.img [--flags N]   (convert.cpp)
int RunConvert(int argc, char** argv);
// modimage info FILE   (info.cpp)
int RunInfo(int argc, char** argv);
// modimage render FILE OUT.wav [--seconds S] [--rate R]   (render.cpp)
int RunRender(int argc, char** argv);
// modimage trace FILE [--ticks N]   (trace.cpp)
int RunTrace(int argc, char** argv);

// A command's arguments sorted: the file names in the order given and the
// value of each of its options (nullptr where not given; the last one given
// counts).
struct CommandArguments {
    std::vector<const char*> files;
    std::vector<const char*> values;  // in the order of the options named
};

// What every command reads its arguments and reports with (main.cpp):
// Sorts argv into files and the values of options, each of which takes the
// next argument; anything else that starts with "-" is no file name (./-x
// is), and after "--" everything is one. 0, or a usage error's status.
int ReadCommandArguments(const char* command, int argc, char** argv, std::initializer_list<const char*> options,
                         CommandArguments& arguments);
// Prints "modimage: PATH: REASON"; returns 1.
int FailOn(const char* path, const std::string& reason);
// Prints "modimage: PROBLEM", then the command's usage line; returns 2.
int UsageError(const char* command, const std::string& problem);
// Usage error for an option's value that is not a number in the range.
int BadNumber(const char* command, const char* option, const char* text, const char* range);
// False, after a line naming output, when output is the input file itself.
bool OutputIsNotInput(const char* input, const char* output);
// Writes text to standard output; false after a line naming it on failure.
bool PrintOut(const std::string& text);

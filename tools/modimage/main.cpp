// modimage: converts ProTracker modules into the program's song image and
// shows what a module or an image holds.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files/number_argument.h"
#include "platform/files/output_file.h"
#include "platform/files/standard_streams.h"
#include "tools/modimage/commands.h"

struct ToolCommand {
    const char* name;
    int (*run)(int argc, char** argv);
    const char* usage;
};

// ---- Command table: one line per command --------------------------------
static const ToolCommand Commands[] = {
    {"convert", RunConvert, "convert IN.mod OUT.img [--flags N]"},
    {"info", RunInfo, "info FILE"},
    {"render", RunRender, "render FILE OUT.wav [--seconds S] [--rate R]"},
    {"trace", RunTrace, "trace FILE [--ticks N]"},
};
// ---- End of command table -------------------------------------------------

static std::string UsageText()
{
    std::string text = "usage:\n";
    for (const ToolCommand& command : Commands) text += std::string("  modimage ") + command.usage + "\n";
    text += "  modimage --help | --version\n"
            "N: 0..65535 (0x for hexadecimal); S: seconds 0..86400; R: 8000..192000 Hz; ticks 0..10000000\n"
            "positions and rows count from 0, channels and instruments from 1\n"
            "a file whose name starts with -: ./-NAME, or after --\n"
            "each option once; --help beside any other argument shows this\n";
    return text;
}

int FailOn(const char* path, const std::string& reason)
{
    std::fprintf(stderr, "modimage: %s: %s\n", path, reason.c_str());
    return 1;
}

int UsageError(const char* command, const std::string& problem)
{
    std::fprintf(stderr, "modimage: %s\n", problem.c_str());
    for (const ToolCommand& entry : Commands)
        if (std::strcmp(entry.name, command) == 0) std::fprintf(stderr, "usage: modimage %s\n", entry.usage);
    return 2;
}

int ReadCommandArguments(const char* command, int argc, char** argv, std::initializer_list<const char*> options,
                         CommandArguments& arguments)
{
    arguments.files.clear();
    arguments.values.assign(options.size(), nullptr);
    bool optionsEnded = false;
    for (int i = 0; i < argc; i++) {
        const char* argument = argv[i];
        if (optionsEnded || !LooksLikeOption(argument)) {
            arguments.files.push_back(argument);
            continue;
        }
        if (std::strcmp(argument, "--") == 0) {
            optionsEnded = true;
            continue;
        }
        size_t option = 0;
        for (const char* name : options) {
            if (std::strcmp(argument, name) == 0) break;
            option++;
        }
        if (option == options.size()) return UsageError(command, std::string("unknown option \"") + argument + "\"");
        if (i + 1 == argc) return UsageError(command, std::string(argument) + " needs a value");
        if (arguments.values[option]) return UsageError(command, std::string(argument) + " is given twice");
        arguments.values[option] = argv[++i];
    }
    return 0;
}

int BadNumber(const char* command, const char* option, const char* text, const char* range)
{
    return UsageError(command, std::string(option) + " wants " + range + ", not \"" + text + "\"");
}

bool OutputIsNotInput(const char* input, const char* output)
{
    if (!SameExistingFile(input, output)) return true;
    FailOn(output, "output is the input file itself");
    return false;
}

bool PrintOut(const std::string& text)
{
    std::string error;
    if (WriteStandardOutput(text.data(), text.size(), error)) return true;
    FailOn("standard output", error);
    return false;
}

// Before any static initializer of the program's own, some of which allocate.
[[gnu::constructor(101)]] static void EndWhenMemoryRunsOutFromTheStart()
{
    EndWhenMemoryRunsOut("modimage");
}

int main(int argc, char** argv)
{
    HoldStandardDescriptors();
    RemoveTemporaryFilesOnSignals();
    // --help anywhere before a lone -- shows the usage, whatever else is given.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; i++)
        if (std::strcmp(argv[i], "--help") == 0) return PrintOut(UsageText()) ? 0 : 1;
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) return PrintOut("modimage " INTRO_VERSION "\n") ? 0 : 1;
    if (argc < 2) {
        std::fputs(UsageText().c_str(), stderr);
        return 2;
    }
    for (const ToolCommand& command : Commands)
        if (std::strcmp(argv[1], command.name) == 0) return command.run(argc - 2, argv + 2);
    std::fprintf(stderr, "modimage: unknown command \"%s\"\n", argv[1]);
    std::fputs(UsageText().c_str(), stderr);
    return 2;
}

// modimage: converts ProTracker modules into the program's song image and
// shows what a module or an image holds.
#include <cstdio>
#include <cstring>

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

static int Usage()
{
    std::fprintf(stderr, "usage:\n");
    for (const ToolCommand& command : Commands) std::fprintf(stderr, "  modimage %s\n", command.usage);
    std::fprintf(stderr, "positions and rows count from 0, channels and instruments from 1\n");
    return 1;
}

int main(int argc, char** argv)
{
    if (argc < 2) return Usage();
    for (const ToolCommand& command : Commands)
        if (std::strcmp(argv[1], command.name) == 0) return command.run(argc - 2, argv + 2);
    std::fprintf(stderr, "modimage: unknown command \"%s\"\n", argv[1]);
    return Usage();
}

// modimage convert: a ProTracker module into a song image file.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "music/module_convert.h"
#include "music/module_image.h"
#include "platform/files/number_argument.h"
#include "platform/files/output_file.h"
#include "tools/modimage/commands.h"

int RunConvert(int argc, char** argv)
{
    CommandArguments arguments;
    if (int status = ReadCommandArguments("convert", argc, argv, {"--flags"}, arguments)) return status;
    const std::vector<const char*>& files = arguments.files;
    if (files.size() > 2) return UsageError("convert", std::string("unexpected argument \"") + files[2] + "\"");
    if (files.size() < 2) return UsageError("convert", files.empty() ? "no input file given" : "no output file given");
    uint64_t flags = DefaultImageFlags;
    if (const char* text = arguments.values[0]; text && !ParseWholeNumber(text, 0, 0xFFFF, flags, 0))
        return BadNumber("convert", "--flags", text, "a number 0..65535");
    const char* in = files[0];
    const char* out = files[1];
    if (!OutputIsNotInput(in, out)) return 1;
    std::vector<uint8_t> mod, image;
    std::string error;
    std::vector<std::string> warnings;
    if (!ReadWholeFile(in, mod, error)) return FailOn(in, error);
    if (!ConvertModule(mod.data(), mod.size(), uint16_t(flags), image, error, &warnings)) return FailOn(in, error);
    if (uint16_t unknown = uint16_t(flags & ~ModuleFlagsMeaningful))
        std::fprintf(stderr, "modimage: %s: warning: --flags bits 0x%04X mean nothing to the player\n", in, unknown);
    for (const std::string& warning : warnings)
        std::fprintf(stderr, "modimage: %s: warning: %s\n", in, warning.c_str());
    OutputFile file;
    if (!OpenOutputFile(out, file, error)) return FailOn(out, error);
    if (!WriteOutputFile(file, image.data(), image.size(), error)) {
        AbandonOutputFile(file);
        return FailOn(out, error);
    }
    if (!CommitOutputFile(file, error)) return FailOn(out, error);
    return 0;
}

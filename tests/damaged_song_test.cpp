// A copy of the capture program cut short or stripped has lost the song at
// the end of its file: the run ends with a status of its own, a line naming
// the file and the likely cause, the show's own message, and no output kept.
#include "music/module_image_size.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

const char Capture[] = INTRO_CAPTURE;

TEST(DamagedSong, ACaptureCutShortEndsWithItsOwnStatusAndKeepsNothing)
{
    struct Case {
        const char* what;
        long long cut;  // bytes taken off the end; -1 to strip the copy instead
    };
    // Cut short by more than the song, the copy is shorter than its image
    // would be, and its code is still whole: the song and some of the
    // section tables behind the code go.
    const Case cases[] = {
        {"cut into the song", 1000},
        {"cut to less than the song", ModuleImageSize + 4096LL},
        {"stripped", -1},
    };
    std::string program = ReadText(Capture);
    ASSERT_GT(program.size(), 100000u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string folder = MakeScratchFolder("damaged-song");
        ASSERT_FALSE(folder.empty());
        std::string copy = folder + "/capture-copy";
        if (c.cut >= 0) WriteText(copy, program.substr(0, program.size() - size_t(c.cut)));
        else WriteText(copy, program);
        ASSERT_EQ(0, chmod(copy.c_str(), 0755));
        if (c.cut == -1 && std::system(("strip '" + copy + "' 2>/dev/null").c_str()) != 0) {
            RemoveFolder(folder);
            continue;  // no strip on this machine
        }
        ASSERT_EQ(0, mkdir((folder + "/o").c_str(), 0777));
        WriteText(folder + "/keep.wav", "a recording the user keeps");
        auto before = FolderContents(folder);
        RunOptions options;
        options.folder = folder;
        ProgramRun run = RunProgram({copy, "--out", "o", "--wav", "keep.wav", "--max-frames", "50"}, options);
        EXPECT_EQ(5, run.status) << run.errors;
        std::string named = copy + ": the song stored at the end of this program file is damaged or missing "
                                   "(a stripped or truncated copy?): install or build the program again\n";
        EXPECT_EQ(run.errors.compare(0, named.size(), named), 0) << run.errors;
        // Then the show's own message, one line.
        std::string rest = run.errors.size() > named.size() ? run.errors.substr(named.size()) : "";
        EXPECT_TRUE(rest.rfind("MIDAS Error: ", 0) == 0 || rest.rfind("Error: ", 0) == 0) << rest;
        EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 1) << rest;
        EXPECT_EQ(before, FolderContents(folder));
        RemoveFolder(folder);
    }
}

}  // namespace

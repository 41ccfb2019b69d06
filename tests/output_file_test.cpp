// The output files themselves: a symbolic link is followed to the name it
// leads to, which gets the new file while the link stays a link; a link that
// cannot be followed is refused with the reason; every name the file system
// allows gets its temporary file beside it; and the numbers of a command line
// are decimal, or hexadecimal after 0x, and nothing else.
#include "platform/files/number_argument.h"
#include "platform/files/output_file.h"
#include "run_program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// Opens, writes and commits text at path; "" or the reason it failed.
std::string WriteThrough(const std::string& path, const std::string& text)
{
    OutputFile file;
    std::string error;
    if (!OpenOutputFile(path.c_str(), file, error)) return error;
    if (!WriteOutputFile(file, text.data(), text.size(), error)) {
        AbandonOutputFile(file);
        return error;
    }
    if (!CommitOutputFile(file, error)) return error;
    return "";
}

TEST(OutputFile, ALinkIsFollowedToWhereItLeadsAndStaysALink)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // name, text; @ stands for the folder
        const char* path;
        const char* written;  // the entry that gets the new bytes, "" for none
        const char* error;    // "" for success
    };
    const Case cases[] = {
        {"a link that leads nowhere yet", {{"out.img", "target.img"}}, "out.img", "target.img", ""},
        {"a link to a file", {{"out.img", "keep.img"}}, "out.img", "keep.img", ""},
        {"a chain, each link read from its own folder",
         {{"out.img", "sub/hop.img"}, {"sub/hop.img", "../far.img"}},
         "out.img",
         "far.img",
         ""},
        {"an absolute link", {{"out.img", "@/sub/new.img"}}, "out.img", "sub/new.img", ""},
        {"a linked folder on the way", {{"linked", "sub"}}, "linked/x.img", "sub/x.img", ""},
        {"a link to a device", {{"out.img", "/dev/null"}}, "out.img", "", ""},
        {"a link to itself",
         {{"out.img", "out.img"}},
         "out.img",
         "",
         "cannot create: Too many levels of symbolic links"},
        {"two links to each other",
         {{"a.img", "b.img"}, {"b.img", "a.img"}},
         "a.img",
         "",
         "cannot create: Too many levels of symbolic links"},
        {"a link into a missing folder",
         {{"out.img", "missing/x.img"}},
         "out.img",
         "",
         "cannot create: No such file or directory"},
        {"a link to a folder", {{"out.img", "sub"}}, "out.img", "", "cannot create: Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string folder = MakeScratchFolder("output-links");
        ASSERT_FALSE(folder.empty());
        ASSERT_EQ(0, mkdir((folder + "/sub").c_str(), 0777));
        WriteText(folder + "/keep.img", "a file the user keeps");
        for (auto [name, text] : c.links) {
            if (text[0] == '@') text = folder + text.substr(1);
            ASSERT_EQ(0, symlink(text.c_str(), (folder + "/" + name).c_str())) << name;
        }
        auto expected = FolderContents(folder);
        if (*c.written) expected[c.written] = "new bytes";
        EXPECT_EQ(c.error, WriteThrough(folder + "/" + c.path, "new bytes"));
        EXPECT_EQ(expected, FolderContents(folder));
        RemoveFolder(folder);
    }
}

// /proc shows an open file that was deleted as a link to "NAME (deleted)":
// that name is not the file, and nothing is written under it.
TEST(OutputFile, ALinkWhoseTextIsNotTheFileItReachesIsRefused)
{
    std::string folder = MakeScratchFolder("output-deleted");
    ASSERT_FALSE(folder.empty());
    std::string gone = folder + "/gone.img";
    int descriptor = open(gone.c_str(), O_WRONLY | O_CREAT, 0666);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(0, unlink(gone.c_str()));
    std::string link = "/proc/self/fd/" + std::to_string(descriptor);
    EXPECT_EQ("cannot create: the link does not name the file it leads to", WriteThrough(link, "new bytes"));
    close(descriptor);
    EXPECT_TRUE(FolderContents(folder).empty());
    RemoveFolder(folder);
}

// The temporary file's name is the target's, hidden and with six characters
// added, cut short where the whole would pass the longest name (never in the
// middle of a UTF-8 character).
TEST(OutputFile, EveryNameTheFileSystemAllowsIsWritten)
{
    std::string folder = MakeScratchFolder("output-names");
    ASSERT_FALSE(folder.empty());
    const long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
    ASSERT_GT(longest, 16);
    std::string accented;
    while (accented.size() + 2 <= size_t(longest)) accented += "\xC3\xA9";  // é
    const std::string names[] = {
        "a",
        std::string(size_t(longest) - 8, 'b'),
        std::string(size_t(longest) - 7, 'c'),
        std::string(size_t(longest), 'd'),
        accented + std::string(size_t(longest) - accented.size(), 'e'),
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        OutputFile file;
        std::string error;
        ASSERT_TRUE(OpenOutputFile((folder + "/" + name).c_str(), file, error)) << error;
        std::string temporary = file.temporary.substr(folder.size() + 1);
        EXPECT_LE(temporary.size(), size_t(longest));
        EXPECT_EQ('.', temporary[0]);
        std::string kept = temporary.substr(1, temporary.size() - 8);
        EXPECT_EQ(0u, name.find(kept)) << "the temporary's name starts with the target's";
        if (name == names[4]) {
            EXPECT_EQ(0u, kept.size() % 2) << "an é cut in two";
        }
        ASSERT_TRUE(WriteOutputFile(file, name.data(), name.size(), error)) << error;
        ASSERT_TRUE(CommitOutputFile(file, error)) << error;
        EXPECT_EQ(name, ReadText(folder + "/" + name));
    }
    EXPECT_EQ(std::size(names), FolderContents(folder).size()) << "a temporary file was left";
    EXPECT_EQ("cannot create: File name too long",
              WriteThrough(folder + "/" + std::string(size_t(longest) + 1, 'f'), ""));
    EXPECT_EQ(std::size(names), FolderContents(folder).size());
    RemoveFolder(folder);
}

// Outputs open together, as the capture's sound and a dump, each get a
// temporary file of their own, and a program opens any number one after
// another.
TEST(OutputFile, OutputsOpenTogetherAndOneAfterAnother)
{
    std::string folder = MakeScratchFolder("output-many");
    ASSERT_FALSE(folder.empty());
    for (int round = 0; round < 20; round++) {
        SCOPED_TRACE(round);
        OutputFile files[3];
        std::string error;
        for (int i = 0; i < 3; i++)
            ASSERT_TRUE(OpenOutputFile((folder + "/out" + std::to_string(i)).c_str(), files[i], error)) << error;
        EXPECT_NE(files[0].temporary, files[1].temporary);
        ASSERT_TRUE(WriteOutputFile(files[1], "kept", 4, error)) << error;
        AbandonOutputFile(files[0]);
        ASSERT_TRUE(CommitOutputFile(files[1], error)) << error;
        AbandonOutputFile(files[2]);
        EXPECT_EQ((std::map<std::string, std::string>{{"out1", "kept"}}), FolderContents(folder));
    }
    RemoveFolder(folder);
}

TEST(NumberArgument, WholeNumbersAreDecimalOrHexadecimalAfter0x)
{
    struct Case {
        const char* text;
        int base;
        bool read;
        uint64_t value;
    };
    const Case cases[] = {
        {"0100", 0, true, 100},     {"08", 0, true, 8},
        {"00", 0, true, 0},         {"0", 0, true, 0},
        {"0x0100", 0, true, 256},   {"0XfF", 0, true, 255},
        {"0xFFFF", 0, true, 65535}, {"0x10000", 0, false, 0},
        {"0x", 0, false, 0},        {"0x0x1", 0, false, 0},
        {"0x-1", 0, false, 0},      {"0x 1", 0, false, 0},
        {"0b1", 0, false, 0},       {"1e3", 0, false, 0},
        {"+1", 0, false, 0},        {"-0", 0, false, 0},
        {"", 0, false, 0},          {"0x10", 10, false, 0},
        {"010", 10, true, 10},      {"1F", 16, true, 31},
        {"65536", 0, false, 0},     {"99999999999999999999", 10, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\" in base " + std::to_string(c.base));
        uint64_t value = 12345;
        EXPECT_EQ(c.read, ParseWholeNumber(c.text, 0, 0xFFFF, value, c.base));
        EXPECT_EQ(c.read ? c.value : 12345u, value);
    }
}

}  // namespace

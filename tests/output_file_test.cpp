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

// A name of one of the program's own descriptors is written through that
// descriptor where it stands: at its offset, with its append mode, never
// renamed over, whatever file is behind it (also one that was deleted, whose
// link in /proc reads "NAME (deleted)"); a descriptor that is not open, or
// open for reading only, is refused.
TEST(OutputFile, ADescriptorsNameIsWrittenThroughWhereItStands)
{
    std::string folder = MakeScratchFolder("output-descriptors");
    ASSERT_FALSE(folder.empty());
    const std::string file = folder + "/log.txt";
    const std::string gone = folder + "/gone.txt";
    struct Case {
        const char* what;
        const char* name;  // N stands for the descriptor's number
        int flags;         // how the descriptor is opened, on log.txt holding "HEADER\n"; -1 for none
        bool deleted;      // the file is deleted once it is open
        const char* error;
        const char* after;  // log.txt's bytes afterwards
    };
    const Case cases[] = {
        {"/dev/fd/N at its offset", "/dev/fd/N", O_WRONLY, false, "", "HEADER\nnew\nTRAILER\n"},
        {"/proc/self/fd/N", "/proc/self/fd/N", O_WRONLY, false, "", "HEADER\nnew\nTRAILER\n"},
        {"a link to /dev/fd/N", "link", O_WRONLY, false, "", "HEADER\nnew\nTRAILER\n"},
        {"in append mode", "/dev/fd/N", O_WRONLY | O_APPEND, false, "", "HEADER\nEARLIER\nnew\nTRAILER\n"},
        {"a deleted file", "/proc/self/fd/N", O_RDWR, true, "", "HEADER\nnew\nTRAILER\n"},
        {"open for reading only", "/dev/fd/N", O_RDONLY, false, "cannot write: Bad file descriptor",
         "HEADER\nTRAILER\n"},
        {"not open", "/dev/fd/N", -1, false, "cannot open: Bad file descriptor", "HEADER\nTRAILER\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(file.c_str());
        unlink((folder + "/link").c_str());
        const std::string path = c.deleted ? gone : file;
        WriteText(path, "HEADER\n");
        int descriptor = c.flags < 0 ? dup(0) : open(path.c_str(), c.flags);
        ASSERT_GE(descriptor, 0);
        if (c.flags < 0) close(descriptor);
        else lseek(descriptor, 0, (c.flags & O_APPEND) ? SEEK_SET : SEEK_END);
        if (c.flags >= 0 && (c.flags & O_APPEND)) {
            // Another writer of the same file since: append mode writes after it.
            int other = open(path.c_str(), O_WRONLY | O_APPEND);
            ASSERT_EQ(8, write(other, "EARLIER\n", 8));
            close(other);
        }
        if (c.deleted) {
            ASSERT_EQ(0, unlink(gone.c_str()));
        }
        std::string name = c.name;
        if (size_t at = name.find('N'); at != std::string::npos) name.replace(at, 1, std::to_string(descriptor));
        if (name == "link") {
            ASSERT_EQ(0, symlink(("/dev/fd/" + std::to_string(descriptor)).c_str(), (folder + "/link").c_str()));
            name = folder + "/link";
        }
        EXPECT_EQ(c.error, WriteThrough(name, "new\n"));
        std::string after;
        if (c.deleted) {
            // Only the descriptor reaches the file now.
            ASSERT_EQ(8, write(descriptor, "TRAILER\n", 8));
            char bytes[64];
            ssize_t got = pread(descriptor, bytes, sizeof bytes, 0);
            after.assign(bytes, size_t(got > 0 ? got : 0));
        } else {
            if (c.flags > O_RDONLY) {
                EXPECT_EQ(off_t(ReadText(file).size()), lseek(descriptor, 0, SEEK_CUR))
                    << "the descriptor's offset went on past what was written";
            }
            int end = open(file.c_str(), O_WRONLY | O_APPEND);
            ASSERT_EQ(8, write(end, "TRAILER\n", 8));
            close(end);
            after = ReadText(file);
        }
        if (c.flags >= 0) close(descriptor);
        EXPECT_EQ(c.after, after);
        auto entries = FolderContents(folder);
        entries.erase("link");
        auto expected =
            c.deleted ? std::map<std::string, std::string>{} : std::map<std::string, std::string>{{"log.txt", c.after}};
        EXPECT_EQ(expected, entries) << "nothing renamed over or left behind";
    }
    RemoveFolder(folder);
}

// A new file has no name until it is complete; where the file system has
// none without a name, it is a temporary file beside the target. Either way
// its hidden name, the target's with six characters added, is cut short
// where the whole would pass the longest name (never in the middle of a
// UTF-8 character).
TEST(OutputFile, EveryNameTheFileSystemAllowsIsWritten)
{
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporary files" : "files without a name");
        UseNamedTemporaryFiles(named);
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
            EXPECT_EQ(!named, file.unnamed);
            if (named) {
                std::string temporary = file.temporary.substr(folder.size() + 1);
                EXPECT_LE(temporary.size(), size_t(longest));
                EXPECT_EQ('.', temporary[0]);
                std::string kept = temporary.substr(1, temporary.size() - 8);
                EXPECT_EQ(0u, name.find(kept)) << "the temporary's name starts with the target's";
                if (name == names[4]) {
                    EXPECT_EQ(0u, kept.size() % 2) << "an é cut in two";
                }
            } else {
                EXPECT_EQ("", file.temporary);
                EXPECT_TRUE(FolderContents(folder).size() < std::size(names)) << "a name before the file is done";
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
    UseNamedTemporaryFiles(false);
}

// Outputs open together, as the capture's sound and a dump, each get a new
// file of their own, and a program opens any number one after another.
TEST(OutputFile, OutputsOpenTogetherAndOneAfterAnother)
{
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporary files" : "files without a name");
        UseNamedTemporaryFiles(named);
        std::string folder = MakeScratchFolder("output-many");
        ASSERT_FALSE(folder.empty());
        for (int round = 0; round < 20; round++) {
            SCOPED_TRACE(round);
            OutputFile files[3];
            std::string error;
            for (int i = 0; i < 3; i++)
                ASSERT_TRUE(OpenOutputFile((folder + "/out" + std::to_string(i)).c_str(), files[i], error)) << error;
            EXPECT_NE(files[0].descriptor, files[1].descriptor);
            if (named) {
                EXPECT_NE(files[0].temporary, files[1].temporary);
            }
            ASSERT_TRUE(WriteOutputFile(files[1], "kept", 4, error)) << error;
            AbandonOutputFile(files[0]);
            ASSERT_TRUE(CommitOutputFile(files[1], error)) << error;
            AbandonOutputFile(files[2]);
            EXPECT_EQ((std::map<std::string, std::string>{{"out1", "kept"}}), FolderContents(folder));
        }
        RemoveFolder(folder);
    }
    UseNamedTemporaryFiles(false);
}

// Two outputs are one when they reach one file, or one name that does not
// exist yet, through links, ./ and .. and linked folders.
TEST(OutputFile, TwoPathsToOneNewFileAreTheSameOutput)
{
    std::string folder = MakeScratchFolder("output-same");
    ASSERT_FALSE(folder.empty());
    ASSERT_EQ(0, mkdir((folder + "/sub").c_str(), 0777));
    ASSERT_EQ(0, symlink("sub", (folder + "/linked").c_str()));
    ASSERT_EQ(0, symlink("sub/new.mkv", (folder + "/to-new.mkv").c_str()));
    WriteText(folder + "/old.mkv", "old");
    ASSERT_EQ(0, link((folder + "/old.mkv").c_str(), (folder + "/hard.mkv").c_str()));
    const struct {
        const char* first;
        const char* second;
        bool same;
    } cases[] = {
        {"sub/new.mkv", "sub/./new.mkv", true},
        {"sub/new.mkv", "linked/new.mkv", true},
        {"sub/new.mkv", "to-new.mkv", true},
        {"sub/new.mkv", "sub/../sub/new.mkv", true},
        {"old.mkv", "hard.mkv", true},
        {"old.mkv", "linked/../old.mkv", true},
        {"sub/new.mkv", "sub/new.wav", false},
        {"old.mkv", "sub/old.mkv", false},
        {"missing/a.mkv", "missing/./a.mkv", true},
        {"missing/", "./missing", true},
        {"missing/a.mkv", "missing/b.mkv", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " and " + c.second);
        EXPECT_EQ(c.same, SameOutputPath((folder + "/" + c.first).c_str(), (folder + "/" + c.second).c_str()));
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

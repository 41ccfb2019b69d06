// The text screen the show starts from: the shell's prompt and the command
// that started the program at the bottom of an empty light-grey screen,
// wrapped like a terminal line, with the cursor on the line below.
#include "platform/common/backend.h"
#include "platform/display.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The screen as rows of text; checks that every cell is light grey on black.
std::string Row(int row)
{
    std::string text;
    for (int column = 0; column < 80; column++) {
        EXPECT_EQ(TextScreen[(row * 80 + column) * 2 + 1], 0x07) << row << "," << column;
        text += char(TextScreen[(row * 80 + column) * 2]);
    }
    return text;
}

// The line as the screen shows it: wrapped at 80 columns, ending on row 23,
// the rows above and the cursor's row 24 blank.
void ExpectBottomLine(const std::string& line)
{
    const std::string blank(80, ' ');
    std::string padded = line + std::string((80 - line.size() % 80) % 80, ' ');
    int rows = int(padded.size() / 80);
    for (int row = 0; row < 25; row++) {
        int first = 24 - rows;
        std::string expected = row >= first && row < 24 ? padded.substr(size_t(row - first) * 80, 80) : blank;
        EXPECT_EQ(Row(row), expected) << "row " << row;
    }
    EXPECT_EQ(Vga.cursorColumn, 0);
    EXPECT_EQ(Vga.cursorRow, 24);
}

TEST(StartupScreen, NeutralPromptNamesNobody)
{
    std::memset(TextScreen, 'x', sizeof TextScreen);
    SetTextCursor(10, 10);
    FillNeutralStartupTextScreen();
    ExpectBottomLine("user@host:~$ vantorel-intro");
}

TEST(StartupScreen, PromptAndCommandAsTheShellShowedThem)
{
    char folder[PATH_MAX];
    ASSERT_NE(getcwd(folder, sizeof folder), nullptr);
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    if (char* dot = std::strchr(host, '.')) *dot = 0;
    const std::string prompt = std::string("ann@") + host + ":~" + (geteuid() == 0 ? "# " : "$ ");
    setenv("USER", "ann", 1);
    setenv("HOME", folder, 1);

    const std::string wide(150, 'w');
    const struct {
        std::vector<const char*> words;
        std::string shown;
    } cases[] = {
        // Words that need no quotes stand as they are; others are quoted the
        // way a shell would take them back.
        {{"intro", "plain", "two words", "it's", ""}, "intro plain 'two words' 'it'\\''s' ''"},
        {{"intro", "$HOME", "a;b", "x*"}, "intro '$HOME' 'a;b' 'x*'"},
        // What the screen cannot show becomes '?'.
        {{"intro", "\x01tab\x7f", "\xc3\xa9", "\x1f~ !"}, "intro ?tab? ?? '?~ !'"},
        // A long line wraps over the rows above the cursor.
        {{"intro", wide.c_str(), wide.c_str()}, "intro " + wide + " " + wide},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        std::vector<char*> argv;
        for (const char* word : c.words) argv.push_back(const_cast<char*>(word));
        argv.push_back(nullptr);  // as the system ends the program's words
        FillStartupTextScreen(int(argv.size()) - 1, argv.data());
        ExpectBottomLine(prompt + c.shown);
    }
    // Lines that just fill their rows, and that need one cell of a row more.
    for (size_t extra : {size_t(0), size_t(1)}) {
        size_t used = (prompt.size() + 6) % 80;
        std::string word(80 + (80 - used) % 80 + extra, 'f');
        char* argv[] = {const_cast<char*>("intro"), const_cast<char*>(word.c_str())};
        FillStartupTextScreen(2, argv);
        ExpectBottomLine(prompt + "intro " + word);
    }
    // A line longer than 24 rows keeps its first 24 rows.
    const std::string huge(2000, 'h');
    char* argv[] = {const_cast<char*>(huge.c_str())};
    FillStartupTextScreen(1, argv);
    ExpectBottomLine((prompt + huge).substr(0, 24 * 80));
}

// Sets the variable, or removes it for nullptr.
void SetVariable(const char* name, const char* value)
{
    if (value) setenv(name, value, 1);
    else unsetenv(name);
}

TEST(StartupScreen, PromptNamesTheUserAndTheFolderAsTheShellWould)
{
    char start[PATH_MAX];
    ASSERT_NE(getcwd(start, sizeof start), nullptr);
    char base[] = "/tmp/prompt-XXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    const std::string root = base, home = root + "/ab";
    for (const std::string& folder : {home, home + "/sub", root + "/abc", root + "/gone"})
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0) << folder;
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    if (char* dot = std::strchr(host, '.')) *dot = 0;
    const std::string end = geteuid() == 0 ? "# " : "$ ";

    const struct {
        const char *user, *logName, *home;
        std::string folder;  // the working folder; "gone" is removed once entered
        std::string prompt;  // before the host
        std::string shown;   // after the host's colon
    } cases[] = {
        {"ann", "bob", "", root, "ann", root},
        {nullptr, "bob", "", root, "bob", root},
        {"", "bob", "", root, "bob", root},
        {nullptr, nullptr, "", root, "user", root},
        {"", "", "", root, "user", root},
        // The home folder and what lies in it show from ~.
        {"ann", nullptr, home.c_str(), home, "ann", "~"},
        {"ann", nullptr, home.c_str(), home + "/sub", "ann", "~/sub"},
        // A folder whose name only begins with the home folder's is not in it.
        {"ann", nullptr, home.c_str(), root + "/abc", "ann", root + "/abc"},
        {"ann", nullptr, home.c_str(), root, "ann", root},
        // The root as home, an empty or no HOME: no ~.
        {"ann", nullptr, "/", "/", "ann", "/"},
        {"ann", nullptr, "/", root, "ann", root},
        {"ann", nullptr, "", root, "ann", root},
        {"ann", nullptr, nullptr, root, "ann", root},
        // A working folder that no longer exists has no name.
        {"ann", nullptr, home.c_str(), "gone", "ann", "?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prompt + " in " + c.folder);
        SetVariable("USER", c.user);
        SetVariable("LOGNAME", c.logName);
        SetVariable("HOME", c.home);
        if (c.folder == "gone") {
            ASSERT_EQ(chdir((root + "/gone").c_str()), 0);
            ASSERT_EQ(rmdir((root + "/gone").c_str()), 0);
        } else {
            ASSERT_EQ(chdir(c.folder.c_str()), 0);
        }
        char* argv[] = {const_cast<char*>("intro"), nullptr};
        FillStartupTextScreen(1, argv);
        ExpectBottomLine(c.prompt + "@" + host + ":" + c.shown + end + "intro");
    }
    ASSERT_EQ(chdir(start), 0);
    for (const std::string& folder : {home + "/sub", home, root + "/abc", root}) rmdir(folder.c_str());
}

// The host shows by its name up to the first dot. Only a process with a
// host name of its own (a UTS namespace) may set one, so a child does, where
// the system lets it.
TEST(StartupScreen, HostShowsByItsShortName)
{
    const std::string longest(HOST_NAME_MAX, 'h');
    const struct {
        const char *name, *shown;
    } hosts[] = {{"box.example.org", "box"}, {"plain", "plain"}, {"a.b", "a"}, {longest.c_str(), longest.c_str()}};
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (unshare(CLONE_NEWUTS) != 0) _exit(77);
        setenv("USER", "ann", 1);
        unsetenv("HOME");
        if (chdir("/") != 0) _exit(1);
        int wrong = 0;
        for (const auto& h : hosts) {
            if (sethostname(h.name, std::strlen(h.name)) != 0) _exit(77);
            char* argv[] = {const_cast<char*>("intro"), nullptr};
            FillStartupTextScreen(1, argv);
            std::string row(reinterpret_cast<const char*>(TextScreen) + 23 * 160, 160);
            std::string text;
            for (size_t i = 0; i < row.size(); i += 2) text += row[i];
            std::string expected = std::string("ann@") + h.shown + ":/" + (geteuid() == 0 ? "# " : "$ ") + "intro";
            if (text != expected + std::string(80 - expected.size(), ' ')) {
                std::fprintf(stderr, "%s shown as [%s]\n", h.name, text.c_str());
                wrong++;
            }
        }
        _exit(wrong);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "this system does not let a test name the host";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "host names shown wrong";
}

}  // namespace

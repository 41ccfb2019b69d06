// The user's text screen at start. There is no DOS screen to read, so the
// screen shows what the user's terminal showed as far as the program can
// know it: the shell prompt and the command that started it, light grey on
// black, the cursor on the line below, at the bottom of the screen as on a
// terminal that has been in use. Recordings start from a fixed, neutral
// prompt instead, the same on every machine. Everything about guessing that
// picture stays in this file.
#include "platform/common/backend.h"
#include "platform/display.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static std::string PromptText()
{
    const char* user = std::getenv("USER");
    if (!user || !*user) user = std::getenv("LOGNAME");
    if (!user || !*user) user = "user";
    // Room for the longest name the system allows and its 0.
    char host[HOST_NAME_MAX + 1];
    if (gethostname(host, sizeof host) != 0) std::strcpy(host, "localhost");
    // The short name, up to the first dot.
    host[std::strcspn(host, ".")] = 0;
    char path[PATH_MAX];
    if (!getcwd(path, sizeof path)) std::strcpy(path, "?");
    // The home directory shows as ~, as shells print it; an empty HOME or
    // the root as home shows no ~.
    const char* home = std::getenv("HOME");
    if (!home) home = "";
    size_t homeLength = std::strlen(home);
    const char* shown = path;
    const char* tilde = "";
    if (*home && std::strcmp(home, "/") != 0 && std::strncmp(path, home, homeLength) == 0 &&
        (path[homeLength] == 0 || path[homeLength] == '/')) {
        tilde = "~";
        shown = path + homeLength;
    }
    char prompt[PATH_MAX + 600];
    std::snprintf(prompt, sizeof prompt, "%s@%s:%s%s%s", user, host, tilde, shown, geteuid() == 0 ? "# " : "$ ");
    return prompt;
}

static std::string QuotedWord(const char* word)
{
    if (*word && std::strpbrk(word, " \t'\"\\$`*?;&|<>()") == nullptr) return word;
    std::string quoted = "'";
    for (const char* c = word; *c; c++) {
        if (*c == '\'') quoted += "'\\''";
        else quoted += *c;
    }
    quoted += '\'';
    return quoted;
}

// The neutral prompt and command: no user, host or folder of anyone's.
static const char NeutralCommandLine[] = "user@host:~$ vantorel-intro";

// Draws line at the bottom of an empty screen, wrapped like a terminal line.
static void FillWithCommandLine(std::string line)
{
    ClearTextScreen();
    // The line wraps like a terminal line; at most all but the last row.
    size_t limit = size_t(TextColumns) * (TextRows - 1);
    line.resize(std::min(line.size(), limit));
    int rows = int(line.size() + TextColumns - 1) / TextColumns;
    int firstRow = TextRows - 1 - rows;
    for (size_t i = 0; i < line.size(); i++) {
        unsigned char c = (unsigned char)line[i];
        TextScreen[size_t(firstRow) * TextColumns * 2 + i * 2] = c >= 0x20 && c < 0x7F ? c : '?';
    }
    SetTextCursor(0, TextRows - 1);
}

void FillStartupTextScreen(int argc, char** argv)
{
    std::string line = PromptText();
    for (int i = 0; i < argc; i++) {
        if (i) line += ' ';
        line += QuotedWord(argv[i]);
    }
    FillWithCommandLine(line);
}

void FillNeutralStartupTextScreen()
{
    FillWithCommandLine(NeutralCommandLine);
}

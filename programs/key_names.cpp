// Key names to the make codes of a US keyboard.
#include "programs/key_names.h"

#include "platform/keyboard.h"

#include <string_view>

// The three rows of letter keys, each by the make code of its first key.
struct LetterRow {
    uint8_t firstCode;
    std::string_view letters;
};
static const LetterRow LetterRows[] = {{0x10, "qwertyuiop"}, {0x1E, "asdfghjkl"}, {0x2C, "zxcvbnm"}};

uint8_t KeyNameMakeCode(const std::string& name)
{
    if (name == "space") return SpaceMakeCode;
    if (name == "esc") return 0x01;
    if (name == "enter") return 0x1C;
    if (name.size() != 1) return 0;
    const char key = name[0];
    // The digit keys run 1..9, then 0, from make code 02h.
    if (key >= '1' && key <= '9') return uint8_t(0x02 + key - '1');
    if (key == '0') return 0x0B;
    for (const LetterRow& row : LetterRows) {
        size_t at = row.letters.find(key);
        if (at != std::string_view::npos) return uint8_t(row.firstCode + at);
    }
    return 0;
}

// The key names of a scripted capture: each presses the key that types its
// own character, by the keyboard's own translation of make codes; anything
// else is no key.
#include "platform/headless/headless.h"
#include "platform/keyboard.h"
#include "programs/key_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(KeyNames, EachNamePressesTheKeyThatTypesIt)
{
    struct Case {
        std::string name;
        char typed;
    };
    std::vector<Case> cases = {{"space", ' '}, {"esc", 27}, {"enter", 13}};
    for (char c = 'a'; c <= 'z'; c++) cases.push_back({std::string(1, c), c});
    for (char c = '0'; c <= '9'; c++) cases.push_back({std::string(1, c), c});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t code = KeyNameMakeCode(c.name);
        ResetHeadless();
        DeliverScanCode(code);
        DeliverScanCode(uint8_t(code | 0x80));
        ASSERT_TRUE(KeyWaiting());
        uint16_t key = ReadKey();
        EXPECT_EQ(key >> 8, code);
        EXPECT_EQ(char(key & 0xFF), c.typed);
        EXPECT_FALSE(KeyWaiting());
    }
}

TEST(KeyNames, AnythingElseIsNoKey)
{
    const std::string names[] = {
        "",  "Space", "spac", "spaces", "A", "Q", "aa",  "00", "a ", " ",      "/",      ":",    "`",
        "{", "@",     "[",    ";",      ",", "-", "tab", "f1", "F1", "escape", "return", "ctrl", std::string(1, '\0')};
    for (const std::string& name : names) EXPECT_EQ(KeyNameMakeCode(name), 0) << '"' << name << '"';
}

}  // namespace

// The generator, the keyboard intercept over the key queue, the text screen
// scroll-away and wipe-in, and the text console.
#include "intro/intro.h"
#include "intro/text_console.h"
#include "platform/display.h"
#include "platform/headless/headless.h"
#include "platform/keyboard.h"
#include "scene/random.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Each test runs in a process of its own (and this one first in the file),
// so nothing has drawn from the generator yet: unseeded it starts from state
// 1 and gives the sequence Turbo C's rand() gives without srand().
TEST(Generator, StartsFromStateOneBeforeSeeding)
{
    for (int value : {346, 130, 10982, 1090, 11656, 7117}) EXPECT_EQ(NextRandom(), value);
}

TEST(Generator, FollowsTheLinearCongruentialRule)
{
    // Seeding keeps only the low 16 bits; the state grows by x*22695477+1.
    SeedRandom(0x10000);
    EXPECT_EQ(NextRandom(), 0);    // state 1
    EXPECT_EQ(NextRandom(), 346);  // state 22695478
    SeedRandom(12345);
    uint32_t state = 12345;
    for (int i = 0; i < 1000; i++) {
        state = state * 22695477u + 1u;
        ASSERT_EQ(NextRandom(), int(state >> 16 & 0x7FFF));
    }
}

TEST(Generator, RandomBelowScalesIntoRange)
{
    SeedRandom(99);
    for (int i = 0; i < 2000; i++) ASSERT_EQ(RandomBelow(1), 0);
    SeedRandom(7);
    bool sawZero = false, sawTop = false;
    for (int i = 0; i < 20000; i++) {
        int16_t r = RandomBelow(320);
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 319);
        sawZero = sawZero || r == 0;
        sawTop = sawTop || r == 319;
    }
    EXPECT_TRUE(sawZero && sawTop);
    // floor(r * n / 32768) for the value the generator gives.
    SeedRandom(5);
    int r = NextRandom();
    SeedRandom(5);
    EXPECT_EQ(RandomBelow(138), r * 138 / 32768);
}

TEST(Generator, SameSeedSameValues)
{
    SeedRandom(31337);
    int first[8];
    for (int& v : first) v = RandomBelow(16);
    SeedRandom(31337 + 65536);
    for (int v : first) EXPECT_EQ(RandomBelow(16), v);
}

TEST(KeyboardIntercept, SeesEveryByteAndLeavesKeysQueued)
{
    ResetHeadless();
    static int previousCalls;
    previousCalls = 0;
    SetScanCodeHandler([](uint8_t) { previousCalls++; });
    InstallKeyboardIntercept();
    const uint8_t bytes[] = {0x39, 0xB9, 0xE0, 0x48, 0xE0, 0xC8, 0x1E};
    for (uint8_t b : bytes) {
        DeliverScanCode(b);
        EXPECT_EQ(LastScanCode, b);
    }
    EXPECT_EQ(previousCalls, 7);
    // Space, cursor up and A wait in the queue, scan codes unchanged.
    ASSERT_TRUE(KeyWaiting());
    EXPECT_EQ(ReadKey(), 0x3920);
    EXPECT_EQ(ReadKey() >> 8, 0x48);
    EXPECT_EQ(ReadKey(), 0x1E61);
    EXPECT_FALSE(KeyWaiting());
    RemoveKeyboardIntercept();
    DeliverScanCode(0x10);
    EXPECT_EQ(LastScanCode, 0x1E);
    EXPECT_EQ(previousCalls, 8);
    FlushKeys();
    EXPECT_FALSE(KeyWaiting());
}

TEST(KeyQueue, HoldsFifteenKeysLikeTheBios)
{
    ResetHeadless();
    for (int i = 0; i < 20; i++) DeliverScanCode(0x1E);
    int count = 0;
    while (KeyWaiting()) {
        ReadKey();
        count++;
    }
    EXPECT_EQ(count, 15);
}

void FillPattern(uint8_t* screen)
{
    for (int cell = 0; cell < 2000; cell++) {
        screen[cell * 2] = uint8_t('A' + cell % 26);
        screen[cell * 2 + 1] = uint8_t(cell % 127 + 1);
    }
}

TEST(TextScreen, ScrollsAwayOneRowPerFrame)
{
    ResetHeadless();
    uint8_t original[4000];
    FillPattern(original);
    std::memcpy(TextScreen, original, sizeof original);
    SaveTextScreen();
    static int pass;
    pass = 0;
    static const uint8_t* expected;
    expected = original;
    SetFrameHook([](uint64_t) {
        // As wait number p is entered, p - 1 rows have left the screen.
        for (int row = 0; row < 25; row++) {
            int from = row + pass;
            for (int column = 0; column < 80; column++) {
                const uint8_t* cell = TextScreen + (row * 80 + column) * 2;
                if (from < 25) {
                    ASSERT_EQ(cell[0], expected[(from * 80 + column) * 2]);
                    ASSERT_EQ(cell[1], expected[(from * 80 + column) * 2 + 1]);
                } else {
                    ASSERT_EQ(cell[0], ' ');
                    ASSERT_EQ(cell[1], 0x07);
                }
            }
        }
        pass++;
    });
    // The scroll touches nothing but the text screen.
    std::memset(FrameBuffer, 0x5A, sizeof FrameBuffer);
    EXPECT_FALSE(ScrollTextScreenAway());
    EXPECT_EQ(pass, 25);
    for (int cell = 0; cell < 2000; cell++) ASSERT_EQ(TextScreen[cell * 2], ' ');
    EXPECT_EQ(std::memcmp(SavedTextScreen, original, sizeof original), 0);
    for (uint8_t byte : FrameBuffer) ASSERT_EQ(byte, 0x5A);
}

TEST(TextScreen, WipeInSlidesTheSavedScreenFromTheRight)
{
    ResetHeadless();
    FillPattern(TextScreen);
    SetTextCursor(11, 6);
    SaveTextScreen();
    EXPECT_EQ(SavedCursor.column, 12);
    EXPECT_EQ(SavedCursor.row, 7);
    SetVideoMode(TextMode);
    static int n;
    n = 80;
    SetFrameHook([](uint64_t) {
        // Entering wait k, columns n.. show the saved columns 0.. of the pass before.
        for (int row = 0; row < 25; row++)
            for (int column = 0; column < 80; column++) {
                const uint8_t* cell = TextScreen + (row * 80 + column) * 2;
                if (column < n) {
                    ASSERT_EQ(cell[0], ' ');
                } else {
                    ASSERT_EQ(cell[0], SavedTextScreen[(row * 80 + column - n) * 2]);
                    ASSERT_EQ(cell[1], SavedTextScreen[(row * 80 + column - n) * 2 + 1]);
                }
            }
        n--;
    });
    // The wipe touches nothing but the text screen.
    std::memset(FrameBuffer, 0x5A, sizeof FrameBuffer);
    uint8_t saved[sizeof SavedTextScreen];
    std::memcpy(saved, SavedTextScreen, sizeof saved);
    uint32_t before = HeadlessFrame;
    WipeTextScreenIn();
    EXPECT_EQ(HeadlessFrame - before, 80u);
    EXPECT_EQ(std::memcmp(TextScreen, SavedTextScreen, 4000), 0);
    EXPECT_EQ(std::memcmp(saved, SavedTextScreen, sizeof saved), 0);
    for (uint8_t byte : FrameBuffer) ASSERT_EQ(byte, 0x5A);
    EXPECT_EQ(Vga.cursorColumn, 11);
    EXPECT_EQ(Vga.cursorRow, 6);
}

TEST(TextConsole, WrapsScrollsAndKeepsItsAttribute)
{
    ResetHeadless();
    TextScreen[(3 * 80 + 4) * 2 + 1] = 0x9E;  // blinking yellow on blue under the cursor
    SetTextCursor(4, 3);
    InitTextConsole();
    EXPECT_EQ(ConsoleAttribute(), 0x1E);
    SetTextColor(7);
    EXPECT_EQ(ConsoleAttribute(), 0x17);
    SetConsoleCursor({79, 25});
    // Output and its scrolling touch nothing but the text screen.
    std::memset(FrameBuffer, 0x5A, sizeof FrameBuffer);
    ConsoleWrite("xyz");
    // 'x' at column 79, 'y' at 80, then the wrap scrolls the screen up.
    EXPECT_EQ(TextScreen[(23 * 80 + 78) * 2], 'x');
    EXPECT_EQ(TextScreen[(23 * 80 + 79) * 2], 'y');
    EXPECT_EQ(TextScreen[(24 * 80) * 2], 'z');
    EXPECT_EQ(TextScreen[(24 * 80) * 2 + 1], 0x17);
    EXPECT_EQ(ConsoleCursor().column, 2);
    EXPECT_EQ(ConsoleCursor().row, 25);
    ConsoleWrite("\r\n");
    EXPECT_EQ(ConsoleCursor().column, 1);
    EXPECT_EQ(ConsoleCursor().row, 25);
    EXPECT_EQ(TextScreen[(23 * 80) * 2], 'z');
    for (uint8_t byte : FrameBuffer) ASSERT_EQ(byte, 0x5A);
}

// The console's line breaks and cursor: a carriage return goes to column 1,
// a line feed one line down (scrolling only at the bottom, the new line in
// the console attribute), and a cursor placed off the screen stays put.
// The console takes the attribute of the cell under the cursor at start,
// without the blink bit.
TEST(TextConsole, StartsWithTheAttributeUnderTheCursorWithoutBlink)
{
    // Then a text colour replaces the foreground and keeps the background.
    const struct {
        uint8_t under, console, color, colored;
    } cases[] = {{0x07, 0x07, 14, 0x0E}, {0x9E, 0x1E, 7, 0x17},    {0x9F, 0x1F, 14, 0x1E},
                 {0x71, 0x71, 0, 0x70},  {0xFF, 0x7F, 0xF1, 0x71}, {0x80, 0x00, 15, 0x0F}};
    for (const auto& c : cases) {
        ResetHeadless();
        SetTextCursor(30, 20);
        TextScreen[(20 * 80 + 30) * 2 + 1] = c.under;
        InitTextConsole();
        EXPECT_EQ(ConsoleAttribute(), c.console) << int(c.under);
        SetTextColor(c.color);
        EXPECT_EQ(ConsoleAttribute(), c.colored) << int(c.under) << " colour " << int(c.color);
    }
}

TEST(TextConsole, LineBreaksAndCursorPlacement)
{
    ResetHeadless();
    SetTextCursor(0, 0);
    InitTextConsole();
    SetTextColor(0x0C);
    SetConsoleCursor({5, 3});
    ConsoleWrite("\n");
    EXPECT_EQ(ConsoleCursor().column, 5);
    EXPECT_EQ(ConsoleCursor().row, 4);
    ConsoleWrite("\r");
    EXPECT_EQ(ConsoleCursor().column, 1);
    EXPECT_EQ(ConsoleCursor().row, 4);
    TextScreen[0] = 'T';
    SetConsoleCursor({80, 24});
    ConsoleWrite("\n");
    EXPECT_EQ(ConsoleCursor().row, 25);
    EXPECT_EQ(TextScreen[0], 'T') << "no scroll above the bottom line";
    ConsoleWrite("\n");
    EXPECT_EQ(ConsoleCursor().row, 25);
    EXPECT_EQ(TextScreen[0], ' ') << "scrolled at the bottom line";
    for (int column = 0; column < 80; column++) {
        EXPECT_EQ(TextScreen[(24 * 80 + column) * 2], ' ');
        EXPECT_EQ(TextScreen[(24 * 80 + column) * 2 + 1], 0x0C);
    }
    const struct {
        int16_t column, row;
        bool taken;
    } places[] = {{1, 1, true}, {80, 25, true}, {0, 5, false}, {81, 5, false}, {5, 0, false}, {5, 26, false}};
    for (const auto& p : places) {
        SetConsoleCursor({7, 9});
        SetConsoleCursor({p.column, p.row});
        TextCursor at = ConsoleCursor();
        EXPECT_EQ(at.column, p.taken ? p.column : 7) << p.column << "," << p.row;
        EXPECT_EQ(at.row, p.taken ? p.row : 9) << p.column << "," << p.row;
    }
}

}  // namespace

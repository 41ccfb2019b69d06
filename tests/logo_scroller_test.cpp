// The font scrollers: the form of their texts, the copies BuildScrollTexts
// makes, the order of the glyph columns including the terminator's column,
// the colours of the dotted and the mirrored scroller, and which pixels the
// shifts move and which they never touch.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "logo/logo.h"
#include "platform/display.h"
#include "scene/scene.h"

namespace {

void PaintBackdrop()
{
    for (int y = 0; y < ScreenHeight; ++y) {
        std::memset(&FrameBuffer[y * ScreenWidth], BackdropColor(y), ScreenWidth);
    }
}

uint8_t& Pixel(int x, int y)
{
    return FrameBuffer[y * ScreenWidth + x];
}

bool FontBit(uint8_t code, int row, int column)
{
    return (RomFont[code * 8 + row] >> column) & 1;
}

// The glyph column that step k (from 1) of a scroller over text must draw,
// as the text's passes define it: the first pass shows every character's
// columns 7..0; each later pass starts with column 7 of code 0 and goes on
// with column 6 of the first character.
struct Column {
    uint8_t code;
    int bit;
};

Column ExpectedColumn(const std::string& text, long k)
{
    const long passLength = 8L * static_cast<long>(text.size());
    long p = k - 1;
    if (p >= passLength) {
        p = (p - passLength) % passLength;
        if (p == 0) {
            return {0, 7};
        }
    }
    return {static_cast<uint8_t>(text[p / 8]), static_cast<int>(7 - p % 8)};
}

// Checks the column at x = 319 of a top scroller against the expected glyph column.
void ExpectTopColumn(const Scroller& s, Column c, long step)
{
    for (int i = 0; i < 8; ++i) {
        const int row = s.topRow + 2 * i;
        const uint8_t want = FontBit(c.code, i, c.bit) ? 79 : static_cast<uint8_t>(row + 1);
        ASSERT_EQ(Pixel(319, row), want) << "step " << step << " font row " << i;
    }
}

void ExpectBottomColumn(const Scroller& s, Column c, long step)
{
    for (int i = 0; i < 8; ++i) {
        const bool lit = FontBit(c.code, i, c.bit);
        const int row = s.topRow + i;
        ASSERT_EQ(Pixel(319, row), lit ? 114 - i : 200 - row) << "step " << step << " row " << i;
        const int mirror = s.topRow + 15 - i;
        ASSERT_EQ(Pixel(319, mirror), lit ? 107 - (i >> 1) : 126 - i) << "step " << step << " mirror row " << i;
    }
}

int CountCode(const char* text, char code)
{
    int n = 0;
    for (const char* p = text; *p; ++p) {
        n += *p == code;
    }
    return n;
}

int TrailingSpaces(const std::string& t)
{
    return static_cast<int>(t.size() - 1 - t.find_last_not_of(' '));
}

TEST(ScrollerTexts, KeepTheirForm)
{
    const std::string a = ScrollerTextA, b = ScrollerTextB, c = ScrollerTextC;
    // ScrollerTextA fills the start of its array, the rest is zero.
    for (size_t i = a.size(); i < ScrollTextBufferSize; ++i) {
        ASSERT_EQ(ScrollerTextA[i], 0) << i;
    }
    EXPECT_LE(a.size() + b.size(), static_cast<size_t>(ScrollTextBufferSize - 1));
    const struct {
        const std::string& text;
        int separators;
        int trailingSpaces;
    } texts[] = {{a, 4, 1}, {b, 1, 13}, {c, 9, 6}};
    for (const auto& t : texts) {
        SCOPED_TRACE(t.text.substr(0, 20));
        ASSERT_FALSE(t.text.empty());
        EXPECT_NE(t.text.front(), ' ');
        EXPECT_EQ(TrailingSpaces(t.text), t.trailingSpaces);
        EXPECT_EQ(CountCode(t.text.c_str(), ScrollSeparatorCode), t.separators);
        for (size_t i = 0; i < t.text.size(); ++i) {
            const unsigned char ch = t.text[i];
            ASSERT_LT(ch, 128) << i;
            if (ch == ScrollSeparatorCode) {
                ASSERT_TRUE(i >= 2 && i + 2 < t.text.size());
                EXPECT_EQ(t.text.substr(i - 2, 5), std::string("  \x1d  ")) << i;
            } else if (ch < 32) {
                // Only the three rings before the bottom text's last six spaces.
                EXPECT_EQ(&t.text, &c) << i;
                EXPECT_EQ(ch, 9) << i;
            }
        }
    }
    EXPECT_EQ(CountCode(c.c_str(), 9), 3);
    EXPECT_EQ(c.substr(c.size() - 9), std::string("\t\t\t      "));
    EXPECT_NE((a + b).find("Coded by Vantorel"), std::string::npos);
    EXPECT_NE(c.find("Coded by Vantorel"), std::string::npos);
}

TEST(ScrollerTexts, JoinedTextHoldsAtMost1999Characters)
{
    const struct {
        std::string first, second, joined;
    } cases[] = {
        {"abc", "def", "abcdef"},
        {"", "", ""},
        {"", "xyz", "xyz"},
        {std::string(1990, 'a'), std::string(9, 'b'), std::string(1990, 'a') + std::string(9, 'b')},
        {std::string(1990, 'a'), std::string(20, 'b'), std::string(1990, 'a') + std::string(9, 'b')},
        {std::string(1998, 'a'), "bc", std::string(1998, 'a') + "b"},
        {std::string(1999, 'a'), "b", std::string(1999, 'a')},
        {std::string(2500, 'a'), "b", std::string(1999, 'a')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first.size()) + " + " + std::to_string(c.second.size()));
        struct {
            char text[ScrollTextBufferSize];
            char after;
        } joined;
        std::memset(&joined, 'z', sizeof joined);
        JoinScrollTexts(c.first.c_str(), c.second.c_str(), joined.text);
        EXPECT_EQ(std::string(joined.text, strnlen(joined.text, sizeof joined.text)), c.joined);
        EXPECT_EQ(joined.after, 'z');  // nothing past the buffer
    }
}

TEST(Scrollers, BuildMakesOwnCopiesAndFreeReleasesThem)
{
    BuildScrollTexts();
    const std::string top = std::string(ScrollerTextA) + ScrollerTextB;
    ASSERT_NE(TopScroller.text, nullptr);
    EXPECT_EQ(std::string(TopScroller.text), top);
    EXPECT_EQ(TopScroller.length, top.size());
    EXPECT_EQ(TopScroller.current, TopScroller.text);
    EXPECT_EQ(TopScroller.bitIndex, 8);
    EXPECT_EQ(TopScroller.topRow, 7);
    EXPECT_EQ(TopScroller.bottomRow, 23);
    ASSERT_NE(BottomScroller.text, nullptr);
    EXPECT_NE(BottomScroller.text, ScrollerTextC);
    EXPECT_EQ(std::string(BottomScroller.text), ScrollerTextC);
    EXPECT_EQ(BottomScroller.length, std::strlen(ScrollerTextC));
    EXPECT_EQ(BottomScroller.current, BottomScroller.text);
    EXPECT_EQ(BottomScroller.bitIndex, 8);
    EXPECT_EQ(BottomScroller.topRow, 177);
    EXPECT_EQ(BottomScroller.bottomRow, 193);
    FreeScrollTexts();
    EXPECT_EQ(TopScroller.text, nullptr);
    EXPECT_EQ(BottomScroller.text, nullptr);
}

// The real texts through StepScrollers: a whole first pass and well into the
// second, each step's column checked at x = 319 for both scrollers.
TEST(Scrollers, RealTextsRunTheirPasses)
{
    PaintBackdrop();
    BuildScrollTexts();
    const std::string top = std::string(ScrollerTextA) + ScrollerTextB;
    const std::string bottom = ScrollerTextC;
    const long steps = 8L * static_cast<long>(top.size()) + 40;
    for (long k = 1; k <= steps; ++k) {
        StepScrollers();
        ExpectTopColumn(TopScroller, ExpectedColumn(top, k), k);
        ExpectBottomColumn(BottomScroller, ExpectedColumn(bottom, k), k);
        if (testing::Test::HasFatalFailure()) {
            break;
        }
    }
    FreeScrollTexts();
}

// Small fixture with the separator and ring codes: they are drawn as glyphs.
const std::string Fixture = "H\x1d\x09";

TEST(Scrollers, TopScrollerDrawsDotsAndShiftsEverySecondRow)
{
    // Make the fixture's first column tell the terminator's column apart.
    ASSERT_NE(RomFont['H' * 8 + 1] & 0x80, 0);
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(RomFont[i], 0);
    }
    // A pattern on every row, and a marker in pixel 318 of the shifted rows.
    for (int y = 0; y < ScreenHeight; ++y) {
        for (int x = 0; x < ScreenWidth; ++x) {
            Pixel(x, y) = static_cast<uint8_t>(x * 7 + y);
        }
    }
    for (int row = 7; row <= 23; row += 2) {
        Pixel(318, row) = 0xEE;
    }
    static uint8_t before[ScreenWidth * ScreenHeight];
    std::memcpy(before, FrameBuffer, sizeof before);

    Scroller s{};
    CreateScroller(s, Fixture.c_str(), 7, 23);
    ASSERT_NE(s.text, nullptr);
    EXPECT_NE(s.text, Fixture.c_str());
    EXPECT_EQ(s.length, Fixture.size());
    const long steps = 200;
    for (long k = 1; k <= steps; ++k) {
        StepTopScroller(s);
        ExpectTopColumn(s, ExpectedColumn(Fixture, k), k);
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        if (k == 1) {
            // Row 23 moved two left and was not drawn; 318 and 319 stay.
            for (int x = 0; x < 318; ++x) {
                ASSERT_EQ(Pixel(x, 23), before[23 * ScreenWidth + x + 2]) << x;
            }
            EXPECT_EQ(Pixel(318, 23), 0xEE);
            EXPECT_EQ(Pixel(319, 23), before[23 * ScreenWidth + 319]);
        }
    }
    // Odd columns hold the columns of earlier steps, two pixels per step;
    // even columns repeat pixel 318, which the scroller never writes.
    for (int i = 0; i < 8; ++i) {
        const int row = 7 + 2 * i;
        for (int j = 0; j < 159; ++j) {
            const Column c = ExpectedColumn(Fixture, steps - j);
            const uint8_t want = FontBit(c.code, i, c.bit) ? 79 : static_cast<uint8_t>(row + 1);
            ASSERT_EQ(Pixel(317 - 2 * j, row), want) << "row " << row << " j " << j;
            ASSERT_EQ(Pixel(316 - 2 * j, row), 0xEE) << "row " << row << " j " << j;
        }
        EXPECT_EQ(Pixel(318, row), 0xEE);
    }
    // Rows 8, 10, ..., 22 and every row outside 7..23 are untouched.
    for (int y = 0; y < ScreenHeight; ++y) {
        if (y >= 7 && y <= 23 && y % 2 == 1) {
            continue;
        }
        EXPECT_EQ(std::memcmp(&FrameBuffer[y * ScreenWidth], &before[y * ScreenWidth], ScreenWidth), 0) << "row " << y;
    }
    std::free(s.text);
}

TEST(Scrollers, BottomScrollerDrawsGlyphAndMirrorAndShiftsEveryRow)
{
    for (int y = 0; y < ScreenHeight; ++y) {
        for (int x = 0; x < ScreenWidth; ++x) {
            Pixel(x, y) = static_cast<uint8_t>(x * 3 + y);
        }
    }
    static uint8_t before[ScreenWidth * ScreenHeight];
    std::memcpy(before, FrameBuffer, sizeof before);

    Scroller s{};
    CreateScroller(s, Fixture.c_str(), 177, 193);
    const long steps = 100;
    for (long k = 1; k <= steps; ++k) {
        StepBottomScroller(s);
        ExpectBottomColumn(s, ExpectedColumn(Fixture, k), k);
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        if (k == 1) {
            for (int x = 0; x < 319; ++x) {
                ASSERT_EQ(Pixel(x, 193), before[193 * ScreenWidth + x + 1]) << x;
            }
            EXPECT_EQ(Pixel(319, 193), before[193 * ScreenWidth + 319]);
        }
    }
    // One pixel per step: x = 318 - j holds the column of step steps - j.
    for (int j = 0; j < 80; ++j) {
        const Column c = ExpectedColumn(Fixture, steps - j);
        for (int i = 0; i < 8; ++i) {
            const bool lit = FontBit(c.code, i, c.bit);
            ASSERT_EQ(Pixel(318 - j, 177 + i), lit ? 114 - i : 23 - i) << j;
            ASSERT_EQ(Pixel(318 - j, 192 - i), lit ? 107 - (i >> 1) : 126 - i) << j;
        }
    }
    for (int y = 0; y < ScreenHeight; ++y) {
        if (y >= 177 && y <= 193) {
            continue;
        }
        EXPECT_EQ(std::memcmp(&FrameBuffer[y * ScreenWidth], &before[y * ScreenWidth], ScreenWidth), 0) << "row " << y;
    }
    std::free(s.text);
}

// Each unlit colour is the backdrop of its row, so the scrolled-through
// area shows the backdrop wherever no glyph pixel stands.
TEST(Scrollers, UnlitPixelsAreTheBackdrop)
{
    PaintBackdrop();
    Scroller top{}, bottom{};
    CreateScroller(top, " ", 7, 23);
    CreateScroller(bottom, " ", 177, 193);
    for (int k = 0; k < 400; ++k) {
        StepTopScroller(top);
        StepBottomScroller(bottom);
    }
    for (int y = 0; y < ScreenHeight; ++y) {
        for (int x = 0; x < ScreenWidth; ++x) {
            ASSERT_EQ(Pixel(x, y), BackdropColor(y)) << "(" << x << "," << y << ")";
        }
    }
    std::free(top.text);
    std::free(bottom.text);
}

TEST(Scrollers, ScrollerWithoutTextDrawsNothing)
{
    PaintBackdrop();
    Scroller empty{};
    StepTopScroller(empty);
    StepBottomScroller(empty);
    for (int y = 0; y < ScreenHeight; ++y) {
        for (int x = 0; x < ScreenWidth; ++x) {
            ASSERT_EQ(Pixel(x, y), BackdropColor(y));
        }
    }
}

}  // namespace

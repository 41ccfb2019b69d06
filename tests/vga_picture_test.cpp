// The emulated VGA: what the text mode set leaves (palette, attribute
// registers, cleared screens), the 6-bit DAC, the conversion of the DAC to
// 8-bit colours, and the native pictures every backend shows or records:
// 320x200 indexed pixels, and 720x400 text cells of 9x16 pixels with the
// cursor, blinking and the ninth column of line-graphics characters.
#include "platform/common/backend.h"
#include "platform/display.h"
#include "platform/headless/headless.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

struct Rgb {
    uint8_t red, green, blue;
};

TEST(VgaModes, TextModeSetLeavesTheStandardPaletteAndABlankScreen)
{
    ResetHeadless();
    SetVideoMode(GraphicsMode);
    std::memset(TextScreen, 0x41, sizeof TextScreen);
    std::memset(FrameBuffer, 9, sizeof FrameBuffer);
    for (int i = 0; i < 256; i++) SetDacColor(uint8_t(i), 1, 2, 3);
    for (int i = 0; i < 16; i++) SetAttributeRegister(uint8_t(i), 9);
    SetTextCursor(40, 12);
    SetVideoMode(TextMode);
    EXPECT_EQ(Vga.mode, TextMode);
    // Text colour i shows DAC entry registers[i].
    const uint8_t registers[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
    for (int i = 0; i < 16; i++) EXPECT_EQ(Vga.attribute[i], registers[i]) << i;
    // Entries 0..63 hold the 64 EGA colours: bits 2, 1, 0 add two thirds of
    // red, green, blue, bits 5, 4, 3 one third; entries 64..255 are black.
    const struct {
        int entry;
        Rgb color;
    } samples[] = {{0, {0, 0, 0}},     {1, {0, 0, 42}},    {6, {42, 42, 0}},   {7, {42, 42, 42}},  {9, {0, 0, 63}},
                   {18, {0, 63, 0}},   {20, {42, 21, 0}},  {36, {63, 0, 0}},   {44, {63, 0, 21}},  {56, {21, 21, 21}},
                   {57, {21, 21, 63}}, {59, {21, 63, 63}}, {61, {63, 21, 63}}, {62, {63, 63, 21}}, {63, {63, 63, 63}},
                   {64, {0, 0, 0}},    {200, {0, 0, 0}},   {255, {0, 0, 0}}};
    for (const auto& s : samples) {
        uint8_t r, g, b;
        GetDacColor(uint8_t(s.entry), r, g, b);
        EXPECT_EQ(r, s.color.red) << "entry " << s.entry;
        EXPECT_EQ(g, s.color.green) << "entry " << s.entry;
        EXPECT_EQ(b, s.color.blue) << "entry " << s.entry;
    }
    for (int cell = 0; cell < 2000; cell++) {
        ASSERT_EQ(TextScreen[cell * 2], ' ') << cell;
        ASSERT_EQ(TextScreen[cell * 2 + 1], 0x07) << cell;
    }
    for (uint8_t pixel : FrameBuffer) ASSERT_EQ(pixel, 0);
    EXPECT_EQ(Vga.cursorColumn, 0);
    EXPECT_EQ(Vga.cursorRow, 0);
    int width, height;
    NativePictureSize(width, height);
    EXPECT_EQ(width, 720);
    EXPECT_EQ(height, 400);
    SetVideoMode(GraphicsMode);
    NativePictureSize(width, height);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 200);
}

TEST(VgaModes, TextPaletteRestoredOverWhatTheShowLeft)
{
    ResetHeadless();
    for (int i = 0; i < 256; i++) SetDacColor(uint8_t(i), 9, 9, 9);
    for (int i = 0; i < 16; i++) SetAttributeRegister(uint8_t(i), 9);
    RestoreTextPalette();
    // The 16 registers and the entries they show are as after the mode set;
    // every other entry keeps what it had.
    const uint8_t registers[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
    bool shown[256] = {};
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(Vga.attribute[i], registers[i]) << i;
        shown[registers[i]] = true;
    }
    uint8_t restored[256][3];
    for (int i = 0; i < 256; i++) GetDacColor(uint8_t(i), restored[i][0], restored[i][1], restored[i][2]);
    SetVideoMode(TextMode);
    for (int i = 0; i < 256; i++) {
        uint8_t r, g, b;
        GetDacColor(uint8_t(i), r, g, b);
        if (!shown[i]) r = g = b = 9;
        EXPECT_EQ(restored[i][0], r) << "entry " << i;
        EXPECT_EQ(restored[i][1], g) << "entry " << i;
        EXPECT_EQ(restored[i][2], b) << "entry " << i;
    }
}

TEST(VgaModes, DacKeepsSixBitsAndRegistersTheirRange)
{
    ResetHeadless();
    SetDacColor(77, 63, 64 + 5, 255);
    uint8_t r, g, b;
    GetDacColor(77, r, g, b);
    EXPECT_EQ(r, 63);
    EXPECT_EQ(g, 5);
    EXPECT_EQ(b, 63);
    for (int i = 0; i < 256; i++) SetDacColor(uint8_t(i), 9, 9, 9);
    SetPaletteBlack();
    for (int i = 0; i < 256; i++) {
        GetDacColor(uint8_t(i), r, g, b);
        EXPECT_EQ(r + g + b, 0) << "entry " << i;
    }
    SetAttributeRegister(3, 0x7F);
    EXPECT_EQ(Vga.attribute[3], 0x3F);
    SetAttributeRegister(16 + 4, 12);
    EXPECT_EQ(Vga.attribute[4], 12);
    // The cursor stays on the screen.
    const struct {
        int column, row, shownColumn, shownRow;
    } cursors[] = {{-1, -1, 0, 0}, {79, 24, 79, 24}, {80, 25, 79, 24}, {5, 30, 5, 24}, {100, 3, 79, 3}};
    for (const auto& c : cursors) {
        SetTextCursor(c.column, c.row);
        EXPECT_EQ(Vga.cursorColumn, c.shownColumn) << c.column << "," << c.row;
        EXPECT_EQ(Vga.cursorRow, c.shownRow) << c.column << "," << c.row;
    }
}

TEST(VgaPicture, SixBitComponentsSpreadOverEightBits)
{
    ResetHeadless();
    // v * 255 / 63, rounded to the nearest.
    const struct {
        uint8_t six, eight;
    } levels[] = {{0, 0}, {1, 4}, {2, 8}, {21, 85}, {31, 125}, {32, 130}, {42, 170}, {62, 251}, {63, 255}};
    for (const auto& l : levels) {
        SetDacColor(10, l.six, 0, 0);
        SetDacColor(11, 0, l.six, 0);
        SetDacColor(12, 0, 0, l.six);
        uint32_t palette[256];
        BuildPalette32(palette);
        EXPECT_EQ(palette[10], 0xFF000000u | uint32_t(l.eight) << 16) << int(l.six);
        EXPECT_EQ(palette[11], 0xFF000000u | uint32_t(l.eight) << 8) << int(l.six);
        EXPECT_EQ(palette[12], 0xFF000000u | uint32_t(l.eight)) << int(l.six);
    }
    // Every level of every component in every entry, against the rounding
    // done in floating point; the table ends at entry 255.
    for (int i = 0; i < 256; i++)
        SetDacColor(uint8_t(i), uint8_t(i & 63), uint8_t((i + 21) & 63), uint8_t((i + 42) & 63));
    struct {
        uint32_t palette[256];
        uint32_t after;
    } built;
    std::memset(&built, 0, sizeof built);
    BuildPalette32(built.palette);
    auto eight = [](int six) { return uint32_t(std::lround(six * 255.0 / 63.0)); };
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(built.palette[i],
                  0xFF000000u | eight(i & 63) << 16 | eight((i + 21) & 63) << 8 | eight((i + 42) & 63))
            << "entry " << i;
    EXPECT_EQ(built.after, 0u);
}

TEST(VgaPicture, GraphicsPictureIsThePaletteColourOfEachPixel)
{
    ResetHeadless();
    SetVideoMode(GraphicsMode);
    SetPaletteBlack();
    SetDacColor(1, 63, 0, 0);
    SetDacColor(200, 0, 63, 21);
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) FrameBuffer[y * 320 + x] = (x + y) % 3 == 0 ? 200 : (x == y ? 1 : 0);
    const int pitch = 330;
    // One row more than the picture, which stays as it was.
    std::vector<uint32_t> pixels(size_t(pitch) * 201, 0x12345678u);
    RenderNativePicture(pixels.data(), pitch, 0);
    for (int x = 0; x < pitch; x++) ASSERT_EQ(pixels[size_t(200) * pitch + x], 0x12345678u) << "below";
    for (int y = 0; y < 200; y++) {
        for (int x = 0; x < 320; x++) {
            uint32_t expected = (x + y) % 3 == 0 ? 0xFF00FF55u : x == y ? 0xFFFF0000u : 0xFF000000u;
            ASSERT_EQ(pixels[size_t(y) * pitch + x], expected) << x << "," << y;
        }
        for (int x = 320; x < pitch; x++) ASSERT_EQ(pixels[size_t(y) * pitch + x], 0x12345678u) << "pitch";
    }
}

// The 9x16 cell at (column, row) of a rendered text picture: for each of its
// 16 lines, the 9 pixels as 1 for the foreground and 0 for the background
// colour; -1 if a pixel is neither.
std::vector<int> CellPattern(const std::vector<uint32_t>& pixels, int column, int row, uint32_t fg, uint32_t bg)
{
    std::vector<int> pattern;
    for (int line = 0; line < 16; line++)
        for (int x = 0; x < 9; x++) {
            uint32_t p = pixels[size_t(row * 16 + line) * 720 + column * 9 + x];
            pattern.push_back(p == fg ? 1 : p == bg ? 0 : -1);
        }
    return pattern;
}

// The font's lines of code as the pattern of a cell: eight pixels from bit 7
// down, the ninth from bit 0 for codes C0h..DFh and background otherwise;
// the cursor's lines 13 and 14 all foreground.
std::vector<int> GlyphPattern(uint8_t code, bool shown, bool cursor)
{
    std::vector<int> pattern;
    for (int line = 0; line < 16; line++) {
        uint8_t bits = shown ? TextFont[code * 16 + line] : 0;
        bool cursorLine = cursor && (line == 13 || line == 14);
        for (int x = 0; x < 8; x++) pattern.push_back(cursorLine || (bits >> (7 - x) & 1));
        pattern.push_back(cursorLine || (code >= 0xC0 && code <= 0xDF && (bits & 1)));
    }
    return pattern;
}

TEST(VgaPicture, TextCellsShowTheirGlyphsCursorAndBlinking)
{
    ResetHeadless();
    SetVideoMode(TextMode);
    // Colours through the attribute registers: text colour 14 shows DAC
    // entry 62, background 1 entry 1; register 2 moved to entry 36.
    SetAttributeRegister(2, 36);
    const uint32_t yellow = 0xFFFFFF55u, blue = 0xFF0000AAu, black = 0xFF000000u, brightRed = 0xFFFF0000u,
                   grey = 0xFFAAAAAAu;
    const struct {
        int column, row;
        uint8_t code, attribute;
        uint32_t fg, bg;
    } cells[] = {
        {0, 0, 'A', 0x1E, yellow, blue},       // yellow on blue
        {5, 3, 0xC4, 0x02, brightRed, black},  // line graphics: ninth column repeats bit 0
        {6, 3, 0xB0, 0x07, grey, black},       // a shade is no line graphics
        {7, 3, 0xDB, 0x07, grey, black},       // full block
        {11, 3, 0xC0, 0x07, grey, black},      // the first line-graphics code
        {12, 3, 0xDF, 0x07, grey, black},      // upper half block, the last one
        {9, 3, 0xC7, 0x07, grey, black},       // double stroke: bit 0 clear, bit 1 set
        {8, 3, 0xE0, 0x07, grey, black},       // past them
        {10, 4, 'B', 0x9E, yellow, blue},      // blinking
        {79, 24, 'z', 0x07, grey, black},      // the bottom right cell
    };
    for (const auto& c : cells) {
        TextScreen[(c.row * 80 + c.column) * 2] = c.code;
        TextScreen[(c.row * 80 + c.column) * 2 + 1] = c.attribute;
    }
    SetTextCursor(0, 0);
    // One row more than the picture, which stays as it was.
    const uint32_t untouched = 0x12345678u;
    std::vector<uint32_t> pixels(720 * 401);
    // Frames 0..7: cursor on, blinking text shown; 8..15: cursor off;
    // 16..31: blinking text hidden.
    const struct {
        unsigned frame;
        bool cursorOn, blinkShown;
    } frames[] = {{0, true, true},   {7, true, true},    {8, false, true},
                  {16, true, false}, {24, false, false}, {32, true, true}};
    for (const auto& f : frames) {
        std::fill(pixels.begin(), pixels.end(), untouched);
        RenderNativePicture(pixels.data(), 720, f.frame);
        for (int x = 0; x < 720; x++) ASSERT_EQ(pixels[size_t(400) * 720 + x], untouched) << "below, frame " << f.frame;
        for (const auto& c : cells) {
            SCOPED_TRACE(testing::Message() << "frame " << f.frame << " cell " << c.column << "," << c.row);
            bool blinking = c.attribute & 0x80;
            bool cursor = f.cursorOn && c.column == 0 && c.row == 0;
            EXPECT_EQ(CellPattern(pixels, c.column, c.row, c.fg, c.bg),
                      GlyphPattern(c.code, !blinking || f.blinkShown, cursor));
        }
        // An untouched cell is all background, black.
        EXPECT_EQ(pixels[size_t(20 * 16 + 5) * 720 + 40 * 9 + 4], black);
    }
}

// The window and the page draw the text picture again only when the blink
// phase moves: it has to move exactly when the picture changes, and equal
// phases have to give equal pictures.
TEST(VgaPicture, TheTextPictureChangesExactlyWithTheBlinkPhase)
{
    ResetHeadless();
    SetVideoMode(TextMode);
    TextScreen[(3 * 80 + 10) * 2] = 'B';
    TextScreen[(3 * 80 + 10) * 2 + 1] = 0x9E;  // blinking
    SetTextCursor(0, 0);
    auto picture = [](int64_t frame) {
        std::vector<uint32_t> pixels(720 * 400);
        RenderNativePicture(pixels.data(), 720, unsigned(frame));
        return pixels;
    };
    const std::vector<uint32_t> first = picture(0);
    std::vector<uint32_t> previous = first;
    for (int64_t frame = 1; frame <= 80; frame++) {
        const std::vector<uint32_t> current = picture(frame);
        const int64_t phase = TextBlinkPhase(frame);
        ASSERT_GE(phase, 0);
        ASSERT_LE(phase, 3);
        EXPECT_EQ(current != previous, phase != TextBlinkPhase(frame - 1)) << "frame " << frame;
        EXPECT_EQ(current == first, phase == TextBlinkPhase(0)) << "frame " << frame;
        previous = current;
    }
}

}  // namespace

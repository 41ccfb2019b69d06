// The two font scrollers. Each step draws one glyph column of the scroller's
// text at the right edge of the screen and then shifts the scroller's rows
// left inside the FrameBuffer itself; what moves is whatever the rows hold.
#include "logo/logo.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/display.h"
#include "scene/scene.h"

Scroller TopScroller;
Scroller BottomScroller;

// Rows of a glyph of the ROM font, one byte each; a glyph column holds one bit per row.
constexpr int GlyphRows = 8;
// The column where every step draws, the last of the screen.
constexpr int EntryColumn = ScreenWidth - 1;
// The bottom scroller's glyph rows take one grey each, its mirror image's one
// for every two rows.
static_assert(ColorCount(BottomScrollerColors) == GlyphRows, "one grey for each glyph row");
static_assert(ColorCount(BottomReflectionColors) == GlyphRows / 2, "one grey for every two mirrored rows");

void CreateScroller(Scroller& scroller, const char* source, int16_t topRow, int16_t bottomRow)
{
    scroller.length = static_cast<uint16_t>(std::strlen(source));
    // A copy that could not be made leaves the text null (see the steps).
    scroller.text = strdup(source);
    scroller.current = scroller.text;
    scroller.bitIndex = 8;
    scroller.topRow = static_cast<uint8_t>(topRow);
    scroller.bottomRow = static_cast<uint8_t>(bottomRow);
}

void JoinScrollTexts(const char* first, const char* second, char (&joined)[ScrollTextBufferSize])
{
    const size_t room = sizeof joined - 1;
    const size_t lengthA = std::min(std::strlen(first), room);
    std::memcpy(joined, first, lengthA);
    const size_t lengthB = std::min(std::strlen(second), room - lengthA);
    std::memcpy(joined + lengthA, second, lengthB);
    joined[lengthA + lengthB] = 0;
}

void BuildScrollTexts()
{
    char joined[ScrollTextBufferSize];
    JoinScrollTexts(ScrollerTextA, ScrollerTextB, joined);
    CreateScroller(TopScroller, joined, TopScrollerTopRow, TopScrollerBottomRow);
    CreateScroller(BottomScroller, ScrollerTextC, BottomScrollerTopRow, BottomScrollerBottomRow);
}

// The first three actions of every step: wrap at the terminator (tested
// before the advance, so the terminator's own column 7 is drawn once per
// pass), move to the next glyph column, and return that column of the glyph
// as a byte whose bit i is font row i.
static uint8_t NextGlyphColumn(Scroller& scroller)
{
    if (*scroller.current == 0) {
        scroller.current = scroller.text;
    }
    if (scroller.bitIndex == 0) {
        scroller.bitIndex = 7;
        ++scroller.current;
    } else {
        --scroller.bitIndex;
    }
    const uint8_t* glyph = &RomFont[static_cast<uint8_t>(*scroller.current) * GlyphRows];
    uint8_t column = 0;
    for (int i = 0; i < GlyphRows; ++i) {
        column = static_cast<uint8_t>(column | (((glyph[i] >> scroller.bitIndex) & 1) << i));
    }
    return column;
}

void StepTopScroller(Scroller& scroller)
{
    // A scroller whose text could not be copied stays empty and still.
    if (scroller.text == nullptr) {
        return;
    }
    const uint8_t column = NextGlyphColumn(scroller);
    for (int i = 0; i < GlyphRows; ++i) {
        const int row = scroller.topRow + 2 * i;
        const bool lit = (column >> i) & 1;
        FrameBuffer[row * ScreenWidth + EntryColumn] = lit ? TopScrollerColor.first : BackdropColor(row);
    }
    // Every second row moves two pixels left; pixels 318 and 319 stay.
    for (int row = scroller.topRow; row <= scroller.bottomRow; row += 2) {
        uint8_t* line = &FrameBuffer[row * ScreenWidth];
        std::memmove(line, line + 2, ScreenWidth - 2);
    }
}

void StepBottomScroller(Scroller& scroller)
{
    if (scroller.text == nullptr) {
        return;
    }
    const uint8_t column = NextGlyphColumn(scroller);
    // Each font row and its reflection: font row 7 next to the glyph's last
    // row, row 0 at the bottom.
    for (int i = 0; i < GlyphRows; ++i) {
        const bool lit = (column >> i) & 1;
        const int row = scroller.topRow + i;
        FrameBuffer[row * ScreenWidth + EntryColumn] =
            lit ? static_cast<uint8_t>(BottomScrollerColors.last - i) : BackdropColor(row);
        const int mirrorRow = scroller.topRow + 2 * GlyphRows - 1 - i;
        FrameBuffer[mirrorRow * ScreenWidth + EntryColumn] =
            lit ? static_cast<uint8_t>(BottomReflectionColors.last - (i >> 1)) : BackdropColor(mirrorRow);
    }
    // Every row moves one pixel left; pixel 319 stays.
    for (int row = scroller.topRow; row <= scroller.bottomRow; ++row) {
        uint8_t* line = &FrameBuffer[row * ScreenWidth];
        std::memmove(line, line + 1, ScreenWidth - 1);
    }
}

void StepScrollers()
{
    StepTopScroller(TopScroller);
    StepBottomScroller(BottomScroller);
}

void FreeScrollTexts()
{
    std::free(TopScroller.text);
    TopScroller.text = nullptr;
    std::free(BottomScroller.text);
    BottomScroller.text = nullptr;
}

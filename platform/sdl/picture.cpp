// Nearest-neighbour scaling of the native picture into the window's pixels.
// Each destination column and row takes the source pixel under its centre.
// A source row is converted once, through a table of the source column of
// every destination column (no branches in the inner loop), into its first
// destination row; the rows that repeat it are copies of that row, so the
// palette lookup runs once per source row and destination column.
#include "platform/sdl/picture.h"

#include <cstring>

// Room for the window's title bar and borders within the usable desktop.
static constexpr int WindowTitleAllowance = 64;
static constexpr int WindowBorderAllowance = 16;

PictureRect FitPicture(int windowWidth, int windowHeight)
{
    if (windowWidth <= 0 || windowHeight <= 0) return {0, 0, 0, 0};
    int width = windowWidth;
    int height = windowHeight;
    if (int64_t(windowWidth) * 3 > int64_t(windowHeight) * 4) width = int(int64_t(windowHeight) * 4 / 3);
    else height = int(int64_t(windowWidth) * 3 / 4);
    return {(windowWidth - width) / 2, (windowHeight - height) / 2, width, height};
}

int DefaultWindowScale(int usableWidth, int usableHeight)
{
    int byWidth = (usableWidth - WindowBorderAllowance) / 320;
    int byHeight = (usableHeight - WindowTitleAllowance) / 240;
    int scale = byWidth < byHeight ? byWidth : byHeight;
    return scale < 1 ? 1 : scale;
}

// Source column shown in each destination column.
static void ColumnMap(int sourceWidth, int destWidth, uint16_t map[MaxWindowWidth])
{
    for (int x = 0; x < destWidth; x++)
        map[x] = uint16_t((int64_t(2 * x + 1) * sourceWidth) / (2 * int64_t(destWidth)));
}

// Source row shown on destination row y of a picture of destHeight rows.
static int SourceRow(int y, int sourceHeight, int destHeight)
{
    return int((int64_t(2 * y + 1) * sourceHeight) / (2 * int64_t(destHeight)));
}

// Nearest-neighbour scaling of a width x height picture into rect of dest:
// convertRow(row, map, out, count) writes one output row from source row
// `row`; an output row that shows the same source row as the one above is
// copied instead.
template <typename ConvertRow>
static void ScaleRows(int width, int height, uint32_t* dest, int destPitch, PictureRect rect, ConvertRow convertRow)
{
    if (width <= 0 || width > MaxPictureWidth || height <= 0 || rect.width <= 0 || rect.width > MaxWindowWidth ||
        rect.height <= 0)
        return;
    uint16_t map[MaxWindowWidth];
    ColumnMap(width, rect.width, map);
    uint32_t* previous = nullptr;
    int previousRow = -1;
    for (int y = 0; y < rect.height; y++) {
        uint32_t* out = dest + int64_t(rect.y + y) * destPitch + rect.x;
        int row = SourceRow(y, height, rect.height);
        if (row == previousRow) std::memcpy(out, previous, sizeof(uint32_t) * rect.width);
        else convertRow(row, map, out, rect.width);
        previous = out;
        previousRow = row;
    }
}

void ScaleIndexedPicture(const uint8_t* source, int width, int height, const uint32_t palette[256], uint32_t* dest,
                         int destPitch, PictureRect rect)
{
    ScaleRows(width, height, dest, destPitch, rect, [&](int row, const uint16_t* map, uint32_t* out, int count) {
        const uint8_t* in = source + int64_t(row) * width;
        for (int x = 0; x < count; x++) out[x] = palette[in[map[x]]];
    });
}

// Whether each cell is to be drawn, and the first and last such column of
// each cell row (-1 where none is).
struct CellsToDraw {
    bool cell[TextRows * TextColumns];
    int first[TextRows];
    int last[TextRows];
};

static void FindCellsToDraw(const TextCellLook* looks, const TextCellLook* drawn, CellsToDraw& draw)
{
    for (int row = 0; row < TextRows; row++) {
        draw.first[row] = -1;
        draw.last[row] = -1;
        for (int column = 0; column < TextColumns; column++) {
            int i = row * TextColumns + column;
            bool changed = !drawn || std::memcmp(&looks[i], &drawn[i], sizeof(TextCellLook)) != 0;
            draw.cell[i] = changed;
            if (!changed) continue;
            if (draw.first[row] < 0) draw.first[row] = column;
            draw.last[row] = column;
        }
    }
}

PictureRect ScaleTextCells(const TextCellLook* looks, const TextCellLook* drawn, uint32_t* dest, int destPitch,
                           PictureRect rect)
{
    if (rect.width <= 0 || rect.width > MaxWindowWidth || rect.height <= 0) return {rect.x, rect.y, 0, 0};
    CellsToDraw draw;
    FindCellsToDraw(looks, drawn, draw);
    // Each destination column's bit of its pixel in the cell's nine,
    // and the first destination column of each cell (start[TextColumns]: the
    // end of the last one).
    uint16_t map[MaxWindowWidth];
    uint32_t bit[MaxWindowWidth];
    int start[TextColumns + 1];
    ColumnMap(TextPictureWidth, rect.width, map);
    int column = 0;
    for (int x = 0; x < rect.width; x++) {
        int cell = map[x] / TextCellWidth;
        while (column <= cell) start[column++] = x;
        bit[x] = 1u << (TextCellWidth - 1 - map[x] % TextCellWidth);
    }
    while (column <= TextColumns) start[column++] = rect.width;

    int top = -1, bottom = -1, left = rect.width, right = 0;
    int previousLine = -1;
    const uint32_t* previous = nullptr;
    for (int y = 0; y < rect.height; y++) {
        int line = SourceRow(y, TextPictureHeight, rect.height);
        int row = line / TextCellHeight;
        if (draw.first[row] < 0) continue;
        uint32_t* out = dest + int64_t(rect.y + y) * destPitch + rect.x;
        for (int c = draw.first[row]; c <= draw.last[row]; c++) {
            if (!draw.cell[row * TextColumns + c]) continue;
            if (line == previousLine) {
                // A run of cells to draw, copied from the row above.
                int end = c;
                while (end <= draw.last[row] && draw.cell[row * TextColumns + end]) end++;
                std::memcpy(out + start[c], previous + start[c], sizeof(uint32_t) * size_t(start[end] - start[c]));
                c = end - 1;
                continue;
            }
            const TextCellLook& look = looks[row * TextColumns + c];
            const uint32_t foreground = look.foreground, background = look.background;
            const uint32_t nine = look.lines[line % TextCellHeight];
            for (int x = start[c]; x < start[c + 1]; x++) out[x] = (nine & bit[x]) ? foreground : background;
        }
        if (top < 0) top = y;
        bottom = y;
        if (start[draw.first[row]] < left) left = start[draw.first[row]];
        if (start[draw.last[row] + 1] > right) right = start[draw.last[row] + 1];
        previous = out;
        previousLine = line;
    }
    if (top < 0 || right <= left) return {rect.x, rect.y, 0, 0};
    return {rect.x + left, rect.y + top, right - left, bottom - top + 1};
}

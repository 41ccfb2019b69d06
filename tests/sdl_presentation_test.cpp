// The SDL backend's pure parts: fitting and scaling the picture, the retrace
// clock, and the translation of key positions into PC scan codes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "platform/common/backend.h"
#include "platform/display.h"
#include "platform/host/pacing.h"
#include "platform/host/scancodes.h"
#include "platform/sdl/picture.h"

namespace {

TEST(SdlPicture, FitsLargestCentred4To3Rectangle)
{
    struct Case {
        int windowWidth, windowHeight;
        PictureRect expected;
    };
    const Case cases[] = {
        {1280, 960, {0, 0, 1280, 960}},      // exact 4:3
        {1920, 1080, {240, 0, 1440, 1080}},  // wide: bars left and right
        {800, 800, {0, 100, 800, 600}},      // tall: bars above and below
        {1001, 750, {0, 0, 1000, 750}},      // odd spare column goes to the right
        {3, 2, {0, 0, 2, 2}},
        {1, 1, {0, 0, 1, 0}},  // too small for a picture
        {0, 480, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        PictureRect r = FitPicture(c.windowWidth, c.windowHeight);
        SCOPED_TRACE(testing::Message() << c.windowWidth << "x" << c.windowHeight);
        EXPECT_EQ(r.x, c.expected.x);
        EXPECT_EQ(r.y, c.expected.y);
        EXPECT_EQ(r.width, c.expected.width);
        EXPECT_EQ(r.height, c.expected.height);
    }
}

TEST(SdlPicture, DefaultWindowIsLargestMultipleThatFitsTheDesktop)
{
    struct Case {
        int usableWidth, usableHeight, scale;
    };
    const Case cases[] = {
        {1920, 1080, 4}, {1920, 1200, 4}, {2560, 1440, 5}, {1366, 768, 2}, {1280, 1024, 3},
        {3840, 2160, 8}, {1024, 600, 2},  {640, 480, 1},   {320, 200, 1},  {0, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DefaultWindowScale(c.usableWidth, c.usableHeight), c.scale) << c.usableWidth << "x" << c.usableHeight;
}

// Nearest neighbour by definition: the source pixel under each destination
// pixel's centre.
int Nearest(int destIndex, int destSize, int sourceSize)
{
    return int((int64_t(destIndex) * 2 + 1) * sourceSize / (int64_t(destSize) * 2));
}

constexpr uint32_t Outside = 0xDEADBEEF;

TEST(SdlPicture, ScalesIndexedPictureThroughPaletteIntoItsRectangleOnly)
{
    const int width = 320, height = 200;
    std::vector<uint8_t> source(width * height);
    for (int i = 0; i < width * height; i++) source[i] = uint8_t(i * 7 + i / width * 13);
    uint32_t palette[256];
    for (int i = 0; i < 256; i++) palette[i] = 0xFF000000u | uint32_t(i) * 0x010307u;

    struct Case {
        int destWidth, destHeight;
        PictureRect rect;
    };
    const Case cases[] = {
        {1280, 960, {0, 0, 1280, 960}},                                    // whole multiple across, 4.8 down
        {1920, 1080, {240, 0, 1440, 1080}}, {700, 530, {3, 5, 640, 480}},  // inside a larger surface
        {333, 250, {0, 0, 333, 250}},                                      // uneven in both directions
        {200, 150, {0, 0, 200, 150}},                                      // smaller than the source
        {320, 200, {0, 0, 320, 200}},                                      // native size
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.destWidth << "x" << c.destHeight);
        std::vector<uint32_t> dest(size_t(c.destWidth) * c.destHeight, Outside);
        ScaleIndexedPicture(source.data(), width, height, palette, dest.data(), c.destWidth, c.rect);
        int wrong = 0;
        for (int y = 0; y < c.destHeight; y++) {
            for (int x = 0; x < c.destWidth; x++) {
                bool inside =
                    x >= c.rect.x && x < c.rect.x + c.rect.width && y >= c.rect.y && y < c.rect.y + c.rect.height;
                uint32_t expected = Outside;
                if (inside) {
                    int sx = Nearest(x - c.rect.x, c.rect.width, width);
                    int sy = Nearest(y - c.rect.y, c.rect.height, height);
                    expected = palette[source[sy * width + sx]];
                }
                if (dest[size_t(y) * c.destWidth + x] != expected) wrong++;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// A text screen that shows every kind of cell: all 256 codes in varied
// colours, line graphics, blinking attributes and the cursor.
void FillBusyTextScreen()
{
    ApplyVideoMode(TextMode);
    for (int i = 0; i < TextColumns * TextRows; i++) {
        TextScreen[i * 2] = uint8_t(i * 7);
        TextScreen[i * 2 + 1] = uint8_t(i * 13 + i / TextColumns);
    }
    SetTextCursor(17, 9);
}

std::vector<TextCellLook> LooksOfTextScreen(unsigned frame)
{
    uint32_t palette[256];
    BuildPalette32(palette);
    std::vector<TextCellLook> looks(TextRows * TextColumns);
    for (int row = 0; row < TextRows; row++)
        for (int column = 0; column < TextColumns; column++)
            LookUpTextCell(row, column, TextBlinkPhase(frame), palette, looks[row * TextColumns + column]);
    return looks;
}

// The text picture as the capture draws it, scaled by the nearest-neighbour
// definition into rect of a destPitch x destHeight picture of Outside.
std::vector<uint32_t> ScaledNativePicture(unsigned frame, int destPitch, int destHeight, PictureRect rect)
{
    std::vector<uint32_t> native(TextPictureWidth * TextPictureHeight);
    RenderNativePicture(native.data(), TextPictureWidth, frame);
    std::vector<uint32_t> dest(size_t(destPitch) * destHeight, Outside);
    for (int y = 0; y < rect.height; y++)
        for (int x = 0; x < rect.width; x++)
            dest[size_t(rect.y + y) * destPitch + rect.x + x] =
                native[size_t(Nearest(y, rect.height, TextPictureHeight)) * TextPictureWidth +
                       Nearest(x, rect.width, TextPictureWidth)];
    return dest;
}

int PixelsDiffering(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    int wrong = 0;
    for (size_t i = 0; i < a.size(); i++) wrong += a[i] != b[i];
    return wrong;
}

TEST(SdlPicture, ScalesTextCellsIntoTheScaledTextPicture)
{
    FillBusyTextScreen();
    struct Case {
        int destPitch, destHeight;
        PictureRect rect;
    };
    const Case cases[] = {
        {1280, 960, {0, 0, 1280, 960}},                                    // 16 columns a cell, 2.4 rows a line
        {720, 400, {0, 0, 720, 400}},                                      // native size
        {1014, 750, {10, 0, 1000, 750}},                                   // uneven, inside a wider surface
        {1920, 1080, {240, 0, 1440, 1080}}, {333, 250, {0, 0, 333, 250}},  // smaller than the text picture
    };
    // Blink phases: cursor and blinking text on, then each off.
    for (unsigned frame : {0u, 8u, 16u, 24u}) {
        const std::vector<TextCellLook> looks = LooksOfTextScreen(frame);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.rect.width << "x" << c.rect.height << " frame " << frame);
            std::vector<uint32_t> dest(size_t(c.destPitch) * c.destHeight, Outside);
            PictureRect drawn = ScaleTextCells(looks.data(), nullptr, dest.data(), c.destPitch, c.rect);
            EXPECT_EQ(PixelsDiffering(dest, ScaledNativePicture(frame, c.destPitch, c.destHeight, c.rect)), 0);
            EXPECT_EQ(drawn.x, c.rect.x);
            EXPECT_EQ(drawn.y, c.rect.y);
            EXPECT_EQ(drawn.width, c.rect.width);
            EXPECT_EQ(drawn.height, c.rect.height);
        }
    }
}

TEST(SdlPicture, TextCellsAreDrawnAgainOnlyWhereTheyChanged)
{
    const int pitch = 1300, height = 970;
    const PictureRect rect = {10, 5, 1280, 960};
    // Changes from the busy screen at frame 0, each as the show makes them,
    // and the cells (first and last row and column) that change their look.
    struct Case {
        const char* what;
        void (*prepare)();  // on the busy screen before it is drawn
        void (*change)();
        unsigned frame;
        int top, bottom, left, right;  // -1: nothing changes
    };
    auto busy = [] {};
    // Row 2 blank in grey on blue, cell (4, 4) red on red.
    auto plain = [] {
        for (int c = 0; c < TextColumns; c++) {
            TextScreen[(2 * TextColumns + c) * 2] = ' ';
            TextScreen[(2 * TextColumns + c) * 2 + 1] = 0x17;
        }
        TextScreen[(4 * TextColumns + 4) * 2 + 1] = 0x44;
    };
    const Case cases[] = {
        {"nothing", busy, [] {}, 0, -1, -1, -1, -1},
        {"the foreground of blank cells", plain,
         [] {
             for (int c = 0; c < TextColumns; c++) TextScreen[(2 * TextColumns + c) * 2 + 1] = 0x1F;
         },
         0, -1, -1, -1, -1},
        {"the character of a cell in one colour", plain, [] { TextScreen[(4 * TextColumns + 4) * 2] ^= 0x41; }, 0, -1,
         -1, -1, -1},
        {"one character", busy, [] { TextScreen[(3 * TextColumns + 5) * 2] ^= 0x41; }, 0, 3, 3, 5, 5},
        {"one attribute", busy, [] { TextScreen[(24 * TextColumns + 79) * 2 + 1] ^= 0x12; }, 0, 24, 24, 79, 79},
        {"the cursor moves", busy, [] { SetTextCursor(40, 20); }, 0, 9, 20, 17, 40},
        {"the cursor blinks off", busy, [] {}, 8, 9, 9, 17, 17},
        {"scrolled up a row", busy,
         [] {
             std::memmove(TextScreen, TextScreen + TextColumns * 2, sizeof TextScreen - TextColumns * 2);
             for (int c = 0; c < TextColumns; c++) {
                 TextScreen[(24 * TextColumns + c) * 2] = ' ';
                 TextScreen[(24 * TextColumns + c) * 2 + 1] = 0x07;
             }
         },
         0, 0, 24, 0, 79},
        {"a blank screen stays blank but for one row", busy,
         [] {
             for (int i = TextColumns; i < TextColumns * TextRows; i++) TextScreen[i * 2] = ' ';
         },
         0, 1, 24, 0, 79},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FillBusyTextScreen();
        c.prepare();
        const std::vector<TextCellLook> before = LooksOfTextScreen(0);
        std::vector<uint32_t> dest(size_t(pitch) * height, Outside);
        ScaleTextCells(before.data(), nullptr, dest.data(), pitch, rect);
        const std::vector<uint32_t> old = dest;
        c.change();
        const std::vector<TextCellLook> after = LooksOfTextScreen(c.frame);
        PictureRect drawn = ScaleTextCells(after.data(), before.data(), dest.data(), pitch, rect);
        EXPECT_EQ(PixelsDiffering(dest, ScaledNativePicture(c.frame, pitch, height, rect)), 0);
        if (c.top < 0) {
            EXPECT_EQ(drawn.width, 0);
            EXPECT_EQ(PixelsDiffering(dest, old), 0);
            continue;
        }
        // Cells of 16 columns and 38.4 rows: row r starts at the first y whose
        // centre, (y + 0.5) / 38.4, reaches r.
        EXPECT_EQ(drawn.x, rect.x + c.left * 16);
        EXPECT_EQ(drawn.width, (c.right - c.left + 1) * 16);
        EXPECT_EQ(drawn.y, rect.y + (c.top * 384 + 4) / 10);
        EXPECT_EQ(drawn.y + drawn.height, rect.y + ((c.bottom + 1) * 384 + 4) / 10);
        // Every pixel that changed lies in the rectangle reported.
        int outside = 0;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < pitch; x++)
                if (dest[size_t(y) * pitch + x] != old[size_t(y) * pitch + x] &&
                    (x < drawn.x || x >= drawn.x + drawn.width || y < drawn.y || y >= drawn.y + drawn.height))
                    outside++;
        EXPECT_EQ(outside, 0);
    }
}

TEST(SdlPicture, RejectsPicturesWiderThanItsTablesAndEmptyRectangles)
{
    std::vector<uint8_t> source(1000 * 2, 1);
    uint32_t palette[256] = {};
    palette[1] = 5;
    std::vector<uint32_t> dest(64, Outside);
    ScaleIndexedPicture(source.data(), 1000, 2, palette, dest.data(), 8, {0, 0, 8, 8});
    ScaleIndexedPicture(source.data(), 10, 2, palette, dest.data(), 8, {0, 0, 0, 8});
    ScaleIndexedPicture(source.data(), 10, 2, palette, dest.data(), 8, {0, 0, 8, 0});
    for (uint32_t pixel : dest) EXPECT_EQ(pixel, Outside);
}

TEST(SdlPacing, RetraceTimesAreExactAtAnyDistanceFromTheStart)
{
    EXPECT_EQ(RetraceTimeNs(0), 0);
    EXPECT_EQ(RetraceTimeNs(1), 14268184);           // 1 / 70.086 Hz, rounded down
    EXPECT_EQ(RetraceTimeNs(70086), 1000000000000);  // 1000 s, no error left over
    const int64_t indices[] = {2, 701, 70085, 70087, 252309600, 9000000000};
    for (int64_t n : indices) {
        __int128 exact = __int128(n) * 1000000000000 / 70086;
        EXPECT_EQ(RetraceTimeNs(n), int64_t(exact)) << n;
        EXPECT_LT(RetraceTimeNs(n), RetraceTimeNs(n + 1)) << n;
    }
}

TEST(SdlPacing, WaitEndsOnNextRetraceOrFirstOneStillToCome)
{
    struct Case {
        int64_t lastIndex;
        int64_t elapsedNs;
        int64_t expected;
    };
    const int64_t p = RetraceTimeNs(1);
    const Case cases[] = {
        {0, 0, 1},                          // right at the start
        {0, p - 1, 1},                      // just before the retrace
        {9, RetraceTimeNs(9) + 50000, 10},  // the usual case: a short frame
        {9, RetraceTimeNs(10), 11},         // arrived as retrace 10 happened: missed
        {9, RetraceTimeNs(10) + 1, 11},     // a long frame misses one retrace
        {9, RetraceTimeNs(13) + 5, 14},     // a stall: no burst of catch-up frames
        {100, 1000000000, 71},              // clock behind the index cannot go back
        {0, 3600LL * 1000000000, 252310},   // one hour of stall: 252,309.6 retraces
    };
    for (const Case& c : cases)
        EXPECT_EQ(NextRetraceIndex(c.lastIndex, c.elapsedNs), std::max(c.expected, c.lastIndex + 1))
            << c.lastIndex << " at " << c.elapsedNs;
    // Whatever the wait begins at, it ends on the first retrace after that moment.
    for (int64_t elapsed = 0; elapsed < 3 * p; elapsed += 997) {
        int64_t next = NextRetraceIndex(0, elapsed);
        EXPECT_GT(RetraceTimeNs(next), elapsed);
        EXPECT_TRUE(next == 1 || RetraceTimeNs(next - 1) <= elapsed) << elapsed;
    }
}

std::vector<uint8_t> Bytes(int usage, bool pressed)
{
    uint8_t bytes[MaxKeyBytes];
    int count = KeyScanCodes(usage, pressed, bytes);
    return std::vector<uint8_t>(bytes, bytes + count);
}

TEST(SdlScanCodes, KeysSendTheirSetOneBytes)
{
    using B = std::vector<uint8_t>;
    struct Case {
        const char* key;
        int usage;
        B make, release;
    };
    const Case cases[] = {
        {"Space", 0x2C, {0x39}, {0xB9}},
        {"Esc", 0x29, {0x01}, {0x81}},
        {"Enter", 0x28, {0x1C}, {0x9C}},
        {"A", 0x04, {0x1E}, {0x9E}},
        {"Z", 0x1D, {0x2C}, {0xAC}},
        {"1", 0x1E, {0x02}, {0x82}},
        {"0", 0x27, {0x0B}, {0x8B}},
        {"`", 0x35, {0x29}, {0xA9}},
        {"F10", 0x43, {0x44}, {0xC4}},
        {"F11", 0x44, {0x57}, {0xD7}},
        {"F12", 0x45, {0x58}, {0xD8}},
        {"left Shift", 0xE1, {0x2A}, {0xAA}},
        {"right Shift", 0xE5, {0x36}, {0xB6}},
        {"left Ctrl", 0xE0, {0x1D}, {0x9D}},
        {"right Ctrl", 0xE4, {0xE0, 0x1D}, {0xE0, 0x9D}},
        {"right Alt", 0xE6, {0xE0, 0x38}, {0xE0, 0xB8}},
        {"left GUI", 0xE3, {0xE0, 0x5B}, {0xE0, 0xDB}},
        {"Up", 0x52, {0xE0, 0x48}, {0xE0, 0xC8}},
        {"Right", 0x4F, {0xE0, 0x4D}, {0xE0, 0xCD}},
        {"Delete", 0x4C, {0xE0, 0x53}, {0xE0, 0xD3}},
        {"keypad 8", 0x60, {0x48}, {0xC8}},
        {"keypad /", 0x54, {0xE0, 0x35}, {0xE0, 0xB5}},
        {"keypad Enter", 0x58, {0xE0, 0x1C}, {0xE0, 0x9C}},
        {"keypad .", 0x63, {0x53}, {0xD3}},
        {"102nd key", 0x64, {0x56}, {0xD6}},
        {"Print Screen", 0x46, {0xE0, 0x2A, 0xE0, 0x37}, {0xE0, 0xB7, 0xE0, 0xAA}},
        {"Pause", 0x48, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {}},
        {"no key", 0x00, {}, {}},
        {"Power", 0x66, {}, {}},
        {"F13", 0x68, {}, {}},
        {"past the table", 0x1FF, {}, {}},
        {"negative", -1, {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Bytes(c.usage, true), c.make) << c.key;
        EXPECT_EQ(Bytes(c.usage, false), c.release) << c.key;
    }
}

TEST(SdlScanCodes, EveryKeyHasItsOwnMakeCodeAndBreaksWithBitSeven)
{
    // Keyed by the make code's bytes as one number (at most two of them).
    std::map<int, int> owner;
    for (int usage = 0; usage < 0x100; usage++) {
        if (usage == 0x46 || usage == 0x48) continue;  // the two special sequences
        std::vector<uint8_t> make = Bytes(usage, true), release = Bytes(usage, false);
        ASSERT_EQ(make.size(), release.size()) << usage;
        if (make.empty()) continue;
        EXPECT_LE(make.size(), 2u) << usage;
        if (make.size() == 2) {
            EXPECT_EQ(make[0], 0xE0) << usage;
        }
        EXPECT_LT(make.back(), 0x80) << usage;
        EXPECT_EQ(release.back(), make.back() | 0x80) << usage;
        // The US backslash and the non-US # sit on the same PC key.
        if (usage == 0x32) {
            EXPECT_EQ(make, Bytes(0x31, true));
            continue;
        }
        auto [at, added] = owner.emplace(make.size() == 2 ? make[0] << 8 | make[1] : make[0], usage);
        EXPECT_TRUE(added) << "usage " << usage << " sends the make code of usage " << at->second;
    }
    EXPECT_EQ(owner.size(), 103u);
}

std::vector<uint8_t> Sent;

void Record(uint8_t scanCode)
{
    Sent.push_back(scanCode);
}

TEST(SdlScanCodes, ReleaseInTheBatchOfItsPressWaitsForTheNextBatch)
{
    struct Event {
        int usage;
        bool pressed;
    };
    using B = std::vector<uint8_t>;
    struct Case {
        const char* what;
        std::vector<std::vector<Event>> batches;
        std::vector<B> sentPerBatch;  // what reaches the keyboard as each batch starts and runs
    };
    const int space = 0x2C, a = 0x04, right = 0x4F;
    const Case cases[] = {
        {"press and release in separate batches go straight through",
         {{{space, true}}, {{space, false}}, {}},
         {{0x39}, {0xB9}, {}}},
        {"a tap within one batch: the release waits one batch",
         {{{space, true}, {space, false}}, {}, {}},
         {{0x39}, {0xB9}, {}}},
        {"whatever follows a held release waits with it, in order",
         {{{space, true}, {space, false}, {a, true}, {a, false}}, {}},
         {{0x39}, {0xB9, 0x1E, 0x9E}}},
        {"held bytes go out before the next batch's own",
         {{{a, true}, {a, false}}, {{space, true}}, {}},
         {{0x1E}, {0x9E, 0x39}, {}}},
        {"auto-repeat makes pass, the release after them waits",
         {{{right, true}, {right, true}, {right, false}}, {}},
         {{0xE0, 0x4D, 0xE0, 0x4D}, {0xE0, 0xCD}}},
        {"a release of a key pressed in an earlier batch is not held",
         {{{a, true}}, {{space, true}, {a, false}}},
         {{0x1E}, {0x39, 0x9E}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartKeyBatch(Record);  // leaves nothing held from an earlier case
        for (size_t i = 0; i < c.batches.size(); i++) {
            Sent.clear();
            StartKeyBatch(Record);
            for (const Event& e : c.batches[i]) SendKeyEvent(e.usage, e.pressed, Record);
            EXPECT_EQ(Sent, c.sentPerBatch[i]) << "batch " << i;
        }
    }
}

}  // namespace

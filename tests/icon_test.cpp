// The program's icon: the logo's lines in their place over the red sky and
// its stars, on a square whose rounded corners are transparent; and the
// program that writes it as a PNG file for the icon themes.
#include "logo/logo.h"
#include "programs/desktop/icon.h"
#include "run_program.h"

#include <png.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// At 1000 pixels a thousandth of the icon is one pixel.
constexpr int Size = 1000;
constexpr double Scale = Size * 0.86 / 22;  // pixels per logo unit

struct Rgba {
    int r, g, b, a;
};

std::vector<uint8_t> Icon(int size)
{
    std::vector<uint8_t> pixels(size_t(size) * size * 4);
    DrawProgramIcon(pixels.data(), size);
    return pixels;
}

Rgba At(const std::vector<uint8_t>& icon, int size, int x, int y)
{
    const uint8_t* p = icon.data() + (size_t(y) * size + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

bool IsLine(Rgba c)
{
    return c.r == 214 && c.g == 190 && c.b == 255 && c.a == 255;
}

// The pixel under a point of the logo, y pointing up.
int LogoColumn(double x)
{
    return int(std::floor(Size / 2 + x * Scale));
}
int LogoRow(double y)
{
    return int(std::floor(Size / 2 - y * Scale));
}

const std::vector<uint8_t>& BigIcon()
{
    static const std::vector<uint8_t> icon = Icon(Size);
    return icon;
}

TEST(ProgramIcon, DrawsExactlyItsSquareAndNothingOutsideItsSizes)
{
    for (int size : {15, 16, 64, 1024, 1025}) {
        std::vector<uint8_t> pixels(size_t(size) * size * 4 + 64, 0xA5);
        DrawProgramIcon(pixels.data(), size);
        bool drawn = false;
        for (size_t i = 0; i < size_t(size) * size * 4; i++) drawn |= pixels[i] != 0xA5;
        EXPECT_EQ(drawn, size >= 16 && size <= 1024) << size;
        for (size_t i = size_t(size) * size * 4; i < pixels.size(); i++)
            ASSERT_EQ(pixels[i], 0xA5) << size << " wrote past its square";
    }
}

TEST(ProgramIcon, EveryLogoLineRunsThroughItsPlace)
{
    const auto& icon = BigIcon();
    for (int k = 0; k < LogoSegmentCount; k++) {
        const Vertex& a = LogoShape[2 * k];
        const Vertex& b = LogoShape[2 * k + 1];
        for (double t : {0.0, 0.25, 0.5, 0.75, 1.0}) {
            double x = a.x + t * (b.x - a.x), y = a.y + t * (b.y - a.y);
            EXPECT_TRUE(IsLine(At(icon, Size, LogoColumn(x), LogoRow(y))))
                << "segment " << k << " at " << t << " (" << x << ", " << y << ")";
        }
    }
}

TEST(ProgramIcon, LinesAreAboutOneTwentySecondOfTheIconWideAndNothingElseIsLine)
{
    const auto& icon = BigIcon();
    // The first O's top at its middle, above the horizon: a horizontal line
    // 45 whole pixels thick (a 22nd of 1000 less the soft edges).
    int column = LogoColumn(-3.5), thick = 0;
    for (int y = 0; y < Size / 2; y++) thick += IsLine(At(icon, Size, column, y));
    EXPECT_EQ(thick, 45);
    // Between the letters and outside the logo's box there is sky.
    struct Point {
        double x, y;
    } gaps[] = {{0, 0}, {-3.5, 0}, {3.5, 0}, {-11, 0}, {10, -2}, {8, -3}};
    for (Point p : gaps) EXPECT_FALSE(IsLine(At(icon, Size, LogoColumn(p.x), LogoRow(p.y)))) << p.x << ", " << p.y;
    int left = Size, right = -1, top = Size, bottom = -1;
    for (int y = 0; y < Size; y++)
        for (int x = 0; x < Size; x++)
            if (IsLine(At(icon, Size, x, y))) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    // The logo spans 86 % of the width, centred; its 8 units of height likewise.
    EXPECT_NEAR(left, Size / 2 - 11 * Scale - 22, 2);
    EXPECT_NEAR(right, Size / 2 + 11 * Scale + 22, 2);
    EXPECT_NEAR(top, Size / 2 - 4 * Scale - 22, 2);
    EXPECT_NEAR(bottom, Size / 2 + 4 * Scale + 22, 2);
}

TEST(ProgramIcon, CornersAreTransparentAndTheSquareOpaque)
{
    const auto& icon = BigIcon();
    int last = Size - 1;
    // The corner's arc has a radius of an eighth of the size: along the
    // diagonal it meets the edge 36.6 pixels in.
    for (auto [x, y] : {std::pair{0, 0}, {last, 0}, {0, last}, {last, last}}) {
        auto diagonal = [&](int k) { return At(icon, Size, x ? last - k : k, y ? last - k : k).a; };
        EXPECT_EQ(diagonal(0), 0);
        EXPECT_EQ(diagonal(35), 0);
        EXPECT_GT(diagonal(36), 0);
        EXPECT_LT(diagonal(36), 255);
        EXPECT_EQ(diagonal(37), 255);
    }
    // The straight edges are opaque right to the border.
    for (auto [x, y] : {std::pair{0, 500}, {last, 500}, {500, 0}, {500, last}, {125, 0}, {0, 125}})
        EXPECT_EQ(At(icon, Size, x, y).a, 255) << x << ", " << y;
    EXPECT_EQ(At(icon, Size, 500, 500).a, 255);
}

TEST(ProgramIcon, SkyIsBlackAtTheHorizonAndRedAtTopAndBottom)
{
    const auto& icon = BigIcon();
    // Column 20 crosses no line and no star.
    int previous = -1;
    for (int k = 0; k < Size / 2; k++) {
        Rgba below = At(icon, Size, 20, Size / 2 + k), above = At(icon, Size, 20, Size / 2 - 1 - k);
        ASSERT_EQ(below.r, above.r) << k;
        ASSERT_EQ(below.g, 0);
        ASSERT_EQ(below.b, 0);
        ASSERT_EQ(above.g, 0);
        ASSERT_EQ(above.b, 0);
        ASSERT_GE(below.r, previous) << k;
        previous = below.r;
    }
    EXPECT_LE(At(icon, Size, 20, Size / 2).r, 3);
    EXPECT_EQ(At(icon, Size, 20, 0).r, 255);
    EXPECT_EQ(At(icon, Size, 20, Size - 1).r, 255);
    // Half-way to the edge the sky is 255 * 0.5^0.7.
    EXPECT_NEAR(At(icon, Size, 20, Size * 3 / 4).r, 157, 1);
}

TEST(ProgramIcon, StarsShineAtTheirPlacesAsSmallRoundDiscs)
{
    const auto& icon = BigIcon();
    // Stars at thousandths of the size; each is a disc of an eightieth of it.
    const int stars[][2] = {{140, 120}, {300, 210}, {520, 90},  {760, 170}, {880, 300},
                            {200, 700}, {450, 820}, {690, 760}, {860, 880}};
    int lit = 0;
    for (auto [x, y] : stars) {
        Rgba centre = At(icon, Size, x, y);
        EXPECT_EQ(centre.r, 230) << x << ", " << y;
        EXPECT_EQ(centre.g, 230);
        EXPECT_EQ(centre.b, 230);
        // The sky has no green: green is the star alone, round about the
        // point between the four pixels at its place.
        for (int k = 0; k < 16; k++) {
            EXPECT_EQ(At(icon, Size, x + k, y).g, At(icon, Size, x - 1 - k, y).g) << x << ", " << y << " " << k;
            EXPECT_EQ(At(icon, Size, x, y + k).g, At(icon, Size, x, y - 1 - k).g) << x << ", " << y << " " << k;
        }
        // The edge: the pixel 12 to the right is nearly half lit, the next dark.
        EXPECT_EQ(At(icon, Size, x + 11, y).g, 230);
        EXPECT_EQ(At(icon, Size, x + 12, y).g, 113);
        EXPECT_EQ(At(icon, Size, x + 13, y).g, 0);
        for (int dy = -20; dy < 20; dy++)
            for (int dx = -20; dx < 20; dx++) lit += At(icon, Size, x + dx, y + dy).g > 0;
    }
    // Nine discs of radius 12.5 with their soft edge.
    EXPECT_GT(lit, 9 * 3.1416 * 12 * 12);
    EXPECT_LT(lit, 9 * 3.1416 * 13.5 * 13.5);
}

TEST(ProgramIcon, SmallIconsKeepTheirLinesAndStarsVisible)
{
    // At 16 pixels the line is still two pixels wide and each star still
    // lights the pixel it sits on.
    std::vector<uint8_t> icon = Icon(16);
    int lines = 0;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) lines += IsLine(At(icon, 16, x, y));
    EXPECT_GE(lines, 12);
    Rgba star = At(icon, 16, 16 * 520 / 1000, 16 * 90 / 1000);
    EXPECT_GT(star.g, 100);
}

// The PNG files of the icon themes.
std::string IconProgram()
{
    return std::string(INTRO_BINARY_DIR) + "/programs/desktop/icon_png";
}

TEST(IconFile, HoldsTheDrawnIconAtTheSizeAsked)
{
    std::string folder = MakeScratchFolder("icon-file");
    for (int size : {16, 48, 256}) {
        std::string path = folder + "/icon-" + std::to_string(size) + ".png";
        ProgramRun run = RunProgram({IconProgram(), std::to_string(size), path});
        ASSERT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.errors, "");
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
        EXPECT_EQ(image.width, unsigned(size));
        EXPECT_EQ(image.height, unsigned(size));
        EXPECT_TRUE(image.format & PNG_FORMAT_FLAG_ALPHA);
        image.format = PNG_FORMAT_RGBA;
        std::vector<uint8_t> read(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, read.data(), 0, nullptr)) << image.message;
        EXPECT_EQ(read, Icon(size)) << size;
    }
    RemoveFolder(folder);
}

TEST(IconFile, RefusesBadArgumentsAndNamesAFileItCannotWrite)
{
    std::string folder = MakeScratchFolder("icon-refusals");
    std::string path = folder + "/icon.png";
    for (std::vector<std::string> arguments : std::vector<std::vector<std::string>>{
             {}, {"64"}, {"15", path}, {"1025", path}, {"size", path}, {"64", path, "extra"}}) {
        arguments.insert(arguments.begin(), IconProgram());
        ProgramRun run = RunProgram(arguments);
        EXPECT_EQ(run.status, 2) << arguments.size();
        EXPECT_NE(run.errors.find("usage: icon_png SIZE FILE.png"), std::string::npos) << run.errors;
    }
    // The largest size is drawn; only then does the file fail.
    std::string missing = folder + "/no-such-folder/icon.png";
    ProgramRun run = RunProgram({IconProgram(), "1024", missing});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors.rfind(missing + ": cannot write the icon (", 0), 0u) << run.errors;
    EXPECT_EQ(run.errors.back(), '\n');
    EXPECT_TRUE(FolderContents(folder).empty());
    RemoveFolder(folder);
}

}  // namespace

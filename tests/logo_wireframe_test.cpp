// The wireframe logo: its sine table, the three plane rotations with their
// rounding, the morph, the set-up, the projection and erase-then-draw of
// UpdateLogo, the stored shape's form, and that the turning logo stays
// inside its box for every speed triple.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "logo/logo.h"
#include "platform/display.h"
#include "scene/random.h"
#include "scene/scene.h"

namespace {

// The shape as stored, taken before any InitLogo scales it in place.
const struct StoredShape {
    Vertex v[LogoVertexCount];
} Stored = [] {
    StoredShape s{};
    std::memcpy(s.v, LogoShape, sizeof s.v);
    return s;
}();

void PaintBackdrop()
{
    for (int y = 0; y < ScreenHeight; ++y) {
        std::memset(&FrameBuffer[y * ScreenWidth], BackdropColor(y), ScreenWidth);
    }
}

bool Same(const Vertex& a, const Vertex& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

TEST(LogoSineTable, HoldsTheRoundedUpProducts)
{
    const int16_t* sine = SineTable[SineColumn];
    const int16_t* cosine = SineTable[CosineColumn];
    const struct {
        int d;
        int sin;
        int cos;
    } samples[] = {
        {0, 0, 256},    {1, 5, 256},      {45, 182, 182},    {60, 222, 128},  {90, 256, 0},
        {91, 256, -4},  {135, 182, -181}, {180, 0, -256},    {181, -4, -255}, {225, -181, -181},
        {30, 129, 222}, {330, -127, 222}, {240, -221, -127}, {270, -256, 1},  {300, -221, 129},
    };
    for (const auto& s : samples) {
        EXPECT_EQ(sine[s.d], s.sin) << "sin " << s.d;
        EXPECT_EQ(cosine[s.d], s.cos) << "cos " << s.d;
    }
    // Every other entry is the least integer not below the exact product.
    const auto exception = [](int column, int d) {
        return column == SineColumn ? (d == 30 || d == 330) : (d == 240 || d == 270 || d == 300);
    };
    const long double pi = 3.141592653589793238462643383279502884L;
    for (int column = 0; column < 2; ++column) {
        for (int d = 0; d < 360; ++d) {
            const long double r = d * pi / 180.0L;
            const long double exact = 256.0L * (column == SineColumn ? std::sin(r) : std::cos(r));
            const int entry = SineTable[column][d] - (exception(column, d) ? 1 : 0);
            EXPECT_TRUE(entry >= exact - 1e-9L && entry - 1 < exact - 1e-9L)
                << (column == SineColumn ? "sin " : "cos ") << d << " = " << SineTable[column][d];
        }
    }
}

TEST(LogoRotations, TurnAndRoundTowardMinusInfinity)
{
    enum Axis { Z, X, Y };
    const struct {
        Axis axis;
        Vertex in;
        int16_t d;
        Vertex out;
    } cases[] = {
        {Z, {99, 0, 0}, 90, {0, 99, 0}},    {Y, {99, 24, 0}, 90, {0, 24, -99}}, {X, {99, 24, 0}, 90, {99, 0, 24}},
        {Z, {-9, 0, 0}, 1, {-9, -1, 0}},  // -45/256 rounds down to -1
        {Z, {9, 0, 0}, 1, {9, 0, 0}},     // +45/256 rounds down to 0
        {Z, {-99, 24, 7}, 0, {-99, 24, 7}}, {X, {-99, 24, 7}, 0, {-99, 24, 7}}, {Y, {-99, 24, 7}, 0, {-99, 24, 7}},
        {X, {0, 0, 99}, 90, {0, -99, 0}},   {Y, {0, 0, 99}, 90, {99, 0, 0}},    {Z, {0, -1, 0}, 180, {0, 1, 0}},
        {Y, {-1, 0, -1}, 1, {-2, 0, -1}},  // x: -261/256 -> -2, z: -251/256 -> -1
    };
    for (const auto& c : cases) {
        Vertex v = c.in;
        switch (c.axis) {
        case Z: RotateAboutZ(v, c.d); break;
        case X: RotateAboutX(v, c.d); break;
        case Y: RotateAboutY(v, c.d); break;
        }
        EXPECT_TRUE(Same(v, c.out)) << "axis " << c.axis << " (" << c.in.x << "," << c.in.y << "," << c.in.z << ") by "
                                    << c.d << " gave (" << v.x << "," << v.y << "," << v.z << ")";
    }
}

class LogoTest : public testing::Test {
protected:
    void SetUp() override
    {
        ResetLogo();
        PaintBackdrop();
    }
};

TEST_F(LogoTest, ResetPutsTheLogoBackAsTheProgramStarts)
{
    SeedRandom(77);
    InitLogo();
    for (int frame = 0; frame < 40; ++frame) {
        MorphLogo();
        MorphLogo();
        UpdateLogo();
    }
    LogoCurrent[29] = LogoRotated[29] = LogoPrevious[29] = Vertex{1, 2, 3};
    MorphIndex = 5;
    ResetLogo();
    const Vertex zero{0, 0, 0};
    for (int i = 0; i < LogoVertexCount; ++i) {
        EXPECT_TRUE(Same(LogoShape[i], Stored.v[i])) << i;
        EXPECT_TRUE(Same(LogoCurrent[i], zero)) << i;
        EXPECT_TRUE(Same(LogoRotated[i], zero)) << i;
        EXPECT_TRUE(Same(LogoPrevious[i], zero)) << i;
    }
    EXPECT_EQ(AngleX | AngleY | AngleZ, 0);
    EXPECT_EQ(SpeedX | SpeedY | SpeedZ, 0);
    EXPECT_EQ(MorphIndex, 0);
}

TEST_F(LogoTest, InitScalesTheShapeBlackensItsColourAndDrawsTheSpeeds)
{
    SetDacColor(LogoColorIndex, 20, 30, 40);
    for (Vertex& v : LogoCurrent) {
        v = Vertex{5, 5, 5};
    }
    SeedRandom(4711);
    int16_t expected[3];
    for (int16_t& speed : expected) {
        speed = static_cast<int16_t>(RandomBelow(3) + 1);
    }
    SeedRandom(4711);
    InitLogo();
    for (int i = 0; i < LogoVertexCount; ++i) {
        const Vertex scaled{static_cast<int16_t>(Stored.v[i].x * 9), static_cast<int16_t>(Stored.v[i].y * -6),
                            static_cast<int16_t>(Stored.v[i].z * 9)};
        EXPECT_TRUE(Same(LogoShape[i], scaled)) << "vertex " << i;
        EXPECT_TRUE(Same(LogoCurrent[i], Vertex{0, 0, 0})) << "vertex " << i;
    }
    uint8_t r = 9, g = 9, b = 9;
    GetDacColor(LogoColorIndex, r, g, b);
    EXPECT_EQ(r + g + b, 0);
    EXPECT_EQ(SpeedX, expected[0]);
    EXPECT_EQ(SpeedY, expected[1]);
    EXPECT_EQ(SpeedZ, expected[2]);
}

// The three speeds are RandomBelow(3) + 1 each, drawn x, y, z: over many
// seeds each takes every value 1..3 and no other.
TEST_F(LogoTest, InitDrawsEachSpeedFromOneToThree)
{
    bool seen[3][4] = {};
    for (uint32_t seed = 0; seed < 200; ++seed) {
        ResetLogo();
        SeedRandom(seed);
        InitLogo();
        const int16_t speeds[3] = {SpeedX, SpeedY, SpeedZ};
        SeedRandom(seed);
        for (int axis = 0; axis < 3; ++axis) {
            const int r = NextRandom();
            ASSERT_EQ(speeds[axis], r * 3 / 32768 + 1) << "seed " << seed << " axis " << axis;
            seen[axis][speeds[axis]] = true;
        }
    }
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_TRUE(seen[axis][1] && seen[axis][2] && seen[axis][3]) << "axis " << axis;
    }
}

TEST_F(LogoTest, StoredShapeKeepsItsForm)
{
    // Four letters side by side, one column span each.
    const int spanFrom[4] = {-11, -6, 1, 7};
    const int spanTo[4] = {-7, -1, 6, 11};
    int letterOf[LogoSegmentCount];
    bool reachesTop[4] = {}, reachesBottom[4] = {}, reachesLeft[4] = {}, reachesRight[4] = {};
    for (int k = 0; k < LogoSegmentCount; ++k) {
        const Vertex& a = Stored.v[2 * k];
        const Vertex& b = Stored.v[2 * k + 1];
        EXPECT_FALSE(Same(a, b)) << "segment " << k << " is a single point";
        letterOf[k] = -1;
        for (int letter = 0; letter < 4; ++letter) {
            if (a.x >= spanFrom[letter] && a.x <= spanTo[letter] && b.x >= spanFrom[letter] && b.x <= spanTo[letter]) {
                letterOf[k] = letter;
            }
        }
        ASSERT_NE(letterOf[k], -1) << "segment " << k << " leaves its letter's span";
        for (const Vertex* v : {&a, &b}) {
            EXPECT_TRUE(v->y >= -4 && v->y <= 4) << "segment " << k;
            EXPECT_EQ(v->z, 0) << "segment " << k;
            reachesTop[letterOf[k]] |= v->y == 4;
            reachesBottom[letterOf[k]] |= v->y == -4;
            reachesLeft[letterOf[k]] |= v->x == spanFrom[letterOf[k]];
            reachesRight[letterOf[k]] |= v->x == spanTo[letterOf[k]];
        }
    }
    for (int letter = 0; letter < 4; ++letter) {
        EXPECT_TRUE(reachesTop[letter] && reachesBottom[letter] && reachesLeft[letter] && reachesRight[letter])
            << "letter " << letter << " does not fill its cell";
    }
    // Mixed order: no two neighbouring segments belong to the same letter.
    for (int k = 1; k < LogoSegmentCount; ++k) {
        EXPECT_NE(letterOf[k], letterOf[k - 1]) << "segments " << k - 1 << " and " << k;
    }
}

TEST_F(LogoTest, MorphMovesOneUnitPerCallInVertexOrder)
{
    std::memset(LogoShape, 0, sizeof LogoShape);
    LogoShape[0] = Vertex{-99, 24, 0};
    LogoShape[2] = Vertex{0, 0, 3};
    for (int call = 1; call <= 99; ++call) {
        MorphLogo();
        ASSERT_TRUE(Same(LogoCurrent[0], Vertex{static_cast<int16_t>(-call), 0, 0})) << call;
    }
    for (int call = 1; call <= 24; ++call) {
        MorphLogo();
        ASSERT_TRUE(Same(LogoCurrent[0], Vertex{-99, static_cast<int16_t>(call), 0})) << call;
    }
    EXPECT_EQ(MorphIndex, 0);
    // The next call finds vertex 0 and vertex 1 complete and moves vertex 2.
    MorphLogo();
    EXPECT_EQ(MorphIndex, 2);
    EXPECT_TRUE(Same(LogoCurrent[2], Vertex{0, 0, 1}));
    MorphLogo();
    MorphLogo();
    EXPECT_TRUE(Same(LogoCurrent[2], Vertex{0, 0, 3}));
    EXPECT_EQ(MorphIndex, 2);
    MorphLogo();
    EXPECT_EQ(MorphIndex, LogoVertexCount);
    Vertex before[LogoVertexCount];
    std::memcpy(before, LogoCurrent, sizeof before);
    MorphLogo();
    EXPECT_EQ(std::memcmp(before, LogoCurrent, sizeof before), 0);
    EXPECT_EQ(MorphIndex, LogoVertexCount);
}

TEST_F(LogoTest, ShapeAssemblesInTheSumOfItsTargetsCalls)
{
    InitLogo();
    int sum = 0;
    for (const Vertex& v : LogoShape) {
        sum += std::abs(v.x) + std::abs(v.y) + std::abs(v.z);
    }
    int moving = 0;
    for (;;) {
        Vertex before[LogoVertexCount];
        std::memcpy(before, LogoCurrent, sizeof before);
        MorphLogo();
        if (std::memcmp(before, LogoCurrent, sizeof before) == 0) {
            break;
        }
        ++moving;
        ASSERT_LE(moving, sum);
    }
    EXPECT_EQ(moving, sum);
    // The four letters as drawn take 2,310 unit steps, 1,155 frames.
    EXPECT_EQ(sum, 2310);
    EXPECT_EQ(MorphIndex, LogoVertexCount);
    EXPECT_EQ(std::memcmp(LogoCurrent, LogoShape, sizeof LogoShape), 0);
}

TEST_F(LogoTest, UpdateTurnsProjectsAndWrapsTheAngles)
{
    // A point (99, 0, 0) turned 90 degrees about z lands on (160, 149);
    // a point with y -25 lands on row 87.
    LogoCurrent[0] = Vertex{99, 0, 0};
    LogoCurrent[1] = Vertex{99, 0, 0};
    SpeedX = 1;
    SpeedY = 3;
    SpeedZ = 1;
    AngleX = 359;  // wraps to 0
    AngleY = 357;  // wraps to 0
    AngleZ = 89;
    UpdateLogo();
    EXPECT_EQ(AngleX, 0);
    EXPECT_EQ(AngleY, 0);
    EXPECT_EQ(AngleZ, 90);
    EXPECT_TRUE(Same(LogoRotated[0], Vertex{0, 99, 0}));
    EXPECT_EQ(FrameBuffer[149 * ScreenWidth + 160], LogoColorIndex);
    EXPECT_EQ(FrameBuffer[100 * ScreenWidth + 160], LogoColorIndex);

    ResetLogo();
    PaintBackdrop();
    LogoCurrent[0] = Vertex{0, -25, 0};
    LogoCurrent[1] = Vertex{0, -25, 0};
    SpeedX = SpeedY = 3;
    SpeedZ = 2;
    AngleX = AngleY = 357;
    AngleZ = 358;
    UpdateLogo();
    EXPECT_EQ(FrameBuffer[87 * ScreenWidth + 160], LogoColorIndex);
    // 359 + 3 becomes 2; 358 + 1 stays 359, the last whole degree.
    AngleX = 359;
    SpeedZ = 1;
    AngleZ = 358;
    UpdateLogo();
    EXPECT_EQ(AngleX, 2);
    EXPECT_EQ(AngleZ, 359);
}

// Each vertex is turned about z, then x, then y, each axis by its own angle.
// Worked by hand from the table: sin 90 = 256, cos 90 = 0, sin 180 = 0,
// cos 180 = -256; angles reached from one step of speed 1.
TEST_F(LogoTest, UpdateTurnsAboutZThenXThenYEachByItsOwnAngle)
{
    const struct {
        int16_t x, y, z;  // angles after the step
        Vertex out;       // (99, 24, 0) turned
    } cases[] = {
        // z 90: (-24, 99, 0); x 90: (-24, 0, 99); y 90: (99, 0, 24).
        {90, 90, 90, {99, 0, 24}},
        // z 0: unchanged; x 90: (99, 0, 24); y 180: (-99, 0, -24).
        {90, 180, 0, {-99, 0, -24}},
        // z 180: (-99, -24, 0); x 0: unchanged; y 90: (0, -24, 99).
        {0, 90, 180, {0, -24, 99}},
        // z 90: (-24, 99, 0); x 180: (-24, -99, 0); y 0: unchanged.
        {180, 0, 90, {-24, -99, 0}},
    };
    for (const auto& c : cases) {
        ResetLogo();
        LogoCurrent[0] = Vertex{99, 24, 0};
        SpeedX = SpeedY = SpeedZ = 1;
        AngleX = static_cast<int16_t>((c.x + 359) % 360);
        AngleY = static_cast<int16_t>((c.y + 359) % 360);
        AngleZ = static_cast<int16_t>((c.z + 359) % 360);
        UpdateLogo();
        EXPECT_TRUE(Same(LogoRotated[0], c.out))
            << "angles " << c.x << " " << c.y << " " << c.z << " gave (" << LogoRotated[0].x << "," << LogoRotated[0].y
            << "," << LogoRotated[0].z << ")";
    }
}

// Erases and draws alternate segment by segment: segment 1's erase of its old
// position crosses segment 0's new line and leaves the backdrop there.
TEST_F(LogoTest, EachSegmentIsErasedJustBeforeItIsDrawn)
{
    // All angles land on 0, so the new points are LogoCurrent unturned.
    SpeedX = SpeedY = SpeedZ = 1;
    AngleX = AngleY = AngleZ = 359;
    // Segment 0, new: row 120 from x 150 to 170.
    LogoCurrent[0] = Vertex{-10, 40, 0};
    LogoCurrent[1] = Vertex{10, 40, 0};
    // Segment 1, old (last frame's points): column 160 from row 110 to 130,
    // drawn then; new: row 80 from x 110 to 120.
    LogoRotated[2] = Vertex{0, 20, 0};
    LogoRotated[3] = Vertex{0, 60, 0};
    DrawLogoLine(160, 110, 160, 130);
    LogoCurrent[2] = Vertex{-50, -40, 0};
    LogoCurrent[3] = Vertex{-40, -40, 0};
    UpdateLogo();
    for (int x = 150; x <= 170; ++x) {
        EXPECT_EQ(FrameBuffer[120 * ScreenWidth + x], x == 160 ? BackdropColor(120) : LogoColorIndex) << x;
    }
    for (int y = 110; y <= 130; ++y) {
        if (y != 120) {
            EXPECT_EQ(FrameBuffer[y * ScreenWidth + 160], BackdropColor(y)) << y;
        }
    }
    for (int x = 110; x <= 120; ++x) {
        EXPECT_EQ(FrameBuffer[80 * ScreenWidth + x], LogoColorIndex) << x;
    }
}

// Counts pixels that differ from the backdrop; reports any that is not the
// logo colour.
int LogoPixels()
{
    int count = 0;
    for (int y = 0; y < ScreenHeight; ++y) {
        for (int x = 0; x < ScreenWidth; ++x) {
            const uint8_t c = FrameBuffer[y * ScreenWidth + x];
            if (c != BackdropColor(y)) {
                EXPECT_EQ(c, LogoColorIndex) << "(" << x << "," << y << ")";
                ++count;
            }
        }
    }
    return count;
}

TEST_F(LogoTest, FirstFrameGrowsOutOfTheCentre)
{
    InitLogo();
    SpeedX = SpeedY = SpeedZ = 1;
    MorphLogo();
    MorphLogo();
    UpdateLogo();
    // Vertex 0 has moved two units toward its target (63, 24) and turned a
    // degree about each axis to (2, 0, -1); every other point is still the
    // centre, so the picture is the one segment from (162, 100) to (160, 100).
    ASSERT_TRUE(Same(LogoShape[0], Vertex{63, 24, 0}));
    EXPECT_TRUE(Same(LogoRotated[0], Vertex{2, 0, -1}));
    for (int x = 160; x <= 162; ++x) {
        EXPECT_EQ(FrameBuffer[100 * ScreenWidth + x], LogoColorIndex) << x;
    }
    EXPECT_EQ(LogoPixels(), 3);
}

// Every speed triple, through the whole assembly and a full turn after it:
// each rotated point projects inside x 52..268, y 46..154, the pixels off
// the logo's current lines show the backdrop, and erasing the current lines
// leaves the backdrop exactly.
TEST_F(LogoTest, StaysInsideItsBoxAndErasesCleanlyForEverySpeedTriple)
{
    InitLogo();
    int sum = 0;
    for (const Vertex& v : LogoShape) {
        sum += std::abs(v.x) + std::abs(v.y) + std::abs(v.z);
    }
    const int frames = (sum + 1) / 2 + 360;
    for (int sx = 1; sx <= 3; ++sx) {
        for (int sy = 1; sy <= 3; ++sy) {
            for (int sz = 1; sz <= 3; ++sz) {
                SCOPED_TRACE(testing::Message() << "speeds " << sx << " " << sy << " " << sz);
                ResetLogo();
                PaintBackdrop();
                InitLogo();
                SpeedX = static_cast<int16_t>(sx);
                SpeedY = static_cast<int16_t>(sy);
                SpeedZ = static_cast<int16_t>(sz);
                int outside = 0;
                for (int frame = 0; frame < frames; ++frame) {
                    MorphLogo();
                    MorphLogo();
                    UpdateLogo();
                    for (const Vertex& v : LogoRotated) {
                        const int px = v.x + 160;
                        const int py = (v.y >> 1) + 100;
                        outside += px < 52 || px > 268 || py < 46 || py > 154;
                    }
                }
                EXPECT_EQ(outside, 0);
                EXPECT_EQ(MorphIndex, LogoVertexCount);
                EXPECT_GT(LogoPixels(), 0);
                for (int k = 0; k < LogoSegmentCount; ++k) {
                    const Vertex& a = LogoRotated[2 * k];
                    const Vertex& b = LogoRotated[2 * k + 1];
                    DrawBackdropLine(static_cast<int16_t>(a.x + 160), static_cast<int16_t>((a.y >> 1) + 100),
                                     static_cast<int16_t>(b.x + 160), static_cast<int16_t>((b.y >> 1) + 100));
                }
                EXPECT_EQ(LogoPixels(), 0);
            }
        }
    }
}

}  // namespace

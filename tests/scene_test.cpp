// Scene set-up, backdrop, star fade-in, starfield, palette animation and melt.
#include "platform/display.h"
#include "platform/headless/headless.h"
#include "platform/keyboard.h"
#include "scene/random.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Reads a palette entry back through the display interface, so the tests check what was actually
// written. The cast limits index to 0 to 255.
DacColor Entry(int index)
{
    DacColor c;
    GetDacColor(uint8_t(index), c.red, c.green, c.blue);
    return c;
}

bool Same(DacColor a, DacColor b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// The screen, palette, stars, counters and generator are globals shared by the tests, so each one
// begins by putting them back. The fixed seed makes a run repeatable; tests that predict
// particular draws seed again themselves.
struct SceneTest : ::testing::Test {
    void SetUp() override
    {
        ResetHeadless();
        SetupScene();
        ResetScene();
        SeedRandom(0);
    }
};

TEST_F(SceneTest, ResetPutsTheSceneBackAsTheProgramStarts)
{
    InitStars();
    for (int call = 0; call < 300; call++) {
        FadeInStarColors();
        CycleBackdropPalette();
        DriftLogoColor();
    }
    // Set by hand because the calls above leave randomly drawn targets, which could happen to be 1
    // already and hide a reset that does nothing.
    LogoColorTarget[0] = LogoColorTarget[1] = LogoColorTarget[2] = 50;
    ResetScene();
    for (const Star& star : Stars) {
        ASSERT_EQ(star.x, 0);
        ASSERT_EQ(star.y, 0);
        ASSERT_EQ(star.speed, 0);
    }
    EXPECT_EQ(StarFadeCounter, 0);
    EXPECT_EQ(WaveLevel, 0);
    EXPECT_EQ(WaveRising, 1);
    for (int c = 0; c < 3; c++) EXPECT_EQ(LogoColorTarget[c], 1) << c;
    EXPECT_EQ(LogoDriftCounter, 0);
}

TEST_F(SceneTest, SetupLeavesBlackScreenAndPalette)
{
    // Dirties the screen and one palette entry first, so the zeros below can come only from
    // SetupScene.
    std::memset(FrameBuffer, 0x55, sizeof FrameBuffer);
    SetDacColor(200, 1, 2, 3);
    SetupScene();
    EXPECT_EQ(Vga.mode, GraphicsMode);
    for (uint8_t byte : FrameBuffer) ASSERT_EQ(byte, 0);
    for (int i = 0; i < 256; i++) ASSERT_TRUE(Same(Entry(i), {0, 0, 0})) << i;
}

TEST_F(SceneTest, BackdropColorPerRow)
{
    // Rows up to 98 take colour row + 1, both middle rows take 101, and from row 101 the colours
    // run back down to 16 at row 184. The last 15 rows use the floor's colours, 119 to 133.
    const struct {
        int row;
        int color;
    } cases[] = {{0, 1}, {14, 15}, {98, 99}, {99, 101}, {100, 101}, {101, 99}, {184, 16}, {185, 119}, {199, 133}};
    for (auto c : cases) EXPECT_EQ(BackdropColor(c.row), c.color) << "row " << c.row;
    for (int y = 0; y < 200; y++) {
        int color = BackdropColor(y);
        // The last sky colour but one, 100, belongs to the run but must appear on no row: row 98
        // has 99 and row 99 already has 101.
        const bool sky = color >= SkyColors.first && color <= SkyColors.last && color != SkyColors.last - 1;
        EXPECT_TRUE(sky || (color >= FloorColors.first && color <= FloorColors.last)) << y;
        // The top 15 rows are left out because their counterparts, rows 185 to 199, show the
        // floor. Rows 15 and 184 are the outermost pair, both colour 16.
        if (y >= 15 && y < 185) {
            EXPECT_EQ(color, BackdropColor(199 - y)) << "mirror of row " << y;
        }
    }
    DrawBackdrop();
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) ASSERT_EQ(FrameBuffer[y * 320 + x], BackdropColor(y));
}

TEST_F(SceneTest, StarColorsFadeInStepByStep)
{
    for (int call = 1; call <= 300; call++) {
        SetDacColor(110, 9, 9, 9);  // shows whether a call writes at all
        FadeInStarColors();
        EXPECT_EQ(StarFadeCounter, call);
        // Call 257 is the last that writes. By then entry 110 would be rewritten as grey 32, so
        // finding 9 proves the call left it alone.
        if (call > 257) {
            ASSERT_TRUE(Same(Entry(110), {9, 9, 9})) << "call " << call << " must write nothing";
            continue;
        }
        for (int i = 0; i < 16; i++) {
            // Each entry climbs one level every four calls and stops at four times its position in
            // the run. Entry 117 (i = 15) is still 0 at call 3, reaches 1 at call 4 and its final
            // 60 at call 240.
            int grey = std::min(4 * i, call >> 2);
            ASSERT_TRUE(Same(Entry(102 + i), {uint8_t(grey), uint8_t(grey), uint8_t(grey)}))
                << "call " << call << " entry " << 102 + i;
        }
        if (call == 3) {
            EXPECT_TRUE(Same(Entry(117), {0, 0, 0}));
        }
        if (call == 4) {
            EXPECT_TRUE(Same(Entry(103), {1, 1, 1}));
        }
        if (call >= 240) {
            EXPECT_TRUE(Same(Entry(117), {60, 60, 60}));
        }
    }
}

TEST_F(SceneTest, StarsWrapOntoANewRowInColumnZero)
{
    DrawBackdrop();
    struct {
        int16_t x;
        uint8_t speed;
    } cases[] = {{319, 0}, {319, 1}, {313, 15}};
    // The step is half the speed, rounded down, plus one: 319 + 1 gives 320 for speeds 0 and 1,
    // and 313 + 8 gives 321. So both landing exactly on the width and passing it must wrap.
    for (auto c : cases) {
        InitStars();
        // The other stars move from column 10 to 11 and do not wrap, so they take no numbers from
        // the generator and Stars[0] gets the first two drawn.
        for (Star& star : Stars) star = {10, 50, 0};
        Stars[0] = {c.x, 60, c.speed};
        // The wrap draws row and speed with the generator, in that order.
        SeedRandom(77);
        // Draws the expected row (31 to 168) and speed in advance; seeding again with the same
        // value then makes UpdateStars draw the same pair.
        int16_t row = int16_t(RandomBelow(138) + 31);
        int16_t speed = RandomBelow(16);
        SeedRandom(77);
        FrameBuffer[60 * 320 + c.x] = 200;  // whatever the pixel shows, it is erased
        UpdateStars();
        EXPECT_EQ(Stars[0].x, 0);
        EXPECT_EQ(Stars[0].y, row);
        EXPECT_EQ(Stars[0].speed, speed);
        EXPECT_EQ(FrameBuffer[60 * 320 + c.x], BackdropColor(60));
        EXPECT_EQ(FrameBuffer[row * 320], 102 + speed);
        DrawBackdrop();
    }
}

TEST_F(SceneTest, StarsMoveByHalfTheirSpeedPlusOne)
{
    DrawBackdrop();
    for (int speed = 0; speed < 16; speed++) Stars[speed] = {int16_t(10 * speed), uint8_t(40 + speed), uint8_t(speed)};
    // Parks the remaining stars on row 100, clear of rows 40 to 55 that are checked below.
    for (int i = 16; i < StarCount; i++) Stars[i] = {0, 100, 0};
    UpdateStars();
    for (int speed = 0; speed < 16; speed++) {
        int x = 10 * speed + (speed >> 1) + 1;
        EXPECT_EQ(Stars[speed].x, x);
        EXPECT_EQ(FrameBuffer[(40 + speed) * 320 + x], 102 + speed);
        EXPECT_EQ(FrameBuffer[(40 + speed) * 320 + 10 * speed], BackdropColor(40 + speed));
    }
    // Rows 99 and 100 are erased in colour 101, as the backdrop drew them.
    EXPECT_EQ(FrameBuffer[100 * 320 + 0], 101);
}

TEST_F(SceneTest, SharedPixelShowsTheLaterStarThenTheBackdrop)
{
    DrawBackdrop();
    for (Star& star : Stars) star = {0, 31, 0};
    Stars[5] = {100, 80, 2};  // moves 2 to 102
    Stars[9] = {101, 80, 0};  // moves 1 to 102, later in the array
    UpdateStars();
    // 102 is the colour of speed 0, so Stars[9] is on top; Stars[5], with speed 2, would have
    // shown 104.
    EXPECT_EQ(FrameBuffer[80 * 320 + 102], 102);
    // Stars[5] now goes on to 104 and Stars[9], with a step of 8, to 110. Neither redraws column
    // 102, which must return to the backdrop.
    Stars[9].speed = 14;  // the two part again
    UpdateStars();
    EXPECT_EQ(FrameBuffer[80 * 320 + 102], BackdropColor(80));
}

TEST_F(SceneTest, InitStarsDrawsNothingAndStaysInTheBand)
{
    DrawBackdrop();
    InitStars();
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) ASSERT_EQ(FrameBuffer[y * 320 + x], BackdropColor(y));
    for (int frame = 0; frame < 400; frame++) {
        UpdateStars();
        for (const Star& star : Stars) {
            ASSERT_GE(star.y, 31);
            ASSERT_LE(star.y, 168);
            ASSERT_LT(star.x, 320);
            ASSERT_LT(star.speed, 16);
        }
    }
    for (int y = 0; y < 200; y++) {
        if (y >= 31 && y <= 168) continue;
        for (int x = 0; x < 320; x++) ASSERT_EQ(FrameBuffer[y * 320 + x], BackdropColor(y));
    }
}

// Both ends of a run belong to it.
bool InRun(int index, ColorRun run)
{
    return index >= run.first && index <= run.last;
}

// Each palette effect writes every entry of its own runs of the colour plan
// and no other: from a palette filled with one colour, the effect's entries
// all change and every other entry keeps it.
TEST_F(SceneTest, PaletteEffectsWriteTheirOwnRunsOnly)
{
    // An effect with a single run names it twice to fill both places.
    const struct {
        const char* name;
        void (*effect)();
        ColorRun runs[2];
    } cases[] = {
        {"star fade-in", FadeInStarColors, {StarColors, StarColors}},
        {"backdrop cycling", CycleBackdropPalette, {SkyColors, FloorColors}},
        {"logo colour drift", DriftLogoColor, {LogoColors, LogoColors}},
    };
    const DacColor fill = {5, 6, 7};
    for (const auto& c : cases) {
        ResetScene();
        for (int i = 0; i < 256; i++) SetDacColor(uint8_t(i), fill.red, fill.green, fill.blue);
        // Enough calls for the slowest cases: the fade writes up to call 257, the cycling moves
        // colours along the sky run one entry per call, and the logo colour changes only on every
        // eleventh.
        for (int call = 0; call < 300; call++) c.effect();
        for (int i = 0; i < 256; i++) {
            const bool owned = InRun(i, c.runs[0]) || InRun(i, c.runs[1]);
            EXPECT_EQ(Same(Entry(i), fill), !owned) << c.name << ", entry " << i;
        }
    }
}

// Backdrop and stars draw with the sky, star and floor entries only; the
// cleared screen's entry and the free ones show on no pixel.
TEST_F(SceneTest, PixelsKeepToTheColorPlan)
{
    DrawBackdrop();
    InitStars();
    for (int frame = 0; frame < 400; frame++) UpdateStars();
    for (int i = 0; i < ScreenWidth * ScreenHeight; i++) {
        const uint8_t color = FrameBuffer[i];
        ASSERT_TRUE(InRun(color, SkyColors) || InRun(color, StarColors) || InRun(color, FloorColors))
            << "pixel " << i << " colour " << int(color);
    }
}

// The level fed on call t (from 1): the triangle 0, 1, ..., 63, 62, ..., 1.
int FedLevel(int t)
{
    int phase = (t - 1) % 126;
    return phase <= 63 ? phase : 126 - phase;
}

TEST_F(SceneTest, RedWaveTravelsOutwardAndTheFloorMirrorsTheTop)
{
    for (int t = 1; t <= 400; t++) {
        CycleBackdropPalette();
        ASSERT_LE(WaveLevel, 63);
        ASSERT_TRUE(Same(Entry(100), Entry(101))) << "call " << t;
        ASSERT_EQ(Entry(101).red, FedLevel(t));
        for (int k = 1; k <= 99; k++) {
            // A level enters at entries 100 and 101 and moves down one entry per call, so entry k
            // shows what was fed 100 - k calls ago. At call 50, entry 60 shows the level of call
            // 10, which is 9; entry 1 is still black, as nothing has reached it.
            int age = 100 - k;
            int red = t - age >= 1 ? FedLevel(t - age) : 0;
            ASSERT_TRUE(Same(Entry(k), {uint8_t(red), 0, 0})) << "call " << t << " entry " << k;
        }
        for (int j = 0; j < 15; j++) {
            int red = Entry(1 + j).red;
            ASSERT_TRUE(Same(Entry(119 + j), {uint8_t(red > 30 ? red - 30 : 0), 0, 0}));
        }
    }
}

TEST_F(SceneTest, FloorLowersOnlyTheRed)
{
    // Red is lowered by 30 and stops at 0, with 30 and 31 on either side of that limit. Green 17
    // and blue 40 must pass through unchanged.
    const struct {
        uint8_t red;
        uint8_t floorRed;
    } cases[] = {{0, 0}, {30, 0}, {31, 1}, {63, 33}};
    for (auto c : cases) {
        // Entry 2 moves into entry 1 during the shift; the floor reads entry 1.
        SetDacColor(2, c.red, 17, 40);
        CycleBackdropPalette();
        EXPECT_TRUE(Same(Entry(119), {c.floorRed, 17, 40})) << int(c.red);
    }
}

TEST_F(SceneTest, LogoColorDriftsEveryEleventhCall)
{
    for (int call = 1; call <= 10; call++) {
        DriftLogoColor();
        ASSERT_TRUE(Same(Entry(LogoColorIndex), {0, 0, 0})) << call;
    }
    DriftLogoColor();
    EXPECT_TRUE(Same(Entry(LogoColorIndex), {1, 1, 1}));
    for (int call = 12; call <= 21; call++) DriftLogoColor();
    // Call 22 finds every component at its target: three new targets, drawn
    // red, green, blue, and the colour written back unchanged.
    SeedRandom(4242);
    // Declarators are evaluated from left to right, so this draws in the order red, green, blue.
    // Blue falls in 32 to 63.
    int red = RandomBelow(64), green = RandomBelow(64), blue = RandomBelow(32) + 32;
    SeedRandom(4242);
    DriftLogoColor();
    EXPECT_TRUE(Same(Entry(LogoColorIndex), {1, 1, 1}));
    EXPECT_EQ(LogoColorTarget[0], red);
    EXPECT_EQ(LogoColorTarget[1], green);
    EXPECT_EQ(LogoColorTarget[2], blue);
    // Of these calls only 33 is a multiple of eleven, so each component moves a single step from 1
    // towards its target. Red may go up, down or stay; blue always rises, its target being at
    // least 32.
    for (int call = 23; call <= 33; call++) DriftLogoColor();
    DacColor c = Entry(LogoColorIndex);
    EXPECT_EQ(c.red, red > 1 ? 2 : red < 1 ? 0 : 1);
    EXPECT_EQ(c.blue, 2);
}

TEST_F(SceneTest, MeltPullsEachRowDownToTheBottom)
{
    for (int y = 0; y < 200; y++) std::memset(FrameBuffer + y * 320, y, 320);
    // Marks one pixel of the top row. Column 5 must end up 250 throughout and column 6 zero, which
    // shows that whole rows are copied down with their columns kept.
    FrameBuffer[5] = 250;
    uint32_t before = HeadlessFrame;
    MeltScreen();
    EXPECT_EQ(HeadlessFrame - before, 200u);
    for (int y = 0; y < 200; y++) {
        ASSERT_EQ(FrameBuffer[y * 320 + 5], 250) << y;
        ASSERT_EQ(FrameBuffer[y * 320 + 6], 0) << y;
    }
}

TEST_F(SceneTest, KeyCutsTheMeltShortAndIsConsumed)
{
    for (int y = 0; y < 200; y++) std::memset(FrameBuffer + y * 320, y, 320);
    // A key arriving as the 10th wait returns: passes 199..191 have copied.
    ScriptScanCode(HeadlessFrame + 10, 0x1E);
    uint32_t before = HeadlessFrame;
    MeltScreen();
    // Each pass waits before it looks for a key and copies, so ten waits make nine copies.
    EXPECT_EQ(HeadlessFrame - before, 10u);
    EXPECT_FALSE(KeyWaiting());
    // The last copy spread row 191 over everything below it; the rows above were not reached and
    // keep their own numbers.
    for (int y = 0; y < 200; y++) ASSERT_EQ(FrameBuffer[y * 320], y < 191 ? y : 191) << y;
}

TEST_F(SceneTest, WaitingKeyEndsTheMeltAfterOneWait)
{
    DrawBackdrop();
    uint8_t before[64000];
    std::memcpy(before, FrameBuffer, sizeof before);
    // The key is there before the melt begins, so the first pass waits once, finds it and leaves
    // before copying anything.
    DeliverScanCode(0x39);
    uint32_t frame = HeadlessFrame;
    MeltScreen();
    EXPECT_EQ(HeadlessFrame - frame, 1u);
    EXPECT_EQ(std::memcmp(before, FrameBuffer, sizeof before), 0);
}

}  // namespace

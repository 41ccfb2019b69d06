// The wireframe logo: assembles out of the screen centre one unit step at a
// time, then turns about three axes at speeds drawn at start. Every frame
// the points are rotated afresh from their unrotated positions, projected
// flat onto the screen, and each segment of the last frame is erased just
// before its new position is drawn.
#include "logo/logo.h"

#include "platform/display.h"
#include "scene/random.h"
#include "scene/scene.h"

#include <array>
#include <cstring>

const int16_t SineTable[2][360] = {
#include "sine_table.inc"
};

// The letters Z, O, O, M side by side, y pointing up, 8 units tall:
// Z over x -11..-7, O over -6..-1, O over 1..6, M over 7..11. The segments
// are listed in mixed order, so the logo assembles all over at once rather
// than letter by letter.
Vertex LogoShape[] = {
    {7, -4, 0},   {7, 4, 0},     // M, left stroke
    {-6, 4, 0},   {-1, 4, 0},    // first O, top
    {-7, 4, 0},   {-11, -4, 0},  // Z, diagonal
    {6, -4, 0},   {1, -4, 0},    // second O, bottom
    {9, 0, 0},    {11, 4, 0},    // M, right of the V
    {-6, -4, 0},  {-6, 4, 0},    // first O, left
    {-11, 4, 0},  {-7, 4, 0},    // Z, top
    {6, 4, 0},    {6, -4, 0},    // second O, right
    {-1, 4, 0},   {-1, -4, 0},   // first O, right
    {11, 4, 0},   {11, -4, 0},   // M, right stroke
    {-11, -4, 0}, {-7, -4, 0},   // Z, bottom
    {1, 4, 0},    {6, 4, 0},     // second O, top
    {-1, -4, 0},  {-6, -4, 0},   // first O, bottom
    {7, 4, 0},    {9, 0, 0},     // M, left of the V
    {1, -4, 0},   {1, 4, 0},     // second O, left
};

Vertex LogoCurrent[LogoVertexCount];
Vertex LogoRotated[LogoVertexCount];
Vertex LogoPrevious[LogoVertexCount];
int16_t AngleX;
int16_t AngleY;
int16_t AngleZ;
int16_t SpeedX;
int16_t SpeedY;
int16_t SpeedZ;
int16_t MorphIndex;

// The shape as stored, kept for ResetLogo: InitLogo scales LogoShape in place.
static const std::array<Vertex, LogoVertexCount> StoredShape = [] {
    std::array<Vertex, LogoVertexCount> shape;
    std::memcpy(shape.data(), LogoShape, sizeof LogoShape);
    return shape;
}();

void ResetLogo()
{
    std::memcpy(LogoShape, StoredShape.data(), sizeof LogoShape);
    std::memset(LogoCurrent, 0, sizeof LogoCurrent);
    std::memset(LogoRotated, 0, sizeof LogoRotated);
    std::memset(LogoPrevious, 0, sizeof LogoPrevious);
    AngleX = AngleY = AngleZ = 0;
    SpeedX = SpeedY = SpeedZ = 0;
    MorphIndex = 0;
}

// Products and sums stay far inside 16 bits for the logo's coordinates; the
// shift of a negative value rounds toward minus infinity.
void RotateAboutZ(Vertex& v, int16_t d)
{
    const int s = SineTable[SineColumn][d];
    const int c = SineTable[CosineColumn][d];
    const int x = v.x;
    const int y = v.y;
    v.x = static_cast<int16_t>((x * c - y * s) >> 8);
    v.y = static_cast<int16_t>((x * s + y * c) >> 8);
}

void RotateAboutX(Vertex& v, int16_t d)
{
    const int s = SineTable[SineColumn][d];
    const int c = SineTable[CosineColumn][d];
    const int y = v.y;
    const int z = v.z;
    v.y = static_cast<int16_t>((y * c - z * s) >> 8);
    v.z = static_cast<int16_t>((y * s + z * c) >> 8);
}

void RotateAboutY(Vertex& v, int16_t d)
{
    const int s = SineTable[SineColumn][d];
    const int c = SineTable[CosineColumn][d];
    const int x = v.x;
    const int z = v.z;
    v.x = static_cast<int16_t>((x * c + z * s) >> 8);
    v.z = static_cast<int16_t>((z * c - x * s) >> 8);
}

void InitLogo()
{
    for (int i = 0; i < LogoVertexCount; ++i) {
        LogoShape[i].x = static_cast<int16_t>(LogoShape[i].x * 9);
        LogoShape[i].y = static_cast<int16_t>(LogoShape[i].y * -6);
        LogoShape[i].z = static_cast<int16_t>(LogoShape[i].z * 9);
        LogoCurrent[i] = Vertex{0, 0, 0};
    }
    SetDacColor(LogoColorIndex, 0, 0, 0);
    SpeedX = static_cast<int16_t>(RandomBelow(3) + 1);
    SpeedY = static_cast<int16_t>(RandomBelow(3) + 1);
    SpeedZ = static_cast<int16_t>(RandomBelow(3) + 1);
}

// Moves one coordinate one unit toward its target; false when it is there.
static bool StepToward(int16_t& value, int16_t target)
{
    const int step = (target > value) - (target < value);
    value = static_cast<int16_t>(value + step);
    return step != 0;
}

void MorphLogo()
{
    while (MorphIndex < LogoVertexCount) {
        Vertex& point = LogoCurrent[MorphIndex];
        const Vertex& target = LogoShape[MorphIndex];
        if (StepToward(point.x, target.x) || StepToward(point.y, target.y) || StepToward(point.z, target.z)) {
            return;
        }
        ++MorphIndex;
    }
}

// Parallel projection onto the screen: the origin at the screen's centre, y halved.
static int16_t ProjectX(const Vertex& v)
{
    return static_cast<int16_t>(v.x + ScreenWidth / 2);
}

static int16_t ProjectY(const Vertex& v)
{
    return static_cast<int16_t>((v.y >> 1) + ScreenHeight / 2);
}

// An angle that has reached a full turn loses one.
static void AdvanceAngle(int16_t& angle, int16_t speed)
{
    angle = static_cast<int16_t>(angle + speed);
    if (angle >= 360) {
        angle = static_cast<int16_t>(angle - 360);
    }
}

void UpdateLogo()
{
    AdvanceAngle(AngleX, SpeedX);
    AdvanceAngle(AngleY, SpeedY);
    AdvanceAngle(AngleZ, SpeedZ);
    for (int i = 0; i < LogoVertexCount; ++i) {
        LogoPrevious[i].x = LogoRotated[i].x;
        LogoPrevious[i].y = LogoRotated[i].y;
        LogoRotated[i] = LogoCurrent[i];
        RotateAboutZ(LogoRotated[i], AngleZ);
        RotateAboutX(LogoRotated[i], AngleX);
        RotateAboutY(LogoRotated[i], AngleY);
    }
    for (int k = 0; k < LogoSegmentCount; ++k) {
        const Vertex& oldFrom = LogoPrevious[2 * k];
        const Vertex& oldTo = LogoPrevious[2 * k + 1];
        DrawBackdropLine(ProjectX(oldFrom), ProjectY(oldFrom), ProjectX(oldTo), ProjectY(oldTo));
        const Vertex& from = LogoRotated[2 * k];
        const Vertex& to = LogoRotated[2 * k + 1];
        DrawLogoLine(ProjectX(from), ProjectY(from), ProjectX(to), ProjectY(to));
    }
}

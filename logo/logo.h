// Scrollers and wireframe logo: the two font scrollers and their texts, the
// logo with its sine table, morph and rotations, and the line drawers.
#pragma once
#include <cstdint>

// ---- Font scrollers ----

// One scroller: a heap copy of its text and where it stands in it.
struct Scroller {
    char* text;         // own heap copy of the NUL-terminated text
    char* current;      // the character whose glyph columns are being drawn
    uint8_t bitIndex;   // glyph column drawn last: 7 leftmost .. 0 rightmost; 8 before the first
    uint8_t topRow;     // first screen row
    uint8_t bottomRow;  // last screen row that the shift still moves
    uint16_t length;    // characters of text, without the NUL
};

// Size of the array that holds ScrollerTextA and of the buffer in which the
// top scroller's text is joined; the joined text holds at most 1,999 characters.
constexpr int ScrollTextBufferSize = 2000;
// Item separator inside the texts: two spaces, code 29, two spaces.
constexpr char ScrollSeparatorCode = 29;

// First part of the top scroller's text, NUL-terminated, zero-padded.
extern const char ScrollerTextA[ScrollTextBufferSize];
// Second part of the top scroller's text, NUL-terminated.
extern const char ScrollerTextB[];
// The bottom scroller's text, NUL-terminated.
extern const char ScrollerTextC[];

// The dotted scroller near the top of the sky: its first row, and the last
// row its shift moves.
constexpr int16_t TopScrollerTopRow = 7;
constexpr int16_t TopScrollerBottomRow = 23;
// The mirrored scroller at the horizon, its mirror image on the floor below.
constexpr int16_t BottomScrollerTopRow = 177;
constexpr int16_t BottomScrollerBottomRow = 193;

// The dotted scroller near the top of the sky.
extern Scroller TopScroller;
// The mirrored scroller at the horizon.
extern Scroller BottomScroller;

// Joins two texts into joined, NUL-terminated, cut at 1,999 characters.
void JoinScrollTexts(const char* first, const char* second, char (&joined)[ScrollTextBufferSize]);
// Builds both scrollers from their texts (heap copies).
void BuildScrollTexts();
// Makes the scroller's own copy of the source text and sets it to its start.
void CreateScroller(Scroller& scroller, const char* source, int16_t topRow, int16_t bottomRow);
// One step of the dotted scroller: one glyph column at x = 319, every second row shifted two left.
void StepTopScroller(Scroller& scroller);
// One step of the mirrored scroller: glyph column and mirror at x = 319, rows shifted one left.
void StepBottomScroller(Scroller& scroller);
// One step of both scrollers.
void StepScrollers();
// Releases the scrollers' text copies.
void FreeScrollTexts();

// ---- Wireframe logo ----

constexpr int LogoVertexCount = 30;  // segment k joins vertex 2k and 2k + 1
constexpr int LogoSegmentCount = 15;
static_assert(LogoVertexCount == 2 * LogoSegmentCount, "two ends to every segment");

// A point of the logo.
struct Vertex {
    int16_t x;
    int16_t y;
    int16_t z;
};

// Column of SineTable holding the sines, and the one holding the cosines.
constexpr int SineColumn = 0;
constexpr int CosineColumn = 1;
// 256 * sine and cosine of the whole degrees 0..359, rounded up (generated at build time).
extern const int16_t SineTable[2][360];

// The logo's points: small stored integers, then (after InitLogo) the morph's targets.
extern Vertex LogoShape[LogoVertexCount];
// The logo as far as it has assembled.
extern Vertex LogoCurrent[LogoVertexCount];
// This frame's rotated points.
extern Vertex LogoRotated[LogoVertexCount];
// Last frame's rotated points (x and y only).
extern Vertex LogoPrevious[LogoVertexCount];
// Rotation angles in whole degrees, 0..359.
extern int16_t AngleX;
extern int16_t AngleY;
extern int16_t AngleZ;
// Degrees per frame of each angle, 1..3, drawn once by InitLogo.
extern int16_t SpeedX;
extern int16_t SpeedY;
extern int16_t SpeedZ;
// The vertex the morph is working on; 30 once the logo is complete.
extern int16_t MorphIndex;

// Puts the logo back as the program starts: the stored shape, nothing
// assembled or rotated, angles and speeds 0.
void ResetLogo();
// Scales the logo shape, blackens its colour, draws the three speeds.
void InitLogo();
// One unit step of the logo's assembly.
void MorphLogo();
// Turns, projects, erases and redraws the logo.
void UpdateLogo();
// Rotates (x, y) of v by d degrees (0..359), results shifted down by 8.
void RotateAboutZ(Vertex& v, int16_t d);
// Rotates (y, z) of v by d degrees (0..359), results shifted down by 8.
void RotateAboutX(Vertex& v, int16_t d);
// Rotates (x, z) of v by d degrees (0..359), opposite sense, results shifted down by 8.
void RotateAboutY(Vertex& v, int16_t d);

// ---- Line drawers ----

// Draws the line from (x1, y1) to (x2, y2), both ends included, in the logo colour.
void DrawLogoLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
// Draws the same pixels as DrawLogoLine in the backdrop colour of each pixel's row.
void DrawBackdropLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2);

// The icon is computed per pixel with coverage for smooth edges: the
// distance to the nearest logo segment gives the line, the distance to the
// rounded corner gives the outline.
#include "programs/desktop/icon.h"

#include "logo/logo.h"

#include <algorithm>
#include <cmath>

// The logo spans 22 units across; the icon shows it over this share of its width.
static constexpr double LogoWidthShare = 0.86;
static constexpr double LogoUnits = 22;
// Stars of the sky, in thousandths of the icon's size.
static constexpr int StarCount = 9;
static constexpr int16_t Stars[StarCount][2] = {
    {140, 120}, {300, 210}, {520, 90}, {760, 170}, {880, 300}, {200, 700}, {450, 820}, {690, 760}, {860, 880},
};

// Distance from (px, py) to the segment from (ax, ay) to (bx, by).
static double SegmentDistance(double px, double py, double ax, double ay, double bx, double by)
{
    double dx = bx - ax, dy = by - ay;
    double length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / length2, 0.0, 1.0) : 0.0;
    double cx = ax + t * dx - px, cy = ay + t * dy - py;
    return std::sqrt(cx * cx + cy * cy);
}

// How much of the pixel at (x, y) lies inside the rounded square.
static double InsideRoundedSquare(double x, double y, double size)
{
    double radius = size / 8;
    double cx = std::clamp(x, radius, size - radius), cy = std::clamp(y, radius, size - radius);
    double distance = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
    return std::clamp(radius - distance + 0.5, 0.0, 1.0);
}

static double Mix(double from, double to, double amount)
{
    return from + (to - from) * amount;
}

void DrawProgramIcon(uint8_t* rgba, int size)
{
    if (size < 16 || size > 1024) return;
    const double s = size;
    const double scale = s * LogoWidthShare / LogoUnits;
    const double lineWidth = std::max(2.0, s / 22);
    const double starRadius = std::max(0.6, s / 80);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            double px = x + 0.5, py = y + 0.5;
            // The sky: black at the horizon in the middle, full red at the edges.
            double fromHorizon = std::fabs(py - s / 2) / (s / 2);
            double red = 255 * std::pow(fromHorizon, 0.7), green = 0, blue = 0;
            for (const auto& star : Stars) {
                double d = std::hypot(px - star[0] * s / 1000, py - star[1] * s / 1000);
                double lit = std::clamp(starRadius - d + 0.5, 0.0, 1.0);
                red = Mix(red, 230, lit);
                green = Mix(green, 230, lit);
                blue = Mix(blue, 230, lit);
            }
            double nearest = 1e9;
            for (int k = 0; k < LogoSegmentCount; k++) {
                const Vertex& a = LogoShape[2 * k];
                const Vertex& b = LogoShape[2 * k + 1];
                // Logo units have y pointing up.
                nearest = std::min(nearest, SegmentDistance(px, py, s / 2 + a.x * scale, s / 2 - a.y * scale,
                                                            s / 2 + b.x * scale, s / 2 - b.y * scale));
            }
            double line = std::clamp(lineWidth / 2 - nearest + 0.5, 0.0, 1.0);
            red = Mix(red, 214, line);
            green = Mix(green, 190, line);
            blue = Mix(blue, 255, line);
            uint8_t* out = rgba + (size_t(y) * size + x) * 4;
            out[0] = uint8_t(std::lround(red));
            out[1] = uint8_t(std::lround(green));
            out[2] = uint8_t(std::lround(blue));
            out[3] = uint8_t(std::lround(255 * InsideRoundedSquare(px, py, s)));
        }
}

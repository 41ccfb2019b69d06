// Checks for the end-to-end run of the windowed program: what a screenshot
// of the window must show at a given moment, and the shape of the recorded
// sound. Prints what it measured; exit status 0 when the check holds.
//
//   e2e_check picture KIND FILE.png [X Y WIDTH HEIGHT]
//                                       KIND: text, fade, sky, logo, scrollers, end;
//                                       the rectangle is the window's picture
//   e2e_check bars FILE.png X Y WIDTH HEIGHT
//                                       the picture fills the rectangle from side
//                                       to side, and everything around it is black
//   e2e_check red FILE.png COUNT        at least COUNT pixels of the sky's pure
//                                       red, somewhere in the screenshot
//   e2e_check sound FILE.raw SHOW_SECONDS
//   e2e_check stretch FILE.raw CAPTURE.wav SECONDS FROM TO WITHIN
//                                       the recording's sound begins within
//                                       WITHIN seconds of its start, and is a
//                                       stretch of the capture's of SECONDS,
//                                       sample for sample, starting between
//                                       FROM and TO seconds into the capture's
//                                       sound
//   e2e_check dropouts FILE.raw CAPTURE.wav [SECONDS]
//                                       places the recording in the capture's
//                                       sound piece by piece: counts its
//                                       silences where the capture has sound,
//                                       and the song's skips forward and
//                                       repeats, and tells how much of the
//                                       capture's sound the recording has;
//                                       holds with none of them over the
//                                       recording's first SECONDS (or all of
//                                       it that can be placed)
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* At(int x, int y) const
    {
        return &rgb[(size_t(y) * width + x) * 3];
    }
};

static bool LoadPng(const char* path, Picture& picture)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) return false;
    image.format = PNG_FORMAT_RGB;
    picture.width = int(image.width);
    picture.height = int(image.height);
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) != 0;
}

// The picture's 320x200 pixel at (x, y), read from the middle of its block in
// a 4:3 window picture that fills the screenshot.
static const uint8_t* Pixel(const Picture& p, int x, int y)
{
    int sx = int((x + 0.5) * p.width / 320.0), sy = int((y + 0.5) * p.height / 200.0);
    return p.At(sx, sy);
}

// A pixel of a drawn line in the logo's colour: not sky (pure red) nor black,
// with at least two neighbours of its own colour. Stars are single pixels, so
// they count only where two or three happen to touch, however grey the
// drifting logo colour is.
static bool OnALine(const Picture& p, int x, int y)
{
    const uint8_t* c = Pixel(p, x, y);
    if (c[1] == 0 && c[2] == 0) return false;
    int same = 0;
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) {
            if ((dx || dy) && x + dx >= 0 && x + dx < 320 && y + dy >= 0 && y + dy < 200) {
                const uint8_t* n = Pixel(p, x + dx, y + dy);
                same += n[0] == c[0] && n[1] == c[1] && n[2] == c[2];
            }
        }
    return same >= 2;
}

static int CheckPicture(const std::string& kind, const Picture& p)
{
    int black = 0, grey = 0, red = 0, other = 0, lightGrey = 0, yellow = 0, logo = 0, topLit = 0, bottomGrey = 0;
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) {
            const uint8_t* c = Pixel(p, x, y);
            int r = c[0], g = c[1], b = c[2];
            if (r == 0 && g == 0 && b == 0) black++;
            else if (r == g && g == b) grey++;
            else if (g == 0 && b == 0) red++;
            else other++;
            if (x >= 52 && x <= 268 && y >= 46 && y <= 154 && OnALine(p, x, y)) logo++;
            if (y >= 177 && y <= 184 && r == g && g == b && r > 0) bottomGrey++;
        }
    // Text screens: sample every pixel of the 720x400-like picture.
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++) {
            const uint8_t* c = p.At(x, y);
            if (c[0] == 170 && c[1] == 170 && c[2] == 170) lightGrey++;
            if (c[0] == 255 && c[1] == 255 && c[2] == 85) yellow++;
        }
    // The dotted top scroller: on its glyph rows, pixels unlike the row's sky.
    for (int y = 7; y <= 21; y += 2) {
        const uint8_t* sky = Pixel(p, 318, y + 1);
        for (int x = 0; x < 320; x++) {
            const uint8_t* c = Pixel(p, x, y);
            if (std::abs(c[0] - sky[0]) > 12) topLit++;
        }
    }
    std::printf("%s: %dx%d black %d grey %d red %d other %d light-grey %d yellow %d logo %d top %d bottom %d\n",
                kind.c_str(), p.width, p.height, black, grey, red, other, lightGrey, yellow, logo, topLit, bottomGrey);
    bool ok = false;
    if (kind == "text") ok = lightGrey > 500 && red == 0;
    else if (kind == "fade") ok = grey > 50 && red == 0 && other == 0;
    else if (kind == "sky") ok = red > 30000 && grey > 50;
    else if (kind == "logo") ok = logo > 40;
    else if (kind == "scrollers") ok = topLit > 40 && bottomGrey > 40;
    else if (kind == "end") ok = yellow > 200;
    return ok ? 0 : 1;
}

// The screenshot around the rectangle is black, and the picture inside it
// reaches its left and right edges (the sky is lit from side to side; its
// top and bottom rows may be dark, and are only reported).
static int CheckBars(const Picture& p, int x, int y, int w, int h)
{
    auto lit = [&](int px, int py) {
        const uint8_t* c = p.At(px, py);
        return c[0] || c[1] || c[2];
    };
    long outside = 0;
    for (int py = 0; py < p.height; py++)
        for (int px = 0; px < p.width; px++)
            if ((px < x || px >= x + w || py < y || py >= y + h) && lit(px, py)) outside++;
    int left = 0, right = 0, top = 0, bottom = 0;
    for (int py = y; py < y + h; py++) {
        left += lit(x, py);
        right += lit(x + w - 1, py);
    }
    for (int px = x; px < x + w; px++) {
        top += lit(px, y);
        bottom += lit(px, y + h - 1);
    }
    std::printf("bars: %dx%d at %d,%d: lit outside %ld, lit on the edges left %d right %d top %d bottom %d\n", w, h, x,
                y, outside, left, right, top, bottom);
    return outside == 0 && left > h / 4 && right > h / 4 ? 0 : 1;
}

// Root-mean-square level of the stereo frames [first, last).
static double Level(const std::vector<int16_t>& samples, size_t first, size_t last)
{
    double sum = 0;
    size_t n = 0;
    for (size_t i = first * 2; i < last * 2 && i < samples.size(); i++, n++) sum += double(samples[i]) * samples[i];
    return n ? std::sqrt(sum / double(n)) : 0;
}

static int CheckSound(const char* path, double showSeconds)
{
    FILE* file = std::fopen(path, "rb");
    if (!file) return 1;
    std::vector<int16_t> samples;
    int16_t block[4096];
    size_t got;
    while ((got = std::fread(block, 2, 4096, file)) > 0) samples.insert(samples.end(), block, block + got);
    std::fclose(file);
    const size_t rate = 44100;
    size_t frames = samples.size() / 2;
    // The recording ends as the music stops, right after the fade: the fade is
    // its last 63 frames of the display. Where it lies in wall time depends on
    // the audio driver's pacing, so it is found from the end of the file.
    size_t fade = size_t(63 / 70.086 * rate);
    if (double(frames) < 0.9 * showSeconds * rate || frames < fade + 3 * rate) {
        std::printf("sound: %zu frames, shorter than the show (%.1f s)\n", frames, showSeconds);
        return 1;
    }
    size_t fadeStart = frames - fade;
    double before = Level(samples, rate, fadeStart);
    double early = Level(samples, fadeStart, fadeStart + rate / 5);
    double late = Level(samples, frames - rate / 5, frames);
    // Holes in the sound would show as silent stretches: none of a second.
    int silentSeconds = 0;
    for (size_t at = rate; at + rate <= fadeStart; at += rate / 2)
        if (Level(samples, at, at + rate) < 30) silentSeconds++;
    std::printf("sound: %.1f s, level before the fade %.0f, fade start %.0f, fade end %.0f, silent seconds %d\n",
                double(frames) / rate, before, early, late, silentSeconds);
    bool ok = before > 1000 && silentSeconds == 0 && early > 0.5 * before && late < 0.35 * before && late < 0.5 * early;
    return ok ? 0 : 1;
}

// Stereo frames as one word each: a raw recording's, or a WAV file's data
// chunk (16-bit stereo).
static bool LoadFrames(const char* path, bool wav, std::vector<uint32_t>& frames)
{
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        std::printf("cannot read %s\n", path);
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + got);
    std::fclose(file);
    size_t start = 0, length = bytes.size();
    if (wav) {
        // The chunks after the RIFF header, up to the data chunk.
        size_t at = 12;
        bool found = false;
        while (at + 8 <= bytes.size()) {
            size_t size = bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 | size_t(bytes[at + 7]) << 24;
            if (std::memcmp(&bytes[at], "data", 4) == 0) {
                start = at + 8;
                length = std::min(size, bytes.size() - start);
                found = true;
                break;
            }
            at += 8 + size + (size & 1);
        }
        if (!found) {
            std::printf("%s: no data chunk\n", path);
            return false;
        }
    }
    frames.resize(length / 4);
    std::memcpy(frames.data(), &bytes[start], frames.size() * 4);
    return true;
}

static size_t FirstSound(const std::vector<uint32_t>& frames, size_t from)
{
    while (from < frames.size() && frames[from] == 0) from++;
    return from;
}

// Compares count frames of the recording from r with the capture's from c;
// prints where they first part and what the recording has there.
static bool SameStretch(const std::vector<uint32_t>& recording, size_t r, const std::vector<uint32_t>& capture,
                        size_t c, size_t count)
{
    const double rate = 44100;
    if (r + count > recording.size() || c + count > capture.size()) {
        std::printf("recording of %.3f s from its first sound, %.3f s wanted\n",
                    double(recording.size() - std::min(r, recording.size())) / rate, double(count) / rate);
        return false;
    }
    for (size_t i = 0; i < count; i++) {
        if (recording[r + i] == capture[c + i]) continue;
        size_t zeros = 0;
        while (r + i + zeros < recording.size() && recording[r + i + zeros] == 0) zeros++;
        std::printf("parts from the capture %.6f s after its first sound (frame %zu): %zu silent frames there\n",
                    double(i) / rate, i, zeros);
        return false;
    }
    std::printf("same as the capture for %.3f s (%zu frames)\n", double(count) / rate, count);
    return true;
}

static int CheckStretch(const char* recordingPath, const char* capturePath, double seconds, double from, double to,
                        double within)
{
    std::vector<uint32_t> recording, capture;
    if (!LoadFrames(recordingPath, false, recording) || !LoadFrames(capturePath, true, capture)) return 1;
    const size_t probe = 256;
    size_t r = FirstSound(recording, 0);
    if (r + probe > recording.size()) {
        std::printf("no sound in the recording\n");
        return 1;
    }
    std::printf("the recording's sound begins %.3f s into it\n", double(r) / 44100);
    if (double(r) / 44100 > within) return 1;
    // Songs repeat themselves, so a short stretch may be found in several
    // places: the one that goes on longest is where the recording is.
    size_t origin = FirstSound(capture, 0);
    size_t first = origin + size_t(std::max(0.0, from) * 44100), last = origin + size_t(to * 44100);
    size_t best = 0, bestLength = 0;
    for (size_t c = first; c <= last && c < capture.size(); c++) {
        size_t length = 0;
        while (r + length < recording.size() && c + length < capture.size() &&
               recording[r + length] == capture[c + length])
            length++;
        if (length > bestLength) best = c, bestLength = length;
    }
    if (bestLength < probe) {
        std::printf("the recording's sound is nowhere in the capture from %.3f to %.3f s\n", from, to);
        return 1;
    }
    std::printf("the recording's sound starts %.3f s into the capture's\n", double(best - origin) / 44100);
    return SameStretch(recording, r, capture, best, size_t(seconds * 44100)) ? 0 : 1;
}

// Where the capture's sound goes on as the recording's does from frame r: a
// place in [first, last] where at least probe frames match, the one that
// matches longest (songs repeat themselves), the nearest to wanted among
// those; capture.size() where there is none.
static size_t PlaceInCapture(const std::vector<uint32_t>& recording, size_t r, const std::vector<uint32_t>& capture,
                             size_t first, size_t last, size_t wanted, size_t probe)
{
    const size_t enough = 4096;
    size_t best = capture.size(), bestLength = 0;
    auto distance = [wanted](size_t c) { return c > wanted ? c - wanted : wanted - c; };
    for (size_t c = first; c <= last && c < capture.size(); c++) {
        if (capture[c] != recording[r]) continue;
        size_t length = 0;
        while (length < enough && r + length < recording.size() && c + length < capture.size() &&
               recording[r + length] == capture[c + length])
            length++;
        if (length < probe) continue;
        if (length > bestLength || (length == bestLength && distance(c) < distance(best)))
            best = c, bestLength = length;
    }
    return best;
}

// Places the recording in the capture's sound piece by piece from its first
// sound: each time the two part, the silence in the recording there (if
// any) is counted, and the capture's sound is looked for where the
// recording goes on, up to a second back and five ahead. The song going on
// further than it was is a skip (frames lost), earlier a repeat; a
// recording that cannot be placed any more ends the count (the exit fade,
// which the capture does not have). With seconds, only the recording's
// first seconds from its first sound count, and they must all be placed.
static int CountDropouts(const char* recordingPath, const char* capturePath, double seconds)
{
    std::vector<uint32_t> recording, capture;
    if (!LoadFrames(recordingPath, false, recording) || !LoadFrames(capturePath, true, capture)) return 1;
    const size_t rate = 44100, probe = 64;
    size_t r = FirstSound(recording, 0), origin = FirstSound(capture, 0);
    if (r + probe > recording.size()) {
        std::printf("no sound in the recording\n");
        return 1;
    }
    // A recording may begin a little into the song (the monitor of a sink
    // that rewinds passes on the start of a stream in part).
    size_t c = PlaceInCapture(recording, r, capture, origin, origin + rate, origin, probe);
    if (c == capture.size()) {
        std::printf("the recording's sound is nowhere in the capture's first second\n");
        return 1;
    }
    std::printf("the recording's sound begins %zu frames into the capture's\n", c - origin);
    const size_t start = r, wanted = seconds > 0 ? r + size_t(seconds * rate) : recording.size();
    const size_t end = std::min(recording.size(), wanted);
    int dropouts = 0, skips = 0, repeats = 0;
    size_t silent = 0, longest = 0, skipped = 0, repeated = 0;
    while (r < end && c < capture.size()) {
        if (recording[r] == capture[c]) {
            r++, c++;
            continue;
        }
        size_t zeros = 0;
        while (r + zeros < recording.size() && recording[r + zeros] == 0) zeros++;
        size_t after = r + zeros;
        if (after + probe > recording.size()) break;
        size_t found = PlaceInCapture(recording, after, capture, c > rate ? c - rate : 0, c + 5 * rate, c, probe);
        if (found == capture.size()) break;
        if (zeros > 0) {
            dropouts++;
            silent += zeros;
            longest = std::max(longest, zeros);
        }
        if (found > c) skips++, skipped += found - c;
        if (found < c) repeats++, repeated += c - found;
        std::printf("at %.3f s: %zu silent frames, then the song %s %zu frames\n", double(r - start) / rate, zeros,
                    found >= c ? "forward" : "back", found >= c ? found - c : c - found);
        r = after, c = found;
    }
    double placed = double(std::min(r, end) - start) / rate;
    std::printf("dropouts %d (%zu silent frames, the longest %zu), skips %d (%zu frames), repeats %d (%zu frames); "
                "the capture's sound for %.3f s\n",
                dropouts, silent, longest, skips, skipped, repeats, repeated, placed);
    bool whole = seconds <= 0 || r >= wanted;
    if (!whole) std::printf("the recording's first %.3f s could not all be placed\n", seconds);
    return dropouts == 0 && skips == 0 && repeats == 0 && whole ? 0 : 1;
}

int main(int argc, char** argv)
{
    if ((argc == 4 || argc == 8) && std::string(argv[1]) == "picture") {
        Picture picture;
        if (!LoadPng(argv[3], picture)) {
            std::printf("cannot read %s\n", argv[3]);
            return 1;
        }
        if (argc == 8) {
            int x = std::atoi(argv[4]), y = std::atoi(argv[5]), w = std::atoi(argv[6]), h = std::atoi(argv[7]);
            if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > picture.width || y + h > picture.height) {
                std::printf("rectangle outside the screenshot\n");
                return 1;
            }
            Picture cropped;
            cropped.width = w;
            cropped.height = h;
            for (int row = 0; row < h; row++)
                cropped.rgb.insert(cropped.rgb.end(), picture.At(x, y + row), picture.At(x, y + row) + size_t(w) * 3);
            return CheckPicture(argv[2], cropped);
        }
        return CheckPicture(argv[2], picture);
    }
    if (argc == 7 && std::string(argv[1]) == "bars") {
        Picture picture;
        if (!LoadPng(argv[2], picture)) {
            std::printf("cannot read %s\n", argv[2]);
            return 1;
        }
        int x = std::atoi(argv[3]), y = std::atoi(argv[4]), w = std::atoi(argv[5]), h = std::atoi(argv[6]);
        if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > picture.width || y + h > picture.height) {
            std::printf("rectangle outside the screenshot\n");
            return 1;
        }
        return CheckBars(picture, x, y, w, h);
    }
    if (argc == 4 && std::string(argv[1]) == "red") {
        Picture picture;
        if (!LoadPng(argv[2], picture)) {
            std::printf("cannot read %s\n", argv[2]);
            return 1;
        }
        long red = 0;
        for (int y = 0; y < picture.height; y++)
            for (int x = 0; x < picture.width; x++) {
                const uint8_t* c = picture.At(x, y);
                red += c[0] > 0 && c[1] == 0 && c[2] == 0;
            }
        std::printf("red: %ld pixels\n", red);
        return red >= std::atol(argv[3]) ? 0 : 1;
    }
    if (argc == 4 && std::string(argv[1]) == "sound") return CheckSound(argv[2], std::atof(argv[3]));
    if (argc == 8 && std::string(argv[1]) == "stretch")
        return CheckStretch(argv[2], argv[3], std::atof(argv[4]), std::atof(argv[5]), std::atof(argv[6]),
                            std::atof(argv[7]));
    if ((argc == 4 || argc == 5) && std::string(argv[1]) == "dropouts")
        return CountDropouts(argv[2], argv[3], argc == 5 ? std::atof(argv[4]) : 0);
    std::fprintf(stderr,
                 "usage: e2e_check picture KIND FILE.png [X Y W H] | bars FILE.png X Y W H | red FILE.png COUNT\n"
                 "     | sound FILE.raw SHOW_SECONDS\n"
                 "     | stretch FILE.raw CAPTURE.wav SECONDS FROM TO WITHIN\n"
                 "     | dropouts FILE.raw CAPTURE.wav [SECONDS]\n");
    return 2;
}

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
//   e2e_check frame PICTURES FIRST LAST FILE.png [X Y WIDTH HEIGHT]
//                                       which of the capture's pictures of frames
//                                       FIRST to LAST (intro-capture --dump
//                                       FIRST-LAST --png --out PICTURES) the
//                                       window's picture in the rectangle shows,
//                                       how many of its pixels differ from that
//                                       frame's and from the next best frame's;
//                                       status 0 when that makes it sure
//   e2e_check follows PICTURES FIRST LAST RECORDING.rgb WIDTH HEIGHT TIMES FROM TO [LAGS]
//                                       the frame each picture of a recording
//                                       of the window's picture (raw 8-bit RGB,
//                                       WIDTH x HEIGHT each, grabbed at the
//                                       times, in seconds, one a line in TIMES)
//                                       shows, and whether
//                                       the picture keeps its place on the
//                                       retrace clock while the machine is
//                                       loaded from FROM to TO, within two
//                                       frames of where it was before, and its
//                                       frames go on at the retrace rate; LAGS
//                                       (as lags prints them) moves the clock
//                                       back where the sound fell behind
//   e2e_check lags FILE.raw CAPTURE.wav START
//                                       the recording's dropouts against the
//                                       capture (its first frame played at
//                                       START, wall-clock seconds): when each
//                                       began, and how far behind the sound
//                                       was after it, one line each
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/display.h"
#include "programs/capture_dump.h"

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

// A place where a recording and the capture's sound part: at frame at of
// the recording, silent frames of silence, after which the capture's sound
// goes on at frame to where it had reached frame from.
struct Parting {
    size_t at, silent, from, to;
};

// Places the recording in the capture's sound piece by piece from its first
// sound: each time the two part, the silence in the recording there (if
// any) is noted, and the capture's sound is looked for where the recording
// goes on, up to a second back and five ahead. The song going on further
// than it was is a skip (frames lost), earlier a repeat; a recording that
// cannot be placed any more ends the walk (the exit fade, which the capture
// does not have). With seconds, only the recording's first seconds from its
// first sound count. Sets start and end to the recording's frames placed and
// begins to how far into the capture's sound it begins; returns why its
// sound cannot be placed at all, or null.
static const char* PlaceRecording(const std::vector<uint32_t>& recording, const std::vector<uint32_t>& capture,
                                  double seconds, std::vector<Parting>& partings, size_t& start, size_t& end,
                                  size_t& begins)
{
    const size_t rate = 44100, probe = 64;
    size_t r = FirstSound(recording, 0), origin = FirstSound(capture, 0);
    if (r + probe > recording.size()) return "no sound in the recording";
    // A recording may begin a little into the song (the monitor of a sink
    // that rewinds passes on the start of a stream in part).
    size_t c = PlaceInCapture(recording, r, capture, origin, origin + rate, origin, probe);
    if (c == capture.size()) return "the recording's sound is nowhere in the capture's first second";
    begins = c - origin, start = r;
    const size_t last = std::min(recording.size(), seconds > 0 ? r + size_t(seconds * rate) : recording.size());
    while (r < last && c < capture.size()) {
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
        partings.push_back({r, zeros, c, found});
        r = after, c = found;
    }
    end = std::min(r, last);
    return nullptr;
}

// Counts the silences, skips and repeats where the recording parts from the
// capture's sound (see PlaceRecording), one line each and a sum; status 0
// with none, and with seconds only when those seconds were all placed.
static int CountDropouts(const char* recordingPath, const char* capturePath, double seconds)
{
    std::vector<uint32_t> recording, capture;
    if (!LoadFrames(recordingPath, false, recording) || !LoadFrames(capturePath, true, capture)) return 1;
    const size_t rate = 44100;
    std::vector<Parting> partings;
    size_t start = 0, end = 0, begins = 0;
    if (const char* reason = PlaceRecording(recording, capture, seconds, partings, start, end, begins)) {
        std::printf("%s\n", reason);
        return 1;
    }
    std::printf("the recording's sound begins %zu frames into the capture's\n", begins);
    int dropouts = 0, skips = 0, repeats = 0;
    size_t silent = 0, longest = 0, skipped = 0, repeated = 0;
    for (const Parting& parting : partings) {
        if (parting.silent > 0) {
            dropouts++;
            silent += parting.silent;
            longest = std::max(longest, parting.silent);
        }
        bool forward = parting.to >= parting.from;
        size_t moved = forward ? parting.to - parting.from : parting.from - parting.to;
        if (forward && moved > 0) skips++, skipped += moved;
        if (!forward) repeats++, repeated += moved;
        std::printf("at %.3f s: %zu silent frames, then the song %s %zu frames\n", double(parting.at - start) / rate,
                    parting.silent, forward ? "forward" : "back", moved);
    }
    std::printf("dropouts %d (%zu silent frames, the longest %zu), skips %d (%zu frames), repeats %d (%zu frames); "
                "the capture's sound for %.3f s\n",
                dropouts, silent, longest, skips, skipped, repeats, repeated, double(end - start) / rate);
    bool whole = seconds <= 0 || end - start >= size_t(seconds * rate);
    if (!whole) std::printf("the recording's first %.3f s could not all be placed\n", seconds);
    return dropouts == 0 && skips == 0 && repeats == 0 && whole ? 0 : 1;
}

// How far the sound fell behind the wall clock, one line a place where the
// recording parts from the capture's sound (see PlaceRecording): the time
// it began (the recording's first frame played at start, in seconds) and
// the seconds the song stood behind after it (its silences so far, less
// what it skipped, plus what it played twice).
static int PrintSoundLags(const char* recordingPath, const char* capturePath, double start)
{
    std::vector<uint32_t> recording, capture;
    if (!LoadFrames(recordingPath, false, recording) || !LoadFrames(capturePath, true, capture)) return 1;
    std::vector<Parting> partings;
    size_t first = 0, end = 0, begins = 0;
    if (const char* reason = PlaceRecording(recording, capture, 0, partings, first, end, begins)) {
        std::fprintf(stderr, "e2e_check lags: %s\n", reason);
        return 1;
    }
    double behind = 0;
    for (const Parting& parting : partings) {
        behind += (double(parting.silent) - double(parting.to) + double(parting.from)) / 44100;
        std::printf("%.6f %.6f\n", start + double(parting.at) / 44100, behind);
    }
    return 0;
}

// A screenshot, or the rectangle of it that rect gives (X, Y, WIDTH and
// HEIGHT as the command line has them): the window's picture.
static bool LoadWindowPicture(const char* path, char** rect, Picture& picture)
{
    Picture shot;
    if (!LoadPng(path, shot)) {
        std::printf("cannot read %s\n", path);
        return false;
    }
    if (!rect) {
        picture = shot;
        return true;
    }
    int x = std::atoi(rect[0]), y = std::atoi(rect[1]), w = std::atoi(rect[2]), h = std::atoi(rect[3]);
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > shot.width || y + h > shot.height) {
        std::printf("rectangle outside the screenshot\n");
        return false;
    }
    picture.width = w;
    picture.height = h;
    picture.rgb.clear();
    for (int row = 0; row < h; row++)
        picture.rgb.insert(picture.rgb.end(), shot.At(x, y + row), shot.At(x, y + row) + size_t(w) * 3);
    return true;
}

// ---- Which frame of the capture the window shows

// The capture's pictures of frames first to last, as it wrote them (--png).
static bool LoadCapturePictures(const char* folder, unsigned first, unsigned last, std::vector<Picture>& pictures)
{
    if (first < 1 || last < first || last - first > 100000) {
        std::printf("frames %u to %u: not a range of frames from 1\n", first, last);
        return false;
    }
    pictures.assign(last - first + 1, Picture());
    for (unsigned frame = first; frame <= last; frame++) {
        char name[sizeof "frame-4294967295.png"];
        std::snprintf(name, sizeof name, PictureNameFormat, frame);
        std::string path = std::string(folder) + "/" + name;
        if (!LoadPng(path.c_str(), pictures[frame - first])) {
            std::printf("cannot read %s\n", path.c_str());
            return false;
        }
    }
    return true;
}

// The window's picture as a picture of width x height: each pixel read from
// the middle of its block, where a scaler that filters (a GPU's linear
// filter) still gives the pixel's own colour.
static Picture SampleBlocks(const Picture& shot, int width, int height)
{
    Picture samples;
    samples.width = width;
    samples.height = height;
    samples.rgb.resize(size_t(width) * height * 3);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            int sx = int((x + 0.5) * shot.width / width), sy = int((y + 0.5) * shot.height / height);
            std::memcpy(&samples.rgb[(size_t(y) * width + x) * 3], shot.At(sx, sy), 3);
        }
    return samples;
}

// Colour components within this of each other are the same colour: room for
// a scaler that filters or a display of fewer bits, far below the steps
// between the show's neighbouring colours where a star or a letter lies.
constexpr int SameColourWithin = 24;

// Pixels of the two pictures (of one size) that differ, counted until they
// pass limit.
static long Mismatched(const Picture& a, const Picture& b, long limit)
{
    long count = 0;
    for (size_t i = 0; i < a.rgb.size() && count <= limit; i += 3)
        count += std::abs(a.rgb[i] - b.rgb[i]) > SameColourWithin ||
                 std::abs(a.rgb[i + 1] - b.rgb[i + 1]) > SameColourWithin ||
                 std::abs(a.rgb[i + 2] - b.rgb[i + 2]) > SameColourWithin;
    return count;
}

// The frame a picture of the window shows: the capture's picture it differs
// from least, and how sure that is, told by the next best frame's count.
struct FrameMatch {
    unsigned frame;
    long mismatched;
    unsigned next;
    long nextMismatched;
    long pixels;
};

// A match is sure when nearly every pixel is the frame's and the next best
// frame differs in many more.
static bool SureMatch(const FrameMatch& match)
{
    return match.mismatched * 50 <= match.pixels && match.nextMismatched >= 2 * match.mismatched + 20;
}

static FrameMatch MatchFrame(const Picture& shot, const std::vector<Picture>& pictures, unsigned first)
{
    FrameMatch match = {0, 0, 0, 0, 0};
    long best = -1, next = -1;
    // The window's picture sampled once for each size the capture's pictures
    // have (the graphics mode's and the text mode's).
    std::vector<Picture> samples;
    for (size_t i = 0; i < pictures.size(); i++) {
        const Picture& picture = pictures[i];
        const Picture* sampled = nullptr;
        for (const Picture& s : samples)
            if (s.width == picture.width && s.height == picture.height) sampled = &s;
        if (!sampled) {
            samples.push_back(SampleBlocks(shot, picture.width, picture.height));
            sampled = &samples.back();
        }
        long pixels = long(picture.width) * picture.height;
        // Counting stops once a frame is worse than the next best so far.
        long count = Mismatched(*sampled, picture, next < 0 ? pixels : next);
        unsigned frame = first + unsigned(i);
        if (best < 0 || count < best) {
            match.next = match.frame, next = best;
            match.frame = frame, best = count, match.pixels = pixels;
        } else if (next < 0 || count < next) {
            match.next = frame, next = count;
        }
    }
    match.mismatched = best;
    match.nextMismatched = next < 0 ? match.pixels : next;
    return match;
}

static void PrintMatch(const FrameMatch& match)
{
    std::printf("frame %u: %ld of %ld pixels differ; the next best, frame %u: %ld differ (%s)\n", match.frame,
                match.mismatched, match.pixels, match.next, match.nextMismatched,
                SureMatch(match) ? "sure" : "not sure");
}

static int CheckFrame(const char* folder, unsigned first, unsigned last, const Picture& shot)
{
    std::vector<Picture> pictures;
    if (!LoadCapturePictures(folder, first, last, pictures)) return 1;
    FrameMatch match = MatchFrame(shot, pictures, first);
    PrintMatch(match);
    return SureMatch(match) ? 0 : 1;
}

// The median of the values (which it reorders); 0 for none.
static double Median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t half = values.size() / 2;
    return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// Where the picture stands on the retrace clock at each grab, in frames: the
// frame it shows less the retraces since the first grab.
struct Placed {
    double at;
    unsigned frame;
    double offset;
};

// The frames a second the grabs show, robust to a few bad grabs: the median
// of the rates between every two grabs half a second apart or more.
static double FrameRate(const std::vector<Placed>& grabs)
{
    std::vector<double> rates;
    for (size_t i = 0; i < grabs.size(); i++)
        for (size_t j = i + 1; j < grabs.size(); j++)
            if (grabs[j].at - grabs[i].at >= 0.5)
                rates.push_back((double(grabs[j].frame) - double(grabs[i].frame)) / (grabs[j].at - grabs[i].at));
    return Median(rates);
}

// The picture's place over one stretch of the run; false when too few of
// its grabs were matched for sure to tell.
static bool DescribeStretch(const char* name, const std::vector<Placed>& grabs, size_t taken, double& offset,
                            double& rate)
{
    std::vector<double> offsets;
    for (const Placed& grab : grabs) offsets.push_back(grab.offset);
    offset = Median(offsets);
    rate = FrameRate(grabs);
    auto [low, high] = std::minmax_element(offsets.begin(), offsets.end());
    std::printf("%s: %zu of %zu grabs sure, offset median %.2f frames (%.2f to %.2f), %.2f frames a second\n", name,
                grabs.size(), taken, offset, offsets.empty() ? 0 : *low, offsets.empty() ? 0 : *high, rate);
    return grabs.size() >= 5 && grabs.size() * 4 >= taken * 3;
}

// The sound's lag behind the wall clock at each time, as PrintSoundLags
// wrote it: the seconds of silence of the dropouts begun by then.
struct SoundLag {
    double at;
    double seconds;
};

static bool LoadSoundLags(const char* path, std::vector<SoundLag>& lags)
{
    FILE* file = std::fopen(path, "r");
    if (!file) {
        std::printf("cannot read %s\n", path);
        return false;
    }
    SoundLag lag;
    while (std::fscanf(file, "%lf %lf", &lag.at, &lag.seconds) == 2) lags.push_back(lag);
    std::fclose(file);
    return true;
}

static double SoundLagAt(const std::vector<SoundLag>& lags, double at)
{
    double seconds = 0;
    for (const SoundLag& lag : lags)
        if (lag.at <= at) seconds = lag.seconds;
    return seconds;
}

static int CheckFollows(const char* folder, unsigned first, unsigned last, const char* recordingPath, int width,
                        int height, const char* timesPath, double loadFrom, double loadTo, const char* lagsPath)
{
    std::vector<Picture> pictures;
    std::vector<SoundLag> lags;
    if (!LoadCapturePictures(folder, first, last, pictures)) return 1;
    if (lagsPath && !LoadSoundLags(lagsPath, lags)) return 1;
    for (const SoundLag& lag : lags) std::printf("the sound fell behind by %.3f s at %.3f\n", lag.seconds, lag.at);
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        std::printf("a recording of %dx%d pictures\n", width, height);
        return 1;
    }
    FILE* recording = std::fopen(recordingPath, "rb");
    FILE* times = std::fopen(timesPath, "r");
    if (!recording || !times) {
        std::printf("cannot read %s\n", recording ? timesPath : recordingPath);
        if (recording) std::fclose(recording);
        if (times) std::fclose(times);
        return 1;
    }
    const double rate = double(RetraceRateMilliHertz) / 1000;
    Picture shot;
    shot.width = width;
    shot.height = height;
    shot.rgb.resize(size_t(width) * height * 3);
    std::vector<Placed> before, early, late;
    size_t takenBefore = 0, takenEarly = 0, takenLate = 0, grabs = 0;
    double start = 0, at;
    while (std::fread(shot.rgb.data(), 1, shot.rgb.size(), recording) == shot.rgb.size()) {
        if (std::fscanf(times, "%lf", &at) != 1) {
            std::printf("%s: fewer times than the recording's %zu pictures\n", timesPath, grabs + 1);
            std::fclose(recording);
            std::fclose(times);
            return 1;
        }
        if (grabs++ == 0) start = at;
        FrameMatch match = MatchFrame(shot, pictures, first);
        // Where the sound fell behind the wall clock, the picture follows it.
        double lag = SoundLagAt(lags, at);
        Placed placed = {at, match.frame, double(match.frame) - (at - start - lag) * rate};
        std::printf("%.3f s: offset %.2f, ", at - start, placed.offset);
        PrintMatch(match);
        // The first half second of the load is the busy loops' start.
        bool inBefore = at < loadFrom, inEarly = at >= loadFrom + 0.5 && at < (loadFrom + loadTo) / 2 + 0.25,
             inLate = at >= (loadFrom + loadTo) / 2 + 0.25 && at <= loadTo;
        takenBefore += inBefore, takenEarly += inEarly, takenLate += inLate;
        if (!SureMatch(match)) continue;
        if (inBefore) before.push_back(placed);
        if (inEarly) early.push_back(placed);
        if (inLate) late.push_back(placed);
    }
    std::fclose(recording);
    std::fclose(times);
    double offsets[3], rates[3];
    bool told = DescribeStretch("before the load", before, takenBefore, offsets[0], rates[0]);
    told = DescribeStretch("under the load, first half", early, takenEarly, offsets[1], rates[1]) && told;
    told = DescribeStretch("under the load, second half", late, takenLate, offsets[2], rates[2]) && told;
    if (!told) {
        std::printf("too few grabs matched a frame for sure\n");
        return 1;
    }
    bool ok = true;
    for (int i = 0; i < 3; i++) {
        if (i > 0 && std::abs(offsets[i] - offsets[0]) > 2) {
            std::printf("the picture moved %.2f frames on the retrace clock under the load\n", offsets[i] - offsets[0]);
            ok = false;
        }
        // Loose: a stretch of a few seconds, grabbed late under load, tells
        // the rate only to a few per cent; a picture that stands still or
        // goes on at a fraction of the rate is far outside.
        if (std::abs(rates[i] - rate) > 0.1 * rate) {
            std::printf("the picture goes on at %.2f frames a second, not %.3f\n", rates[i], rate);
            ok = false;
        }
    }
    return ok ? 0 : 1;
}

int main(int argc, char** argv)
{
    if ((argc == 4 || argc == 8) && std::string(argv[1]) == "picture") {
        Picture picture;
        if (!LoadWindowPicture(argv[3], argc == 8 ? &argv[4] : nullptr, picture)) return 1;
        return CheckPicture(argv[2], picture);
    }
    if ((argc == 6 || argc == 10) && std::string(argv[1]) == "frame") {
        Picture picture;
        if (!LoadWindowPicture(argv[5], argc == 10 ? &argv[6] : nullptr, picture)) return 1;
        return CheckFrame(argv[2], unsigned(std::atoi(argv[3])), unsigned(std::atoi(argv[4])), picture);
    }
    if ((argc == 11 || argc == 12) && std::string(argv[1]) == "follows")
        return CheckFollows(argv[2], unsigned(std::atoi(argv[3])), unsigned(std::atoi(argv[4])), argv[5],
                            std::atoi(argv[6]), std::atoi(argv[7]), argv[8], std::atof(argv[9]), std::atof(argv[10]),
                            argc == 12 ? argv[11] : nullptr);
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
    if (argc == 5 && std::string(argv[1]) == "lags") return PrintSoundLags(argv[2], argv[3], std::atof(argv[4]));
    std::fprintf(stderr,
                 "usage: e2e_check picture KIND FILE.png [X Y W H] | bars FILE.png X Y W H | red FILE.png COUNT\n"
                 "     | sound FILE.raw SHOW_SECONDS\n"
                 "     | stretch FILE.raw CAPTURE.wav SECONDS FROM TO WITHIN\n"
                 "     | dropouts FILE.raw CAPTURE.wav [SECONDS]\n"
                 "     | frame PICTURES FIRST LAST FILE.png [X Y W H]\n"
                 "     | lags FILE.raw CAPTURE.wav START\n"
                 "     | follows PICTURES FIRST LAST RECORDING.rgb WIDTH HEIGHT TIMES FROM TO [LAGS]\n");
    return 2;
}

// The whole show from intro-capture's dumps, frame by frame, against a model
// of the schedule built from the rules alone: the text screen scrolling
// away, then the backdrop, stars, star greys, red wave, floor and logo colour.
#include "platform/common/backend.h"
#include "platform/display.h"
#include "programs/capture_dump.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <unistd.h>

#include <sys/stat.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t ModeAt = DumpModeAt, DacAt = DumpDacAt, AttributeAt = DumpAttributeAt, FrameAt = DumpFrameAt,
                 TextAt = DumpTextAt, CursorAt = DumpCursorAt;

bool ReadDump(const std::string& directory, int frame, std::vector<uint8_t>& dump)
{
    char name[32];
    std::snprintf(name, sizeof name, DumpNameFormat, unsigned(frame));
    FILE* file = std::fopen((directory + "/" + name).c_str(), "rb");
    if (!file) return false;
    dump.assign(DumpSize + 1, 0);
    size_t got = std::fread(dump.data(), 1, dump.size(), file);
    std::fclose(file);
    dump.resize(got);
    return got == DumpSize && std::memcmp(dump.data(), DumpMagic, 4) == 0;
}

int Capture(const std::string& arguments)
{
    std::string command = std::string(INTRO_CAPTURE) + " " + arguments + " >/dev/null 2>&1";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The chunks of a PNG file, each checked against its CRC; false when the
// file is no PNG or a chunk is cut or damaged.
struct PngChunk {
    std::string type;
    std::string data;
};

bool ReadPngChunks(const std::string& path, std::vector<PngChunk>& chunks)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    std::string bytes;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
    std::fclose(file);
    if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return false;
    auto big32 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
               uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
    };
    for (size_t at = 8; at < bytes.size();) {
        if (bytes.size() - at < 12) return false;
        uint32_t length = big32(at);
        if (bytes.size() - at - 12 < length) return false;
        const auto* typeAndData = reinterpret_cast<const Bytef*>(bytes.data() + at + 4);
        if (crc32(0, typeAndData, 4 + length) != big32(at + 8 + length)) return false;
        chunks.push_back({bytes.substr(at + 4, 4), bytes.substr(at + 8, length)});
        at += 12 + length;
    }
    return true;
}

// Inflates the joined image data; false unless it is one whole zlib stream
// with nothing after its end.
bool InflateWhole(const std::string& compressed, std::string& rows)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (inflateInit(&stream) != Z_OK) return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = uInt(compressed.size());
    int result = Z_OK;
    char buffer[65536];
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        rows.append(buffer, sizeof buffer - stream.avail_out);
    }
    bool whole = result == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    return whole;
}

struct Model {
    uint32_t state;
    uint8_t frame[64000];
    uint8_t dac[256][3];
    struct {
        int x, y, speed;
    } stars[350];
    int target[3] = {1, 1, 1};
    int driftCounter = 0;
    int fadeCalls = 0;
    int cycleCalls = 0;

    int Below(int n)
    {
        state = state * 22695477u + 1u;
        return int(state >> 16 & 0x7FFF) * n / 32768;
    }
    static int Backdrop(int y)
    {
        return y < 99 ? y + 1 : y < 101 ? 101 : y < 185 ? 200 - y : y - 66;
    }
    static int Level(int t)
    {
        int p = (t - 1) % 126;
        return p <= 63 ? p : 126 - p;
    }

    void Start(uint32_t clock)
    {
        state = clock & 0xFFFF;
        std::memset(dac, 0, sizeof dac);
        for (int y = 0; y < 200; y++) std::memset(frame + y * 320, Backdrop(y), 320);
        for (auto& s : stars) {
            s.x = Below(320);
            s.y = Below(138) + 31;
            s.speed = Below(16);
        }
        for (int i = 0; i < 3; i++) Below(3);  // the logo's three turning speeds
    }
    void Fade()
    {
        int n = ++fadeCalls;
        if (n > 257) return;
        for (int i = 0; i < 16; i++)
            dac[102 + i][0] = dac[102 + i][1] = dac[102 + i][2] = uint8_t(std::min(4 * i, n >> 2));
    }
    void Stars()
    {
        for (auto& s : stars) {
            frame[s.y * 320 + s.x] = uint8_t(Backdrop(s.y));
            s.x += (s.speed >> 1) + 1;
            if (s.x >= 320) {
                s.x = 0;
                s.y = Below(138) + 31;
                s.speed = Below(16);
            }
            frame[s.y * 320 + s.x] = uint8_t(102 + s.speed);
        }
    }
    void Drift()
    {
        if (driftCounter++ < 10) return;
        driftCounter = 0;
        for (int c = 0; c < 3; c++) {
            int& v = reinterpret_cast<int&>(target[c]);
            uint8_t& component = dac[134][c];
            if (component > v) component--;
            else if (component < v) component++;
            else v = c < 2 ? Below(64) : Below(32) + 32;
        }
    }
    void Cycle()
    {
        // Entry k shows the level fed 100 - k calls before; the floor the top rows.
        int t = ++cycleCalls;
        for (int k = 1; k <= 101; k++) {
            int age = k <= 100 ? 100 - k : 0;
            dac[k][0] = uint8_t(t - age >= 1 ? Level(t - age) : 0);
        }
        for (int j = 0; j < 15; j++) dac[119 + j][0] = uint8_t(dac[1 + j][0] > 30 ? dac[1 + j][0] - 30 : 0);
    }
};

bool InLogoOrScrollers(int x, int y)
{
    bool logoBox = x >= 52 && x <= 268 && y >= 46 && y <= 154;
    bool scrollerRows = (y >= 7 && y <= 23) || (y >= 177 && y <= 193);
    return logoBox || scrollerRows;
}

TEST(CaptureModel, ShowAgreesWithTheScheduleFrameByFrame)
{
    const uint32_t clocks[] = {0, 1000, 0x1FFFF, 1766400000};
    const int lastFrame = 1400;
    for (uint32_t clock : clocks) {
        SCOPED_TRACE("clock " + std::to_string(clock));
        std::string directory =
            ::testing::TempDir() + std::to_string(getpid()) + "-capture-model-" + std::to_string(clock);
        ASSERT_EQ(Capture("--out " + directory + " --clock " + std::to_string(clock) +
                          " --dump 1-530,770-790,1390-1400 --max-frames " + std::to_string(lastFrame)),
                  3);
        std::vector<uint8_t> first, dump;
        ASSERT_TRUE(ReadDump(directory, 1, first));
        ASSERT_EQ(first[ModeAt], 0x03);
        for (int frame = 2; frame <= 25; frame++) {
            ASSERT_TRUE(ReadDump(directory, frame, dump)) << frame;
            for (int row = 0; row < 25; row++)
                for (int column = 0; column < 80; column++) {
                    int from = row + frame - 1;
                    const uint8_t* cell = &dump[TextAt + (row * 80 + column) * 2];
                    uint8_t character = from < 25 ? first[TextAt + (from * 80 + column) * 2] : ' ';
                    uint8_t attribute = from < 25 ? first[TextAt + (from * 80 + column) * 2 + 1] : 0x07;
                    ASSERT_EQ(cell[0], character) << "frame " << frame << " row " << row << " column " << column;
                    ASSERT_EQ(cell[1], attribute) << "frame " << frame << " row " << row << " column " << column;
                }
        }
        Model model;
        model.Start(clock);
        for (int pass = 0; 26 + pass <= lastFrame; pass++) {
            int counter = pass < 751 ? pass : 751;
            if (counter < 260) model.Fade();
            int frame = 26 + pass;
            if (ReadDump(directory, frame, dump)) {
                ASSERT_EQ(dump[ModeAt], 0x13) << frame;
                for (int i = 0; i < 256; i++)
                    for (int c = 0; c < 3; c++)
                        ASSERT_EQ(dump[DacAt + i * 3 + c], model.dac[i][c]) << "frame " << frame << " entry " << i;
                for (int y = 0; y < 200; y++)
                    for (int x = 0; x < 320; x++) {
                        if (frame > 527 && InLogoOrScrollers(x, y)) continue;
                        ASSERT_EQ(dump[FrameAt + y * 320 + x], model.frame[y * 320 + x])
                            << "frame " << frame << " x " << x << " y " << y;
                    }
            }
            model.Stars();
            if (counter > 500) model.Drift();
            if (counter > 250) model.Cycle();
        }
        std::string cleanup = "rm -rf '" + directory + "'";
        ASSERT_EQ(std::system(cleanup.c_str()), 0);
    }
}

TEST(CaptureOptions, BadArgumentsGiveUsageAndStatus2)
{
    const char* cases[] = {"",
                           "--out",
                           "--bogus --out /tmp/x",
                           "--out /tmp/x --dump 5-2",
                           "--out /tmp/x --dump 1,,2",
                           "--out /tmp/x --dump 0",
                           "--out /tmp/x --dump x",
                           "--out /tmp/x --press tab@5",
                           "--out /tmp/x --press space@",
                           "--out /tmp/x --scancode 1FF@3",
                           "--out /tmp/x --max-frames -1",
                           "--out /tmp/x --clock 12abc"};
    for (const char* arguments : cases) EXPECT_EQ(Capture(arguments), 2) << arguments;
}

// The edges of every option's range are accepted: the run goes to its last
// frame and ends with status 3.
TEST(CaptureOptions, GoodArgumentsAtTheirLimitsRun)
{
    const std::string out = "--out " + ::testing::TempDir() + std::to_string(getpid()) + "-capture-good";
    const char* cases[] = {
        "--scancode FF@3",    "--scancode 0@1",          "--scancode 00FF@2",
        "--press 0@2",        "--press 9@2 --press 1@3", "--press q@2 --press a@3 --press z@4 --press m@5",
        "--press esc@1",      "--press enter@4",         "--dump 1-1",
        "--dump 2,4-5,5",     "--dump 4294967295",       "--press a@4294967294",
        "--clock 4294967295", "--max-frames 1",          "--dump-all --max-frames 2"};
    for (const char* arguments : cases) {
        std::string extra = std::strstr(arguments, "--max-frames") ? "" : " --max-frames 5";
        EXPECT_EQ(Capture(out + " " + arguments + extra), 3) << arguments;
    }
    EXPECT_EQ(Capture("--help"), 0);
    EXPECT_EQ(Capture("--version"), 0);
    // The largest frame limit: the show ends on Space first, with its own status.
    EXPECT_EQ(Capture(out + " --max-frames 4294967295 --press space@30"), 1);
    ASSERT_EQ(std::system(("rm -rf '" + out.substr(6) + "'").c_str()), 0);
}

TEST(CaptureOptions, DumpsOnlyTheFramesAskedForAndPngsOfNativeSize)
{
    std::string directory = ::testing::TempDir() + std::to_string(getpid()) + "-capture-list";
    ASSERT_EQ(Capture("--out " + directory + " --clock 5 --dump 3,30-31 --png --max-frames 40"), 3);
    std::vector<uint8_t> dump;
    for (int frame = 1; frame <= 41; frame++)
        EXPECT_EQ(ReadDump(directory, frame, dump), frame == 3 || frame == 30 || frame == 31) << frame;
    struct stat info;
    auto pngWidth = [&](int frame) {
        char name[40];
        std::snprintf(name, sizeof name, "/frame-%06d.png", frame);
        FILE* file = std::fopen((directory + name).c_str(), "rb");
        if (!file) return 0;
        uint8_t header[24] = {};
        size_t got = std::fread(header, 1, 24, file);
        std::fclose(file);
        if (got != 24) return 0;
        return header[16] << 24 | header[17] << 16 | header[18] << 8 | header[19];
    };
    EXPECT_EQ(pngWidth(3), 720);
    EXPECT_EQ(pngWidth(30), 320);
    EXPECT_NE(stat((directory + "/frame-000004.png").c_str(), &info), 0);
    ASSERT_EQ(std::system(("rm -rf '" + directory + "'").c_str()), 0);
}

// A PNG is the picture the backends show of the dumped state: the dump's
// adapter state rendered as the frame it was taken on, pixel for pixel.
TEST(CaptureOptions, PngsShowTheNativePictureOfTheirFrame)
{
    std::string directory = ::testing::TempDir() + std::to_string(getpid()) + "-capture-png";
    ASSERT_EQ(Capture("--out " + directory + " --clock 5 --dump 3,12,400 --png --max-frames 400"), 3);
    for (int frame : {3, 12, 400}) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        std::vector<uint8_t> dump;
        ASSERT_TRUE(ReadDump(directory, frame, dump));
        Vga.mode = dump[ModeAt];
        std::memcpy(Vga.dac, &dump[DacAt], sizeof Vga.dac);
        std::memcpy(Vga.attribute, &dump[AttributeAt], sizeof Vga.attribute);
        std::memcpy(FrameBuffer, &dump[FrameAt], sizeof FrameBuffer);
        std::memcpy(TextScreen, &dump[TextAt], sizeof TextScreen);
        Vga.cursorColumn = uint8_t(dump[CursorAt] - 1);
        Vga.cursorRow = uint8_t(dump[CursorAt + 1] - 1);
        int width, height;
        NativePictureSize(width, height);
        std::vector<uint32_t> expected(size_t(width) * height);
        RenderNativePicture(expected.data(), width, unsigned(frame));

        char name[40];
        std::snprintf(name, sizeof name, "/frame-%06d.png", frame);
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&image, (directory + name).c_str()));
        ASSERT_EQ(int(image.width), width);
        ASSERT_EQ(int(image.height), height);
        image.format = PNG_FORMAT_RGB;
        std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
        // The file itself: a header, the image data and the end, with at
        // most ancillary chunks besides; the data one stream of exactly one
        // filter byte and the pixels per row.
        std::vector<PngChunk> chunks;
        ASSERT_TRUE(ReadPngChunks(directory + name, chunks));
        ASSERT_GE(chunks.size(), 3u);
        EXPECT_EQ(chunks.front().type, "IHDR");
        EXPECT_EQ(chunks.back().type, "IEND");
        std::string compressed, rows;
        for (size_t i = 1; i + 1 < chunks.size(); i++) {
            if (chunks[i].type == "IDAT") compressed += chunks[i].data;
            else EXPECT_TRUE(std::islower(uint8_t(chunks[i].type[0]))) << chunks[i].type;
        }
        EXPECT_TRUE(InflateWhole(compressed, rows));
        EXPECT_EQ(rows.size(), size_t(height) * (1 + size_t(width) * 3));
        int coloured = 0;
        for (size_t i = 0; i < expected.size(); i++) {
            uint32_t p = expected[i];
            ASSERT_EQ(rgb[i * 3], uint8_t(p >> 16)) << "pixel " << i;
            ASSERT_EQ(rgb[i * 3 + 1], uint8_t(p >> 8)) << "pixel " << i;
            ASSERT_EQ(rgb[i * 3 + 2], uint8_t(p)) << "pixel " << i;
            coloured += rgb[i * 3] != rgb[i * 3 + 2];
        }
        // The red wave of frame 400 tells red from blue.
        if (frame == 400) {
            EXPECT_GT(coloured, 10000);
        }
    }
    ASSERT_EQ(std::system(("rm -rf '" + directory + "'").c_str()), 0);
}

}  // namespace

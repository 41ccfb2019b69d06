// ProTracker behaviour modules: each is converted, played through the player
// and mixer at 44,100 Hz, and its stereo picture judged. In most, one side
// plays the effect under test and the other what ProTracker produces, so the
// sides must agree (or cancel, where the reference is phase-inverted).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "music/mixer.h"
#include "music/module_convert.h"
#include "music/module_image.h"
#include "music/offline_playback.h"
#include "music/player.h"
#include "music/sound_device.h"

namespace {

constexpr unsigned Rate = 44100;
constexpr int TickFrames = Rate / 50;
constexpr int Window = 2048;
// Most a judged window may keep of its energy once the sides are compared.
constexpr double MaxResidual = 0.1;
// Most all judged windows together may keep. One window may differ where a
// note starts, as the references ramp otherwise, but a fault that lasts,
// such as a volume of 48 for 64 (0.04), must not hide under the window
// limit. Measured: at most 0.0034 for the modules judged with it.
constexpr double MaxOverallResidual = 0.01;
// The sides may be shifted against each other by up to this many frames
// unless a module says otherwise (0.18 ms, under one sample step at the
// modules' rates): the rendered references start a sample step late.
constexpr int MaxLag = 8;

// Renders the module once through: up to its first jump back to an earlier
// position or to the first row, or 90 s.
std::vector<int16_t> RenderOnce(const std::string& name)
{
    std::string path = std::string(INTRO_SOURCE_DIR) + "/tests/data/modtests/" + name;
    std::vector<uint8_t> mod, image;
    std::string error;
    EXPECT_TRUE(ReadWholeFile(path.c_str(), mod, error)) << error;
    EXPECT_TRUE(ConvertModule(mod.data(), mod.size(), DefaultImageFlags, image, error, nullptr))
        << name << ": " << error;
    std::vector<int16_t> out;
    if (image.empty()) return out;
    ModuleHeader module;
    EXPECT_EQ(StartOfflinePlayback(&RenderDevice, Rate, image.data(), uint32_t(image.size()), &module), 0);
    int last = 0;
    bool moved = false;
    std::vector<int16_t> tick(2 * TickFrames);
    for (int t = 0; t < 90 * 50; t++) {
        MixerRender(tick.data(), TickFrames);
        PlayerState s;
        ReadPlayerState(&s);
        if (s.position < last || (moved && s.position == 0 && s.row == 0 && s.tick == 0)) break;
        moved = moved || s.position || s.row;
        last = s.position;
        out.insert(out.end(), tick.begin(), tick.end());
    }
    EXPECT_EQ(StopOfflinePlayback(&RenderDevice, &module), 0);
    return out;
}

enum class Criterion { LeftEqualsRight, LeftCancelsRight, Silence, Envelopes, PitchRatios };

// A span of rows over which the left side sounds ratio times the right
// side's pitch.
struct PitchSpan {
    int firstRow, lastRow;
    double ratio;
};

struct Case {
    const char* module;
    Criterion criterion;
    // Seconds judged from the start, 0 for the whole module: where the
    // reference side is a sample that the image had to cut to 65,535 bytes,
    // only the span that the cut sample still covers.
    double judgedSeconds = 0;
    // Most frames the sides may be shifted against each other.
    int maxLag = MaxLag;
    // Largest residual share a window may keep.
    double maxResidual = MaxResidual;
    // Largest residual share of all judged windows together.
    double maxOverall = MaxOverallResidual;
    // PitchRatios: the spans judged, rows of speed 6 from the start.
    std::vector<PitchSpan> pitches = {};
};

double Square(double v)
{
    return v * v;
}

// Frames not judged at the start: the first tick and 10 ms after it (one
// rendered reference holds its first byte through the first tick, and the
// first notes' ramps run there).
constexpr int LeadIn = TickFrames + Rate / 100;
// Before the sides are compared each is smoothed over this many frames
// (the reference sides are renders of another player's output, whose
// interpolation and output filter differ from ours above a few kHz) and
// freed of DC by a high-pass of about 35 Hz (the renders drift by a few
// bits of inaudible offset after their notes).
constexpr int Smoothing = 8;
constexpr double DcPole = 0.995;
// Windows quieter than this RMS on both sides are not judged.
constexpr double QuietRms = 100;

// One side (0 left, 1 right) times sign, smoothed and freed of DC from the
// lead-in on (0 before it).
std::vector<double> Filtered(const std::vector<int16_t>& s, int side, int sign)
{
    size_t frames = s.size() / 2;
    std::vector<double> out(frames);
    double sum = 0, last = 0, high = 0;
    for (size_t k = 0; k < frames; k++) {
        sum += sign * s[2 * k + side];
        if (k >= Smoothing) sum -= sign * s[2 * (k - Smoothing) + side];
        double low = sum / Smoothing;
        if (k < size_t(LeadIn)) last = low;
        high = low - last + DcPole * high;
        last = low;
        out[k] = high;
    }
    return out;
}

// Worst residual share over the windows: for each window with sound, the
// energy of left - sign * right at the best lag against the window's energy.
// Every window must agree, so one wrong row cannot hide in a long module.
double WorstResidual(const std::vector<int16_t>& s, int sign, int maxLag, double* worstAt, double* overall)
{
    std::vector<double> l = Filtered(s, 0, 1), r = Filtered(s, 1, sign);
    double worst = 0, residualSum = 0, energySum = 0;
    *worstAt = 0;
    for (size_t w = LeadIn + maxLag; w + Window + maxLag < l.size(); w += Window) {
        double energy = 0;
        for (size_t k = w; k < w + Window; k++) energy += Square(l[k]) + Square(r[k]);
        if (energy < 2 * Window * Square(QuietRms)) continue;
        double best = energy;
        for (int lag = -maxLag; lag <= maxLag; lag++) {
            double residual = 0;
            for (size_t k = w; k < w + Window; k++) residual += Square(l[k] - r[k + lag]);
            best = std::min(best, residual);
        }
        residualSum += best;
        energySum += energy;
        if (best / energy > worst) {
            worst = best / energy;
            *worstAt = double(w) / Rate;
        }
    }
    *overall = energySum > 0 ? residualSum / energySum : 1;
    return worst;
}

// Zero crossings of one side in each window.
std::vector<int> Crossings(const std::vector<int16_t>& s, int side)
{
    std::vector<int> out;
    for (size_t w = 0; w + 2 * Window <= s.size(); w += 2 * Window) {
        int n = 0;
        for (size_t i = w + 2 + side; i < w + 2 * Window; i += 2)
            if ((s[i - 2] < 0) != (s[i] < 0)) n++;
        out.push_back(n);
    }
    return out;
}

// RMS of one side in each window.
std::vector<double> Loudness(const std::vector<int16_t>& s, int side)
{
    std::vector<double> out;
    for (size_t w = 0; w + 2 * Window <= s.size(); w += 2 * Window) {
        double e = 0;
        for (size_t i = w + side; i < w + 2 * Window; i += 2) e += Square(s[i]);
        out.push_back(std::sqrt(e / Window));
    }
    return out;
}

// Renders the case's module and judges it by its criterion.
void JudgeModule(const Case& c)
{
    std::vector<int16_t> s = RenderOnce(c.module);
    if (c.judgedSeconds > 0) s.resize(std::min(s.size(), size_t(2 * c.judgedSeconds * Rate)));
    ASSERT_GT(s.size(), size_t(4 * Window)) << c.module;
    switch (c.criterion) {
    case Criterion::LeftEqualsRight:
    case Criterion::LeftCancelsRight: {
        double at;
        int sign = c.criterion == Criterion::LeftEqualsRight ? 1 : -1;
        double overall;
        double worst = WorstResidual(s, sign, c.maxLag, &at, &overall);
        EXPECT_LT(worst, c.maxResidual) << c.module << ": worst window at " << at << " s";
        EXPECT_LT(overall, c.maxOverall) << c.module;
        break;
    }
    case Criterion::Silence: {
        int peak = 0;
        for (int16_t v : s) peak = std::max(peak, std::abs(int(v)));
        // One step of an 8-bit sample at full volume is 128 at the output: the
        // opposite waveforms may leave a step of rounding, no more.
        EXPECT_LT(peak, 192) << c.module;
        break;
    }
    case Criterion::Envelopes: {
        std::vector<double> l = Loudness(s, 0), r = Loudness(s, 1);
        std::vector<int> lz = Crossings(s, 0), rz = Crossings(s, 1);
        int loud = 0, agree = 0;
        for (size_t w = 0; w < l.size(); w++) {
            double top = std::max(l[w], r[w]);
            if (top < 300) continue;
            loud++;
            bool level = std::min(l[w], r[w]) > 0.7 * top;
            // The counts may differ by one, or by 2.5 % of their mean (they run
            // from 3 to 202 a window here); the former margin of four or 10 %
            // let a note a fifth away agree in the quieter windows.
            bool pitch = std::abs(lz[w] - rz[w]) <= std::max(1, (lz[w] + rz[w]) / 80);
            agree += level && pitch;
        }
        ASSERT_GT(loud, 0) << c.module;
        EXPECT_GT(double(agree) / loud, 0.9) << c.module;
        // Measured: 148 of 163 loud windows agree (the reference approximates
        // the swap instants).
        break;
    }
    case Criterion::PitchRatios: {
        // Zero crossings of each side over the span, less a tick at each
        // end for the ramps: over more than a second the count is exact to a
        // few tenths of a percent.
        constexpr int RowFrames = 6 * TickFrames;
        for (const PitchSpan& span : c.pitches) {
            size_t from = size_t(span.firstRow * RowFrames + TickFrames);
            size_t to = std::min(s.size() / 2, size_t((span.lastRow + 1) * RowFrames - TickFrames));
            ASSERT_GT(to, from + Rate) << c.module;
            int crossings[2] = {0, 0};
            for (int side = 0; side < 2; side++)
                for (size_t k = from + 1; k < to; k++)
                    crossings[side] += (s[2 * (k - 1) + side] < 0) != (s[2 * k + side] < 0);
            ASSERT_GT(crossings[1], 500) << c.module;
            double ratio = double(crossings[0]) / crossings[1];
            EXPECT_NEAR(span.ratio, ratio, span.ratio * 0.004)
                << c.module << " rows " << span.firstRow << ".." << span.lastRow;
        }
        break;
    }
    }
}

// Names a case in gtest's messages.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.module;
}

class Conformance : public ::testing::TestWithParam<Case> {};
TEST_P(Conformance, StereoPictureAgrees)
{
    JudgeModule(GetParam());
}

static std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    std::string name = info.param.module;
    name = name.substr(0, name.find('.'));
    for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

// AmigaLimitsFinetune: on the right B-2, on the left B-3, at finetune +4 for
// rows 0..15 and at finetune 0 from row 16. ProTracker sounds an exact
// octave throughout; here a row without a new note holds the left voice's
// period 110 at 113 from row 1, so rows 1..15 sound at 220 against 113.
// PTStoppedSwap: the swap waits for the end of the 8-byte square loop, up to
// 85 frames after the row on which the reference's note starts.
// PTRetrigger: its snare of finetune +1 at C-3 has period 212 in PeriodTable
// where ProTracker's own table has 213, so within each hit the waveform
// drifts from the reference and a window keeps up to 0.40 of its energy; a
// retrigger on a wrong tick leaves all of it (measured: 1.0 when tick 0 of a
// note retriggers too); all windows together keep 0.028.
// PatternDelaysRetrig: its reference sample is cut to 65,535 bytes (2.34 s at
// A-3) and placed 47 frames ahead of the tick grid.
INSTANTIATE_TEST_SUITE_P(ProTrackerModules, Conformance,
                         ::testing::Values(Case{"AmigaLimitsFinetune.mod",
                                                Criterion::PitchRatios,
                                                0,
                                                MaxLag,
                                                MaxResidual,
                                                MaxOverallResidual,
                                                {{1, 15, 220.0 / 113}, {16, 63, 226.0 / 113}}},
                                           Case{"InstrDelay.mod", Criterion::LeftCancelsRight},
                                           Case{"InstrSwapRetrigger.mod", Criterion::LeftEqualsRight},
                                           Case{"PTInstrVolume.mod", Criterion::Silence},
                                           Case{"PTStoppedSwap.mod", Criterion::LeftEqualsRight, 0, 85},
                                           Case{"PTSwapEmpty.mod", Criterion::LeftEqualsRight},
                                           Case{"PTSwapNoLoop.mod", Criterion::LeftCancelsRight},
                                           Case{"PatternDelaysRetrig.mod", Criterion::LeftCancelsRight, 2.34, 48},
                                           Case{"PortaSwapPT.mod", Criterion::Envelopes},
                                           Case{"ptoffset.mod", Criterion::LeftEqualsRight},
                                           Case{"PTRetrigger.mod", Criterion::LeftCancelsRight, 0, MaxLag, 0.6, 0.05}),
                         CaseName);

}  // namespace

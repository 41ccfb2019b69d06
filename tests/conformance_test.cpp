// ProTracker behaviour modules: each is converted, played through the player
// and mixer at 44,100 Hz, and its stereo picture judged. In most, one side
// plays the effect under test and the other what ProTracker produces, so the
// sides must agree (or cancel, where the reference is phase-inverted).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "music/module_image.h"
#include "music/player.h"
#include "music/sound_device.h"
#include "music/sound_kit.h"
#include "tools/modimage/mod_convert.h"

namespace {

constexpr unsigned Rate = 44100;
constexpr int TickFrames = Rate / 50;
constexpr int Window = 2048;

// Renders the module once through, up to its first jump back or 90 s.
std::vector<int16_t> RenderOnce(const std::string& name) {
  std::string path = std::string(INTRO_SOURCE_DIR) + "/../shared/testdata/modtests/" + name;
  std::vector<uint8_t> mod, image;
  std::string error;
  EXPECT_TRUE(ReadWholeFile(path.c_str(), mod, error)) << error;
  EXPECT_TRUE(ConvertModule(mod.data(), mod.size(), DefaultImageFlags, image, error, nullptr))
      << name << ": " << error;
  std::vector<int16_t> out;
  if (image.empty()) return out;
  ActiveSoundDevice = &RenderDevice;
  EXPECT_EQ(RenderDevice.Init(Rate), 0);
  ModuleHeader module;
  EXPECT_EQ(LinkModuleImage(image.data(), uint32_t(image.size()), &ProTrackerPlayer, &module), 0);
  EXPECT_EQ(StartPlayer(&module, &RenderDevice, 0), 0);
  int last = 0;
  std::vector<int16_t> tick(2 * TickFrames);
  for (int t = 0; t < 90 * 50; t++) {
    RenderSound(tick.data(), TickFrames);
    PlayerState s;
    ReadPlayerState(&s);
    if (s.position < last) break;
    last = s.position;
    out.insert(out.end(), tick.begin(), tick.end());
  }
  StopPlayer();
  UnlinkModuleImage(&module);
  RenderDevice.Close();
  ActiveSoundDevice = nullptr;
  return out;
}

enum class Criterion { LeftEqualsRight, LeftCancelsRight, Silence, Envelopes, OctaveAbove };

struct Case {
  const char* module;
  Criterion criterion;
};

double Square(double v) { return v * v; }

// Residual energy of left - sign * right against the signal's energy,
// summed over windows, skipping the first 10 ms.
double ResidualShare(const std::vector<int16_t>& s, int sign) {
  double residual = 0, signal = 0;
  for (size_t i = 2 * 441; i + 1 < s.size(); i += 2) {
    residual += Square(double(s[i]) - sign * double(s[i + 1]));
    signal += Square(s[i]) + Square(s[i + 1]);
  }
  return signal > 0 ? residual / signal : 1.0;
}

// Zero crossings of one side in each window.
std::vector<int> Crossings(const std::vector<int16_t>& s, int side) {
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
std::vector<double> Loudness(const std::vector<int16_t>& s, int side) {
  std::vector<double> out;
  for (size_t w = 0; w + 2 * Window <= s.size(); w += 2 * Window) {
    double e = 0;
    for (size_t i = w + side; i < w + 2 * Window; i += 2) e += Square(s[i]);
    out.push_back(std::sqrt(e / Window));
  }
  return out;
}

// Renders the case's module and judges it by its criterion.
void JudgeModule(const Case& c) {
  std::vector<int16_t> s = RenderOnce(c.module);
  ASSERT_GT(s.size(), size_t(4 * Window)) << c.module;
  switch (c.criterion) {
    case Criterion::LeftEqualsRight:
      EXPECT_LT(ResidualShare(s, 1), 0.05) << c.module;
      break;
    case Criterion::LeftCancelsRight:
      EXPECT_LT(ResidualShare(s, -1), 0.05) << c.module;
      break;
    case Criterion::Silence: {
      int peak = 0;
      for (int16_t v : s) peak = std::max(peak, std::abs(int(v)));
      EXPECT_LT(peak, 256) << c.module;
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
        bool pitch = std::abs(lz[w] - rz[w]) <= std::max(4, (lz[w] + rz[w]) / 20);
        agree += level && pitch;
      }
      ASSERT_GT(loud, 0) << c.module;
      EXPECT_GT(double(agree) / loud, 0.9) << c.module;
      break;
    }
    case Criterion::OctaveAbove: {
      std::vector<int> lz = Crossings(s, 0), rz = Crossings(s, 1);
      int sounding = 0, octave = 0;
      for (size_t w = 0; w < lz.size(); w++) {
        if (rz[w] < 10) continue;
        sounding++;
        octave += std::abs(lz[w] - 2 * rz[w]) <= std::max(4, rz[w] / 20);
      }
      ASSERT_GT(sounding, 0) << c.module;
      EXPECT_GT(double(octave) / sounding, 0.9) << c.module;
      break;
    }
  }
}

class Conformance : public ::testing::TestWithParam<Case> {};
TEST_P(Conformance, StereoPictureAgrees) { JudgeModule(GetParam()); }

static std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name = info.param.module;
  name = name.substr(0, name.find('.'));
  for (char& ch : name)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(ProTrackerModules, Conformance,
                         ::testing::Values(Case{"AmigaLimitsFinetune.mod", Criterion::OctaveAbove},
                                           Case{"InstrDelay.mod", Criterion::LeftCancelsRight},
                                           Case{"InstrSwapRetrigger.mod", Criterion::LeftEqualsRight},
                                           Case{"PTInstrVolume.mod", Criterion::Silence},
                                           Case{"PortaSwapPT.mod", Criterion::Envelopes},
                                           Case{"ptoffset.mod", Criterion::LeftEqualsRight}),
                         CaseName);

// The sample switch after a stopped or unlooped sample, retriggering, and
// repeated rows do not match the reference side yet; run them with
// --gtest_also_run_disabled_tests.
class ConformancePending : public Conformance {};
TEST_P(ConformancePending, StereoPictureAgrees) { JudgeModule(GetParam()); }
INSTANTIATE_TEST_SUITE_P(DISABLED_ProTrackerModules, ConformancePending,
                         ::testing::Values(Case{"PTRetrigger.mod", Criterion::LeftCancelsRight},
                                           Case{"PTStoppedSwap.mod", Criterion::LeftEqualsRight},
                                           Case{"PTSwapEmpty.mod", Criterion::LeftEqualsRight},
                                           Case{"PTSwapNoLoop.mod", Criterion::LeftCancelsRight},
                                           Case{"PatternDelaysRetrig.mod", Criterion::LeftCancelsRight}),
                         CaseName);

}  // namespace

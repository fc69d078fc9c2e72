// The whole line fit on synthetic continuum-subtracted spectra.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "elines/elines.h"
#include "platform/random.h"

namespace vesk {
namespace {

constexpr double kC = 299792.458;
constexpr double kSqrt2Pi = 2.5066282746310002;

struct Line {
  int pos;
  double amp;
};

// Gaussian lines of one width and one velocity on a 1 A grid, white noise of
// sigma `noise` (weights 1/noise^2) and a flat continuum of 1.
struct Synth {
  std::vector<double> x, y, w, c;
  Synth(double a, double b, const std::vector<Line>& lines, double sig, double V, double noise,
        unsigned seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> nd(0.0, noise);
    for (double xi = a; xi <= b + 1e-9; xi += 1.0) {
      double v = nd(gen);
      for (const Line& l : lines) {
        const double e = xi - line_lambda(l.pos) * (1.0 + V / kC);
        v += l.amp * std::exp(-0.5 * e * e / (sig * sig));
      }
      x.push_back(xi);
      y.push_back(v);
      w.push_back(1.0 / (noise * noise));
      c.push_back(1.0);
    }
  }
};

struct Call {
  LineFitResults res;
  double Te = 10000.0, De = 100.0;
  int ok = 1, keep = 1;
  void run(const Synth& s, int verbose = 0, int isphyscond = 0, int nlines = 51) {
    de_fitelines(s.x, s.y, s.w, s.c, static_cast<int>(s.x.size()), res, 3.0, nlines, 21,
                 isphyscond, Te, De, 0, ok, 1, 0, keep, verbose);
  }
};

const std::vector<Line> kStrong = {{24, 3.5}, {26, 1.0}, {28, 3.0}, {40, 1.0},
                                   {41, 10.0}, {42, 3.0}, {44, 1.2}, {45, 0.9}};

TEST(FitElines, RecoversSyntheticLines) {
  const double sig = 2.5, V = 50.0, noise = 0.05;
  Synth s(4700, 6900, kStrong, sig, V, noise, 42);
  rng::seed_from(2024);
  Call call;
  call.ok = 1;
  call.run(s);
  const LineFitResults& r = call.res;
  EXPECT_EQ(call.keep, 1);
  EXPECT_DOUBLE_EQ(call.Te, 10000.0);  // gas conditions not asked
  EXPECT_DOUBLE_EQ(call.De, 100.0);

  // Flux of a Gaussian of known shape in white noise: sd = noise *
  // sqrt(2 sqrt(pi) sigma * step); free centre, width and offset make it
  // larger, so allow six of them.
  const double fsd = noise * std::sqrt(2.0 * std::sqrt(M_PI) * sig);
  for (const Line& l : kStrong) {
    SCOPED_TRACE(l.pos);
    const double F = l.amp * sig * kSqrt2Pi;
    for (int b = 1; b <= 3; ++b) {
      const double lam = r.pf(l.pos, b, 1), vel = r.pf(l.pos, b, 4);
      const double centre = lam * (1.0 + 3.335640952e-6 * vel);
      EXPECT_NEAR(centre, line_lambda(l.pos) * (1.0 + V / kC), l.amp >= 3 ? 0.1 : 0.3);
      EXPECT_NEAR(r.pf(l.pos, b, 3), sig, l.amp >= 3 ? 0.08 : 0.3);
      EXPECT_NEAR(r.pf(l.pos, b, 6), F, 6.0 * fsd);
      EXPECT_NEAR(r.pf(l.pos, b, 7), r.pf(l.pos, b, 6), 1e-9 + 0.01 * F);  // continuum 1
      EXPECT_NEAR(r.pf(l.pos, b, 5), 0.0, 0.05);                          // no offset
      // The reported flux error covers the actual deviation.
      EXPECT_GT(r.pe(l.pos, b, 6), 0.0);
      EXPECT_LE(std::fabs(r.pf(l.pos, b, 6) - F), 3.0 * r.pe(l.pos, b, 6));
    }
    EXPECT_EQ(r.phys(l.pos), 1);
  }
  // Group velocity and centres are degenerate; both lines of a group share it.
  EXPECT_DOUBLE_EQ(r.pf(40, 1, 4), r.pf(42, 1, 4));
  EXPECT_DOUBLE_EQ(r.pf(26, 2, 5), r.pf(28, 2, 5));

  // Line ratios of the input: [NII]/Halpha 0.3, [OIII]/Hbeta 3/3.5.
  EXPECT_NEAR(r.n2halpha[0], 0.3, 0.01);
  EXPECT_NEAR(r.log_n2ha[0], std::log10(0.3), 0.015);
  EXPECT_NEAR(r.o3_hbeta[0], 3.0 / 3.5, 0.03);
  EXPECT_EQ(r.Flag_BPT, 0);  // below the pure star-formation curve

  // Lines outside the usable range and lines never fitted: -999 everywhere,
  // the flag included ([OIII]4363, line 17, is judged against the doublet
  // after group 17 although it has no fit; it still reports "no fit").
  for (int L : {1, 2, 3, 4, 15, 16, 17, 27, 29, 30, 31, 32, 33, 36, 46, 47, 50, 51}) {
    SCOPED_TRACE(L);
    EXPECT_EQ(r.phys(L), -999);
    for (int b = 1; b <= 3; ++b)
      for (int q = 1; q <= 7; ++q) {
        EXPECT_EQ(r.pf(L, b, q), -999.0);
        EXPECT_EQ(r.pe(L, b, q), -999.0);
      }
  }
  // Lines inside the range but absent from the data: no significant flux.
  for (int L : {25, 35, 37, 39, 43}) {
    SCOPED_TRACE(L);
    if (r.phys(L) == -999) continue;  // an unusable fit is fine too
    EXPECT_LT(std::fabs(r.pf(L, 1, 6)), 10.0 * fsd * 2.0);
  }
  for (double v : r.bpt_aux) EXPECT_EQ(v, 0.0);
  for (double v : r.paramfit) EXPECT_TRUE(std::isfinite(v));
  for (double v : r.paramerr) EXPECT_TRUE(std::isfinite(v));
  EXPECT_EQ(r.em_lines[40].substr(0, 7), "Halpha ");
  EXPECT_EQ(r.em_lines[40].size(), 300u);
}

TEST(FitElines, NoUsablePointAndFreshStart) {
  Synth s(6400, 6800, {{41, 5.0}, {42, 1.5}, {40, 0.5}}, 2.0, 0.0, 0.05, 1);
  Call call;
  rng::seed_from(9);
  call.run(s);
  EXPECT_EQ(call.res.phys(41), 1);
  EXPECT_GT(call.res.pf(41, 1, 6), 0.0);

  // Same record again, now without any weighted point: nothing of the first
  // call survives.
  for (double& v : s.w) v = 0.0;
  call.res.bpt_aux.fill(7.0);
  call.keep = 0;
  call.run(s);
  EXPECT_EQ(call.keep, 1);
  EXPECT_EQ(call.res.Flag_BPT, -999);
  for (int v : call.res.physical) EXPECT_EQ(v, -999);
  for (double v : call.res.paramfit) EXPECT_EQ(v, -999.0);
  for (double v : call.res.paramerr) EXPECT_EQ(v, -999.0);
  for (const auto* a : {&call.res.n2halpha, &call.res.log_n2ha, &call.res.e___n2ha,
                        &call.res.elogn2ha, &call.res.o3_hbeta, &call.res.log_o3hb,
                        &call.res.e___o3hb, &call.res.elogo3hb})
    for (double v : *a) EXPECT_EQ(v, -999.0);
  for (double v : call.res.bpt_aux) EXPECT_EQ(v, 0.0);
}

TEST(FitElines, MessagesFollowTheVerboseSwitch) {
  Synth s(6400, 6800, {}, 2.0, 0.0, 0.05, 1);
  for (double& v : s.w) v = 0.0;
  for (int verbose : {0, 2}) {
    Call call;
    testing::internal::CaptureStdout();
    call.run(s, verbose);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << verbose;
    EXPECT_EQ(call.res.em_lines[10].substr(0, 9), "Hepsilon ");
    EXPECT_EQ(call.res.em_lines[10].find_first_not_of(' ', 8), std::string::npos);
  }
  Call call;
  testing::internal::CaptureStdout();
  call.run(s, 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.substr(0, 59), "\n    [DE_FitElines]\n    ... STARTING ======>     0\n    ... ");
  EXPECT_NE(out.find("    ... STARTING ======>    29\n"), std::string::npos);
  EXPECT_NE(out.find("    Flag_BPT: -999\n"), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 19), "    [DE_FitElines]\n");
  EXPECT_EQ(call.res.em_lines[10].substr(0, 19), "Hepsilon 3970.10000");
}

TEST(FitElines, InconsistentShapeIsRefused) {
  Synth s(6400, 6800, {{41, 5.0}}, 2.0, 0.0, 0.05, 1);
  Call call;
  testing::internal::CaptureStdout();
  call.run(s, 0, 0, 50);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[DE_FitElines]"), std::string::npos);
  EXPECT_EQ(call.keep, 0);
  for (int v : call.res.physical) EXPECT_EQ(v, -999);

  // Fewer points in a vector than n: refused as well, nothing read beyond.
  Call c2;
  testing::internal::CaptureStdout();
  de_fitelines(s.x, s.y, std::span<const double>(s.w).first(10), s.c,
               static_cast<int>(s.x.size()), c2.res, 3.0, 51, 21, 0, c2.Te, c2.De, 0, c2.ok, 1,
               0, c2.keep, 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(c2.keep, 0);
}

}  // namespace
}  // namespace vesk

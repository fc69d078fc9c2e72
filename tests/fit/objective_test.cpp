// Objective: model assembly, vector rewriting, chi-square, penalty, flag;
// and the prepared fast objective against it.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include "fit/objective.h"
#include "toolkit/vecmath/vecexp.h"
#include "fit_fixture.h"
#include "support/testenv.h"

using namespace vesk::fit;

namespace {

struct Obj {
  int N, Nc;
  int IsNEBcOn, IsNEBcPL, IsLeakOn;
  vesk::ColMatrix base;
  std::vector<double> lam, o, w, red, fluxnorm, qhc, syn;
  std::vector<double> oel = {1e-12, 2e-12, 4e-12, 1.2e-11}, qline = {1.4, 1.35, 1.2, 0.8};
  std::vector<double> pf = std::vector<double>(1071, 0.0), pe = std::vector<double>(1071, 0.0);
  std::vector<int> phys = std::vector<int>(51, 0);
  EmLines lines;
  Obj(int S, int neb, int pl, int leak, int n = 50)
      : N(n), IsNEBcOn(neb), IsNEBcPL(pl), IsLeakOn(leak) {
    Nc = S + neb + pl;
    base.resize(N, Nc);
    lam.resize(N);
    o.resize(N);
    w.assign(N, 1.0);
    red.resize(N);
    syn.assign(N, 0.0);
    for (int i = 0; i < N; ++i) {
      lam[i] = 4000.0 + 10.0 * i;
      o[i] = 1.0 + 0.01 * i;
      red[i] = -0.4 * (0.001 * (i - 2));
      for (int j = 0; j < Nc; ++j) base(i, j) = 1.0 + 0.1 * j + 0.001 * i * (j + 1);
    }
    fluxnorm.assign(Nc, 1.0);
    qhc.assign(Nc, 2.0);
    refresh();
  }
  // Two observed lines under the BPT flag, one pixel of zero weight and one
  // of zero flux.
  void set_lines_and_masked_pixels() {
    set_line(24, 1.0, 0.1);
    set_line(41, 3.0, 0.1);
    lines.Flag_BPT = 2;
    w[7] = 0.0;
    o[9] = 0.0;
  }
  void refresh() {
    lines.oel_nebf = oel;
    lines.qlbdline = qline;
    lines.paramfit = pf;
    lines.paramerr = pe;
    lines.physical = phys;
  }
  ObjFigures run(std::vector<double>& x, int self = 1) {
    ObjFigures f;
    obj_func(base, lam, o, w, red, syn, chi2_constant(o, w, N), x, fluxnorm, qhc, lines, N, Nc,
             f.chi2, f.penalty, f.adev, 4020.0, 1.3, N, IsNEBcOn, IsNEBcPL, IsLeakOn, self,
             f.lineflag);
    return f;
  }
  // The fast objective's inputs for the same problem (Self_Con 2).
  FastObjective::Setup fast_setup() const {
    FastObjective::Setup s;
    s.o_lambda = lam;
    s.o_fluxes = o;
    s.o_weight = w;
    s.red_term = red;
    s.fluxnorm = fluxnorm;
    s.qhc_base = qhc;
    s.lines = lines;
    s.NGlambda = N;
    s.Ncols = Nc;
    s.chi2_const = chi2_constant(o, w, N);
    s.lbd_norm = 4020.0;
    s.qlbdnorm = 1.3;
    s.Neff = N;
    s.IsNEBcOn = IsNEBcOn;
    s.IsNEBcPL = IsNEBcPL;
    s.IsLeakOn = IsLeakOn;
    s.Self_Con = 2;
    return s;
  }
  void set_line(int pos, double flux, double err) {
    for (int b = 1; b <= 3; ++b) {
      pf[(pos - 1) * 21 + (b - 1) * 7 + 5] = flux;
      pe[(pos - 1) * 21 + (b - 1) * 7 + 5] = err;
    }
    phys[pos - 1] = 1;
    refresh();
  }
};

}  // namespace

TEST(Objective, FractionsRewrittenAndModelBuilt) {
  Obj t(2, 0, 0, 0);
  // All-zero fractions: the message, equal fractions.
  std::vector<double> x = {1.0, 0.0, 0.0, 0.3, 0.7, 0, 0, 0, 0};
  testing::internal::CaptureStdout();
  t.run(x);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("... BABOU A Normalização"),
            std::string::npos);
  EXPECT_DOUBLE_EQ(x[1], 0.5);
  EXPECT_DOUBLE_EQ(x[2], 0.5);
  // Nebular A_V tied to the stellar A_V (Flag_BPT undefined).
  EXPECT_DOUBLE_EQ(x[4], 0.3);
  // Negative fractions count by absolute value; model and chi-square by hand.
  x = {-2.0, 0.2, -0.2, 0.5, 0.0, 0, 0, 0, 0};
  const ObjFigures f = t.run(x);
  EXPECT_DOUBLE_EQ(x[1], 0.5);
  EXPECT_DOUBLE_EQ(x[2], 0.5);
  double chi = 0.0, ad = 0.0;
  for (int i = 0; i < t.N; ++i) {
    const double s = 2.0 * (0.5 * t.base(i, 0) + 0.5 * t.base(i, 1)) * std::pow(10.0, 0.5 * t.red[i]);
    EXPECT_NEAR(t.syn[i], s, 1e-13 * s);
    chi += (t.o[i] - s) * (t.o[i] - s);
    ad += std::fabs((t.o[i] - s) / t.o[i]);
  }
  EXPECT_NEAR(f.chi2, chi, 1e-9 * chi);
  EXPECT_NEAR(f.adev, 100.0 * ad / t.N, 1e-9);
  EXPECT_EQ(f.penalty, 0.0);
  EXPECT_EQ(f.lineflag, 1);
}

TEST(Objective, PointsLeftOutKeepTheirConstant) {
  Obj t(1, 0, 0, 0);
  t.w[3] = 0.0;
  t.o[5] = -1.0;
  std::vector<double> x = {1.0, 1.0, 0.0, 0.0, 0, 0, 0, 0};
  const ObjFigures f = t.run(x);
  double chi = 0.0;
  for (int i = 0; i < t.N; ++i) {
    const double s = t.base(i, 0);
    if (t.w[i] > 0 && t.o[i] > 0) chi += t.w[i] * (t.o[i] - s) * (t.o[i] - s);
    else chi += t.w[i] * t.o[i] * t.o[i];
  }
  EXPECT_NEAR(f.chi2, chi, 1e-9 * chi);
}

TEST(Objective, PowerLawOfIndexTwoIsConstant) {
  Obj t(1, 0, 1, 0);
  // Slots: 1 norm, 2 fraction, 3 amplitude, 4 index, 5 A_V*, 6 A_Vn, 7..10 kin.
  std::vector<double> x = {2.0, 1.0, 0.25, 2.0, 0.0, 0.0, 0, 0, 0, 0};
  t.run(x);
  for (int i = 0; i < t.N; ++i) EXPECT_NEAR(t.syn[i] - 2.0 * t.base(i, 0), 0.5, 1e-12);
}

TEST(Objective, NebularSelfConsistentAndPenalty) {
  Obj t(2, 1, 0, 1);
  // Slots: 1, 2-3 fractions, 4 neb coef, 5 A_V*, 6 A_Vn, 7..10 kin, 11 leak.
  std::vector<double> x = {1.0, 0.5, 0.5, 0.0, 0.2, 0.6, 0, 0, 0, 0, 0.5};
  // Flag undefined: A_Vn tied, no leakage, no penalty.
  t.set_line(24, 1.0, 0.1);
  t.set_line(41, 3.0, 0.1);
  ObjFigures f = t.run(x, 2);
  EXPECT_DOUBLE_EQ(x[5], 0.2);
  EXPECT_EQ(f.penalty, 0.0);
  // Class 1: the nebular A_V is free; with Self_Con 1 no penalty.
  Obj u(2, 1, 0, 1);
  u.set_line(24, 1.0, 0.1);
  u.set_line(41, 3.0, 0.1);
  u.lines.Flag_BPT = 1;
  x = {1.0, 0.5, 0.5, 0.0, 0.2, 0.6, 0, 0, 0, 0, 0.5};
  f = u.run(x, 1);
  EXPECT_DOUBLE_EQ(x[5], 0.6);
  EXPECT_EQ(f.penalty, 0.0);
  // Nebular part = column x F x Q x fluxnorm x 10^(An r) x g.
  const double Q = 0.5 * 2.0 + 0.5 * 2.0;
  const double g = std::pow(10.0, -0.4 * (0.6 - 0.2) * 1.3);
  for (int i = 0; i < u.N; i += 7) {
    const double stel = (0.5 * u.base(i, 0) + 0.5 * u.base(i, 1)) * std::pow(10.0, 0.2 * u.red[i]);
    const double neb = u.base(i, 2) * Q * std::pow(10.0, 0.6 * u.red[i]) * g;
    EXPECT_NEAR(u.syn[i], stel + neb, 1e-12 * (stel + neb));
  }
  // Self_Con 2: Balmer lines enter; a line exactly one sigma away clears the flag.
  const double K = 1.0 * Q / 3.826e-7 * std::pow(10.0, 0.4 * 0.2 * 1.3) * 0.5;
  const double fpred_hb = K * u.oel[2] * std::pow(10.0, -0.4 * 0.6 * u.qline[2]);
  const double fpred_ha = K * u.oel[3] * std::pow(10.0, -0.4 * 0.6 * u.qline[3]);
  // Hbeta observed at fpred + sigma (sigma = err / sqrt(3)), Halpha predicted just inside.
  const double e = 0.3, sig = 0.3333333333 * std::sqrt(3 * e * e);
  u.set_line(24, fpred_hb + 2 * sig, e);
  u.set_line(41, fpred_ha + 0.5 * sig, e);
  x = {1.0, 0.5, 0.5, 0.0, 0.2, 0.6, 0, 0, 0, 0, 0.5};
  f = u.run(x, 2);
  EXPECT_EQ(f.lineflag, 0);
  EXPECT_GT(f.penalty, 4.0);
  EXPECT_TRUE(std::isfinite(f.penalty));
  u.set_line(24, fpred_hb + 0.5 * sig, e);
  x = {1.0, 0.5, 0.5, 0.0, 0.2, 0.6, 0, 0, 0, 0, 0.5};
  f = u.run(x, 2);
  EXPECT_EQ(f.lineflag, 1);
  // A third block with flux 0: the line adds nothing and leaves the flag
  // alone; the decrement term is left out instead of becoming undefined.
  u.pf[(24 - 1) * 21 + 2 * 7 + 5] = 0.0;
  u.set_line(41, fpred_ha + 5 * sig, e);
  u.pf[(24 - 1) * 21 + 2 * 7 + 5] = 0.0;
  u.refresh();
  x = {1.0, 0.5, 0.5, 0.0, 0.2, 0.6, 0, 0, 0, 0, 0.5};
  f = u.run(x, 2);
  EXPECT_TRUE(std::isfinite(f.penalty));
  EXPECT_NEAR(f.penalty, 25.0, 1e-6);
  EXPECT_EQ(f.lineflag, 0);
}

TEST(Objective, FastObjectiveMatchesObjFunc) {
  for (int neb : {0, 1})
    for (int pl : {0, 1}) {
      Obj t(5, neb, pl, 1);
      t.set_lines_and_masked_pixels();
      FastObjective fo;
      fo.prepare(t.fast_setup());
      fo.set_base(t.base);
      std::mt19937 g(5);
      std::uniform_real_distribution<double> u(0.0, 1.0);
      for (int rep = 0; rep < 20; ++rep) {
        std::vector<double> x(t.Nc + pl + 8);
        for (double& v : x) v = u(g);
        x[t.Nc + pl + 1] = 2.0 * u(g) - 0.5;
        std::vector<double> y = x;
        const ObjFigures a = t.run(x, 2);
        const ObjFigures b = fo.eval(y);
        for (std::size_t k = 0; k < x.size(); ++k) EXPECT_EQ(x[k], y[k]);
        EXPECT_NEAR(a.chi2, b.chi2, 1e-11 * std::fabs(a.chi2));
        EXPECT_NEAR(a.adev, b.adev, 1e-10 * a.adev);
        EXPECT_EQ(a.penalty, b.penalty);
        EXPECT_EQ(a.lineflag, b.lineflag);
      }
    }
}

TEST(Objective, VectorisedExponentialIsAccurate) {
  std::vector<double> x, e(2001), p(2001);
  for (int i = 0; i <= 2000; ++i) x.push_back(-8.0 + 0.008 * i);
  exp_array(x.data(), e.data(), 2001);
  pow10_array(x.data(), p.data(), 2001);
  for (int i = 0; i <= 2000; ++i) {
    EXPECT_NEAR(e[i], std::exp(x[i]), 6e-16 * std::exp(x[i]));  // about two ulp
    // The product x ln10 carries one rounding, amplified by the exponent.
    EXPECT_NEAR(p[i], std::pow(10.0, x[i]), 4e-16 * (1.0 + 2.31 * std::fabs(x[i])) * std::pow(10.0, x[i]));
  }
}

// Self_Con 2 without a nebular column: the penalty comes from the stellar
// photon rate with the nebular A_V tied to the stellar one, no leakage.
TEST(Objective, PenaltyWithoutNebularColumn) {
  Obj t(2, 0, 0, 1);
  // Slots: 1, 2-3 fractions, 4 A_V*, 5 A_Vn, 6..9 kin, 10 leak.
  const double e = 0.2;
  t.set_line(24, 1.0, e);
  t.set_line(41, 3.5, e);
  t.set_line(16, 0.4, e);
  t.lines.Flag_BPT = 0;
  std::vector<double> x = {2.0, 0.25, 0.75, 0.3, 0.9, 0, 0, 0, 0, 0.4};
  const ObjFigures f = t.run(x, 2);
  EXPECT_DOUBLE_EQ(x[4], 0.3);
  const double Q = 0.25 * 2.0 + 0.75 * 2.0;
  const double K = 2.0 * Q / 3.826e-7 * std::pow(10.0, 0.4 * 0.3 * 1.3);
  const double sig = 0.3333333333 * std::sqrt(3.0 * e * e);
  double pen = 0.0;
  const int neb[3] = {2, 3, 4};
  const double fobs[3] = {0.4, 1.0, 3.5};
  for (int k = 0; k < 3; ++k) {
    const double fp = K * t.oel[neb[k] - 1] * std::pow(10.0, -0.4 * 0.3 * t.qline[neb[k] - 1]);
    const double d = (0.3333333333 * 3.0 * fobs[k] - fp) / sig;
    pen += d * d;
  }
  const double robs = 3.5, rpred = t.oel[3] / t.oel[2] *
                                   std::pow(10.0, -0.4 * 0.3 * (t.qline[3] - t.qline[2]));
  const double sr = robs * std::sqrt((e / 3.5) * (e / 3.5) + (e / 1.0) * (e / 1.0));
  pen += ((rpred - robs) / sr) * ((rpred - robs) / sr);
  EXPECT_NEAR(f.penalty, pen, 1e-9 * pen);
  EXPECT_EQ(f.lineflag, 0);
}

// Without a positive count of points the mean deviation is 0, never
// infinite or undefined, in both forms of the objective.
TEST(Objective, DeviationWithoutCountIsZero) {
  Obj t(2, 0, 0, 0);
  std::vector<double> x = {1.0, 0.5, 0.5, 0.1, 0.1, 0, 0, 0, 0};
  ObjFigures f;
  obj_func(t.base, t.lam, t.o, t.w, t.red, t.syn, chi2_constant(t.o, t.w, t.N), x, t.fluxnorm,
           t.qhc, t.lines, t.N, t.Nc, f.chi2, f.penalty, f.adev, 4020.0, 1.3, 0, 0, 0, 0, 1,
           f.lineflag);
  EXPECT_EQ(f.adev, 0.0);
  FastObjective fo;
  FastObjective::Setup s;
  s.o_lambda = t.lam;
  s.o_fluxes = t.o;
  s.o_weight = t.w;
  s.red_term = t.red;
  s.fluxnorm = t.fluxnorm;
  s.qhc_base = t.qhc;
  s.lines = t.lines;
  s.NGlambda = t.N;
  s.Ncols = t.Nc;
  s.Neff = 0;
  fo.prepare(s);
  fo.set_base(t.base);
  EXPECT_EQ(fo.eval(x).adev, 0.0);
}

TEST(Objective, BatchedEvaluationEqualsThePlainLoopBitForBit) {
  // Few columns (one pixel chunk) and many (chunks of 16 pixels), with and
  // without the nebular column and the power law, batches of several sizes
  // (a lone vector, pairs and an odd one out), on every processor path, on
  // grids that do and do not fill the widest blocks of pixel groups.
  for (const vesk::vecmath::Path path : vesk::test::processor_paths())
    for (int S : {5, 600})
      for (int N : {50, 203})
        for (int neb : {0, 1})
          for (int pl : {0, 1}) {
            Obj t(S, neb, pl, 1, N);
            t.set_lines_and_masked_pixels();
            FastObjective fo;
            fo.prepare(t.fast_setup());
            fo.set_base(t.base);
            std::mt19937 g(S + 2 * neb + pl + N);
            std::uniform_real_distribution<double> u(0.0, 1.0);
            const int ld = t.Nc + pl + 8;
            for (int nv : {1, 2, 7, 13}) {
              std::vector<double> X(static_cast<std::size_t>(nv) * ld);
              for (double& v : X) v = u(g);
              for (int n = 0; n < nv; ++n) {
                X[n * ld + t.Nc + pl + 1] = 2.0 * u(g) - 0.5;  // stellar A_V
                X[n * ld + t.Nc + pl + 2] = 2.0 * u(g) - 0.5;  // nebular A_V
                // Every third vector: one A_V for stars and gas (one exponential).
                if (n % 3 == 1) X[n * ld + t.Nc + pl + 2] = X[n * ld + t.Nc + pl + 1];
              }
              std::vector<double> Y = X;
              std::vector<ObjFigures> fb(nv);
              {
                vesk::test::ForcedPath on(path);
                fo.eval_batch(X.data(), nv, ld, fb.data());
              }
              for (int n = 0; n < nv; ++n) {
                // One vector at a time through the plain two-lane loop.
                vesk::vecmath::reference_paths() = true;
                const ObjFigures f = fo.eval(std::span<double>(Y.data() + n * ld, ld));
                vesk::vecmath::reference_paths() = false;
                ASSERT_EQ(std::bit_cast<std::uint64_t>(f.chi2),
                          std::bit_cast<std::uint64_t>(fb[n].chi2))
                    << vesk::vecmath::path_name(path) << " " << S << " " << N << " " << neb << pl
                    << " " << nv << " " << n;
                ASSERT_EQ(std::bit_cast<std::uint64_t>(f.adev),
                          std::bit_cast<std::uint64_t>(fb[n].adev));
                ASSERT_EQ(std::bit_cast<std::uint64_t>(f.penalty),
                          std::bit_cast<std::uint64_t>(fb[n].penalty));
                ASSERT_EQ(f.lineflag, fb[n].lineflag);
              }
              for (std::size_t k = 0; k < X.size(); ++k) ASSERT_EQ(X[k], Y[k]);  // same rewriting
            }
          }
}

// Vectors of few populations (pure-component trials and the like) give the
// bits of the full sums on every path: base values of both signs (products
// of zero fractions are zeros of both signs), and a base with an infinite
// value in a column whose fraction is zero, where the zero terms are not
// exact zeros and must be summed.
TEST(Objective, FewPopulationsGiveTheFullSumsBitForBit) {
  for (int S : {5, 600})
    for (bool inf : {false, true}) {
      Obj t(S, 1, 0, 1, 203);
      t.set_lines_and_masked_pixels();
      for (int i = 0; i < t.N; ++i)
        for (int j = 0; j < S; ++j)
          if ((i + j) % 7 == 0) t.base(i, j) = -t.base(i, j);
      if (inf) t.base(11, S - 1) = INFINITY;
      FastObjective fo;
      fo.prepare(t.fast_setup());
      fo.set_base(t.base);
      const int ld = t.Nc + 8;
      std::vector<std::vector<double>> xs;
      for (int k : {1, 2, S}) {  // populations with a non-zero fraction
        std::vector<double> x(ld, 0.0);
        x[0] = 1.0;
        for (int j = 0; j < k; ++j) x[1 + (j * 7) % S] = 0.1 + 0.05 * j;
        x[t.Nc + 1] = 0.3;  // stellar A_V
        x[t.Nc + 2] = 0.7;  // nebular A_V
        xs.push_back(x);
      }
      for (const auto& x0 : xs) {
        std::vector<double> r = x0;
        vesk::vecmath::reference_paths() = true;
        const ObjFigures ref = fo.eval(r);
        vesk::vecmath::reference_paths() = false;
        for (const vesk::vecmath::Path path : vesk::test::processor_paths()) {
          vesk::test::ForcedPath on(path);
          std::vector<double> x = x0;
          const ObjFigures f = fo.eval(x);
          ASSERT_EQ(std::bit_cast<std::uint64_t>(f.chi2), std::bit_cast<std::uint64_t>(ref.chi2))
              << vesk::vecmath::path_name(path) << " " << S << " " << inf;
          ASSERT_EQ(std::bit_cast<std::uint64_t>(f.adev), std::bit_cast<std::uint64_t>(ref.adev));
        }
      }
    }
}

// Population-fit driver: the stand-alone steps (plot stem, stage schedule,
// window and margins, working errors, explosion) and whole fits of a
// synthetic spectrum built from known components, extinction, kinematics and
// emission lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cmath>
#include <string>
#include <vector>

#include "elines/elines.h"
#include "fit/fitdriver_steps.h"
#include "fit/veskfitting.h"
#include "fit_fixture.h"
#include "nebular/nebular.h"
#include "support/testenv.h"

using namespace fittest;
using namespace vesk::fit;

namespace {

std::string captured(const std::function<void()>& f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

// The clipping thresholds of the second-stage passes, in the order the
// clipping reported them ("... sig_clip : " lines).
std::vector<std::string> clip_thresholds(const std::string& out) {
  std::vector<std::string> v;
  const std::string key = "    ... sig_clip : ";
  for (std::size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1)) {
    const std::size_t b = at + key.size();
    v.push_back(out.substr(b, out.find('\n', b) - b));
  }
  return v;
}

}  // namespace

// ---------------------------------------------------------------- steps

TEST(FitDriverSteps, PlotStem) {
  struct Case {
    int list;
    std::string dir, outs, suff, peps, stem, peps_after;
  };
  const Case cases[] = {
      // List run: final "_" of the output stem cut; suffix tidied.
      {1, "plots/", "gal_", "eps", "NONE", "plots/gal.eps", "NONE"},
      {1, "plots/", "gal.", "_v2_", "NONE", "plots/gal_v2", "NONE"},
      {1, "plots/", "gal", "_", "NONE", "plots/gal", "NONE"},
      {1, "plots/", "gal", ".", "NONE", "plots/gal", "NONE"},
      {1, "plots/", "gal", "NONE", "NONE", "plots/gal", "NONE"},
      {1, "plots/", "gal", ".x.", "NONE", "plots/gal.x", "NONE"},
      // Names are whole, blanks inside them kept.
      {1, "plot dir/", "my gal_", "p 1", "NONE", "plot dir/my gal.p 1", "NONE"},
      // Single run: -p part, or the output stem which -p then takes.
      {0, "p/", "out1", "NONE", "mine", "p/mine", "mine"},
      {0, "p/", "out1 trailing", "NONE", "NONE", "p/out1 trailing", "out1 trailing"},
      {0, "p dir/", "out1", "NONE", "my plot", "p dir/my plot", "my plot"},
      {0, "p/", "out1", "NONE", "", "p/out1", "out1"},
  };
  for (const Case& c : cases) {
    std::string peps = c.peps;
    std::string stem;
    const std::string out = captured([&] { stem = plot_stem(c.list, c.dir, c.outs, c.suff, peps); });
    EXPECT_EQ(stem, c.stem) << c.outs << " " << c.suff;
    EXPECT_EQ(peps, c.peps_after);
    EXPECT_EQ(out, "");
  }
  // 80 characters pass silently, 81 give the warning and are kept.
  std::string peps = "NONE";
  const std::string s80(80, 'a'), s81(81, 'a');
  EXPECT_EQ(captured([&] { plot_stem(0, "", s80, "NONE", peps); }), "");
  peps = "NONE";
  std::string stem;
  EXPECT_EQ(captured([&] { stem = plot_stem(0, "", s81, "NONE", peps); }),
            "    ... WARNING number of characters exceeded in fileplot\n");
  EXPECT_EQ(stem, s81);
}

TEST(FitDriverSteps, StageSchedules) {
  // Numloops 0 or 1 still give two runs with w = 0 and 1.
  EXPECT_EQ(first_stage_weight(1, std::max(2, 0)), 0.0);
  EXPECT_EQ(first_stage_weight(2, std::max(2, 1)), 1.0);
  // Numloops 4 with the default temperatures.
  const double T4[4] = {100.0, 2.154, 0.0464, 0.001};
  for (int r = 1; r <= 4; ++r) {
    const StageStep s = stage_step(first_stage_weight(r, 4), 100.0, 0.001, 1.3, 1.1);
    EXPECT_NEAR(s.T, T4[r - 1], T4[r - 1] * 2e-3) << r;
  }
  // Second-stage passes: w = 0, 0.5, 1.
  const double T3[3] = {100.0, 0.316, 0.001}, C3[3] = {1.3, 1.196, 1.1};
  for (int p = 0; p < 3; ++p) {
    const StageStep s = stage_step(p * 0.5, 100.0, 0.001, 1.3, 1.1);
    EXPECT_NEAR(s.T, T3[p], T3[p] * 2e-3);
    EXPECT_NEAR(s.PopConv, C3[p], 1e-3);
  }
  // A zero end point gives a linear path, never a NaN.
  const StageStep z = stage_step(0.5, 0.0, 0.001, 1.3, 1.1);
  EXPECT_TRUE(std::isfinite(z.T));
}

TEST(FitDriverSteps, WindowMarginsAndWorkingErrors) {
  const int N = 21;
  std::vector<double> lam(N), flux(N, 1.0), err(N, 0.1), mask(N, 0.0);
  for (int i = 0; i < N; ++i) lam[i] = 100.0 + i;  // 100 .. 120
  mask[10] = 10.0;                                 // uniform-error pixel
  mask[17] = 10.0;                                 // uniform-error pixel in the upper margin
  mask[18] = 10.0;                                 // ... and the last usable pixel
  fit_window(lam, flux, err, mask, N, 102.0, 118.0);
  // Both ends of the window stay in.
  EXPECT_EQ(mask[1], 1.0);
  EXPECT_EQ(flux[1], 0.0);
  EXPECT_EQ(err[1], 0.0);
  EXPECT_EQ(mask[2], 0.0);
  EXPECT_EQ(mask[18], 10.0);
  EXPECT_EQ(mask[19], 1.0);
  // Margins of 2 x Resolved = 2 A from the usable ends 102 and 118: code-10
  // pixels are usable, so they set the end and are caught by the margin.
  edge_margins(lam, flux, err, mask, N, 1.0);
  for (int i : {2, 3, 4, 16, 17, 18}) {
    EXPECT_EQ(mask[i], 5.0) << i;
    EXPECT_EQ(err[i], 0.0) << i;
  }
  EXPECT_EQ(mask[5], 0.0);
  EXPECT_EQ(mask[15], 0.0);
  EXPECT_EQ(mask[10], 10.0);
  // No usable pixel: every mask-0 pixel is caught.
  std::vector<double> f0(N, 0.0), e0(N, 0.1), m0(N, 0.0);
  edge_margins(lam, f0, e0, m0, N, 1.0);
  for (int i = 0; i < N; ++i) EXPECT_EQ(m0[i], 5.0);

  // Share of points: 400 of 1000 warns, 401 does not.
  const int M = 1000;
  std::vector<double> fl(M, 1.0), er(M, 0.0), ms(M, 0.0), go(M, 1.0), ge;
  for (int i = 0; i < 400; ++i) er[i] = 0.5;
  double f = 0.0;
  std::string out = captured([&] { f = working_errors(fl, er, ms, go, ge, M); });
  EXPECT_DOUBLE_EQ(f, 0.4);
  EXPECT_NE(out.find("    WARNING: Less than 40% points left\n"), std::string::npos);
  EXPECT_NE(out.find("    ... fraction of points left: 0.4000\n"), std::string::npos);
  er[400] = 0.5;
  out = captured([&] { f = working_errors(fl, er, ms, go, ge, M); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(ge[400], 0.5);
  EXPECT_EQ(ge[401], 0.0);
  // A masked pixel has no working error even with a positive error; a pixel
  // whose error was replaced by the uniform error (code 10) is usable.
  ms[0] = 5.0;
  ms[1] = 10.0;
  captured([&] { working_errors(fl, er, ms, go, ge, M); });
  EXPECT_EQ(ge[0], 0.0);
  EXPECT_EQ(ge[1], 0.5);
  // A spectrum whose errors were all replaced is still fitted.
  std::vector<double> m10(M, 10.0);
  captured([&] { f = working_errors(fl, er, m10, go, ge, M); });
  EXPECT_DOUBLE_EQ(f, 0.401);
}

TEST(FitDriverSteps, Explosion) {
  // Five stellar elements in two clusters (3 + 1, one set aside as a copy),
  // nebular and power-law columns, leakage on. Tables as the clustering
  // leaves them: indexbas per base element, indclust per working column.
  const std::vector<int> indexbas = {7, 7, 2, 7, -1};
  const std::vector<int> indclust = {2, 7};
  const int Nworkcol = 2 + 2, Nbasetot = 5 + 2;
  std::vector<double> best(kMaxSlots, 0.0), exploded(kMaxSlots, 9.0);
  const SlotLayout lw(Nworkcol, 1, 1, 1);
  for (int k = 1; k <= lw.count(); ++k) best[k - 1] = 10.0 * k;
  best[1] = 0.6;  // cluster 2
  best[2] = 0.3;  // cluster 7 (three members)
  ASSERT_TRUE(explode_first_stage(best, exploded, Nbasetot, Nworkcol, 1, 1, 1, indclust, indexbas));
  const SlotLayout la(Nbasetot, 1, 1, 1);
  EXPECT_EQ(exploded[0], best[0]);
  EXPECT_NEAR(exploded[1], 0.1, 1e-15);
  EXPECT_NEAR(exploded[2], 0.1, 1e-15);
  EXPECT_NEAR(exploded[3], 0.6, 1e-15);
  EXPECT_NEAR(exploded[4], 0.1, 1e-15);
  EXPECT_EQ(exploded[5], 0.0);  // a copy matches no working column
  EXPECT_EQ(exploded[la.nebcoef() - 1], best[lw.nebcoef() - 1]);
  EXPECT_EQ(exploded[la.plamp() - 1], best[lw.plamp() - 1]);
  EXPECT_EQ(exploded[la.plindex() - 1], best[lw.plindex() - 1]);
  for (int m = 0; m < 7; ++m) EXPECT_EQ(exploded[la.avstar() - 1 + m], best[lw.avstar() - 1 + m]);
  EXPECT_EQ(la.leak(), la.count());
  for (int k = la.count() + 1; k <= kMaxSlots; ++k) ASSERT_EQ(exploded[k - 1], 0.0) << k;

  // Without clustering the vector is copied unchanged.
  const SlotLayout l6(6, 0, 0, 0);
  std::vector<double> b6(kMaxSlots, 0.0), e6(kMaxSlots, 0.0);
  for (int k = 1; k <= l6.count(); ++k) b6[k - 1] = 0.5 + k;
  ASSERT_TRUE(explode_first_stage(b6, e6, 6, 6, 0, 0, 0, {}, {}));
  for (int k = 0; k < kMaxSlots; ++k) ASSERT_EQ(e6[k], b6[k]) << k;
  // ... and so it is when the identity tables of an unclustered base are passed.
  const std::vector<int> id = {1, 2, 3, 4, 5, 6};
  ASSERT_TRUE(explode_first_stage(b6, e6, 6, 6, 0, 0, 0, id, id));
  for (int k = 0; k < kMaxSlots; ++k) ASSERT_EQ(e6[k], b6[k]) << k;
  // Cluster tables missing for a clustered working base: refused, cleared.
  EXPECT_FALSE(explode_first_stage(b6, e6, 6, 4, 0, 0, 0, {}, {}));
  for (double v : e6) ASSERT_EQ(v, 0.0);
}

// ---------------------------------------------------------------- whole fits

namespace {

// Everything the run driver owns for one spectrum, built from known values:
// the run's records, and short names for the parts the tests fill.
struct Rig {
  vesk::GridVectors g;
  vesk::BaseLibrary base;
  vesk::WorkingBase work;
  vesk::NebularLines neb;
  vesk::ConfigRecord cr;
  vesk::RunSettings rs;
  vesk::LineFitResults lines;
  vesk::SavedConfig saved;
  vesk::CommandLine cl;
  vesk::Verbosity vb;
  vesk::PassValues pass;
  int& N = g.NGlambda;
  std::vector<double>& lam = g.grlambda;
  std::vector<double>& flux = g.grfluxes;
  std::vector<double>& err = g.grerrors;
  std::vector<double>& goerr = g.goerrors;
  std::vector<double>& g1err = g.g1errors;
  std::vector<double>& mask = g.grmasked;
  std::vector<double>& glweight = g.glweight;
  std::vector<double>& synthesy = g.synthesy;
  std::vector<double>& residual = g.residual;
  std::vector<double>& red = g.red_term;
  vesk::ColMatrix& s_fluxes = base.s_fluxes;
  std::vector<double>& fluxnorm = base.fluxnorm;
  std::vector<double>& age = base.age_base;
  std::vector<double>& met = base.met_base;
  std::vector<double>& mst = base.mst_base;
  std::vector<double>& qhc = base.qhc_base;
  vesk::ColMatrix& scluster = work.scluster;
  std::vector<double>& fcluster = work.fcluster;
  std::vector<double>& qhcclust = work.qhcclust;
  int& Nworkcol = work.Nworkcol;
  std::vector<double>& oel_nebl = neb.oel_nebl;
  std::vector<double>& oel_nebf = neb.oel_nebf;
  std::vector<double>& qlbdline = neb.qlbdline;
  double& Telectro = cr.Telectro;
  double& Delectro = cr.Delectro;
  std::string& arq_peps = rs.arq_peps;
  int& seedspec = pass.seedspec;
  int& keep = pass.IsKeepOn;
  double& qlbdnorm = pass.qlbdnorm;
  int& Nbasetot = pass.Nbasetot;

  FitContext context() { return context_on(*this, cr); }
  // This spectrum on the base, working base and nebular lines of the run of
  // `run`, with the configuration record `conf`.
  FitContext context_on(Rig& run, vesk::ConfigRecord& conf) {
    run.base.Num_mets = 1;
    rs.Resolved = 2.0;
    rs.Olsynini = 3700.0;
    rs.Olsynfin = 6700.0;
    rs.plot_dir = "./";
    rs.arq_outs = "synthetic";
    rs.arq_prob = "problems.log";
    pass.galsnorm = 1.0;
    pass.spec_class = 1;
    saved.Telectro = 10000.0;
    saved.Delectro = 100.0;
    return FitContext{g, run.base, run.work, run.neb, conf, rs, lines, saved, cl, vb, pass};
  }
};

const std::vector<double> kX = {0.0, 0.3, 0.0, 0.2, 0.0, 0.5};
constexpr double kStep = 2.0;  // grid step [A]: keeps the whole fits fast
constexpr double kAV = 0.5, kV = 100.0, kSig = 150.0, kAVneb = 0.8;

// Synthetic spectrum: six stellar columns (stored unnormalised, as the base
// reader leaves them), the nebular column, and four strong emission lines
// with a Balmer decrement reddened by kAVneb; emission-line windows masked.
struct Truth {
  Problem p;
  double hbeta_flux = 15.0, halpha_flux = 0.0;
};

Truth build(Rig& r) {
  Truth t;
  t.p = synthetic_base(3600.0, 6800.0, kStep);
  Problem& p = t.p;
  make_spectrum(p, kX, kAV, kV, kSig, 50.0, 11);
  r.N = p.N;
  r.lam = p.lam;
  r.red = p.red;
  r.qlbdnorm = qlaw(p.lbd_norm);
  // Nebular lines and column as the model-column step leaves them.
  std::vector<double> neb(p.N, 0.0);
  int keep = 1;
  const std::vector<double> rate{1.0};
  vesk::nebemission(p.lam, vesk::NebColumns{neb.data(), p.N, 1}, rate, r.oel_nebl, r.oel_nebf,
                    1e4, 100.0, 0.02, "", keep, 0);
  EXPECT_EQ(keep, 1);
  for (int i = 0; i < vesk::NumTNebl; ++i) r.qlbdline[i] = qlaw(r.oel_nebl[i]);
  const double nebnorm = interp_at(p.lam, neb, p.lbd_norm);
  // Base: stellar columns scaled by known factors, then the nebular column.
  r.Nbasetot = p.Nc + 1;
  r.s_fluxes.resize(p.N, r.Nbasetot);
  r.fluxnorm.assign(r.Nbasetot, 0.0);
  for (int j = 0; j < p.Nc; ++j) {
    r.fluxnorm[j] = 2.5 + j;
    for (int i = 0; i < p.N; ++i) r.s_fluxes(i, j) = p.base(i, j) * r.fluxnorm[j];
  }
  for (int i = 0; i < p.N; ++i) r.s_fluxes(i, p.Nc) = neb[i];
  r.fluxnorm[p.Nc] = nebnorm;
  r.age = p.ages;
  r.met.assign(p.Nc, 0.02);
  r.mst.assign(p.Nc, 0.7);
  r.qhc.assign(r.Nbasetot, 0.0);
  // Working base: normalised stellar columns and the normalised nebular column.
  r.Nworkcol = r.Nbasetot;
  r.scluster.resize(p.N, r.Nworkcol);
  for (int j = 0; j < p.Nc; ++j)
    for (int i = 0; i < p.N; ++i) r.scluster(i, j) = p.base(i, j);
  for (int i = 0; i < p.N; ++i) r.scluster(i, p.Nc) = neb[i] / nebnorm;
  r.fcluster.assign(r.Nworkcol, 1.0);
  r.fcluster[p.Nc] = nebnorm;
  r.qhcclust.assign(r.Nworkcol, 0.0);

  // Emission lines (rest wavelengths of the line list), Doppler-shifted and
  // broadened like the stars.
  const double c = 299792.458;
  const double ratio_pre = r.oel_nebf[3] / r.oel_nebf[2];
  const double red_ab = std::pow(10.0, 0.4 * kAVneb * (qlaw(4861.32) - qlaw(6562.8)));
  t.halpha_flux = t.hbeta_flux * ratio_pre * red_ab;
  struct Line { int L; double F; };
  const Line em[] = {{24, t.hbeta_flux},        {26, 0.5 * t.hbeta_flux / 2.98},
                     {28, 0.5 * t.hbeta_flux},  {40, 0.1 * t.halpha_flux},
                     {41, t.halpha_flux},       {42, 0.3 * t.halpha_flux}};
  r.flux = p.flux;
  r.err = p.err;
  r.mask.assign(p.N, 0.0);
  for (const Line& l : em) {
    const double lc = vesk::line_lambda(l.L) * (1.0 + kV / c);
    const double s = lc * kSig / c;
    for (int i = 0; i < p.N; ++i) {
      const double d = (p.lam[i] - lc) / s;
      r.flux[i] += l.F / (s * std::sqrt(2.0 * M_PI)) * std::exp(-0.5 * d * d);
      if (std::fabs(p.lam[i] - lc) <= 15.0) r.mask[i] = 5.0;
    }
  }
  r.goerr = r.err;
  r.g1err = r.err;
  for (int i = 0; i < p.N; ++i)
    if (r.mask[i] != 0.0) r.err[i] = 0.0;
  r.glweight.assign(p.N, 0.0);
  r.synthesy.assign(p.N, 0.0);
  r.residual.assign(p.N, 0.0);

  r.cr.Numloops = 2;
  r.cr.Nindivid = 7;
  r.cr.Maxitera = 100;
  r.cr.Fresresh = 100000;
  r.cr.Self_Con = 1;
  r.cr.IsNEBcOn = 1;
  r.cr.Z_metals = 0.02;
  r.seedspec = 123456;
  return t;
}

struct Outcome {
  double meanlogage = 0.0, av = 0.0, v = 0.0, sig = 0.0, sx = 0.0;
};

Outcome summarise(const Truth& t, const Rig& r, const FitState& st) {
  Outcome o;
  const SlotLayout la(r.Nbasetot, 1, 0, 0);
  for (int j = 1; j <= t.p.Nc; ++j) o.sx += st.exploded[j];
  for (int j = 1; j <= t.p.Nc; ++j)
    o.meanlogage += st.exploded[j] / o.sx * std::log10(t.p.ages[j - 1]);
  o.av = st.exploded[la.avstar() - 1];
  o.v = st.exploded[la.vstar() - 1];
  o.sig = st.exploded[la.sstar() - 1];
  return o;
}

}  // namespace

// One run of three spectra sharing the base: a good spectrum (checked
// against the known components), a spectrum whose engine fails, and the good
// spectrum again, which must repeat the first result bit for bit (same seed,
// nothing leaked from the earlier spectra).
TEST(VeskFitting, RecoversSpectrumFailsOneAndRepeats) {
  vesk::test::TempDir tmp;
  Rig r;
  Truth t;
  captured([&] { t = build(r); });
  FitState st;
  const FitContext ctx = r.context();
  const auto t0 = std::chrono::steady_clock::now();
  const std::string out = captured([&] { veskfitting(ctx, st); });
  const double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_EQ(r.keep, 1) << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
  RecordProperty("fit_seconds", std::to_string(secs));

  // Two first-stage runs and six second-stage runs advance the seed.
  EXPECT_EQ(r.seedspec, 123456 + 800);
  // Spectral class 1 clips at 9 (1/3)^w with w = 0, 0.5, 1 in each cycle.
  EXPECT_EQ(clip_thresholds(out),
            (std::vector<std::string>{"9.0000", "5.1962", "3.0000", "9.0000", "5.1962", "3.0000"}));
  // The last second-stage run held the nebular A_V within 0.1 of the
  // Balmer-decrement estimate (never below -0.05), and the best vector lies
  // inside that window.
  ASSERT_TRUE(r.lines.Flag_BPT >= 0 && r.lines.Flag_BPT <= 2) << r.lines.Flag_BPT;
  {
    const SlotLayout lk(st.Nkeptcol, 1, 0, 0);
    const double lo = st.bounds.plow_pop[lk.avneb() - 1], hi = st.bounds.pupp_pop[lk.avneb() - 1];
    EXPECT_NEAR(lo, std::max(st.AVnebula - 0.1, -0.05), 1e-12);
    EXPECT_NEAR(hi, st.AVnebula + 0.1, 1e-12);
    const double av_neb = st.exploded[SlotLayout(r.Nbasetot, 1, 0, 0).avneb() - 1];
    EXPECT_GE(av_neb, lo);
    EXPECT_LE(av_neb, hi);
  }
  // Whole-base layout after the fit.
  EXPECT_EQ(st.Numparam, r.Nbasetot + 7);
  EXPECT_EQ(st.popx_now.nrows, r.cr.Nindivid);
  EXPECT_EQ(st.popx_now.ncols, st.Numparam);
  for (int k = st.Numparam; k < kMaxSlots; ++k) ASSERT_EQ(st.exploded[k], 0.0);
  // The components the last cut dropped are 0 in the best vector and in
  // every individual.
  const int S = t.p.Nc, K = st.Nkeptcol - 1;
  int dropped = 0;
  for (int j = 1; j <= S; ++j) {
    bool zero = st.exploded[j] == 0.0;
    for (int i = 0; i < st.popx_now.nrows; ++i) zero = zero && st.popx_now(i, j) == 0.0;
    dropped += zero;
  }
  EXPECT_GE(dropped, S - K);
  // The best vector and the population come from the same (last) engine run:
  // the best vector is one of its individuals on every slot but the four
  // kinematic ones (refits write the individuals' own kinematics into the
  // population, the best vector keeps the kinematics its model was built with).
  {
    const SlotLayout la(r.Nbasetot, 1, 0, 0);
    auto kinematic = [&](int k) {
      return k == la.vstar() || k == la.sstar() || k == la.vneb() || k == la.sneb();
    };
    int same = -1;
    for (int i = 0; i < st.popx_now.nrows && same < 0; ++i) {
      bool eq = true;
      for (int k = 1; k <= st.Numparam && eq; ++k)
        eq = kinematic(k) ||
             std::fabs(st.popx_now(i, k - 1) - st.exploded[k - 1]) <=
                 1e-9 * std::max(1.0, std::fabs(st.exploded[k - 1]));
      if (eq) same = i;
    }
    EXPECT_GE(same, 0) << "best vector is no individual of the final population";
  }

  // Stellar population, extinction and kinematics.
  const Outcome o = summarise(t, r, st);
  EXPECT_NEAR(o.sx, 1.0, 1e-9);
  EXPECT_NEAR(o.av, kAV, 0.08);
  EXPECT_NEAR(o.v, kV, 15.0);
  EXPECT_NEAR(o.sig, kSig, 25.0);
  EXPECT_NEAR(o.meanlogage, true_meanlogage(t.p, kX), 0.15);

  // The model reproduces the continuum: the median of |residual| / error
  // over the fitted pixels is 0.67 for pure noise.
  std::vector<double> z;
  for (int i = 0; i < r.N; ++i)
    if (r.err[i] > 0.0 && r.mask[i] == 0.0)
      z.push_back(std::fabs(r.flux[i] - r.synthesy[i]) / r.err[i]);
  ASSERT_GT(z.size(), 500u);
  std::nth_element(z.begin(), z.begin() + z.size() / 2, z.end());
  EXPECT_LT(z[z.size() / 2], 1.0);

  // Emission lines refitted on the residual: fluxes of Halpha and Hbeta.
  ASSERT_EQ(r.lines.phys(41), 1);
  ASSERT_EQ(r.lines.phys(24), 1);
  EXPECT_NEAR(r.lines.pf(41, 1, 6), t.halpha_flux, 0.1 * t.halpha_flux);
  EXPECT_NEAR(r.lines.pf(24, 1, 6), t.hbeta_flux, 0.15 * t.hbeta_flux);
  // The nebular extinction from the Balmer decrement (when the BPT class
  // allows the estimate).
  if (r.lines.Flag_BPT >= 0 && r.lines.Flag_BPT <= 2) {
    EXPECT_NEAR(st.AVnebula, kAVneb, 0.15);
  }
  // The plot stem and the single-run -p part.
  EXPECT_EQ(st.fileplot, "./synthetic");
  EXPECT_EQ(r.arq_peps, "synthetic");
  // The window and margins masked the grid ends.
  EXPECT_EQ(r.mask[0], 1.0);
  EXPECT_EQ(r.flux[0], 0.0);
  const std::vector<double> first_best = st.exploded, first_model = r.synthesy;
  const std::vector<double> first_pop = st.popx_now.data;

  // Spectrum 2 on the same run state and base: lbd_norm outside the grid
  // makes the engine fail.
  Rig bad;
  captured([&] { build(bad); });
  bad.cr.lbd_norm = 100.0;
  const FitContext cb = bad.context_on(r, bad.cr);
  const std::string bad_out = captured([&] { veskfitting(cb, st); });
  EXPECT_EQ(bad.keep, 0);
  EXPECT_NE(bad_out.find("[PROBLEM_FIT]"), std::string::npos);
  EXPECT_NE(vesk::test::read_file("problems.log").find("[DESynthesis]"), std::string::npos);
  EXPECT_EQ(bad.seedspec, 123456 + 100);  // one run was tried

  // Spectrum 3: the good spectrum again, fresh from its own preparation.
  Rig again;
  captured([&] { build(again); });
  const FitContext ca = again.context_on(r, r.cr);
  captured([&] { veskfitting(ca, st); });
  ASSERT_EQ(again.keep, 1);
  for (int k = 0; k < kMaxSlots; ++k) ASSERT_EQ(st.exploded[k], first_best[k]) << k;
  EXPECT_EQ(st.popx_now.data, first_pop);
  EXPECT_EQ(again.synthesy, first_model);
}

// Without the first stage the second starts from a neutral vector on the
// whole base: six runs, and still a sound population.
TEST(VeskFitting, SecondStageAloneWithoutLearning) {
  vesk::test::TempDir tmp;
  Rig r;
  Truth t;
  captured([&] { t = build(r); });
  r.cr.AI_learn = 0;
  FitState st;
  FitContext ctx = r.context();
  ctx.pass.spec_class = 0;
  const std::string out = captured([&] { veskfitting(ctx, st); });
  ASSERT_EQ(r.keep, 1);
  EXPECT_EQ(r.seedspec, 123456 + 600);
  // Spectral class 0 clips at 12 (1/4)^w with w = 0, 0.5, 1 in each cycle.
  EXPECT_EQ(clip_thresholds(out),
            (std::vector<std::string>{"12.0000", "6.0000", "3.0000", "12.0000", "6.0000", "3.0000"}));
  const Outcome o = summarise(t, r, st);
  EXPECT_NEAR(o.sx, 1.0, 1e-9);
  EXPECT_NEAR(o.av, kAV, 0.1);
  EXPECT_NEAR(o.v, kV, 20.0);
  EXPECT_NEAR(o.meanlogage, true_meanlogage(t.p, kX), 0.2);
  // The base columns were divided by their fluxes at lbd_norm.
  EXPECT_TRUE(st.base_divided);
  EXPECT_NEAR(r.s_fluxes(1000, 2), t.p.base(1000, 2), 1e-12);
}

TEST(VeskFitting, InconsistentInputsFailCleanly) {
  vesk::test::TempDir tmp;
  Rig r;
  captured([&] { build(r); });
  FitState st;
  struct Breaker {
    const char* what;
    std::function<void(FitContext&, Rig&)> apply;
  };
  const Breaker cases[] = {
      {"grid too short", [](FitContext& c, Rig&) { c.g.NGlambda = c.g.NGlambda + 10; }},
      {"no stellar column", [](FitContext& c, Rig&) { c.pass.Nbasetot = 1; }},
      {"population too large", [](FitContext&, Rig& rr) { rr.cr.Nindivid = 301; }},
      {"clusters missing", [](FitContext& c, Rig&) { c.work.Nworkcol = 4; }},
  };
  for (const Breaker& b : cases) {
    const vesk::ConfigRecord saved = r.cr;
    const int n = r.N, w = r.Nworkcol, nb = r.Nbasetot;
    FitContext c = r.context();
    b.apply(c, r);
    r.keep = 1;
    const std::string out = captured([&] { veskfitting(c, st); });
    EXPECT_EQ(r.keep, 0) << b.what;
    EXPECT_NE(out.find("[VeskFitting]"), std::string::npos) << b.what;
    r.cr = saved;
    r.N = n;
    r.Nworkcol = w;
    r.Nbasetot = nb;
  }
}

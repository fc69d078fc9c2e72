// Statistics of hand-made populations on a tiny base whose masses, ages,
// metallicities, photon rates, Balmer predictions and histories can be worked
// out on paper.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fit/params.h"
#include "stats/statistics.h"

namespace vesk {
namespace {

constexpr double kLogLsun = 33.582744965691276;
constexpr double kLogQ = 6.417255034308723;
constexpr double kDist = 40.0;  // logLumDist of the fixtures

// Three stellar columns with flat spectra (flux at lbd_norm 2, 1, 0.5), ages
// 1e7, 1e9, 1e10 yr, Z 0.004, 0.02, 0.05, mass fractions 1, 0.8, 0.5, and a
// flat nebular column (flux 1 at lbd_norm).
struct Tiny {
  int L = 0;
  std::vector<double> lam, flux, err, syn, red, mz;
  BaseLibrary base;
  ColMatrix popx;
  std::vector<double> best;
  std::vector<double> paramfit = std::vector<double>(51 * 21, 0.0);
  std::vector<int> physical = std::vector<int>(51, 0);
  std::vector<double> qlbdline = {0.4, 0.3, 0.2, -0.1};
  std::vector<double> oel_nebl = {4101.73, 4340.46, 4861.33, 6562.80};
  std::vector<double> oel_nebf = {2.7e-14, 4.9e-14, 1.04e-13, 2.97e-13};
  StatsSettings set;
  StatsRecord st;
  int Nkernel = 0, Nleffect = 0, keep = 1;
  int Numparam = 0;
  double qlbdnorm = 0.0;  // q of the extinction law at lbd_norm

  Tiny(double lo = 3500.0, double hi = 7000.0, double step = 2.0, int P = 0) {
    L = static_cast<int>(std::lround((hi - lo) / step)) + 1;
    for (int k = 0; k < L; ++k) lam.push_back(lo + step * k);
    flux.assign(L, 1.5);
    err.assign(L, 0.1);
    syn.assign(L, 1.5);
    red.assign(L, 0.1);
    mz.assign(L, 0.0);
    const int S = 3, B = S + 1 + P;
    base.s_fluxes.resize(L, B);
    const double f[4] = {2.0, 1.0, 0.5, 1.0};
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < L; ++k) base.s_fluxes(k, j) = f[j];
    base.age_base = {1e7, 1e9, 1e10, 0, 0};
    base.met_base = {0.004, 0.02, 0.05, 0, 0};
    base.mst_base = {1.0, 0.8, 0.5, 0, 0};
    base.qhc_base = {2.0, 0.5, 0.0, 0, 0};
    base.qhe1base = {1.0, 0.1, 0.0, 0, 0};
    base.qhe2base = {0.1, 0.0, 0.0, 0, 0};
    base.fluxnorm = {2.0, 1.0, 0.5, 1.0, 1.0};
    base.Num_base = S;
    set.Nindivid = 5;
    set.Nbasetot = B;
    set.IsNEBcOn = 1;
    set.IsNEBcPL = P;
    set.Self_Con = 0;
    set.Resolved = 2.0;
    set.lbd_norm = 4020.0;
    set.galsnorm = 1.0;
    set.logLumDist = kDist;
    Numparam = B + P + 7;
    popx.resize(set.Nindivid, Numparam, 0.0);
    best.assign(Numparam, 0.0);
    // Individuals: p1, three fractions, nebular coefficient 0.1; A_V 0,
    // velocity 0, dispersion 50 km/s.
    const double fr[5][3] = {{0.5, 0.3, 0.2}, {0.2, 0.3, 0.5}, {1, 0, 0}, {0, 0, 1}, {0.5, 0.3, 0.2}};
    for (int i = 0; i < set.Nindivid; ++i) {
      set_vector(i, 1.0, fr[i][0], fr[i][1], fr[i][2], 0.1);
    }
    set_best(1.0, 0.5, 0.3, 0.2, 0.1);
  }
  int slot_av() const { return set.Nbasetot + set.IsNEBcPL + 2; }
  void set_vector(int i, double p1, double a, double b, double c, double neb) {
    popx(i, 0) = p1;
    popx(i, 1) = a;
    popx(i, 2) = b;
    popx(i, 3) = c;
    popx(i, 4) = neb;
    popx(i, slot_av() + 3 - 1) = 50.0;  // stellar dispersion
    popx(i, slot_av() + 5 - 1) = 50.0;  // nebular dispersion
  }
  void set_best(double p1, double a, double b, double c, double neb) {
    best[0] = p1;
    best[1] = a;
    best[2] = b;
    best[3] = c;
    best[4] = neb;
    best[slot_av() + 3 - 1] = 50.0;
    best[slot_av() + 5 - 1] = 50.0;
  }
  void run() {
    StatsGrid g{lam, flux, err, syn, red, mz, L};
    StatsNebular neb{qlbdnorm, qlbdline, oel_nebl, oel_nebf};
    fit::LineTable lines{paramfit, physical, 1, 21};
    openveskstatistics(g, base, popx, best, Numparam, lines, neb, set, st, Nkernel, Nleffect, keep);
  }
};

double C(double q) { return std::log10(q) - kLogLsun + kDist; }

// Every value of the record is finite.
void expect_finite(const StatsRecord& s) {
  auto vec = [](const std::vector<double>& v, const char* n) {
    for (std::size_t k = 0; k < v.size(); ++k)
      ASSERT_TRUE(std::isfinite(v[k])) << n << "[" << k << "] = " << v[k];
  };
  auto mat = [](const ColMatrix& m, const char* n) {
    for (std::size_t k = 0; k < m.data.size(); ++k)
      ASSERT_TRUE(std::isfinite(m.data[k])) << n << " element " << k;
  };
#define V(x) vec(s.x, #x)
#define M(x) mat(s.x, #x)
  M(gindivid); M(fluxmste); M(fluxmneb); M(fluxmagn); M(flux_vec); M(mini_vec); M(mcor_vec);
  M(flmeline); M(flmepagb); M(ew_eline); M(sfhlages); M(sfhmages);
  V(flux_ste); V(flux_neb); V(flux_agn); V(vd_sigma); V(gext_ind); V(gneb_ind); V(v0sysind);
  V(vdsysind); V(v0nebind); V(vdnebind); V(fillfacv); V(log_ages); V(fsingvec); V(maux_vec);
  V(msingvec); V(mini_gal); V(mcor_gal); V(minipgal); V(mcorpgal); V(log_mini); V(log_mcor);
  V(logpmini); V(logpmcor); V(mini1gyr); V(mcor1gyr); V(mini5gyr); V(mcor5gyr); V(sum_popx);
  V(sum_popm); V(meanlage); V(meanmage); V(meanlmet); V(meanmmet); V(logmlage); V(logmmage);
  V(log_lgal); V(lgal1gyr); V(lgal5gyr); V(log_qh__); V(log_qhe1); V(log_qhe2); V(log_qhp_);
  V(fluxebst); V(fluxeave); V(fluxedev); V(ew__ebst); V(ew__eave); V(ew__edev); V(ew_cebst);
  V(cont_bst); V(fpagbbst); V(tauratio); V(tau__ext); V(tau_pagb); V(tau_pext); V(psi_eval);
  V(psi__ext); V(zetaeval); V(zeta_ext); V(auxiliar); V(sfhlbage); V(sfhmbage); V(sfhl_dev);
  V(sfhm_dev); V(logsages); V(fwhmlogt); V(sfhsbage); V(sfhnbage); V(massbest); V(chi2_val);
  V(chi2_red);
#undef V
#undef M
  const double sc[] = {
      s.Gextinct, s.GextBave, s.GextBdev, s.Gnebular, s.GnebBave, s.GnebBdev, s.v0sysgal,
      s.v0sysave, s.v0sysdev, s.vdsysgal, s.vdsysave, s.vdsysdev, s.v0nebgal, s.v0nebave,
      s.v0nebdev, s.vdnebgal, s.vdnebave, s.vdnebdev, s.fillfbst, s.fluxscal, s.fluxsneb,
      s.agemin, s.bst_popx, s.bst_popm, s.log_Lgal, s.log_Lave, s.log_Ldev, s.Lbst1Gyr,
      s.Lave1Gyr, s.Ldev1Gyr, s.Lbst5Gyr, s.Lave5Gyr, s.Ldev5Gyr, s.logMCbst, s.logMCave,
      s.logMCdev, s.logMEbst, s.logMEave, s.logMEdev, s.logPCbst, s.logPCave, s.logPCdev,
      s.logPEbst, s.logPEave, s.logPEdev, s.bst_Lage, s.ave_Lage, s.dev_Lage, s.bst_Lmet,
      s.ave_Lmet, s.dev_Lmet, s.bst_Mage, s.ave_Mage, s.dev_Mage, s.bst_Mmet, s.ave_Mmet,
      s.dev_Mmet, s.bstLLage, s.aveLLage, s.devLLage, s.bstLMage, s.aveLMage, s.devLMage,
      s.bstLlogZ, s.aveLlogZ, s.devLlogZ, s.bstMlogZ, s.aveMlogZ, s.devMlogZ, s.bstlogQH,
      s.avelogQH, s.devlogQH, s.Blg_QHeI, s.Alg_QHeI, s.Dlg_QHeI, s.BlgQHeII, s.AlgQHeII,
      s.DlgQHeII, s.tau__bst, s.tau__ave, s.tau__dev, s.tauRDbst, s.tauRDave, s.tauRDdev,
      s.tauP_bst, s.tauP_ave, s.tauP_dev, s.tauPEbst, s.tauPEave, s.tauPEdev, s.psi__bst,
      s.psi__ave, s.psi__dev, s.psiRDbst, s.psiRDave, s.psiRDdev, s.zeta_bst, s.zeta_ave,
      s.zeta_dev, s.zetaEbst, s.zetaEave, s.zetaEdev, s.logthalf, s.chi2_bst, s.chi2rbst,
      s.chi2rdev, s.adev_bst};
  for (std::size_t k = 0; k < sizeof sc / sizeof sc[0]; ++k)
    EXPECT_TRUE(std::isfinite(sc[k])) << "scalar #" << k << " = " << sc[k];
}

TEST(Statistics, HandMadePopulationBestValues) {
  Tiny t;
  t.run();
  ASSERT_EQ(t.keep, 1);
  const StatsRecord& s = t.st;
  ASSERT_TRUE(s.open);
  EXPECT_EQ(s.Num_base, 3);
  // Best vector (0.5, 0.3, 0.2), p1 = 1, no extinction, galsnorm 1:
  // mass formed = light / fluxnorm = (0.25, 0.3, 0.4); present mass (0.25, 0.24, 0.2).
  EXPECT_NEAR(s.maux_vec[0], 0.25, 1e-12);
  EXPECT_NEAR(s.maux_vec[1], 0.30, 1e-12);
  EXPECT_NEAR(s.maux_vec[2], 0.40, 1e-12);
  EXPECT_NEAR(s.bst_popm, 0.69, 1e-12);
  EXPECT_NEAR(s.bst_popx, 1.0, 1e-12);
  EXPECT_NEAR(s.bst_Lage, 0.5e7 + 0.3e9 + 0.2e10, 1.0);
  EXPECT_NEAR(s.bstLLage, 0.5 * 7 + 0.3 * 9 + 0.2 * 10, 1e-12);
  EXPECT_NEAR(s.bst_Lmet, 0.018, 1e-12);
  EXPECT_NEAR(s.bst_Mage, 2.2425e9 / 0.69, 1.0);
  EXPECT_NEAR(s.bstLMage, 5.91 / 0.69, 1e-12);
  EXPECT_NEAR(s.bst_Mmet, 0.0158 / 0.69, 1e-12);
  EXPECT_NEAR(s.bstLlogZ, std::log10(0.9), 1e-12);
  EXPECT_NEAR(s.logMCbst, C(0.69), 1e-12);
  EXPECT_NEAR(s.logMEbst, C(0.95), 1e-12);
  EXPECT_NEAR(s.logPCbst, C(0.44), 1e-12);  // ages >= 1 Gyr: 0.24 + 0.2
  EXPECT_NEAR(s.logPEbst, C(0.70), 1e-12);
  // Luminosity at lbd_norm: stars 1 x 1 + nebular 0.1 x 1.
  EXPECT_NEAR(s.log_Lgal, C(1.1), 1e-12);
  // Young light 0.5 plus the nebular light its photons feed (0.5 x 2 / 2 = 0.5).
  EXPECT_NEAR(s.Lbst1Gyr, C(1.0), 1e-12);
  EXPECT_NEAR(s.Lbst5Gyr, C(0.8 + 0.65), 1e-12);
  // H-ionising rate per unit light: 0.5 x 2 / 2 + 0.3 x 0.5 / 1 = 0.65.
  EXPECT_NEAR(s.bstlogQH, std::log10(0.65) + kLogQ + kDist, 1e-12);
  EXPECT_NEAR(s.Blg_QHeI, std::log10(0.5 * 1.0 / 2 + 0.3 * 0.1) + kLogQ + kDist, 1e-12);
  for (int k = 0; k < 4; ++k) {
    const double f = 0.65 * t.oel_nebf[k] / 3.826e-7;
    EXPECT_NEAR(s.fluxebst[k] / f, 1.0, 1e-12);
    // Constant model 1.5: the continuum at the line and in the side windows.
    EXPECT_NEAR(s.ew__ebst[k], f / 1.5, 1e-9 * f);
    EXPECT_NEAR(s.cont_bst[k], 1.5, 1e-12);
    EXPECT_NEAR(s.ew_cebst[k], f / 1.5, 1e-9 * f);
    EXPECT_NEAR(s.fpagbbst[k] / (0.15 * t.oel_nebf[k] / 3.826e-7), 1.0, 1e-12);
  }
  // No accepted H-alpha line: the whole budget is missing.
  EXPECT_EQ(s.tau__bst, -999.0);
  EXPECT_EQ(s.zetaEdev, -999.0);
  EXPECT_EQ(s.tauratio[0], -999.0);
  // Star-formation histories of the best vector.
  ASSERT_EQ(s.Nages, 3);
  EXPECT_NEAR(s.auxiliar[0], 7.0, 1e-12);
  EXPECT_NEAR(s.auxiliar[2], 10.0, 1e-12);
  EXPECT_NEAR(s.sfhlbage[0], 50.0, 1e-9);
  EXPECT_NEAR(s.sfhlbage[1], 30.0, 1e-9);
  EXPECT_NEAR(s.sfhlbage[2], 20.0, 1e-9);
  EXPECT_NEAR(s.sfhmbage[0], 100 * 0.25 / 0.69, 1e-9);
  EXPECT_NEAR(s.sfhmbage[2], 100 * 0.20 / 0.69, 1e-9);
  expect_finite(s);
}

TEST(Statistics, HandMadePopulationMeansAndDeviations) {
  Tiny t;
  t.popx(1, 0) = 2.0;  // individual 2 twice as bright
  t.run();
  const StatsRecord& s = t.st;
  // Light-weighted ages of the five individuals.
  const double lage[5] = {2.305e9, 0.2e7 + 0.3e9 + 0.5e10, 1e7, 1e10, 2.305e9};
  double m = 0;
  for (double a : lage) m += a / 5;
  double d = 0;
  for (double a : lage) d += (a - m) * (a - m) / 5;
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(s.meanlage[i], lage[i], 1.0) << i;
  EXPECT_NEAR(s.ave_Lage, m, 1.0);
  EXPECT_NEAR(s.dev_Lage, std::sqrt(d), 1.0);
  // Individual 2: p1 = 2 doubles its masses, not its mean ages.
  EXPECT_NEAR(s.mini_gal[1], 2 * (0.2 / 2 + 0.3 / 1 + 0.5 / 0.5), 1e-12);
  EXPECT_NEAR(s.log_mcor[1], C(2 * (0.1 + 0.24 + 0.5)), 1e-12);
  // Young/old masses: individual 3 holds only the 1e7 yr population.
  EXPECT_NEAR(s.mini1gyr[2], C(0.5), 1e-12);
  EXPECT_EQ(s.logpmcor[2], -999.0);
  EXPECT_EQ(s.logpmini[2], -999.0);
  // Old-mass means leave individual 3 out (4 valid members).
  double pm = 0;
  for (int i : {0, 1, 3, 4}) pm += s.logpmcor[i] / 4;
  EXPECT_NEAR(s.logPCave, pm, 1e-12);
  // Shares per individual and their population deviation.
  EXPECT_NEAR(s.sfhlages(2, 0), 100.0, 1e-9);
  EXPECT_NEAR(s.sfhlages(3, 2), 100.0, 1e-9);
  const double sh[5] = {50, 20, 100, 0, 50};
  double sm = 0, sd = 0;
  for (double x : sh) sm += x / 5;
  for (double x : sh) sd += (x - sm) * (x - sm) / 5;
  EXPECT_NEAR(s.sfhl_dev[0], std::sqrt(sd), 1e-9);
  // Individual 4 has no light below 1 or 5 Gyr: its young luminosities are
  // the log of nothing, so their means and deviations carry the same marker
  // rather than a finite mix of -1.0e7 and real logarithms.
  ASSERT_GT(s.Lbst1Gyr, 0.0);
  EXPECT_EQ(s.lgal1gyr[3], -1.0e7);
  EXPECT_EQ(s.Lave1Gyr, -1.0e7);
  EXPECT_EQ(s.Ldev1Gyr, -1.0e7);
  EXPECT_EQ(s.Lave5Gyr, -1.0e7);
  EXPECT_EQ(s.Ldev5Gyr, -1.0e7);
  double lm = 0;
  for (int i = 0; i < 5; ++i) lm += s.log_lgal[i] / 5;
  EXPECT_NEAR(s.log_Lave, lm, 1e-12);
  // Identical extinctions over the population: deviation exactly 0.
  EXPECT_EQ(s.GextBdev, 0.0);
  EXPECT_EQ(s.vdsysave, 50.0);
  expect_finite(s);
}

TEST(Statistics, ModelSpectraAndFitQuality) {
  Tiny t;
  t.flux.assign(t.L, 1.6);
  t.err[10] = 0.0;  // masked pixel
  t.run();
  const StatsRecord& s = t.st;
  const int mid = t.L / 2;
  // Stars 1.4 + nebular 0.1 for the (0.5, 0.3, 0.2) individuals.
  EXPECT_NEAR(s.fluxmste(0, mid), 1.4, 1e-9);
  EXPECT_NEAR(s.fluxmneb(0, mid), 0.1, 1e-9);
  for (int k : {0, mid, t.L - 1}) {
    EXPECT_EQ(s.gindivid(0, k), s.fluxmste(0, k) + s.fluxmneb(0, k) + s.fluxmagn(0, k));
    EXPECT_NEAR(s.gindivid(0, k), 1.5, 1e-9);  // edges hold their values
  }
  // Best parts: 0 where the velocity kernel reaches beyond the grid.
  EXPECT_NEAR(s.flux_ste[mid], 1.4, 1e-9);
  EXPECT_EQ(s.flux_ste[0], 0.0);
  EXPECT_NEAR(s.flux_neb[mid], 0.1, 1e-9);
  EXPECT_EQ(s.vd_sigma[mid], 50.0);
  EXPECT_EQ(t.Nkernel, 301);  // 2 / 3500 x c / 6 = 28
  // chi-square over the points with positive flux, error and best model.
  const int count = t.L - 1;
  EXPECT_EQ(t.Nleffect, count - t.Numparam + 1);
  EXPECT_NEAR(s.chi2_bst, count * 1.0, 1e-6);
  EXPECT_NEAR(s.chi2rbst, count * 1.0 / t.Nleffect, 1e-9);
  EXPECT_NEAR(s.adev_bst, 100.0 * count * (0.1 / 1.6) / t.Nleffect, 1e-9);
  EXPECT_NEAR(s.chi2_val[0], count * 1.0, 1e-5);
  // Individual 3 (only the 1e7 yr column, flux 2) models 2.1 everywhere.
  EXPECT_NEAR(s.chi2_val[2], count * 25.0, 1e-3);
}

TEST(Statistics, ReddeningAndPowerLawSlots) {
  // Power-law column on: every extinction and kinematic slot moves up by one.
  Tiny t(3500.0, 7000.0, 2.0, 1);
  const int B = t.set.Nbasetot;  // 5
  for (int i = 0; i < 5; ++i) {
    t.popx(i, B) = 0.3;       // amplitude (slot B + 1)
    t.popx(i, B + 1) = 1.0;   // index (slot B + 2): lambda^-1 shape
    t.popx(i, B + 2) = 0.5;   // stellar A_V at slot B + 3
    t.popx(i, B + 3) = 0.5;   // nebular A_V
    t.popx(i, B + 5) = 0.0;   // no stellar dispersion
  }
  t.run();
  const StatsRecord& s = t.st;
  EXPECT_EQ(s.gext_ind[0], 0.5);
  EXPECT_EQ(s.gneb_ind[0], 0.5);
  const int mid = t.L / 2;
  const double ext = std::pow(10.0, 0.5 * 0.1);
  EXPECT_NEAR(s.fluxmste(0, mid) / (1.4 * ext), 1.0, 1e-9);
  EXPECT_NEAR(s.fluxmagn(0, mid) / (0.3 * 4020.0 / t.lam[mid] * ext), 1.0, 1e-6);
  EXPECT_NEAR(s.fluxmneb(0, mid) / (0.1 * ext), 1.0, 1e-9);
  expect_finite(s);
}

TEST(Statistics, HalphaPhotonBudget) {
  Tiny t;
  t.physical[40] = 1;
  const double Fobs = 500.0;
  for (int b = 1; b <= 3; ++b) {
    t.paramfit[fit::line_index(41, b, 1)] = 6562.82;
    t.paramfit[fit::line_index(41, b, 4)] = 0.0;
    t.paramfit[fit::line_index(41, b, 6)] = Fobs;
  }
  t.run();
  const StatsRecord& s = t.st;
  const double perq = t.oel_nebf[3] / 3.826e-7;
  for (int i = 0; i < 5; ++i) {
    // No extinction: dereddened and reddened values agree.
    EXPECT_DOUBLE_EQ(s.tauratio[i], s.tau__ext[i]);
    EXPECT_NEAR(s.tau__ext[i], s.flmeline(i, 3) / Fobs, 1e-12);
    EXPECT_NEAR(s.psi_eval[i], Fobs - s.flmepagb(i, 3), 1e-9);
  }
  // Individual 3 has no populations of at least 1 Gyr.
  EXPECT_EQ(s.flmepagb(2, 3), 0.0);
  EXPECT_EQ(s.tau_pagb[2], 0.0);
  EXPECT_NEAR(s.zetaeval[2], s.flmeline(2, 3) / Fobs, 1e-12);
  EXPECT_NEAR(s.tauRDbst, 0.65 * perq / Fobs, 1e-9);
  EXPECT_NEAR(s.psiRDbst, Fobs - 0.15 * perq, 1e-6);
  // Centre of the accepted line from the line table: the width uses the model there.
  EXPECT_NEAR(s.ew_eline(0, 3), s.flmeline(0, 3) / 1.5, 1e-9 * s.flmeline(0, 3));
  expect_finite(s);
}

TEST(Statistics, NonPositiveLogsAndZeroSums) {
  Tiny t;
  // A base without ionising photons, no young light in individual 4 and a
  // best vector without any light.
  t.base.qhc_base = {0, 0, 0, 0, 0};
  t.base.qhe1base = {0, 0, 0, 0, 0};
  t.base.qhe2base = {0, 0, 0, 0, 0};
  t.set_best(1.0, 0.0, 0.0, 0.0, 0.0);
  t.run();
  const StatsRecord& s = t.st;
  EXPECT_EQ(s.log_qh__[0], -1.0e7);
  EXPECT_EQ(s.bstlogQH, -1.0e7);
  EXPECT_EQ(s.avelogQH, -1.0e7);
  EXPECT_EQ(s.DlgQHeII, -1.0e7);
  EXPECT_EQ(s.lgal1gyr[3], -1.0e7);
  EXPECT_EQ(s.mini1gyr[3], -999.0);
  EXPECT_EQ(s.mcor1gyr[3], -999.0);
  // Young light without ionising photons gives no young luminosity.
  EXPECT_EQ(s.Lbst1Gyr, -1.0e7);
  EXPECT_EQ(s.Lave1Gyr, -1.0e7);
  EXPECT_EQ(s.Ldev1Gyr, -1.0e7);
  EXPECT_EQ(s.logMCbst, -1.0e7);
  EXPECT_EQ(s.logPCbst, -999.0);
  EXPECT_EQ(s.bst_Lage, -999.0);
  EXPECT_EQ(s.bstLlogZ, -1.0e7);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(s.fluxebst[k], 0.0);
  EXPECT_EQ(s.sfhsbage[1], 0.0);
  EXPECT_EQ(s.sfhnbage[5], -1000.0);
  expect_finite(s);
}

TEST(Statistics, NoPositiveAgeAndNebularOff) {
  Tiny t;
  t.base.age_base = {0, -5, 0, 0, 0};
  t.set.IsNEBcOn = 0;
  t.set.Nbasetot = 3;
  t.Numparam = 3 + 7;
  ColMatrix p(5, t.Numparam, 0.0);
  for (int i = 0; i < 5; ++i) {
    for (int sl = 0; sl < 4; ++sl) p(i, sl) = t.popx(i, sl);
    p(i, 3 + 4 - 1) = 50.0;
  }
  t.popx = p;
  t.best.assign(t.Numparam, 0.0);
  for (int sl = 0; sl < 4; ++sl) t.best[sl] = p(0, sl);
  t.run();
  const StatsRecord& s = t.st;
  EXPECT_EQ(s.agemin, 1.0);
  EXPECT_EQ(s.log_ages[1], -999.0);
  EXPECT_EQ(s.Nages, 2);
  EXPECT_EQ(s.fluxmneb(0, 100), 0.0);
  // Without the nebular column the luminosity is p1 x the flux scale.
  EXPECT_NEAR(s.log_Lgal, C(1.0), 1e-12);
  // Mass shares still follow the stellar fractions (the divisor holds every
  // stellar column).
  EXPECT_NEAR(s.maux_vec[2], 0.4, 1e-12);
  EXPECT_NEAR(s.sum_popx[0], 1.0, 1e-12);
  expect_finite(s);
}

// With the nebular continuum fed by the stellar photons (Self_Con 1, 2) the
// free nebular slot takes no part in the model: the luminosities hold the
// nebular light the model holds, whatever that slot drifted to.
TEST(Statistics, SelfConsistentNebularLightInTheLuminosities) {
  for (int self_con : {1, 2}) {
    SCOPED_TRACE(self_con);
    Tiny t;
    t.set.Self_Con = self_con;
    for (int i = 0; i < t.set.Nindivid; ++i) t.popx(i, 4) = 1.0e8;
    t.best[4] = 1.0e8;
    t.run();
    const StatsRecord& s = t.st;
    // Stars 1 plus the nebular light of 0.5 x 2 / 2 + 0.3 x 0.5 / 1 = 0.65
    // photons per unit light (the nebular column is 1 at lbd_norm).
    EXPECT_NEAR(s.log_Lgal, C(1.65), 1e-12);
    EXPECT_NEAR(s.log_lgal[0], C(1.65), 1e-12);
    EXPECT_NEAR(s.log_Lave, s.log_Lgal, 0.3);
    EXPECT_NEAR(s.Lbst1Gyr, C(1.0), 1e-12);
  }
  // A base without ionising photons: the luminosity is the stellar one.
  Tiny t;
  t.set.Self_Con = 2;
  t.base.qhc_base = {0, 0, 0, 0, 0};
  t.best[4] = 1.0e8;
  t.run();
  EXPECT_NEAR(t.st.log_Lgal, C(1.0), 1e-12);
  EXPECT_EQ(t.st.Lbst1Gyr, -1.0e7);
}

// A young population whose nebular continuum holds about half of the light,
// behind less dust than its gas. The gas's photons come from the stars, so
// the luminosity free of extinction is the stars' light plus the nebular
// light their photons make, both under the stars' extinction at lbd_norm:
// it must not move with the gas's A_V.
TEST(Statistics, NebularLightFreeOfTheGasExtinction) {
  const double q = 1.2, av_stars = 0.3, p1 = 0.8;
  const double fr[3] = {0.9, 0.1, 0.0};
  // Photons per unit light: 0.9 x 2 / 2 + 0.1 x 0.5 / 1 = 0.95; nebular column 1 at lbd_norm.
  const double expected = C(std::pow(10.0, 0.4 * av_stars * q) * p1 * (1.0 + 0.95 * 1.0));
  for (double av_gas : {0.3, 1.0, 2.5}) {
    SCOPED_TRACE(av_gas);
    Tiny t;
    t.set.Self_Con = 2;
    t.qlbdnorm = q;
    auto place = [&](auto&& slot) {
      slot(0) = p1;
      for (int j = 0; j < 3; ++j) slot(j + 1) = fr[j];
      slot(4) = 7.0;  // the free nebular slot, idle here
      slot(t.slot_av() - 1) = av_stars;
      slot(t.slot_av()) = av_gas;
    };
    for (int i = 0; i < t.set.Nindivid; ++i) place([&](int k) -> double& { return t.popx(i, k); });
    place([&](int k) -> double& { return t.best[static_cast<std::size_t>(k)]; });
    t.run();
    ASSERT_EQ(t.keep, 1);
    EXPECT_NEAR(t.st.log_Lgal, expected, 1e-12);
    for (int i = 0; i < t.set.Nindivid; ++i) EXPECT_NEAR(t.st.log_lgal[i], expected, 1e-12) << i;
    // The young (< 1 Gyr) light: the 1e7 yr column and the nebular light of its photons (0.9).
    EXPECT_NEAR(t.st.Lbst1Gyr, C(std::pow(10.0, 0.4 * av_stars * q) * p1 * (0.9 + 0.9)), 1e-12);
  }
}

TEST(Statistics, SmoothedHistoriesAndHalfMassAge) {
  Tiny t;
  t.run();
  const StatsRecord& s = t.st;
  // Log ages 7 .. 10: grid from 6.5 in 401 points, one more at each end.
  ASSERT_EQ(s.Nlogt, 401);
  ASSERT_EQ(s.logsages.size(), 403u);
  EXPECT_NEAR(s.logsages[0], 6.49, 1e-9);
  EXPECT_NEAR(s.logsages[402], 10.51, 1e-9);
  EXPECT_EQ(s.sfhsbage[0], 0.0);
  EXPECT_EQ(s.sfhnbage[402], -1000.0);
  double peak = 0;
  for (double v : s.sfhsbage) peak = std::max(peak, v);
  EXPECT_NEAR(peak, 25.0, 1e-9);  // half the largest share
  EXPECT_NEAR(s.massbest.back(), 1.0, 1e-12);
  // Half the mass: 29 % at 1e10 yr, then 21 of the 34.8 % of the 1e9 yr
  // Gaussian (sigma 0.2 / 2.3548 dex) counted from its old side.
  EXPECT_NEAR(s.logthalf, 9.0 - 0.2533 * 0.2 / 2.3548, 0.015);
}

TEST(Statistics, DistinctAgesWithinOneYear) {
  for (double second : {1e9 + 0.5, 1e9 + 1.5}) {
    Tiny t;
    t.base.age_base = {1e9, second, 1e10, 0, 0};
    t.run();
    EXPECT_EQ(t.st.Nages, second < 1e9 + 1 ? 2 : 3) << second;
    double sum = 0;
    for (int k = 0; k < t.st.Nages; ++k) sum += t.st.sfhlbage[k];
    EXPECT_NEAR(sum, 100.0, 1e-9);
  }
}

TEST(Statistics, LifecycleAndBadInput) {
  Tiny t;
  t.run();
  EXPECT_EQ(t.st.gindivid.nrows, 5);
  // A second spectrum with another population size reuses the record.
  t.set.Nindivid = 3;
  t.run();
  EXPECT_EQ(t.st.gindivid.nrows, 3);
  EXPECT_EQ(t.st.chi2_val.size(), 3u);
  closeveskstatistics(t.st);
  EXPECT_FALSE(t.st.open);
  EXPECT_TRUE(t.st.gindivid.data.empty());
  EXPECT_TRUE(t.st.sfhlbage.empty());
  closeveskstatistics(t.st);  // closing a closed record does nothing
  // Parameter vectors shorter than the layout: refused, nothing allocated.
  t.Numparam = 4;
  t.keep = 1;
  t.run();
  EXPECT_EQ(t.keep, 0);
  EXPECT_FALSE(t.st.open);
}

TEST(Statistics, KernelPoints) {
  struct Case {
    double res, lo;
    int expect;
  } cases[] = {{2.0, 500.0, 301}, {10.0, 500.0, 999}, {-999.0, 500.0, 301}};
  for (const Case& c : cases) {
    Tiny t(c.lo, 900.0, 1.0);
    t.set.Resolved = c.res;
    t.run();
    EXPECT_EQ(t.Nkernel, c.expect) << c.res;
    // Balmer lines off the grid: widths missing, no failure.
    EXPECT_EQ(t.st.ew__ebst[0], -999.0);
    EXPECT_EQ(t.st.ew__eave[0], -999.0);
    EXPECT_EQ(t.keep, 1);
    expect_finite(t.st);
  }
}

}  // namespace
}  // namespace vesk

// Published figures of the real base (trapezoid of L_lambda lambda / hc up to
// 911.76 A): log Q(H) per solar mass 46.618 (1 Myr), 44.233 (10 Myr),
// 40.947 (13 Gyr), all Z = 0.02. A population of one solar mass of one
// element must give these rates, a formed mass of 1 Msun and a present mass
// of its mass fraction.
#include "input/base_library.h"
#include "support/testenv.h"
#include "toolkit/interp/rebin.h"

namespace vesk {
namespace {

TEST(Statistics, RealBasePhotonRatesPerSolarMass) {
  const std::string list = test::data_path("bases/bc03/Base.BC03.N");
  if (list.empty()) GTEST_SKIP() << "real base not available";
  BaseLibrary lib;
  std::string arq = list;
  int qh = 1, keep = 1;
  read_baspec(lib, 3500.0, 7000.0, arq, list.substr(0, list.rfind('/') + 1), "", qh, keep, 0);
  ASSERT_EQ(keep, 1);
  ASSERT_EQ(qh, 1);
  const int S = lib.Num_base;
  Tiny t;  // grid 3500 .. 7000 A, step 2
  BaseLibrary& b = t.base;
  b.s_fluxes.resize(t.L, S);
  for (int j = 0; j < S; ++j) {
    std::vector<double> out(t.L);
    rebin1_spec(std::span<const double>(lib.s_lambda.data(), lib.NOl_base),
                std::span<const double>(lib.s_fluxes.col(j), lib.NOl_base), t.lam, out, 1, 1, "",
                keep);
    std::copy(out.begin(), out.end(), b.s_fluxes.col(j));
  }
  ASSERT_EQ(keep, 1);
  b.age_base = lib.age_base;
  b.met_base = lib.met_base;
  b.mst_base = lib.mst_base;
  b.qhc_base = lib.qhc_base;
  b.qhe1base = lib.qhe1base;
  b.qhe2base = lib.qhe2base;
  b.fluxnorm.assign(S, 0.0);
  for (int j = 0; j < S; ++j) b.fluxnorm[j] = b.s_fluxes(260, j);  // 4020 A
  t.set.IsNEBcOn = 0;
  t.set.Nbasetot = S;
  t.set.logLumDist = 0.0;
  t.Numparam = S + 7;
  struct Case {
    double age, logQ;
  } cases[] = {{1e6, 46.618}, {1e7, 44.233}, {13e9, 40.947}};
  for (const Case& c : cases) {
    int j = -1;
    for (int k = 0; k < S; ++k)
      if (std::fabs(b.age_base[k] / c.age - 1) < 1e-3 && b.met_base[k] == 0.02) j = k;
    ASSERT_GE(j, 0) << c.age;
    // Observed flux at 4020 A = one solar mass of the element, in erg/s/A.
    t.set.galsnorm = b.fluxnorm[j] * 3.826e33;
    t.popx.resize(5, t.Numparam, 0.0);
    t.best.assign(t.Numparam, 0.0);
    for (int i = 0; i < 5; ++i) {
      t.popx(i, 0) = 1.0;
      t.popx(i, j + 1) = 1.0;
      t.popx(i, S + 4 - 1) = 60.0;
    }
    t.best[0] = 1.0;
    t.best[j + 1] = 1.0;
    t.best[S + 4 - 1] = 60.0;
    t.keep = 1;
    t.run();
    ASSERT_EQ(t.keep, 1);
    EXPECT_NEAR(t.st.bstlogQH, c.logQ, 0.01) << c.age;
    RecordProperty("logQ_" + std::to_string(static_cast<long long>(c.age)), std::to_string(t.st.bstlogQH));
    EXPECT_NEAR(t.st.avelogQH, c.logQ, 0.01) << c.age;
    EXPECT_NEAR(t.st.logMEbst, 0.0, 1e-6) << c.age;
    EXPECT_NEAR(t.st.logMCbst, std::log10(b.mst_base[j]), 1e-6) << c.age;
    EXPECT_NEAR(t.st.bstLLage, std::log10(b.age_base[j]), 1e-9);
    expect_finite(t.st);
  }
}

}  // namespace
}  // namespace vesk

// Extinction laws against their published values, and the reddening term.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "nebular/redlaw.h"
#include "support/testenv.h"

namespace vesk {
namespace {

int count(const std::string& s, const std::string& what) {
  int n = 0;
  for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

TEST(RedLaw, PublishedValues) {
  test::TempDir dir;
  int f = 1;
  // Calzetti et al. (2000): k = 4.05 q.
  EXPECT_NEAR(4.05 * calr_lawopt(4861.33, "p.log", f), 4.598, 0.002);
  EXPECT_NEAR(4.05 * calr_lawopt(6562.82, "p.log", f), 3.326, 0.002);
  // Cardelli, Clayton & Mathis (1989), R_V = 3.1.
  EXPECT_NEAR(ccmr_lawopt(4861.33, 3.1, "p.log", f), 1.1642, 0.0005);
  EXPECT_NEAR(ccmr_lawopt(6562.82, 3.1, "p.log", f), 0.8178, 0.0005);
  EXPECT_NEAR(ccmr_lawopt(5500.0, 3.1, "p.log", f), 1.0, 0.01);
  // Gordon et al. (2003) and the HZ tables at their nodes.
  for (const char* c : {"GD1", "GD2", "GD3"}) EXPECT_NEAR(gdnr_lawopt(1.0e4 / 1.818, c, "p.log", f), 1.0, 1e-12);
  EXPECT_NEAR(gdnr_lawopt(1.0e4 / 0.455, "GD2", "p.log", f), 0.101, 1e-9);
  EXPECT_NEAR(hznr_lawopt(5530.0, 1, "p.log", f), 1.0, 1e-12);
  EXPECT_NEAR(hznr_lawopt(1000.0, 1, "p.log", f), 4.2, 1e-12);
  EXPECT_GT(hznr_lawopt(900.0, 1, "p.log", f), 4.2);
  EXPECT_NEAR(hznr_lawopt(60000.0, 1, "p.log", f), 0.055, 1e-12);
  EXPECT_NEAR(hznr_lawopt(5291.0, 4, "p.log", f), 1.0, 1e-12);
  EXPECT_NEAR(hznr_lawopt(1275.0, 4, "p.log", f), 1.0 + 13.54 / 2.72, 1e-12);
  // Seaton/Fitzpatrick UV form meets the optical table at 3650 A.
  EXPECT_NEAR(hznr_lawopt(3650.0, 2, "p.log", f), 1.58, 0.01);
  // Law 5: the UV form and its far-UV line agree at 1200 A, the IR form and
  // its extension at 22000 A.
  EXPECT_NEAR(hznr_lawopt(1200.0 - 1e-9, 5, "p.log", f), hznr_lawopt(1200.0, 5, "p.log", f), 1e-6);
  EXPECT_NEAR(hznr_lawopt(22000.0 + 1e-9, 5, "p.log", f), hznr_lawopt(22000.0, 5, "p.log", f), 1e-6);
  EXPECT_EQ(f, 1);
  EXPECT_EQ(test::read_file("p.log"), "");
}

TEST(RedLaw, DomainLimits) {
  test::TempDir dir;
  struct Case {
    const char* law;
    double lambda;
    bool ok;
  } cases[] = {
      {"CAL", 1200.0, true}, {"CAL", 6300.0, true}, {"CAL", 22000.0, true}, {"CAL", 22000.5, false},
      {"CAL", 1199.0, false}, {"CCJ", 912.0, true}, {"CCJ", 911.0, false}, {"CCJ", 31149.0, true},
      {"CCJ", 31150.0, false}, {"CCM", 1000.0, true}, {"CCM", 999.0, false}, {"CCM", 33334.0, false},
      {"GD1", 21990.0, false}, {"GD3", 1.0e4 / 8.375, true}, {"HZ1", 100000.0, false},
  };
  for (const auto& c : cases) {
    int f = 1;
    const std::string law = c.law;
    double q = 0.0;
    if (law == "CAL") q = calr_lawopt(c.lambda, "p.log", f);
    else if (law == "CCJ") q = ccjr_lawopt(c.lambda, "p.log", f);
    else if (law == "CCM") q = ccmr_lawopt(c.lambda, 3.1, "p.log", f);
    else if (law[0] == 'G') q = gdnr_lawopt(c.lambda, law, "p.log", f);
    else q = hznr_lawopt(c.lambda, 1, "p.log", f);
    EXPECT_EQ(f, c.ok ? 1 : 0) << c.law << " " << c.lambda;
    if (!c.ok) {
      EXPECT_EQ(q, 0.0);
    }
  }
  int f = 1;
  EXPECT_GT(ccjr_lawopt(31149.0, "p.log", f), 0.0);
  EXPECT_LT(ccjr_lawopt(31149.0, "p.log", f), 1e-3);
  const std::string log = test::read_file("p.log");
  EXPECT_NE(log.find("    [EvalRedTerm] l < 1200 \u00c5 & l > 22000 \u00c5"), std::string::npos);
  EXPECT_NE(log.find("    [EvalRedTerm] lambda is out of Table 4"), std::string::npos);
  EXPECT_NE(log.find("    [EvalRedTerm] ... q_HZNR_r: is ZERO @@"), std::string::npos);
  EXPECT_NE(log.find("    VESK - "), std::string::npos);
  f = 1;
  gdnr_lawopt(5000.0, "GD9", "p.log", f);
  EXPECT_EQ(f, 0);
  EXPECT_NE(test::read_file("p.log").find("[EvalRedTerm] ... q_Gordon: Bad extinction law ==> GD9"),
            std::string::npos);
}

TEST(RedLaw, ReddenDeReddenRoundTrip) {
  test::TempDir dir;
  std::vector<double> wl, y;
  for (double l = 900.0; l < 40000.0; l *= 1.01) {
    wl.push_back(l);
    y.push_back(1.0 + 1e-4 * l);
  }
  for (int law = 1; law <= 5; ++law) {
    std::vector<double> red(wl.size()), back(wl.size());
    int f = 1;
    hznrredspec(wl, y, 1.7, red, 1, static_cast<int>(wl.size()), law, "p.log", f);
    hznrredspec(wl, red, 1.7, back, 2, static_cast<int>(wl.size()), law, "p.log", f);
    EXPECT_EQ(f, 1);
    for (std::size_t i = 0; i < wl.size(); ++i) EXPECT_NEAR(back[i] / y[i], 1.0, 1e-13) << law;
  }
  // The term of every law is -0.4 (q(lambda) - q(lbd_norm)) of that law (the
  // code picks the law; CCM with R_V = 3.1), exactly 0 at lbd_norm.
  struct LawOf {
    const char* code;
    std::function<double(double, int&)> q;
  };
  const LawOf laws[] = {
      {"CAL", [](double l, int& f) { return calr_lawopt(l, "p.log", f); }},
      {"CCJ", [](double l, int& f) { return ccjr_lawopt(l, "p.log", f); }},
      {"CCM", [](double l, int& f) { return ccmr_lawopt(l, 3.1, "p.log", f); }},
      {"GD1", [](double l, int& f) { return gdnr_lawopt(l, "GD1", "p.log", f); }},
      {"GD2", [](double l, int& f) { return gdnr_lawopt(l, "GD2", "p.log", f); }},
      {"GD3", [](double l, int& f) { return gdnr_lawopt(l, "GD3", "p.log", f); }},
      {"HZ1", [](double l, int& f) { return hznr_lawopt(l, 1, "p.log", f); }},
      {"HZ2", [](double l, int& f) { return hznr_lawopt(l, 2, "p.log", f); }},
      {"HZ3", [](double l, int& f) { return hznr_lawopt(l, 3, "p.log", f); }},
      {"HZ4", [](double l, int& f) { return hznr_lawopt(l, 4, "p.log", f); }},
      {"HZ5", [](double l, int& f) { return hznr_lawopt(l, 5, "p.log", f); }},
  };
  const std::vector<double> lam = {3000.0, 4020.0, 5000.0, 6563.0};
  for (const LawOf& law : laws) {
    std::vector<double> term(4);
    double qn = 0.0;
    int f = 1;
    evalredterm(lam, term, 4020.0, qn, law.code, "p.log", f);
    ASSERT_EQ(f, 1) << law.code;
    EXPECT_EQ(term[1], 0.0) << law.code;
    const double q0 = law.q(4020.0, f);
    EXPECT_EQ(qn, q0) << law.code;
    for (int i : {0, 2, 3}) {
      const double expect = -0.4 * (law.q(lam[i], f) - q0);
      EXPECT_NEAR(term[i], expect, 1e-12 * std::fabs(expect)) << law.code << " " << lam[i];
      EXPECT_GT(std::fabs(term[i]), 1e-3) << law.code;  // the law varies over this range
    }
  }
  // The terms of the HZ laws redden as the spectrum routine does, relative
  // to lbd_norm: 10^(A_V term) = red(lambda) / red(lbd_norm) for a flat spectrum.
  for (int law = 1; law <= 5; ++law) {
    const std::string code = "HZ" + std::to_string(law);
    std::vector<double> term(4), ones(4, 1.0), red(4);
    double qn = 0.0;
    int f = 1;
    evalredterm(lam, term, 4020.0, qn, code, "p.log", f);
    hznrredspec(lam, ones, 1.7, red, 1, 4, law, "p.log", f);
    ASSERT_EQ(f, 1);
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(std::pow(10.0, 1.7 * term[i]), red[i] / red[1], 1e-12) << code << " " << lam[i];
  }
}

TEST(EvalRedTerm, DefaultLawNormalisationAndLineQ) {
  test::TempDir dir;
  std::vector<double> lam;
  for (double l = 3000.0; l <= 9000.0; l += 1.0) lam.push_back(l);
  std::vector<double> term(lam.size(), -999.0);
  double qn = 0.0;
  int f = 1;
  evalredterm(lam, term, 4020.0, qn, "CCJ", "p.log", f);
  EXPECT_EQ(f, 1);
  EXPECT_NEAR(qn, 1.35574, 5e-6);
  EXPECT_EQ(term[1020], 0.0);
  // An unknown code is the default law.
  std::vector<double> term2(lam.size());
  double qn2 = 0.0;
  testing::internal::CaptureStdout();
  evalredterm(lam, term2, 4020.0, qn2, "XYZ", "p.log", f, 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(term, term2);
  EXPECT_NE(out.find("    ... R_LawOPT ==> XYZ\n"), std::string::npos);
  EXPECT_NE(out.find("    ... qlbdnorm ==> 1.3557"), std::string::npos);

  // Nebular-line use: q at each line from the term, q(lbd_norm) where the law fails.
  std::vector<double> nebl(20000, 0.0), qline(20000, 0.0);
  nebl[0] = 4861.33;
  nebl[1] = 6562.82;
  nebl[2] = 1000.0;  // below the CAL domain
  f = 1;
  evalredterm(nebl, qline, 4020.0, qn, "CAL", "p.log", f);
  EXPECT_EQ(f, 1);
  for (int k = 0; k < 3; ++k) qline[k] = qn - 2.5 * qline[k];
  EXPECT_NEAR(4.05 * qline[0], 4.598, 0.002);
  EXPECT_NEAR(4.05 * qline[1], 3.326, 0.002);
  EXPECT_DOUBLE_EQ(qline[2], qn);
}

TEST(EvalRedTerm, FailureRules) {
  test::TempDir dir;
  // CAL on a grid from 1000 A: one report per point below 1200 A, term 0 there,
  // the spectrum goes on.
  std::vector<double> lam;
  for (double l = 1000.0; l <= 6000.0; l += 10.0) lam.push_back(l);
  std::vector<double> term(lam.size());
  double qn = 0.0;
  int f = 1;
  evalredterm(lam, term, 4020.0, qn, "CAL", "p.log", f);
  EXPECT_EQ(f, 1);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(term[i], 0.0);
  EXPECT_NE(term[20], 0.0);
  EXPECT_EQ(count(test::read_file("p.log"), "FUNCTION --- CALR_LawOPT"), 20);

  // A law that cannot be evaluated at lbd_norm fails the spectrum; later
  // failing points do not raise the flag again.
  f = 1;
  testing::internal::CaptureStdout();
  evalredterm(lam, term, 1100.0, qn, "CAL", "p.log", f);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("[EvalRedTerm] law fails at lbd_norm @@"),
            std::string::npos);
  EXPECT_EQ(f, 0);
  EXPECT_EQ(qn, 0.0);
  f = 1;
  evalredterm(lam, term, 1100.0, qn, "HZ1", "p.log", f);  // HZ1 is defined there
  EXPECT_EQ(f, 1);

  // A flag that is 0 on entry stays 0.
  f = 0;
  evalredterm(lam, term, 4020.0, qn, "CAL", "p.log", f);
  EXPECT_EQ(f, 0);

  // Every point redward of lbd_norm, or no positive wavelength: flag 0.
  std::vector<double> red = {5000.0, 6000.0, 7000.0, 0.0}, t4(4, 7.0);
  f = 1;
  evalredterm(red, t4, 4020.0, qn, "CCM", "p.log", f);
  EXPECT_EQ(f, 0);
  EXPECT_EQ(t4[3], 0.0);
  std::vector<double> none = {0.0, -1.0};
  f = 1;
  evalredterm(none, t4, 4020.0, qn, "CCM", "p.log", f);
  EXPECT_EQ(f, 0);
  EXPECT_EQ(t4, std::vector<double>(4, 0.0));
}

}  // namespace
}  // namespace vesk

// Extinction laws CAL, CCJ, CCM, GD1-GD3 and HZ1-HZ5, and the reddening term.
#include "nebular/redlaw.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/format.h"
#include "toolkit/report/problem.h"

namespace vesk {

namespace {

// Calzetti et al. (2000): 2.659 / 4.05.
constexpr double kCalFac = 0.6565432098765432;

// Calzetti ultraviolet-optical branch in inverse microns x = 1e4/lambda, giving q =
// A(lambda)/A(V). At 5000 A, x = 2, the cubic is 0.158, times kCalFac gives 0.1037, so q = 1.1037.
double cal_uv(double x) { return 1.0 + kCalFac * (-2.156 + 1.509 * x - 0.198 * x * x + 0.011 * x * x * x); }
// Calzetti near-infrared branch, linear in x. At 10000 A, x = 1: (-1.857 + 1.040) x kCalFac =
// -0.5364, so q = 0.4636.
double cal_ir(double x) { return 1.0 + kCalFac * (-1.857 + 1.040 * x); }

// Shared failure path of the scalar laws: it logs every reason line to arq_prob, then lowers the
// caller's flag. It never raises the flag, so one earlier failure stays visible to the caller.
void law_fail(const std::string& arq_prob, int& IsKeepOn, std::vector<std::string> reasons) {
  problem_log(arq_prob, reasons);
  IsKeepOn = 0;
}

// Gordon et al. (2003), Table 4: inverse wavelength and q for SMC Bar, LMC
// supershell and LMC average.
constexpr std::array<double, 29> kGdX = {0.455, 0.606, 0.8,   1.235, 1.538, 1.818, 2.273, 2.703,
                                         3.375, 3.625, 3.875, 4.125, 4.375, 4.625, 4.875, 5.125,
                                         5.375, 5.625, 5.875, 6.125, 6.375, 6.625, 6.875, 7.125,
                                         7.375, 7.625, 7.875, 8.125, 8.375};
// The GD tables are q values at the inverse wavelengths of kGdX. Node 5 (x = 1.818, about 5500 A)
// holds exactly 1.0 in all three, which normalises each law at V.
constexpr std::array<double, 29> kGd1 = {0.016, 0.169, 0.131, 0.567, 0.801, 1.0,   1.374, 1.672,
                                         2.0,   2.22,  2.428, 2.661, 2.947, 3.161, 3.293, 3.489,
                                         3.637, 3.866, 4.013, 4.243, 4.472, 4.776, 5.0,   5.272,
                                         5.575, 5.795, 6.074, 6.297, 6.436};
constexpr std::array<double, 29> kGd2 = {0.101, 0.097, 0.299, 0.5004, 0.76,  1.0,   1.349, 1.665,
                                         1.899, 2.067, 2.249, 2.447,  2.777, 2.922, 2.921, 2.812,
                                         2.805, 2.863, 2.932, 3.06,   3.11,  3.299, 3.408, 3.515,
                                         3.67,  3.862, 3.937, 4.055,  3.969};
constexpr std::array<double, 29> kGd3 = {0.03,  0.186, 0.257, 0.4705, 0.7457, 1.0,   1.293, 1.518,
                                         1.786, 1.969, 2.149, 2.391,  2.771,  2.967, 2.846, 2.646,
                                         2.565, 2.566, 2.598, 2.607,  2.668,  2.787, 2.874, 2.983,
                                         3.118, 3.231, 3.374, 3.366,  3.467};

// Allen (1976) table: wavelength and A(lambda)/A(V).
constexpr std::array<double, 20> kAlLam = {1000,  1110,  1250,  1430,  1670,  2000,  2220,
                                           2500,  2850,  3330,  3650,  4000,  4400,  5000,
                                           5530,  6700,  9000,  10000, 20000, 100000};
// This table already holds A/A(V), so the HZ1-HZ3 branches that use it only multiply by av. The
// final node is 0 at 100000 A, so extrapolation toward it falls to 0.
constexpr std::array<double, 20> kAlVal = {4.2,  3.7,  3.3,  3.0,  2.7,  2.8,  2.9,
                                           2.3,  1.97, 1.69, 1.58, 1.45, 1.32, 1.13,
                                           1.0,  0.74, 0.46, 0.38, 0.11, 0.0};

// Prevot et al. (1984) / Bouchet et al. (1985): wavelength and E(lambda-V)/E(B-V).
constexpr std::array<double, 30> kPrLam = {1275, 1330, 1385, 1435, 1490, 1545, 1595, 1647,
                                           1700, 1755, 1810, 1860, 1910, 2000, 2115, 2220,
                                           2335, 2445, 2550, 2665, 2778, 2890, 2995, 3105,
                                           3704, 4255, 5291, 12500, 16500, 22000};
constexpr std::array<double, 30> kPrVal = {13.54, 12.52, 11.51, 10.8, 9.84, 9.28, 9.06, 8.49,
                                           8.01,  7.71,  7.17,  6.9,  6.76, 6.38, 5.85, 5.3,
                                           4.53,  4.24,  3.91,  3.49, 3.15, 3.0,  2.65, 2.29,
                                           1.81,  1.0,   0.0,   -2.02, -2.36, -2.47};

// Linear interpolation in lambda over nodes [first, last] (0-based) of a
// table; values are scaled by `scale` (A_j = value_j x av).
template <std::size_t N>
double node_interp(const std::array<double, N>& lam, const std::array<double, N>& val,
                   std::size_t first, std::size_t last, double x, double first_value_override,
                   bool use_override) {
  // Segments are tried from the blue end. A point on a shared node matches the lower segment
  // first; both segments give the same value there unless the override is in use.
  for (std::size_t j = first; j < last; ++j) {
    if (x >= lam[j] && x <= lam[j + 1]) {
      // Only the first segment's left value can be replaced. This lets law 3 start at 1.682 at
      // 3330 A, where its ultraviolet formula hands over, instead of the table's 1.69.
      double v0 = (use_override && j == first) ? first_value_override : val[j];
      double v1 = val[j + 1];
      // Example for law 1 at 5265 A: segment 5000..5530 gives 1.13 + 265 x (1.0 - 1.13)/530 =
      // 1.065, before the av scaling.
      return v0 + (x - lam[j]) * (v1 - v0) / (lam[j + 1] - lam[j]);
    }
  }
  // Reached only when x lies outside lam[first]..lam[last]. The callers keep lam inside that
  // range, so this gives 0 rather than extrapolating.
  return 0.0;
}

// Extinction A(lambda) of HZ law ilaw for A_V = av (before clipping at 0).
double hz_extinction(double lam, double av, int ilaw, double e1100, double e1200) {
  switch (ilaw) {
    case 1: {
      // Below 1000 A the first segment's slope (node spacing 110 A) is continued linearly to
      // shorter wavelengths.
      if (lam <= 1000.0) return av * (kAlVal[0] + (lam - 1000.0) * (kAlVal[1] - kAlVal[0]) / 110.0);
      if (lam < 20000.0) return av * node_interp(kAlLam, kAlVal, 0, 19, lam, 0.0, false);
      // From 20000 A the last segment (20000..100000 A) is used, and it is also extrapolated past
      // 100000 A, where A turns negative before the caller's clip to 0.
      return av * (kAlVal[18] + (lam - 20000.0) * (kAlVal[19] - kAlVal[18]) / 80000.0);
    }
    case 2:
    case 3: {
      const bool l2 = ilaw == 2;
      // The ultraviolet formula covers 1200 A up to this edge: 3650 A for law 2, 3330 A for law 3.
      // Redward, both laws continue on the Allen table.
      const double edge = l2 ? 3650.0 : 3330.0;
      if (lam >= 1200.0 && lam <= edge) {
        double e = 0.0;
        if (l2) red(lam, 4.595, 1.051, -0.38, 0.74, 3.96, 0.26, e);
        else red(lam, 4.608, 0.994, -0.69, 0.89, 2.55, 0.50, e);
        // E(lambda-V)/E(B-V) is converted with R_V = 3.1: A/A_V = E/3.1 + 1.
        return (e / 3.1 + 1.0) * av;
      }
      if (lam < 1200.0) {
        // Below 1200 A the formula is replaced by a line through its own values at 1100 and 1200
        // A. The caller precomputes these, so the blue end joins the ultraviolet curve
        // continuously at 1200 A.
        double e = e1100 + (lam - 1100.0) * (e1200 - e1100) / 100.0;
        return (e / 3.1 + 1.0) * av;
      }
      if (lam < 20000.0) {
        // Law 2 uses nodes 11..20, law 3 nodes 10..20 with 1.682 at node 10.
        return av * (l2 ? node_interp(kAlLam, kAlVal, 10, 19, lam, 0.0, false)
                        : node_interp(kAlLam, kAlVal, 9, 19, lam, 1.682, true));
      }
      return av * (kAlVal[18] + (lam - 20000.0) * (kAlVal[19] - kAlVal[18]) / 80000.0);
    }
    case 4: {
      auto a = [&](std::size_t j) { return (kPrVal[j] / 2.72 + 1.0) * av; };
      // Blue of 1275 A the first segment (1275..1330, width 55) is extrapolated.
      if (lam <= 1275.0) return a(0) + (lam - 1275.0) * (a(1) - a(0)) / 55.0;
      if (lam < 22000.0) {
        for (std::size_t j = 0; j + 1 < kPrLam.size(); ++j) {
          if (lam >= kPrLam[j] && lam <= kPrLam[j + 1])
            return a(j) + (lam - kPrLam[j]) * (a(j + 1) - a(j)) / (kPrLam[j + 1] - kPrLam[j]);
        }
        // Unreachable for lam in 1275..22000, since the nodes cover it without gaps; kept as the
        // function's fallback value.
        return 0.0;
      }
      // Beyond 22000 A the last segment (16500..22000 A, width 5500) is extended.
      return a(28) + (lam - 16500.0) * (a(29) - a(28)) / 5500.0;
    }
    case 5: {
      // mu is the wavelength in microns. The two middle branches are the Calzetti k(lambda) with
      // R_V = 4.05, and the outer branches are linear continuations in lambda. Dividing k by 4.05
      // turns k into A/A_V.
      const double mu = 1.0e-4 * lam;
      const double y = 1.0 / mu;
      double k;
      if (mu >= 0.63 && mu <= 2.2) {
        k = 2.659 * (-1.857 + 1.040 * y) + 4.05;
      } else if (mu >= 0.12 && mu < 0.63) {
        k = 2.659 * (-2.156 + 1.509 * y - 0.198 * y * y + 0.011 * y * y * y) + 4.05;
      } else if (mu < 0.12) {
        k = 13.25813897520661 - 0.0113876334557699 * (lam - 1100.0);
      } else {
        k = 0.37495846118721454 - 5.7396430053962e-05 * (lam - 21900.0);
      }
      return av * k / 4.05;
    }
    // Unreachable through hznrredspec, which rejects laws outside 1..5 before calling.
    default:
      return 0.0;
  }
}

// Law codes understood by the reddening routine.
enum class Law { CAL, CCJ, CCM, GD1, GD2, GD3, HZ1, HZ2, HZ3, HZ4, HZ5 };

Law law_of(std::string_view code) {
  // Codes are compared after trailing blanks are removed, so "CAL  " selects CAL. Leading blanks
  // or lower case fall through to CCJ.
  const std::string c = fmt::rtrim(code);
  if (c == "CAL") return Law::CAL;
  if (c == "CCM") return Law::CCM;
  if (c == "GD1") return Law::GD1;
  if (c == "GD2") return Law::GD2;
  if (c == "GD3") return Law::GD3;
  if (c == "HZ1") return Law::HZ1;
  if (c == "HZ2") return Law::HZ2;
  if (c == "HZ3") return Law::HZ3;
  if (c == "HZ4") return Law::HZ4;
  if (c == "HZ5") return Law::HZ5;
  return Law::CCJ;
}

// Dispatches one evaluation; flag is lowered only by the chosen law on failure. CCM is always
// taken with R_V = 3.1.
double law_q(Law law, double lam, const std::string& arq_prob, int& flag) {
  switch (law) {
    case Law::CAL: return calr_lawopt(lam, arq_prob, flag);
    case Law::CCJ: return ccjr_lawopt(lam, arq_prob, flag);
    case Law::CCM: return ccmr_lawopt(lam, 3.1, arq_prob, flag);
    case Law::GD1: return gdnr_lawopt(lam, "GD1", arq_prob, flag);
    case Law::GD2: return gdnr_lawopt(lam, "GD2", arq_prob, flag);
    case Law::GD3: return gdnr_lawopt(lam, "GD3", arq_prob, flag);
    case Law::HZ1: return hznr_lawopt(lam, 1, arq_prob, flag);
    case Law::HZ2: return hznr_lawopt(lam, 2, arq_prob, flag);
    case Law::HZ3: return hznr_lawopt(lam, 3, arq_prob, flag);
    case Law::HZ4: return hznr_lawopt(lam, 4, arq_prob, flag);
    case Law::HZ5: return hznr_lawopt(lam, 5, arq_prob, flag);
  }
  return 0.0;
}

// Right-aligns a text in a field of w characters (cut on the left when longer).
std::string ralign(const std::string& s, std::size_t w) {
  // Longer texts keep their rightmost w characters. Example: "+1.2345" in w = 25 gets 18 leading
  // spaces.
  if (s.size() >= w) return s.substr(s.size() - w);
  return std::string(w - s.size(), ' ') + s;
}

// Prints one endpoint of the term. CAL uses exponent format, with a "+" only on the last point
// when non-negative. The other laws use fixed format, except the last HZ4 point, which uses
// exponent format; every non-negative term gets a sign.
void report_point(Law law, bool last, double lam, double term) {
  const std::string lamtxt = fmt::fmt_trim("(f15.4)", lam);
  if (law == Law::CAL) {
    std::string t = fmt::fmt_e(term, 15, 4);
    if (last && term >= 0.0) t = "+" + fmt::trim(t);
    fmt::print("(4x,4a)", {"... Red term ==> ", t, " | \u03bb = ", fmt::fmt_f(lam, 15, 4)});
    return;
  }
  std::string t = (law == Law::HZ4 && last) ? fmt::fmt_trim("(e15.4)", term)
                                            : fmt::fmt_trim("(f15.4)", term);
  if (term >= 0.0) t = "+" + t;
  fmt::print("(4x,a,a,a,a)", {"... Red term ==> ", ralign(t, 25), " | \u03bb = ", ralign(lamtxt, 25)});
}

}  // namespace

void red(double lambda, double x0, double gamma, double c1, double c2, double c3, double c4,
         double& result) {
  // x is the inverse wavelength in microns, and d is rewritten so that c3/(d^2 + gamma^2) equals
  // c3 x^2 / ((x^2 - x0^2)^2 + gamma^2 x^2), a bump centred at x0 of width gamma.
  const double x = 1.0 / (1.0e-4 * lambda);
  const double d = x - x0 * x0 / x;
  double f = 0.0;
  // The far-ultraviolet curvature term applies only for x >= 5.9, i.e. lambda <= about 1695 A.
  if (x >= 5.9) {
    const double y = x - 5.9;
    f = 0.539 * y * y + 0.0564 * y * y * y;
  }
  result = c1 + c2 * x + c3 / (d * d + gamma * gamma) + c4 * f;
}

// Defined on 1200..22000 A. The wavelength is also tested against 6300 A to choose the branch.
double calr_lawopt(double lambda, const std::string& arq_prob, int& IsKeepOn) {
  const double x = 1.0e4 / lambda;
  if (lambda >= 1200.0 && lambda <= 6300.0) return cal_uv(x);
  if (lambda > 6300.0 && lambda <= 22000.0) return cal_ir(x);
  law_fail(arq_prob, IsKeepOn,
           {"[EvalRedTerm] FUNCTION --- CALR_LawOPT", "[EvalRedTerm] l < 1200 \u00c5 & l > 22000 \u00c5",
            "[EvalRedTerm] q = ZERO @@@@@@@@@@@@@@@"});
  return 0.0;
}

double ccjr_lawopt(double lambda, const std::string& arq_prob, int& IsKeepOn) {
  const double x = 1.0e4 / lambda;
  // The CCJ law replaces Calzetti below 1846 A with its own cubic divided by 4.05. This extends
  // the law down to 912 A, and its infrared branch reaches 31149 A.
  if (lambda >= 912.0 && lambda <= 1846.0)
    return (5.472 + 0.671 * x - 0.009218 * x * x + 0.00262 * x * x * x) / 4.05;
  if (lambda > 1846.0 && lambda <= 6300.0) return cal_uv(x);
  if (lambda > 6300.0 && lambda <= 31149.0) return cal_ir(x);
  law_fail(arq_prob, IsKeepOn,
           {"[EvalRedTerm] FUNCTION --- CCJR_LawOPT", "[EvalRedTerm] l < 0912 \u00c5 & l > 31149 \u00c5",
            "[EvalRedTerm] q = ZERO @@@@@@@@@@@@@@@"});
  return 0.0;
}

// q = a(x) + b(x)/R_V over x = 0.3..10 inverse microns (1000..33333 A). At x = 1.82 (about 5495
// A), y = 0 gives a = 1 and b = 0, so q = 1 for any R_V.
double ccmr_lawopt(double lambda, double R_V, const std::string& arq_prob, int& IsKeepOn) {
  const double x = 1.0e4 / lambda;
  double a = 0.0, b = 0.0;
  if (x >= 8.0 && x <= 10.0) {
    const double y = x - 8.0;
    a = -1.073 - 0.628 * y + 0.137 * y * y - 0.070 * y * y * y;
    b = 13.670 + 4.257 * y - 0.420 * y * y + 0.374 * y * y * y;
  } else if (x >= 3.3 && x < 8.0) {
    double fa = 0.0, fb = 0.0;
    // The far-ultraviolet corrections fa and fb stay 0 below x = 5.9, so the 3.3..8 branch is
    // smooth there.
    if (x >= 5.9) {
      const double y = x - 5.9;
      fa = -0.04473 * y * y - 0.009779 * y * y * y;
      fb = 0.2130 * y * y + 0.1207 * y * y * y;
    }
    a = 1.752 - 0.316 * x - 0.104 / ((x - 4.67) * (x - 4.67) + 0.341) + fa;
    b = -3.090 + 1.825 * x + 1.206 / ((x - 4.62) * (x - 4.62) + 0.263) + fb;
  } else if (x >= 1.1 && x < 3.3) {
    const double y = x - 1.82;
    const double y2 = y * y, y3 = y2 * y, y4 = y3 * y, y5 = y4 * y, y6 = y5 * y, y7 = y6 * y;
    a = 1.0 + 0.17699 * y - 0.50447 * y2 - 0.02427 * y3 + 0.72085 * y4 + 0.01979 * y5 -
        0.77530 * y6 + 0.32999 * y7;
    b = 1.41338 * y + 2.28305 * y2 + 1.07233 * y3 - 5.38434 * y4 - 0.62251 * y5 + 5.30260 * y6 -
        2.09002 * y7;
  } else if (x >= 0.3 && x < 1.1) {
    // In the infrared, a and b are power laws in x with exponent 1.61.
    const double p = std::pow(x, 1.61);
    a = 0.574 * p;
    b = -0.527 * p;
  } else {
    law_fail(arq_prob, IsKeepOn,
             {"[EvalRedTerm] FUNCTION --- CCMR_LawOPT",
              "[EvalRedTerm] l < 1000 \u00c5 & l > 33333 \u00c5", "[EvalRedTerm] q = ZERO @@@@@@@@@@@@@@@"});
    return 0.0;
  }
  return a + b / R_V;
}

double gdnr_lawopt(double lambda, std::string_view code, const std::string& arq_prob,
                   int& IsKeepOn) {
  // Only GD1-GD3 are accepted here; any other code is reported with the rejected text and gives q
  // = 0.
  const std::string c = fmt::rtrim(code);
  const std::array<double, 29>* col = nullptr;
  if (c == "GD1") col = &kGd1;
  else if (c == "GD2") col = &kGd2;
  else if (c == "GD3") col = &kGd3;
  if (col == nullptr) {
    law_fail(arq_prob, IsKeepOn, {"[EvalRedTerm] ... q_Gordon: Bad extinction law ==> " + c});
    return 0.0;
  }
  const double x = 1.0e4 / lambda;
  // Linear interpolation in inverse wavelength, not in lambda. The table spans x = 0.455..8.375,
  // about 1194..21978 A; outside that span the law fails.
  for (std::size_t i = 0; i + 1 < kGdX.size(); ++i) {
    if (x >= kGdX[i] && x <= kGdX[i + 1])
      return (*col)[i] + ((*col)[i + 1] - (*col)[i]) * (x - kGdX[i]) / (kGdX[i + 1] - kGdX[i]);
  }
  law_fail(arq_prob, IsKeepOn,
           {"[EvalRedTerm] ... q_Gordon: 0 @@@@@@@@", "[EvalRedTerm] lambda is out of Table 4"});
  return 0.0;
}

void hznrredspec(std::span<const double> wl, std::span<const double> yob, double av,
                 std::span<double> fl, int imode, int npts, int ilaw,
                 const std::string& arq_prob, int& IsKeepOn) {
  // The law number is checked before any output is written, so fl keeps its previous contents on
  // this failure.
  if (ilaw < 1 || ilaw > 5) {
    law_fail(arq_prob, IsKeepOn,
             {"[EvalRedTerm] ... q_HZNR_r: Bad extinction law ==> " + fmt::fmt_trim("(i15)", ilaw)});
    return;
  }
  // Processes only as many points as npts and all three spans allow, so no span is read or written
  // past its end; a negative npts processes nothing.
  const std::size_t n = std::min({static_cast<std::size_t>(std::max(npts, 0)), wl.size(),
                                  yob.size(), fl.size()});
  // The 1100 and 1200 A anchors are computed once per call and are used only by laws 2 and 3.
  double e1100 = 0.0, e1200 = 0.0;
  if (ilaw == 2) {
    red(1100.0, 4.595, 1.051, -0.38, 0.74, 3.96, 0.26, e1100);
    red(1200.0, 4.595, 1.051, -0.38, 0.74, 3.96, 0.26, e1200);
  } else if (ilaw == 3) {
    red(1100.0, 4.608, 0.994, -0.69, 0.89, 2.55, 0.50, e1100);
    red(1200.0, 4.608, 0.994, -0.69, 0.89, 2.55, 0.50, e1200);
  }
  for (std::size_t i = 0; i < n; ++i) {
    double a = hz_extinction(wl[i], av, ilaw, e1100, e1200);
    // A negative extinction, e.g. HZ1 extrapolated past 100000 A, is clipped to 0 before the flux
    // is scaled.
    if (a < 0.0) a = 0.0;
    // imode 1 reddens (divides by 10^(0.4 A)); imode 2 restores by multiplying. Other modes leave
    // fl[i] as it was.
    if (imode == 1) fl[i] = yob[i] * std::pow(10.0, -0.4 * a);
    else if (imode == 2) fl[i] = yob[i] * std::pow(10.0, 0.4 * a);
  }
}

double hznr_lawopt(double lambda, int law, const std::string& arq_prob, int& IsKeepOn) {
  // q is obtained by reddening a single unit flux with A_V = 1. Then fl = 10^(-0.4 q) and -2.5
  // log10(fl) gives q back.
  const double wl[1] = {lambda};
  const double yob[1] = {1.0};
  double fl[1] = {1.0};
  // A local flag keeps hznrredspec from lowering the caller's flag directly. A bad law number is
  // mapped onto IsKeepOn below.
  int flag = 1;
  hznrredspec(wl, yob, 1.0, fl, 1, 1, law, arq_prob, flag);
  if (flag == 0) {
    IsKeepOn = 0;
    return 0.0;
  }
  // A flux of exactly 1 means no extinction (and a non-finite one no usable
  // law value): the law cannot give q there.
  if (fl[0] == 1.0 || !std::isfinite(fl[0]) || !(fl[0] > 0.0)) {
    law_fail(arq_prob, IsKeepOn, {"[EvalRedTerm] ... q_HZNR_r: is ZERO @@"});
    return 0.0;
  }
  // Example: HZ1 at 5530 A gives A = 1.0, fl = 10^-0.4 = 0.398, and q = 1.0.
  return -2.5 * std::log10(fl[0]);
}

std::string redlaw_label(std::string_view R_LawOPT) {
  // Only ten codes have labels; HZ5 and unknown codes give the empty string.
  const std::string c = fmt::rtrim(R_LawOPT);
  if (c == "CAL") return "Calzetti et al. (2000)";
  if (c == "CCJ") return "Calzetti et al. (2000) extended for the FUV";
  if (c == "CCM") return "Cardelli, Clayton and Mathis (1989)";
  if (c == "GD1") return "Gordon et al. 2003 - SMC Bar";
  if (c == "GD2") return "Gordon et al. 2003 - LMC SuperShell";
  if (c == "GD3") return "Gordon et al. 2003 - LMC Average";
  if (c == "HZ1") return "Allen (1976)";
  if (c == "HZ2") return "Seaton (1979) plus Fitzpatrick (1986)";
  if (c == "HZ3") return "Fitzpatrick (1986)";
  if (c == "HZ4") return "Prevot et al. (1984) and Bouchet et al. (1985)";
  return "";
}

void evalredterm(std::span<const double> s_lambda, std::span<double> red_term, double lbd_norm,
                 double& qlbdnorm, std::string_view R_LawOPT, const std::string& arq_prob,
                 int& IsKeepOn, int verbose) {
  // The whole output is cleared first, so entries beyond the N processed points read 0 even when
  // the normalisation fails.
  std::fill(red_term.begin(), red_term.end(), 0.0);
  qlbdnorm = 0.0;

  // N counts positive wavelengths anywhere in s_lambda. The loop then uses the first N entries,
  // which relies on the positive ones coming first.
  std::size_t N = 0;
  for (double v : s_lambda)
    if (v > 0.0) ++N;
  // The positive wavelengths stand first; never write past the output.
  N = std::min(N, red_term.size());

  if (verbose == 1) std::printf("\n");
  const Law law = law_of(R_LawOPT);

  // q at the normalisation wavelength. A law that cannot be evaluated there
  // cannot normalise the term: the spectrum fails.
  int normflag = 1;
  // Example (CAL, lbd_norm = 5000 A): qlbdnorm = 1.1037. At 10000 A, q = 0.4636 gives a term of
  // -0.4 x (0.4636 - 1.1037) = +0.256, and redward points get positive terms.
  qlbdnorm = law_q(law, lbd_norm, arq_prob, normflag);
  if (normflag == 0 || !std::isfinite(qlbdnorm)) {
    qlbdnorm = 0.0;
    IsKeepOn = 0;
    problem_report(arq_prob, {"[EvalRedTerm] law fails at lbd_norm @@"}, false);
  }

  if (verbose == 1) {
    fmt::print("(4x,a)", {"[EvalRedTerm]"});
    fmt::print("(4x,a,a)", {"... R_LawOPT ==> ", fmt::rtrim(R_LawOPT)});
    fmt::print("(4x,a,a)", {"... lbd_norm ==> ", fmt::fmt_trim("(f15.3)", lbd_norm)});
    fmt::print("(4x,a,a)", {"... qlbdnorm ==> ", fmt::fmt_trim("(f15.6)", qlbdnorm)});
  }

  // A failure at one point costs only that point: its term is 0 and the
  // caller's go-on flag is not touched.
  for (std::size_t i = 0; i < N; ++i) {
    const double lam = s_lambda[i];
    int ptflag = 1;
    const double q = law_q(law, lam, arq_prob, ptflag);
    double term = 0.0;
    if (ptflag == 1 && std::isfinite(q)) term = -0.4 * (q - qlbdnorm);
    // Forces an exact 0 at lbd_norm, whatever the law returns there, so the normalisation point is
    // never altered by rounding.
    if (lam == lbd_norm) term = 0.0;
    red_term[i] = term;
  }

  if (verbose == 1) {
    if (N > 0) {
      report_point(law, false, s_lambda[0], red_term[0]);
      report_point(law, true, s_lambda[N - 1], red_term[N - 1]);
    }
    fmt::print("(4x,a,a)", {"... IsKeepOn ==> ", fmt::fmt_trim("(i15)", IsKeepOn)});
    fmt::print("(4x,a)", {"[EvalRedTerm]"});
  }

  // Every processed term positive (all points redward of lbd_norm), or no
  // point at all: the spectrum cannot be normalised.
  std::size_t npos = 0;
  // At least one term must be zero or negative (lbd_norm or a bluer point inside the grid). The
  // test is also met for N = 0, since 0 == 0.
  for (std::size_t i = 0; i < N; ++i)
    if (red_term[i] > 0.0) ++npos;
  if (npos == N) IsKeepOn = 0;
}

}  // namespace vesk

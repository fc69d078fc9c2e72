// Pseudo-continuum, line-region bridging, error spectrum and line-region
// weights of the grid spectrum.
#include "redshift/continuum.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "platform/format.h"
#include "toolkit/smooth/smooth.h"
#include "toolkit/stats/arraystats.h"

namespace vesk {

namespace {

// One row of a line-region window table: centre, blue window, red window and
// the two half widths (negative values mean "3 w" and "6 w", see hw()).
struct WinRow {
  double c, b1, b2, r1, r2, hb, hr;
};

// Half widths given as multiples of the line width are coded as negative
// numbers: -3 means 3 w, -6 means 6 w.
constexpr double W3 = -3.0, W6 = -6.0;

constexpr WinRow kClass1[63] = {
    {3692, 3660.18, 3682.34, 3811.75, 3824.62, W3, W3},
    {3698, 3660.18, 3682.34, 3811.75, 3824.62, W3, W3},
    {3704, 3660.18, 3682.34, 3811.75, 3824.62, W3, W3},
    {3713, 3660.18, 3682.34, 3811.75, 3824.62, W3, W3},
    {3723, 3660.18, 3682.34, 3811.75, 3824.62, W3, W3},
    {3728, 3671, 3720, 3811.75, 3824.62, W3, W3},
    {3735, 3660.18, 3682.34, 3811.75, 3824.62, W3, W3},
    {3750, 3660.18, 3682.34, 3811.75, 3824.62, W3, W3},
    {3770, 3660.18, 3682.34, 3811.75, 3824.62, W3, W3},
    {3797.91, 3775, 3790, 3812, 3830, W3, W3},
    {3835.4, 3805, 3828, 3842, 3855, W3, W3},
    {3869.06, 3917.5, 3950, 3917.5, 3950, W3, W3},
    {3889.049, 3848.79, 3857.85, 3910.75, 3951.745, W3, W3},
    {3970, 3930, 3950, 3985, 4005, 25.5, 25.5},
    {4026.199, 3987.89, 4001, 4040, 4058, W3, W3},
    {4071.3, 4050, 4060, 4085, 4095, W3, W3},
    {4076.35, 4050, 4060, 4085, 4095, W3, W3},
    {4101.735, 4020, 4055, 4144, 4178, 42.5, 42.5},
    {4340, 4301, 4324, 4489.93, 4618.62, 42.5, 42.5},
    {4363.21, 4301, 4334, 4301, 4334, W3, W3},
    {4471, 4430, 4455, 4482, 4505, W3, W3},
    {4686, 4620, 4650, 4756, 4800, 42.5, 42.5},
    {4711, 4620, 4650, 4756, 4800, W3, W3},
    {4740, 4620, 4650, 4756, 4800, W3, W3},
    {4861.32, 4800, 4840, 4890, 4935, W3, W3},
    {4921.93, 4768, 4831, 4768, 4831, W3, W3},
    {4959.92, 4807.71, 4850.14, 5115, 5175, 42.5, 42.5},
    {4988.56, 4927.59, 4947.61, 5034.83, 5058.42, W3, W3},
    {5006.85, 4807.71, 4850.14, 5115, 5175, 42.5, 42.5},
    {5015.68, 4895, 4933, 5044, 5090, W3, W3},
    {5078.5, 5115, 5175, 5115, 5175, 12.5, 12.5},
    {5199.2, 5140, 5170, 5230, 5260, W3, W3},
    {5519.25, 5447.27, 5463.95, 5646.25, 5726.07, W3, W3},
    {5755, 5648.74, 5726.68, 5794.6, 5852.5, W3, W3},
    {5875.68, 5820, 5860, 5892, 5934, W3, W3},
    {6300.32, 6230, 6270, 6330, 6350, W3, W3},
    {6312.1, 6230, 6270, 6330, 6350, W3, W3},
    {6363.78, 6326.36, 6350.07, 6377.11, 6397.85, W3, W3},
    {6567.5, 6464, 6515, 6833.6, 6998.72, 42.5, 120},
    {6678.15, 6464, 6515, 6620, 6645, 25, 15},
    {6725, 6464, 6515, 6833.6, 6998.72, 18, 18},
    {7065, 7020, 7050, 7080, 7110, W3, W3},
    {7136, 7085, 7120, 7150, 7190, W3, W3},
    {7262.7, 7162.62, 7221.72, 7361.35, 7397.11, W3, W3},
    {7278, 7162.62, 7221.72, 7361.35, 7397.11, W3, W3},
    {7327.5, 7290, 7315, 7345, 7370, 16, 12.5},
    {7751.1, 7710, 7730, 7770, 7780, W3, W3},
    {8438.1, 8693.63, 8720.81, 8890.4, 8992.29, W6, W6},
    {8502.63, 8693.63, 8720.81, 8890.4, 8992.29, W3, W3},
    {8545.55, 8693.63, 8720.81, 8890.4, 8992.29, W3, W3},
    {8598.55, 8693.63, 8720.81, 8890.4, 8992.29, W3, W3},
    {8665.15, 8693.63, 8720.81, 8890.4, 8992.29, W3, W3},
    {8750.65, 8693.63, 8720.81, 8890.4, 8992.29, W3, W3},
    {8862.92, 8693.63, 8720.81, 8890.4, 8992.29, W6, W6},
    {9009.28, 8693.63, 8730.81, 8693.63, 8730.81, W6, W6},
    {9068.6, 8693.63, 8730.81, 8693.63, 8730.81, W6, W6},
    {3934.777, 3886.85, 3910.04, 3992.29, 4013.73, W3, W3},
    {3969.591, 3886.85, 3910.04, 3992.29, 4013.73, W3, W3},
    {5876, 5768, 5842.04, 6100, 6141, 70.5, 70.5},
    {5890, 5768.85, 5842.04, 6100, 6141, 70.5, 70.5},
    {6086.3, 5768.85, 5842.04, 6100, 6141, W3, W3},
    {6036.86, 5768.85, 5842.04, 6100, 6141, W3, W3},
    {6046.42, 5768.85, 5842.04, 6100, 6141, W3, W3},
};

// Class-0 rows: 1-based row number, whether the row needs pseudocolor > 1.2.
struct Class0Row {
  int row;
  bool red_only;
  WinRow w;
};
constexpr Class0Row kClass0[22] = {
    {1, true, {3728, 3671, 3720, 3811.75, 3824.62, 0, 0}},
    {2, true, {3797.91, 3775, 3790, 3812, 3830, 0, 0}},
    {3, true, {3835.4, 3805, 3828, 3842, 3855, 0, 0}},
    {4, true, {3970, 3930, 3950, 3985, 4005, 0, 0}},
    {6, true, {4101.735, 4015, 4055, 4162, 4272, 0, 0}},
    {7, true, {4340, 4301, 4324, 4489.93, 4618.62, 0, 0}},
    {8, true, {4471, 4430, 4455, 4482, 4505, 0, 0}},
    {12, true, {4861.32, 4800, 4840, 4890, 4935, 0, 0}},
    {13, true, {4959.92, 4807.71, 4850.14, 5115, 5175, 0, 0}},
    {14, true, {5006.85, 4807.71, 4850.14, 5115, 5175, 0, 0}},
    {18, true, {6567.5, 6464, 6515, 6833.6, 6998.72, 0, 0}},
    {19, true, {6725, 6464, 6515, 6833.6, 6998.72, 0, 0}},
    {25, true, {3869.06, 3917.5, 3950, 3917.5, 3950, 0, 0}},
    {31, false, {5176, 5040, 5120, 5229, 5250, 0, 0}},
    {32, false, {5890, 5756, 5850, 5960, 6050, 0, 0}},
    {33, false, {8498, 8466, 8494, 8466, 8494, 0, 0}},
    {34, false, {8542, 8466, 8494, 8466, 8494, 0, 0}},
    {35, false, {8665.15, 8693.63, 8720.81, 8890.4, 8992.29, 0, 0}},
    {36, false, {3934.777, 3886.85, 3910.04, 3992.29, 4013.73, 0, 0}},
    {37, false, {3969.591, 3886.85, 3910.04, 3992.29, 4013.73, 0, 0}},
    {38, false, {4298.875, 4330.98, 4359.56, 4177.27, 4239.84, 0, 0}},
    {39, false, {6567.5, 6464, 6515, 6833.6, 6998.72, 0, 0}},
};

// Index range [i0, i1) of the pixels with lo <= lambda <= hi (ascending grid).
struct Range {
  int i0, i1;
};
Range closed_range(const double* lam, int n, double lo, double hi) {
  const int i0 = static_cast<int>(std::lower_bound(lam, lam + n, lo) - lam);
  const int i1 = static_cast<int>(std::upper_bound(lam, lam + n, hi) - lam);
  return {i0, std::max(i0, i1)};
}
// Pixels strictly inside (lo, hi).
Range open_range(const double* lam, int n, double lo, double hi) {
  const int i0 = static_cast<int>(std::upper_bound(lam, lam + n, lo) - lam);
  const int i1 = static_cast<int>(std::lower_bound(lam, lam + n, hi) - lam);
  return {i0, std::max(i0, i1)};
}

double mean_sigma(const double* v, int m, double& sigma) {
  double mn, mx, mean, var, sum;
  stats_array(std::span<const double>(v, m), mn, mx, mean, sigma, var, sum, m, 0);
  return mean;
}

// Scale factor: the power of ten just above the mean flux rounded to five
// significant digits (0.ddddd E+ee gives 10^ee); 1 for a mean that is not
// positive and finite.
double scale_factor(double M) {
  if (!(M > 0) || !std::isfinite(M)) return 1.0;
  int e = static_cast<int>(std::floor(std::log10(M))) + 1;
  double mant = M / std::pow(10.0, e);
  // Guard the logarithm's rounding at exact powers of ten.
  if (mant >= 1.0) { ++e; mant /= 10.0; }
  if (mant < 0.1) { --e; mant *= 10.0; }
  if (std::nearbyint(mant * 1e5) >= 1e5) ++e;
  return std::pow(10.0, e);
}

// Bridges one row's line region in s (Part of the line bridging): a flat
// level or a straight line from the two side windows.
void bridge_row(const double* lam, double* s, int n, double c, double b1, double b2, double r1,
                double r2, double hb, double hr, bool flat) {
  if (!(b1 + 1 > lam[0] && lam[n - 1] > r2 - 1)) return;
  const Range rb = open_range(lam, n, b1, b2);
  const Range rr = open_range(lam, n, r1, r2);
  if (rb.i1 <= rb.i0 || rr.i1 <= rr.i0) return;
  double sb = 0, sr = 0;
  for (int i = rb.i0; i < rb.i1; ++i) sb += s[i];
  for (int i = rr.i0; i < rr.i1; ++i) sr += s[i];
  const double mb = sb / (rb.i1 - rb.i0), mr = sr / (rr.i1 - rr.i0);
  const Range reg = closed_range(lam, n, c - hb, c + hr);
  if (flat) {
    const double v = 0.5 * (mb + mr);
    for (int i = reg.i0; i < reg.i1; ++i) s[i] = v;
  } else {
    const double x1 = (b1 + b2) / 2, x2 = (r1 + r2) / 2;
    for (int i = reg.i0; i < reg.i1; ++i) {
      if (x1 != x2)
        s[i] = mb + (mr - mb) * (lam[i] - x1) / (x2 - x1);
      else
        s[i] = mb + (mr - mb) * (lam[i] - b1) / (b2 - b1);
    }
  }
}

// Line bridging of the scaled spectrum and the marks in grweight.
void bridge_lines(const double* lam, double* s, double* grweight, int n, double lmin,
                  double lmax, int sclass, double Resolved, double pseudocolor) {
  const double w = std::fabs(Resolved);
  std::vector<WinRow> rows;
  if (sclass == 1) {
    for (const WinRow& r : kClass1) {
      WinRow q = r;
      q.hb = r.hb == W3 ? 3 * w : (r.hb == W6 ? 6 * w : r.hb);
      q.hr = r.hr == W3 ? 3 * w : (r.hr == W6 ? 6 * w : r.hr);
      rows.push_back(q);
    }
  } else if (sclass == 0) {
    for (const Class0Row& r : kClass0) {
      if (r.red_only && !(pseudocolor > 1.2)) continue;
      WinRow q = r.w;
      q.hb = q.hr = (r.row == 6) ? std::max(6 * w, 15.0) : std::max(6 * w, 25.0);
      rows.push_back(q);
    }
  }
  for (const WinRow& r : rows) {
    if (!(lmin < r.c && r.c < lmax)) continue;
    double b1 = r.b1, b2 = r.b2, r1 = r.r1, r2 = r.r2;
    if (b1 < lmin) { b1 = lmin + 5; b2 = lmin + 55; }
    if (r2 > lmax) { r1 = lmax - 55; r2 = lmax - 5; }
    const bool flat = (b1 < lmin + 50 || r2 > lmax - 50);
    bridge_row(lam, s, n, r.c, b1, b2, r1, r2, r.hb, r.hr, flat);
    const Range reg = closed_range(lam, n, r.c - r.hb, r.c + r.hr);
    for (int i = reg.i0; i < reg.i1; ++i) grweight[i] = 1.0;
  }
}

// Sums of s and r over a closed band, and its pixel count.
struct BandSums {
  double s = 0, r = 0;
  int m = 0;
};
BandSums band(const double* lam, const double* s, const double* r, int n, double lo,
              double hi) {
  BandSums b;
  const Range g = closed_range(lam, n, lo, hi);
  for (int i = g.i0; i < g.i1; ++i) {
    b.s += s[i];
    b.r += r[i];
  }
  b.m = g.i1 - g.i0;
  return b;
}

// Calcium-triplet and Balmer-jump patches of an emission-line spectrum.
void patch_class1(const double* lam, double* s, const double* flatspec, int n) {
  std::vector<double> r(n);
  for (int i = 0; i < n; ++i) r[i] = flatspec[i] - s[i];

  // Calcium triplet.
  {
    const BandSums b = band(lam, s, r.data(), n, 8147, 8172);
    const BandSums d = band(lam, s, r.data(), n, 8279, 8314);
    if (b.m > 0 && d.m > 0) {
      const double Lb = b.s / b.m, Lr = d.s / d.m, Db = b.r / b.m, Dr = d.r / d.m;
      const double Rb = Db > 0 ? Lb / Db : 0.0;
      const double Rr = Dr > 0 ? Lr / Dr : 0.0;
      if (Rb >= 15 && Rr >= 15) {
        Range g = closed_range(lam, n, 8175, 8206);
        for (int i = g.i0; i < g.i1; ++i) s[i] = Lb;
        g = closed_range(lam, n, 8208, 8270);
        for (int i = g.i0; i < g.i1; ++i) s[i] = Lr;
      }
    }
  }

  // Balmer jump.
  {
    if (closed_range(lam, n, 3580, 3607).i1 <= closed_range(lam, n, 3580, 3607).i0) return;
    if (closed_range(lam, n, 3690, 3763).i1 <= closed_range(lam, n, 3690, 3763).i0) return;
    const BandSums A = band(lam, s, r.data(), n, 3417, 3480);
    const BandSums B = band(lam, s, r.data(), n, 3511, 3590);
    const double RA = A.r > 0 ? A.s / A.r : 0.0;
    const double RB = B.r > 0 ? B.s / B.r : 0.0;
    // The two levels compared are the band means.
    const double levA = A.m > 0 ? A.s / A.m : 0.0;
    const double levB = B.m > 0 ? B.s / B.m : 0.0;
    if (!(RA >= 15 && levA > levB && RB >= 15)) return;
    if (A.m > 0 && B.m > 0) {
      const double mA = A.s / A.m, mB = B.s / B.m;
      const Range g = closed_range(lam, n, 3580, 3644);
      for (int i = g.i0; i < g.i1; ++i) s[i] = mA + (mB - mA) * (lam[i] - 3448.5) / 102.0;
    }
    const BandSums Cb = band(lam, s, r.data(), n, 3730, 3750);
    const BandSums Db = band(lam, s, r.data(), n, 3766, 3781);
    if (Cb.m > 0 && Db.m > 0) {
      const double mC = Cb.s / Cb.m, mD = Db.s / Db.m;
      const Range g = closed_range(lam, n, 3647, 3720);
      for (int i = g.i0; i < g.i1; ++i) s[i] = mC + (mD - mC) * (lam[i] - 3740.0) / 33.5;
    }
  }
}

// Error spectrum from the scatter of the bridged spectrum about the
// pseudo-continuum (scaled units). flatspec becomes the residual.
void error_spectrum(const double* lam, double* s, double* flatspec, const double* grweight,
                    double* g1errors, int n, double lmin, double lmax, double d, int N_chunks) {
  for (int i = 0; i < n; ++i) flatspec[i] = flatspec[i] - s[i];
  double* r = flatspec;
  for (int i = 0; i < n; ++i) {
    if (lam[i] <= lmin + d || lam[i] >= lmax - d) {
      s[i] = 0.0;
      r[i] = 0.0;
    }
  }
  std::fill(g1errors, g1errors + n, 0.0);

  // One sample deviation per half chunk; a boundary pixel keeps the later one.
  double lo = lmin;
  double possum = 0.0;
  int poscount = 0;
  for (int j = 0; j < 2 * N_chunks; ++j) {
    const double hi = lo + d / 2;
    const Range g = closed_range(lam, n, lo, hi);
    const int m = g.i1 - g.i0;
    double sg = -999.0;
    if (m >= 2) {
      double mn, mx, mean, var, sum;
      stats_array(std::span<const double>(r + g.i0, m), mn, mx, mean, sg, var, sum, m, 0);
    }
    for (int i = g.i0; i < g.i1; ++i) g1errors[i] = sg;
    if (sg > 0 && std::isfinite(sg)) {
      possum += sg;
      ++poscount;
    }
    lo = hi;
  }

  // Floor for undefined or vanishing errors: the mean of the positive segment
  // deviations (a small fraction of the mean pseudo-continuum when no segment
  // has any scatter). Errors never come out negative.
  double floor_err = poscount > 0 ? possum / poscount : 0.0;
  if (!(floor_err > 0)) {
    double ss = 0;
    int ms = 0;
    for (int i = 0; i < n; ++i)
      if (s[i] > 0) { ss += s[i]; ++ms; }
    floor_err = ms > 0 ? 1e-3 * ss / ms : 0.0;
  }
  for (int i = 0; i < n; ++i) {
    if (!(g1errors[i] > 1e-8)) g1errors[i] = (s[i] > 0) ? floor_err : 0.0;
  }

  // Line pixels take the mean error of the continuum pixels beside them.
  std::vector<int> next_cont(n), prev_cont(n);
  {
    int last = -1;
    for (int i = 0; i < n; ++i) {
      if (grweight[i] == 0.0) last = i;
      prev_cont[i] = last;
    }
    last = -1;
    for (int i = n - 1; i >= 0; --i) {
      if (grweight[i] == 0.0) last = i;
      next_cont[i] = last;
    }
  }
  std::vector<double> newerr(g1errors, g1errors + n);
  for (int i = 0; i < n; ++i) {
    if (grweight[i] != 1.0) continue;
    const int ir = next_cont[i], il = prev_cont[i];
    if (ir < 0 || il < 0) continue;
    double s1 = 0, s2 = 0;
    int m1 = 0, m2 = 0;
    for (int k = std::max(ir - 50, 0); k <= ir; ++k)
      if (grweight[k] == 0.0) { s1 += g1errors[k]; ++m1; }
    for (int k = il; k <= std::min(il + 50, n - 1); ++k)
      if (grweight[k] == 0.0) { s2 += g1errors[k]; ++m2; }
    newerr[i] = (s1 / m1 + s2 / m2) / 2.0;
  }
  std::copy(newerr.begin(), newerr.end(), g1errors);

  // No errors within one chunk of the ends.
  for (int i = 0; i < n; ++i)
    if (lam[i] <= lmin + d || lam[i] >= lmax - d) g1errors[i] = 0.0;

  // Outliers against the mean positive error.
  double psum = 0;
  int pm = 0;
  for (int i = 0; i < n; ++i)
    if (g1errors[i] > 0) { psum += g1errors[i]; ++pm; }
  if (pm > 0) {
    const double ref = psum / pm;
    for (int i = 0; i < n; ++i)
      if (g1errors[i] > 0 && (g1errors[i] >= 30 * ref || g1errors[i] <= ref / 30))
        g1errors[i] = ref;
  }
}

}  // namespace

void smooth_ok(int n, const double* xin, const double* yin, double* yout) {
  if (n <= 2) return;
  for (int i = 1; i < n - 1; ++i) {
    const double dl = xin[i] - xin[i - 1], dr = xin[i + 1] - xin[i];
    yout[i] = 0.5 * (yin[i] + (dl * yin[i + 1] + dr * yin[i - 1]) / (xin[i + 1] - xin[i - 1]));
  }
  yout[0] = 0.75 * yin[0] + 0.25 * yin[1];
  yout[n - 1] = 0.75 * yin[n - 1] + 0.25 * yin[n - 2];
}

void continuum_g(const std::vector<double>& o_lambda, const std::vector<double>& o_fluxes,
                 const std::vector<double>& grmasked, std::vector<double>& grsmooth,
                 std::vector<double>& g1errors, std::vector<double>& grweight,
                 double Resolved, int NGlambda, int N_chunks, int sclass, int IsKeepOn,
                 int verbose) {
  if (NGlambda < 1) return;
  const auto need = static_cast<std::size_t>(NGlambda);
  if (o_lambda.size() < need || o_fluxes.size() < need || grmasked.size() < need ||
      grsmooth.size() < need || g1errors.size() < need || grweight.size() < need)
    return;
  continuum_g(o_lambda.data(), o_fluxes.data(), grmasked.data(), grsmooth.data(),
              g1errors.data(), grweight.data(), Resolved, NGlambda, N_chunks, sclass,
              IsKeepOn, verbose);
}

void continuum_g(const double* o_lambda, const double* o_fluxes, const double* grmasked,
                 double* grsmooth, double* g1errors, double* grweight, double Resolved,
                 int NGlambda, int N_chunks, int sclass, int IsKeepOn, int verbose) {
  const int n = NGlambda;
  if (verbose == 1) {
    fmt::print("(a)", {""});
    fmt::print("(4x,a)", {"[Continuum_G]"});
  }
  if (n < 1) return;
  // The end levels read three chunks at each end; the configuration allows at
  // most 500 chunks.
  if (N_chunks < 3 || N_chunks > 500) N_chunks = 50;

  // 1. Copy.
  double* s = grsmooth;
  std::copy(o_fluxes, o_fluxes + n, s);

  // 2-3. Usable range.
  double lmin = 0, lmax = 0;
  bool any = false;
  for (int i = 0; i < n; ++i) {
    if (grmasked[i] == 0.0 && o_fluxes[i] > 0) {
      if (!any) { lmin = lmax = o_lambda[i]; any = true; }
      lmin = std::min(lmin, o_lambda[i]);
      lmax = std::max(lmax, o_lambda[i]);
    }
  }
  if (!any || !(lmin < lmax)) return;

  // 4. Scale factor.
  double sum = 0;
  int cnt = 0;
  for (int i = 0; i < n; ++i)
    if (lmin <= o_lambda[i] && o_lambda[i] <= lmax && std::isfinite(o_fluxes[i])) {
      sum += o_fluxes[i];
      ++cnt;
    }
  const double scale = scale_factor(cnt > 0 ? sum / cnt : 0.0);

  // 5. Scaling (values that are not numbers count as not above 1e-6).
  for (int i = 0; i < n; ++i) {
    s[i] = o_fluxes[i] / scale;
    if (o_lambda[i] <= lmin || o_lambda[i] >= lmax || !(s[i] > 1e-6) || !std::isfinite(s[i]))
      s[i] = 0.0;
  }

  // 6. Pseudo-colour: ratio of the mean scaled flux of the two halves.
  double pseudocolor = -999.0;
  {
    double sb = 0, sr = 0;
    int nb = 0, nr = 0;
    const int half = n / 2;  // pixel number n/2 (1-based) belongs to both halves
    for (int i = 0; i < n; ++i) {
      if (!(s[i] > 0 && o_lambda[i] > 3400 && o_lambda[i] < 9000)) continue;
      const int pix = i + 1;
      if (pix <= half) { sb += s[i]; ++nb; }
      if (pix >= half) { sr += s[i]; ++nr; }
    }
    // With one half empty the ratio is undefined and stays at -999.
    if (nb > 0 && nr > 0 && sr > 0) pseudocolor = (sb / sr) * (static_cast<double>(nr) / nb);
  }
  if (verbose == 1)
    fmt::print("(4x,a,a)", {"... pseudocolor: ", fmt::fmt_trim("(f25.5)", pseudocolor)});

  // 7. Line bridging.
  bridge_lines(o_lambda, s, grweight, n, lmin, lmax, sclass, Resolved, pseudocolor);

  // 8. Bridged spectrum kept for the residual.
  std::vector<double> flatspec(s, s + n);

  // 9. Chunk clipping.
  const double d = (lmax - lmin) / N_chunks;
  std::vector<double> chunkspc(N_chunks, 0.0);
  {
    std::vector<double> vals;
    vals.reserve(n);
    double lo = lmin;
    for (int k = 0; k < N_chunks; ++k) {
      const double hi = lo + d;
      const Range g = closed_range(o_lambda, n, lo, hi);
      lo = hi;
      auto gather = [&]() {
        vals.clear();
        for (int i = g.i0; i < g.i1; ++i)
          if (grmasked[i] == 0.0) vals.push_back(s[i]);
      };
      gather();
      const int m = static_cast<int>(vals.size());
      if (m <= 1) continue;
      double sg;
      double mu = mean_sigma(vals.data(), m, sg);
      if (!(sg > 0)) continue;
      for (int pass = 0; pass < 10; ++pass) {
        for (int i = g.i0; i < g.i1; ++i)
          if (s[i] < mu - sg || s[i] > mu + sg) s[i] = mu;
        chunkspc[k] = mu;
        gather();
        mu = mean_sigma(vals.data(), m, sg);
      }
    }
  }

  // 10. Ends.
  {
    const double left = (chunkspc[0] + chunkspc[1] + chunkspc[2]) / 3;
    const double right =
        (chunkspc[N_chunks - 1] + chunkspc[N_chunks - 2] + chunkspc[N_chunks - 3]) / 3;
    for (int i = 0; i < n; ++i) {
      if (o_lambda[i] <= lmin) s[i] = left;
      if (o_lambda[i] >= lmax) s[i] = right;
    }
  }

  // 11. Smoothing: three-point, then Gaussian of sigma d/3.
  {
    std::vector<double> copy(s, s + n);
    smooth_ok(n, o_lambda, copy.data(), s);
    std::copy(s, s + n, copy.begin());
    smooth_lamb(std::span<const double>(o_lambda, n), copy, std::span<double>(s, n), d / 3.0,
                301, n, IsKeepOn, 0);
  }

  // 12. Emission-line spectra: calcium-triplet and Balmer-jump patches.
  if (sclass == 1) patch_class1(o_lambda, s, flatspec.data(), n);

  // 13-14. Residual, ends and error spectrum.
  error_spectrum(o_lambda, s, flatspec.data(), grweight, g1errors, n, lmin, lmax, d, N_chunks);

  // 15. Back to flux units.
  for (int i = 0; i < n; ++i) {
    s[i] *= scale;
    g1errors[i] *= scale;
  }
  if (verbose == 1) fmt::print("(4x,a)", {"[Continuum_G]"});
}

}  // namespace vesk

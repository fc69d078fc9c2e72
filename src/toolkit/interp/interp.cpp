// Interpolation at one abscissa: linear with the run's saved search
// position, linear on a 0-based table, Akima and Lagrange.
#include "toolkit/interp/interp.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/format.h"

namespace vesk {
namespace {

using fmt::say;

// Cuts a requested count to what both spans hold and to the int range, and raises a negative one
// to 0. For example, n = 10 with spans of 8 and 6 gives 6.
int usable(int n, std::size_t a, std::size_t b) {
  const std::size_t m = std::min<std::size_t>({a, b, 2147483647u});
  return std::clamp(n, 0, static_cast<int>(m));
}

// Lower index (1-based) of the last interval in which linear1_deg found a
// value; one position for the whole run, shared by every caller.
int ilastnum = 1;

}  // namespace

void linear1_deg(double nx_value, double& ny_value, std::span<const double> xold_vec,
                 std::span<const double> yold_vec, int n, int& ilastval, int verbose) {
  // A negative or zero ilastval restarts the shared position at the first interval. Otherwise the
  // caller gets back the position left by the last successful call, from any caller.
  if (ilastval < 1) {
    ilastnum = 1;
    ilastval = 1;
  } else {
    ilastval = ilastnum;
  }
  n = usable(n, xold_vec.size(), yold_vec.size());
  // These pointers are shifted so that X[1] is xold_vec[0]. They are only read at indices 1..n.
  const double* X = xold_vec.data() - 1;  // 1-based views
  const double* Y = yold_vec.data() - 1;
  // This keeps X[ilastnum + 1] inside the table when a shorter table follows a longer one.
  if (n >= 2 && ilastnum >= n) ilastnum = n - 1;

  int i = 0;         // lower index of the interval found, 0 when none
  bool below = false;
  if (n >= 2 && !std::isnan(nx_value)) {
    // The search starts from the saved interval. If x is at or below its upper point, it walks
    // down until X[k] <= x, and k = 0 means x is below the table. Otherwise it walks up while x >
    // X[j], and j > n means x is above it. For X = {1,2,3,4}, ilastnum 1 and x = 3.5, j stops at
    // 4, so i = 3 and t = 0.5.
    int k = ilastnum + 1;
    if (nx_value <= X[k]) {
      while (k >= 1 && nx_value < X[k]) --k;
      if (k == 0)
        below = true;
      else
        i = (k == n) ? n - 1 : k;
    } else {
      int j = ilastnum;
      while (j <= n && nx_value > X[j]) ++j;
      if (j <= n) i = std::max(1, j - 1);
    }
  }

  // Out of range, a NaN or fewer than two points give 0, and the saved position is left as it was.
  if (i == 0) {
    ny_value = 0.0;
    if (verbose == 1) {
      say("[PROBLEM_BAS] @@@@@@@@@@@@@@@@@@@@@@@@");
      say("[LINEAR1_Deg] Out of allowed range @@@");
      if (n >= 1) {
        const double a = below ? nx_value : X[n];
        const double b = below ? X[1] : nx_value;
        say("[LINEAR1_Deg] " + fmt::fmt_trim("(e14.4)", a) + " LT " + fmt::fmt_trim("(e14.4)", b));
      }
      say("[LINEAR1_Deg] LINEAR1_Deg set = 0.0 @@");
    }
    return;
  }
  // The next call, from any caller, starts its search here.
  ilastnum = i;
  const double t = (nx_value - X[i]) / (X[i + 1] - X[i]);
  ny_value = (1.0 - t) * Y[i] + t * Y[i + 1];
  if (verbose == 1) {
    say("[LINEAR1_Deg]");
    say("... nx_value: " + fmt::fmt_trim("(f15.4)", nx_value) +
        " ==> ny_value: " + fmt::fmt_trim("(f15.4)", ny_value));
    say("... ilastnum: " + fmt::fmt_trim("(i15)", ilastnum));
    say("... ilastval: " + fmt::fmt_trim("(i15)", ilastval));
    say("[LINEAR1_Deg]");
  }
}

double spline1_deg(int n, std::span<const double> t, std::span<const double> y, double x,
                   int verbose) {
  // The table holds t[0..n]; never read past what was given.
  n = std::min(n, usable(static_cast<int>(std::min<std::size_t>(t.size(), 2147483647u)), t.size(),
                         y.size()) - 1);
  // Count of points at or above x. When it is 0, x lies above t[n], so the result is 0.
  int count = 0;
  for (int i = 0; i <= n; ++i)
    if (t[i] >= x) ++count;
  if (n < 1 || count == 0) {
    if (verbose == 1) {
      say("[PROBLEM_BAS] @@@@@@@@@@@@@@@@@@@@@@@@");
      say("[SPLINE1_Deg] Out of allowed range @@@");
      say("[SPLINE1_Deg] SPLINE1_Deg set = 0.0 @@");
    }
    return 0.0;
  }
  int i = 0;
  // Takes the highest k in 1..n-1 with t[k] <= x, which assumes t rises. When there is none, i
  // stays 0, so the first segment is continued below t[1] and t[0]. For t = {0,1,2} and x = 1.5, i
  // = 1.
  for (int k = n - 1; k >= 1; --k) {
    if (x - t[k] >= 0.0) {
      i = k;
      break;
    }
  }
  const double result = y[i] + (x - t[i]) * (y[i + 1] - y[i]) / (t[i + 1] - t[i]);
  if (verbose == 1) {
    say("[SPLINE1_Deg]");
    say("... x: " + fmt::fmt_trim("(e15.8)", x) + " ==> y: " + fmt::fmt_trim("(e15.8)", result));
    say("[SPLINE1_Deg]");
  }
  return result;
}

void akimainterp(int n, double New_xval, double& New_yval, std::span<const double> oxvector,
                 std::span<const double> oyvector, int& status, int verbose) {
  status = 1;
  New_yval = 0.0;
  n = usable(n, oxvector.size(), oyvector.size());
  const double* X = oxvector.data() - 1;
  const double* Y = oyvector.data() - 1;
  auto refuse = [&](const char* side, double shown) {
    status = 0;
    if (verbose != 1) return;
    say("[PROBLEM_BAS] @@@@@@@@@@@@@@@@@@@@@@@@");
    say("[AkimaInterp] New_yval = 0.0 @@@@@@@@@");
    if (side == nullptr) {
      say("[AkimaInterp] AkimaInterp set = 0.0 @@");
      return;
    }
    say(side);
    say("... New_xval: " + fmt::fmt_trim("(f25.5)", New_xval));
    say("... Oxvector: " + fmt::fmt_trim("(f25.5)", shown));
  };
  if (n < 3) {  // Akima's end slopes need at least two intervals
    refuse(nullptr, 0.0);
    return;
  }
  if (New_xval == 0.0) return refuse(nullptr, 0.0);
  if (!(New_xval >= X[1])) return refuse("[AkimaInterp] No Borders left @@@@@@@@", X[2]);
  if (New_xval >= X[n]) return refuse("[AkimaInterp] No Borders right @@@@@@@", X[n - 2]);

  // m[i+2] holds the slope of interval i, so m[3..n+1] are real slopes. Two more at each end
  // continue the slopes linearly, for example m[n+2] = 2m[n+1] - m[n]. Index 0 is unused.
  std::vector<double> mv(static_cast<std::size_t>(n) + 4, 0.0);
  double* m = mv.data();  // m[1 .. n+3]
  for (int i = 1; i <= n - 1; ++i) m[i + 2] = (Y[i + 1] - Y[i]) / (X[i + 1] - X[i]);
  m[n + 2] = 2.0 * m[n + 1] - m[n];
  m[n + 3] = 2.0 * m[n + 2] - m[n + 1];
  m[2] = 2.0 * m[3] - m[4];
  m[1] = 2.0 * m[2] - m[3];
  // Akima's slope at point i blends the slopes of the intervals on either side of it, m[i+1] and
  // m[i+2]. Each is weighted by how much the slopes on the opposite side change. When neither side
  // changes, as on a straight line, the slope is their mean.
  auto deriv = [&](int i) {
    const double w1 = std::fabs(m[i + 3] - m[i + 2]);
    const double w2 = std::fabs(m[i + 1] - m[i]);
    if (w1 + w2 == 0.0) return 0.5 * (m[i + 1] + m[i + 2]);
    return (w1 * m[i + 1] + w2 * m[i + 2]) / (w1 + w2);
  };
  // This finds i with X[i] < x <= X[i+1]. A value up to X[2] uses interval 1.
  int i = 1;
  if (New_xval > X[2]) {
    int j = 3;
    while (j < n && New_xval > X[j]) ++j;
    i = j - 1;
  }
  const double di = deriv(i), di1 = deriv(i + 1);
  const double h = X[i + 1] - X[i];
  const double u = New_xval - X[i];
  const double s = m[i + 2];
  // This is a cubic Hermite segment with slopes di and di1. At u = h the terms add up to s·h =
  // Y[i+1] - Y[i], so the curve meets both points.
  New_yval = Y[i] + di * u + (3.0 * s - 2.0 * di - di1) * u * u / h +
             (di + di1 - 2.0 * s) * u * u * u / (h * h);
}

double lagrangeint(double x, std::span<const double> oxvector, std::span<const double> y, int n,
                   int& Np_order, int verbose) {
  n = usable(n, oxvector.size(), y.size());
  const double* X = oxvector.data() - 1;
  const double* Y = y.data() - 1;
  // Beyond about twenty points the interpolating polynomial oscillates
  // wildly; an order above the table length cannot be formed at all.
  const int max_order = std::min(n, 20);
  if (Np_order > max_order) {
    Np_order = max_order;
    if (verbose == 1) {
      say("[PROBLEM_BAS] @@@@@@@@@@@@@@@@@@@@@@@@");
      say("[LagrangeInt] Np_order is too high @@@");
      say("[LagrangeInt] Np_order set = " + fmt::fmt_trim("(i15)", Np_order));
    }
  }
  // Both table ends themselves, and NaN, are refused.
  if (n < 2 || !(x > X[1]) || !(x < X[n])) {
    if (verbose == 1) {
      say("[PROBLEM_BAS] @@@@@@@@@@@@@@@@@@@@@@@@");
      say("[LagrangeInt] Out of allowed range @@@");
      say("[LagrangeInt] LagrangeInt set = ZERO @");
    }
    return 0.0;
  }
  if (Np_order <= 0) return 0.0;
  // Bisection keeps X[lo] <= x < X[hi] until hi = lo + 1.
  int lo = 1, hi = n;
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (x < X[mid])
      hi = mid;
    else
      lo = mid;
  }
  // The window of Np_order points is centred near lo and moved back so that it ends by n. For n =
  // 10, order 4 and lo = 9, first goes from 8 to 7 and last = 10.
  int first = std::max(1, lo + 1 - Np_order / 2);
  if (first + Np_order > n) first = n - Np_order + 1;
  const int last = first + Np_order - 1;
  double result = 0.0;
  for (int k = first; k <= last; ++k) {
    double basis = 1.0;
    for (int j = first; j <= last; ++j)
      if (j != k) basis *= (x - X[j]) / (X[k] - X[j]);
    result += Y[k] * basis;
  }
  return result;
}

}  // namespace vesk

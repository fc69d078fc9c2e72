// Integration of tabulated functions by seven rules; Gauss-Legendre nodes.
#include "toolkit/integrate/integrate.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/format.h"
#include "toolkit/interp/interp.h"
#include "toolkit/report/problem.h"

namespace vesk {
namespace {

using fmt::say;

// Label printed in verbose mode for the chosen rule; method 3 and any unmatched value share the
// last label.
const char* rule_label(int method) {
  switch (method) {
    case 0: return "R-> Integral";
    case 1: return "L-> Integral";
    case 2: return "T-> Integral";
    case 4: return "M-> Integral";
    case 5: return "I-> Integral";
    case 6: return "G-> Integral";
    default: return "S-> Integral";
  }
}

// Prints a warning framed by lines of 65 question marks when a limit lies beyond the table's edge;
// integralall continues after it.
void warn_block(const char* which, double limit, const char* rel, double edge) {
  const std::string q(65, '?');
  say(q);
  say(std::string("[IntegralALL] WARNING! ") + which + " is out of range");
  say("[IntegralALL] WARNING! NO EXTRAPOLATION @@@@@@@");
  say("[IntegralALL] " + fmt::fmt_f(limit, 15, 3) + rel + fmt::fmt_f(edge, 15, 3));
  say(q);
}

}  // namespace

// Newton iteration on the Legendre polynomial P_n finds the roots in symmetric pairs, so only half
// are computed and then mirrored. Nodes and weights are mapped from [-1,1] onto [a,b]. n is capped
// by the sizes of both spans.
void gausslegcoe(std::span<double> xx_array, std::span<double> x_weight, double a, double b,
                 int n) {
  n = std::min(n, static_cast<int>(std::min<std::size_t>({xx_array.size(), x_weight.size(),
                                                           2147483647u})));
  const double xm = (b + a) * 0.5;
  const double xl = (b - a) * 0.5;
  // Half of the roots, rounded up; for odd n the middle root lands on one place and is written
  // there twice.
  const int m = (n + 1) / 2;
  const double pi = 3.141592653589793;
  for (int i = 1; i <= m; ++i) {
    // Starting guess for the i-th root of P_n, close enough for Newton to converge to that root.
    double z = std::cos(pi * (i - 0.25) / (n + 0.5));
    double pp = 0.0;
    for (int iter = 0; iter < 100; ++iter) {  // Newton converges in a handful of steps
      double p1 = 1.0, p2 = 0.0;
      // Three-term recurrence j P_j = (2j-1) z P_{j-1} - (j-1) P_{j-2}; afterwards p1 = P_n(z) and
      // p2 = P_{n-1}(z).
      for (int j = 1; j <= n; ++j) {
        const double p3 = p2;
        p2 = p1;
        p1 = ((2.0 * j - 1.0) * z * p2 - (j - 1.0) * p3) / j;
      }
      // Derivative P_n'(z) obtained from P_n and P_{n-1}.
      pp = n * (z * p1 - p2) / (z * z - 1.0);
      const double z1 = z;
      z = z1 - p1 / pp;
      if (std::fabs(z - z1) <= 1e-14) break;
    }
    xx_array[i - 1] = xm - xl * z;
    xx_array[n - i] = xm + xl * z;
    // Weight 2/((1-z^2) P_n'(z)^2) scaled by the half-width xl; e.g. n=1 gives the node (a+b)/2
    // with weight b-a.
    x_weight[i - 1] = 2.0 * xl / ((1.0 - z * z) * pp * pp);
    x_weight[n - i] = x_weight[i - 1];
  }
}

void quadratureg(const std::function<double(double)>& func, std::span<const double> xx_array,
                 std::span<const double> x_weight, int n, double& integral, int verbose) {
  n = std::min(n, static_cast<int>(std::min<std::size_t>({xx_array.size(), x_weight.size(),
                                                           2147483647u})));
  integral = 0.0;
  // Weighted sum of func at the given nodes; with nodes and weights from gausslegcoe this is
  // Gauss-Legendre quadrature over their interval.
  for (int i = 0; i < n; ++i) integral += func(xx_array[i]) * x_weight[i];
  if (verbose == 1) {
    say("[QuadratureG]");
    say("... integral: " + fmt::fmt_trim("(e25.6)", integral));
    say("[QuadratureG]");
  }
}

double integralall(std::span<const double> sxvalues, std::span<const double> syvalues,
                   double lambda_i, double lambda_f, int n, int& IsKeepOn, int method,
                   int verbose) {
  // n is clamped to 0 and to both spans' lengths, so later indexing stays inside the table.
  n = std::clamp(n, 0, static_cast<int>(std::min<std::size_t>(
                           {sxvalues.size(), syvalues.size(), 2147483647u})));
  const double* x = sxvalues.data();
  const double* y = syvalues.data();
  // Reversed limits integrate the other way round.
  double sign = 1.0;
  if (lambda_i > lambda_f) {
    std::swap(lambda_i, lambda_f);
    sign = -1.0;
  }
  // Failure path: reports the reason, sets IsKeepOn to 0 and returns -999. On success IsKeepOn
  // keeps the caller's value.
  auto failure = [&](const char* reason) {
    problem_screen({reason}, false);
    IsKeepOn = 0;
    return -999.0;
  };
  double xmin = 0.0, xmax = 0.0;
  if (n > 0) {
    xmin = *std::min_element(x, x + n);
    xmax = *std::max_element(x, x + n);
  }
  // A limit that is not a number overlaps nothing.
  if (n == 0 || !(xmax > lambda_i) || !(xmin < lambda_f))
    return failure("[IntegralALL] λ & F is out of range @@");
  // The abscissae must increase strictly; equal neighbours also fail.
  for (int i = 0; i + 1 < n; ++i)
    if (!(x[i] < x[i + 1])) return failure("[IntegralALL] λ is not in increasing @");
  if (lambda_i < xmin) warn_block("lambda_i", lambda_i, " < ", xmin);
  if (lambda_f > xmax) warn_block("lambda_f", lambda_f, " > ", xmax);
  if (verbose == 1) say("[IntegralALL]");
  // Methods outside 0..6 fall back to 3, the weighted-sum rule.
  if (method < 0 || method > 6) method = 3;
  if (verbose == 1) say(rule_label(method));

  int hint = -999;
  // Table value at any t through linear1_deg, used for limits, midpoints and Gauss nodes.
  auto yat = [&](double t) {
    double v = 0.0;
    linear1_deg(t, v, sxvalues, syvalues, n, hint, 0);
    return v;
  };
  double result = 0.0;

  if (method == 6) {
    // The Gauss rule uses as many nodes as table points, at most 200, placed directly between the
    // limits.
    const int m = std::min(n, 200);
    if (verbose == 1) {
      say("... N_lambda: " + fmt::fmt_trim("(i15)", n));
      say("... Gausspts: " + fmt::fmt_trim("(i15)", m));
    }
    std::vector<double> nodes(m), weights(m);
    gausslegcoe(nodes, weights, lambda_i, lambda_f, m);
    for (int j = 0; j < m; ++j) result += weights[j] * yat(nodes[j]);
  } else {
    // The counts of points exactly at, below and above each limit decide whether a partial end
    // segment is added. first_in and last_in bound the points inside the limits.
    int n_i = 0, n_f = 0, n_below = 0, n_above = 0;
    int first_in = -1, last_in = -1;
    for (int i = 0; i < n; ++i) {
      if (x[i] == lambda_i) ++n_i;
      if (x[i] == lambda_f) ++n_f;
      if (x[i] < lambda_i) ++n_below;
      if (x[i] > lambda_f) ++n_above;
      if (x[i] >= lambda_i && x[i] <= lambda_f) {
        if (first_in < 0) first_in = i;
        last_in = i;
      }
    }
    if (verbose == 1) {
      if (method == 3)
        fmt::print("(4x,4(i8),f15.4)", {n_i, n_f, n_below, n_above, last_in >= 0 ? x[last_in] : 0.0});
      else
        fmt::print("(4x,4(i8))", {n_i, n_f, n_below, n_above});
    }
    // Term of a segment from a to b, with ya and yb the values at its ends.
    auto term = [&](double a, double b, double ya, double yb) {
      const double h = b - a;
      switch (method) {
        case 0: return h * ya;
        case 1: return h * yb;
        case 4: return h * yat(0.5 * (a + b));
        case 5: return h / 6.0 * (ya + yb + 4.0 * yat(0.5 * (a + b)));
        default: return (ya + yb) * 0.5 * h;
      }
    };
    auto segment_line = [&](const char* tag, double end, double limit, double value, double t) {
      if (verbose == 1) fmt::print("(4x,a,4(f15.4))", {tag, end, limit, value, t});
    };
    if (first_in < 0) {
      // Both limits between the same two table points: one partial segment
      // from limit to limit (the weighted sum takes it as a trapezoid).
      hint = -999;
      result = term(lambda_i, lambda_f, yat(lambda_i), yat(lambda_f));
    } else if (method == 3) {
      // A partial end segment is used only when no table point equals that limit and some point
      // lies beyond it.
      const bool lower_part = n_i == 0 && n_below > 0;
      const bool upper_part = n_f == 0 && n_above > 0;
      double lower_term = 0.0, upper_term = 0.0;
      std::vector<double> weight(n, 0.0);
      // Each inside point gets the width to the next point, so y*weight pairs each inside value
      // with the segment on its right.
      for (int i = first_in; i < last_in; ++i) weight[i] = x[i + 1] - x[i];
      if (lower_part) {
        hint = -999;
        const double yi = yat(lambda_i);
        // The lower partial segment is a rectangle of the interpolated value at lambda_i.
        lower_term = (x[first_in] - lambda_i) * yi;
        segment_line("++++++ 1", x[first_in], lambda_i, yi, lower_term);
      }
      const int k = last_in;
      if (upper_part) {
        weight[k] = lambda_f - x[k];
        hint = -999;
        const double yf = yat(lambda_f);
        upper_term = (lambda_f - x[k]) * yf;
        segment_line("++++++ 2", x[k], lambda_f, yf, upper_term);
      } else {
        // Without an upper partial segment the last inside point reuses the previous width, and a
        // single inside point gets 0.
        weight[k] = (k - 1 >= first_in) ? weight[k - 1] : 0.0;
      }
      double sum = 0.0;
      for (int i = 0; i < n; ++i) sum += y[i] * weight[i];
      result = lower_term + upper_term + sum;
    } else {
      hint = -999;
      for (int i = first_in; i < last_in; ++i) {
        // Method 2 is the plain trapezoid written out; the other rules go through term.
        if (method == 2)
          result += (y[i] + y[i + 1]) * 0.5 * (x[i + 1] - x[i]);
        else
          result += term(x[i], x[i + 1], y[i], y[i + 1]);
      }
      // Partial segment from lambda_i to the first inside point, added when lambda_i falls
      // strictly between table points.
      if (n_i == 0 && n_below > 0) {
        hint = -999;
        const double yi = yat(lambda_i);
        const double t = term(lambda_i, x[first_in], yi, y[first_in]);
        // For the midpoint and Simpson rules the printed value is the midpoint value that the term
        // used.
        const double shown = (method == 4 || method == 5) ? yat(0.5 * (lambda_i + x[first_in])) : yi;
        segment_line("++++++ 1", x[first_in], lambda_i, shown, t);
        result += t;
      }
      // Partial segment from the last inside point to lambda_f, added under the mirrored
      // condition.
      if (n_f == 0 && n_above > 0) {
        hint = -999;
        const double yf = yat(lambda_f);
        const double t = term(x[last_in], lambda_f, y[last_in], yf);
        const double shown = (method == 4 || method == 5) ? yat(0.5 * (x[last_in] + lambda_f)) : yf;
        segment_line("++++++ 2", x[last_in], lambda_f, shown, t);
        result += t;
      }
    }
  }
  // Restores the orientation when the limits were swapped; e.g. limits 5 to 1 return minus the
  // integral from 1 to 5.
  result *= sign;
  if (verbose == 1) {
    say("... SIntegra: " + fmt::fmt_trim("(e25.6)", result));
    say("[IntegralALL]");
  }
  return result;
}

}  // namespace vesk

/*
 * Draws a random start vector of light fractions that sums to 1. Slots are filled in random order,
 * each taking a uniform share of what is left but no more than maximum, and the last slot in that
 * order takes the remainder. The verbose branch prints each draw and then the vector in rows of
 * five.
 */
#include "fit/generatepop.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/format.h"
#include "platform/random.h"

namespace vesk::fit {

bool generatepop(std::span<double> popx_vec, double maximum, int verbose) {
  std::fill(popx_vec.begin(), popx_vec.end(), 0.0);
  const int n = static_cast<int>(popx_vec.size());
  // A maximum of 0 or less would draw forever; 1.1 or more could leave the
  // start candidate as a fraction.
  if (n < 1 || !(maximum > 0.0) || maximum >= 1.1) return false;
  std::vector<int> ind_x(n, -999);
  std::vector<char> used(n + 1, 0);
  for (int i = 0; i < n; ++i) {
    int k = 0;
    do {
      const double u = rng::uniform();
      // floor(n*u)+1 is redrawn until an unused slot comes up, which builds a permutation of 1..n;
      // the clamp keeps u = 1 in range.
      k = static_cast<int>(static_cast<double>(n) * u) + 1;
      k = std::clamp(k, 1, n);
    } while (used[k]);
    used[k] = 1;
    ind_x[i] = k;
  }
  if (verbose == 1) {
    fmt::print("(a)", {""});
    fmt::print("(4x,a)", {"[GeneratePop]"});
  }
  double s = 0.0;
  // For example, with n 3 and maximum 0.5, draws of 0.4 and then 0.3 (out of the remaining 0.6)
  // leave 0.3 for the last slot. Each v is at most 1 - s, so the remainder is never negative. Once
  // s exceeds maximum the loop stops, and slots not yet reached stay 0.
  for (int i = 0; i < n - 1; ++i) {
    if (s > maximum) break;
    double v = 1.1;
    while (v > maximum) v = (1.0 - s) * rng::uniform();
    popx_vec[ind_x[i] - 1] = v;
    s += v;
    if (verbose == 1)
      fmt::print("(4x,a)", {"i == " + std::to_string(ind_x[i]) + fmt::fmt_f(v, 15, 5)});
  }
  popx_vec[ind_x[n - 1] - 1] = 1.0 - s;
  if (verbose == 1) {
    fmt::print("(4x,a)", {"i == " + std::to_string(ind_x[n - 1]) + fmt::fmt_f(1.0 - s, 15, 5)});
    const std::string dashes(109, '-');
    double sum = 0.0;
    for (double x : popx_vec) sum += x;
    const int nrow = (n + 4) / 5;
    const double frac = static_cast<double>(n) / 5.0 - static_cast<double>(n / 5);
    fmt::print("(a)", {dashes});
    fmt::print("(a)", {"|" + std::string(38, ' ') + "     - Population Vector -     " +
                           std::string(38, ' ') + "|"});
    fmt::print("(a)", {dashes});
    fmt::print("(a,i5,i5,f8.3,i6)", {"Pop Vec ==> ", 5, nrow, frac, n});
    fmt::print("(a,f12.8)", {"Sum Pop ==> ", sum});
    fmt::print("(a)", {""});
    for (int r = 0; r < nrow; ++r) {
      std::string l1 = "  Pop #    | par#", l2 = "  par ==> ";
      for (int k = r * 5; k < std::min(n, r * 5 + 5); ++k) {
        l1 += fmt::fmt_i(k + 1, 15);
        l2 += fmt::fmt_e(popx_vec[k], 15, 4);
      }
      fmt::print("(a)", {l1});
      fmt::print("(a)", {l2});
    }
    fmt::print("(a)", {dashes});
    fmt::print("(4x,a)", {"[GeneratePop]"});
  }
  return true;
}

}  // namespace vesk::fit

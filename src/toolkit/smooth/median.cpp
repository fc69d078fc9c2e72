// Running medians.
#include "toolkit/smooth/median.h"

#include <algorithm>
#include <vector>

#include "platform/format.h"
#include "toolkit/sort/sort.h"
#include "toolkit/stats/window.h"

namespace vesk {

std::vector<double> medianarray(std::span<const double> x__array, int W, int& status,
                                int verbose) {
  const long long n = static_cast<long long>(x__array.size());
  std::vector<double> result(x__array.size(), 0.0);
  const int half = std::max(3, W / 2);
  if (W >= 1 && n >= 2LL * half) {
    std::vector<double> colarray(static_cast<std::size_t>(W));
    const int pick = std::max(1, W / 2) - 1;  // 0-based place of the median taken
    for (long long j = 0; j + 2LL * half <= n; ++j) {
      // Window from j; places beyond the end repeat the last value.
      for (int k = 0; k < W; ++k) colarray[k] = x__array[std::min(j + k, n - 1)];
      quicknsort1(colarray, 0);
      result[j + half - 1] = colarray[pick];
    }
  }
  status = 1;
  if (verbose == 1) {
    fmt::print("(4x,a)", {"[MedianArray]"});
    fmt::print("(4x,a)", {"... Computed!"});
    fmt::print("(4x,a)", {"[MedianArray]"});
  }
  return result;
}

std::vector<double> smoothmedia(std::span<const double> x__array, int W, int& status,
                                int verbose) {
  std::vector<double> result = medianarray(x__array, W, status, verbose);
  const long long n = static_cast<long long>(x__array.size());
  auto median_of = [](const std::vector<double>& v) {
    double m = -999.0;
    med1_vector(v, -1e30, m, static_cast<int>(v.size()), 1, 0);
    return m;
  };
  std::vector<double> win;
  // Growing windows at both ends (1-based result(i) and result(n - i));
  // windows that would reach past the data are left out.
  const int wmax = std::max(1, W);
  for (long long i = 1; i <= wmax; ++i) {
    if (2 * i + 1 > n) break;
    win.assign(x__array.begin(), x__array.begin() + (2 * i + 1));
    result[i - 1] = median_of(win);
    win.assign(x__array.end() - (2 * i + 1), x__array.end());
    result[n - i - 1] = median_of(win);
  }
  // End points: medians that include the straight line through the two end
  // points extended two steps beyond them.
  const long long B = W < 1 ? 3 : (W % 2 == 0 ? W + 1LL : W + 2LL);
  if (n >= 2 && n >= B - 1) {
    win.assign(1, 3.0 * x__array[0] - 2.0 * x__array[1]);
    for (long long k = 0; k < B - 1; ++k) win.push_back(x__array[k]);
    result[0] = median_of(win);
    win.assign(1, 3.0 * x__array[n - 1] - 2.0 * x__array[n - 2]);
    for (long long k = 0; k < B - 1; ++k) win.push_back(x__array[n - 1 - k]);
    result[n - 1] = median_of(win);
  }
  return result;
}

}  // namespace vesk

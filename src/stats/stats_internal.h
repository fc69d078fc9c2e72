// Helpers shared by the statistics sources (not part of the public interface).
#pragma once

#include <cmath>
#include <span>
#include <vector>

#include "input/base_library.h"
#include "stats/statistics.h"
#include "toolkit/colmatrix.h"

namespace vesk::stats_detail {

// a / b, or `fallback` when b is 0 or the quotient is not finite.
inline double safe_div(double a, double b, double fallback) {
  if (b == 0.0) return fallback;
  const double q = a / b;
  return std::isfinite(q) ? q : fallback;
}

// log10(q), or -1.0e7 when q is not positive or not finite.
inline double safe_log10(double q) {
  return (q > 0.0 && std::isfinite(q)) ? std::log10(q) : kStatLogZero;
}

// Population mean and deviation sqrt|sum (x - mean)^2 / n| of the first n
// values (n as single precision); both 0 when n < 1.
inline void meandev(const std::vector<double>& x, int n, double& ave, double& dev) {
  ave = 0.0;
  dev = 0.0;
  if (n < 1) return;
  const double nf = static_cast<double>(static_cast<float>(n));
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += x[i];
  ave = s / nf;
  double d = 0.0;
  for (int i = 0; i < n; ++i) d += (x[i] - ave) * (x[i] - ave);
  dev = std::sqrt(std::fabs(d / nf));
}

// The same for logarithms: a member that is the log of a non-positive
// quantity (-1.0e7) has no finite place in a mean, so mean and deviation
// both become -1.0e7.
inline void meandev_log(const std::vector<double>& x, int n, double& ave, double& dev) {
  for (int i = 0; i < n; ++i) {
    if (!(x[i] > kStatLogZero)) {
      ave = kStatLogZero;
      dev = kStatLogZero;
      return;
    }
  }
  meandev(x, n, ave, dev);
}

// Star-formation histories, mass assembly and half-mass age of the record
// (after the mass statistics).
void star_formation_histories(const BaseLibrary& base, const ColMatrix& popx_now,
                              std::span<const double> exploded, int Nindivid, int S,
                              StatsRecord& st);

}  // namespace vesk::stats_detail

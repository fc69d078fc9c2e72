// Distinct values within a tolerance, and the finiteness test.
#include "toolkit/basic/distinct.h"

#include <iostream>
#include <string>

#include "platform/format.h"

namespace vesk {

// Each input is compared against every value kept so far, so the result holds first appearances in
// order. For example, 1.0, 1.05, 2.0 with tolerance 0.1 keeps 1.0 and 2.0.
void removeduplo(std::span<const double> inputarr, std::span<double> outarray, int& n,
                 double tolerance, int verbose) {
  n = 0;
  for (double x : inputarr) {
    bool duplicate = false;
    for (int k = 0; k < n; ++k) {
      const double v = outarray[k];
      if (x - tolerance <= v && v <= x + tolerance) {
        duplicate = true;
        break;
      }
    }
    if (duplicate) continue;
    // Once outarray is full the scan stops, so later inputs are not examined and n stays at the
    // capacity.
    if (static_cast<std::size_t>(n) >= outarray.size()) break;  // no room for more
    outarray[n++] = x;
  }
  if (verbose == 1) {
    std::cout << '\n';
    fmt::print("(4x,a)", {"[RemoveDuplo]"});
    fmt::print("(4x,a)", {"... Unique list has " + std::to_string(n) + " elements: "});
    for (int k = 0; k < n; ++k)
      fmt::print("(4x,a,a)", {"... outarray: ", fmt::fmt_trim("(e25.5)", outarray[k])});
    fmt::print("(4x,a)", {"[RemoveDuplo]"});
  }
}

bool isvalfinite(double xx_value, int verbose) {
  // x - x is 0 for every finite x but NaN for infinities and NaN, and NaN never compares equal to
  // 0.
  const bool finite = (xx_value - xx_value) == 0.0;
  if (verbose == 1) {
    fmt::print("(4x,a)", {"[IsValFinite]"});
    fmt::print("(4x,a,a)", {"... xx_value: ", fmt::fmt_trim("(f25.5)", xx_value)});
    fmt::print("(4x,a,a)", {"... IsValFinite: ", finite ? "T" : "F"});
    fmt::print("(4x,a)", {"[IsValFinite]"});
  }
  return finite;
}

}  // namespace vesk

// A line-fit context with the line list and a helper to enter fitted lines.
#pragma once

#include <string>

#include "elines/elines.h"

namespace vesk::test {

struct CheckCtx {
  LineFitContext c;
  CheckCtx() {
    c.mem.reset();
    fill_line_list(c);
  }
  // Line L fitted in block b at its rest wavelength with group velocity vel.
  void block(int L, int b, double flux, double sigma, double vel = 0.0, double err = 0.1) {
    c.pf(L, b, 1) = c.lbd(L);
    c.pf(L, b, 3) = sigma;
    c.pf(L, b, 4) = vel;
    c.pf(L, b, 6) = flux;
    c.pe(L, b, 6) = err;
    c.phys(L) = 1;
    c.hasfit[static_cast<std::size_t>(L - 1)] = true;
  }
  void fit(int L, double flux, double sigma, double vel = 0.0, double err = 0.1) {
    for (int b = 1; b <= 3; ++b) block(L, b, flux, sigma, vel, err);
  }
};

}  // namespace vesk::test

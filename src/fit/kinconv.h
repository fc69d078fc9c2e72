// Line-of-sight velocity convolution of many spectra with one kinematics:
// the same sampling as the toolkit's losvdsmooth on an evenly spaced grid
// used as input and output, with the kernel positions built once per
// (velocity, dispersion) and reused for every column.
#pragma once

#include <span>
#include <vector>

namespace vesk::fit {

class KinConv {
 public:
  // lambda: N evenly spaced wavelengths (input and output grid). Returns
  // false for fewer than 2 points, a non-rising or uneven grid, or
  // Ni_gauss < 2.
  bool setup(std::span<const double> lambda, int N, int Ni_gauss);

  // Kernel positions for (v, sigma) at every grid point (exact divisions, as
  // the toolkit routine).
  void set_kinematics(double v, double sigma);

  // out[0 .. N) := convolution of f with the prepared kinematics.
  void apply(const double* f, double* out);

  // Weighted sum of squared residuals of f convolved with (v, sigma), over the
  // pixels of `idx` whose weight, observed flux and convolved model are
  // positive. The convolution is evaluated only at those pixels.
  double chi2_at(const double* f, double v, double sigma, const std::vector<int>& idx,
                 const double* o_fluxes, const double* o_weight);

  int npoints() const { return N_; }

 private:
  void lines(const double* f);
  void interleave();  // ab_ from a_ and b_
  std::vector<double> lam_, vel_, wk_, a_, b_, invd_;
  std::vector<double> ab_;  // a_ and b_ interleaved, for the four-pixel sums
  std::vector<double> P_;   // K x N sampling positions (row k: every pixel's)
  std::vector<int> J_;      // K x N segment index (-1: outside)
  std::vector<char> in_;    // output point inside the window
  int N_ = 0, K_ = 0;
  double dl_ = 1.0;
};

}  // namespace vesk::fit

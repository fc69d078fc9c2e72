// A column-major matrix of doubles sized to need: column j is contiguous at
// data[j * nrows]. Used for base spectra, working bases and populations.
#pragma once

#include <cstddef>
#include <vector>

namespace vesk {

struct ColMatrix {
  int nrows = 0;
  int ncols = 0;
  std::vector<double> data;

  ColMatrix() = default;
  ColMatrix(int r, int c, double fill = 0.0) { resize(r, c, fill); }
  void resize(int r, int c, double fill = 0.0) {
    nrows = r;
    ncols = c;
    data.assign(static_cast<std::size_t>(r) * static_cast<std::size_t>(c), fill);
  }
  double* col(int j) { return data.data() + static_cast<std::size_t>(j) * nrows; }
  const double* col(int j) const { return data.data() + static_cast<std::size_t>(j) * nrows; }
  double& operator()(int i, int j) { return data[static_cast<std::size_t>(j) * nrows + i]; }
  double operator()(int i, int j) const { return data[static_cast<std::size_t>(j) * nrows + i]; }
};

}  // namespace vesk

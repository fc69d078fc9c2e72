// The nebular lines of the run and the extinction law at them.
#pragma once

#include <vector>

namespace vesk {

struct NebularLines {
  std::vector<double> oel_nebl = std::vector<double>(20000, 0.0);  // wavelengths [Å]
  std::vector<double> oel_nebf = std::vector<double>(20000, 0.0);  // energy per ionising photon [erg]
  std::vector<double> qlbdline = std::vector<double>(20000, 0.0);  // q at each line
  int nlines = 0;
};

}  // namespace vesk

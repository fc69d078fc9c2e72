// Run-control (grid) file reader. No command line leads to it.
#pragma once

#include <iostream>
#include <string>

namespace vesk {

// Settings a grid file gives, in the file's line order.
struct GridSettings {
  int N_models = 0;
  std::string main_dir, base_dir, gals_dir, outs_dir, mask_dir, plot_dir;
  int seed_org = 0;
  double llow_S_N = 0.0, lupp_S_N = 0.0;
  double Olsynini = 0.0, Olsynfin = 0.0, Olsyndel = 0.0;
  double scalechi = 0.0;
  double FluxUnit = 0.0;
  int Inputype = 0, LinLogOn = 0, RsORFWHM = 0;
  int IsSeedOn = 0;   // output: 1 when the seed read is not 0
};

// IsGridOn 1 reads the file `arq_grid`, 0 reads `in` (lines 2..18), any other
// value only checks the values in `g`. A failed check or read sets IsKeepOn
// to 0 (with its report); the routine never ends the run.
void read_griarc(const std::string& arq_grid, GridSettings& g, const std::string& arq_prob,
                 int IsGridOn, int& IsKeepOn, int verbose = 0, std::istream& in = std::cin);

}  // namespace vesk

// User mask windows: wavelength ranges left out of the fit.
#pragma once

#include <string>
#include <vector>

namespace vesk {

struct MaskWindows {
  static constexpr int kMaxWindows = 20;
  std::vector<double> llowmask = std::vector<double>(kMaxWindows, -999.0);  // lower edge [Å]
  std::vector<double> luppmask = std::vector<double>(kMaxWindows, -999.0);  // upper edge [Å]
  std::vector<double> mask_wei = std::vector<double>(kMaxWindows, -999.0);  // weight
  int Num_mask = 0;  // windows read; below 1 means none
  bool usable = false;  // the last read succeeded
};

// Reads mask_dir (whole, without blanks around it) + arq_mask: the count (at
// most 20), then one record per window (lower, upper, weight); a file that
// ends where its last window would begin leaves that window empty (-999). Failure:
// problem report in arq_prob, arq_mask := "NONE", IsKeepOn := 0, usable
// false. Does nothing (arq_mask := "NONE") when IsKeepOn is 0 on entry.
void read_maspec(MaskWindows& masks, const std::string& mask_dir, std::string& arq_mask,
                 const std::string& arq_prob, int& IsKeepOn, int verbose = 0);

}  // namespace vesk

#include "input/mask_file.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "input/internal.h"
#include "platform/freeread.h"

namespace vesk {

using input_detail::say;

void read_maspec(MaskWindows& masks, const std::string& mask_dir, std::string& arq_mask,
                 const std::string& arq_prob, int& IsKeepOn, int verbose) {
  if (IsKeepOn == 0) {
    arq_mask = "NONE";
    return;
  }
  constexpr int kMax = MaskWindows::kMaxWindows;
  masks.usable = false;
  masks.llowmask.assign(kMax, -999.0);
  masks.luppmask.assign(kMax, -999.0);
  masks.mask_wei.assign(kMax, -999.0);
  std::string name = fmt::trim(mask_dir) + arq_mask;
  if (name.size() > 300) name.resize(300);
  name = fmt::rtrim(name);
  if (verbose == 1) {
    fmt::print("(a)", {""});
    say("[Read_MASpec]");
    fmt::print("(4x,a,a)", {"... arq_masks: ", fmt::trim(name)});
  }
  auto fail = [&](std::initializer_list<std::string_view> reasons) {
    input_detail::report(arq_prob, reasons);
    arq_mask = "NONE";
    IsKeepOn = 0;
  };
  std::ifstream in(name);
  if (!in) {
    fail({"[Read_MASpec] arq_mask> does not exist"});
    return;
  }
  io::ListReader rd(in);
  int count = 0;
  const io::ReadStatus cs = rd.read({&count});
  if (cs != io::ReadStatus::Ok) {
    // An empty file or an unreadable count: the file cannot be used.
    fail({"[Read_MASpec] Mask File contains ERROR"});
    return;
  }
  masks.Num_mask = count;
  // Reports of what the file says but cannot mean: the reading goes on.
  auto warn = [&](long line, const std::string& what) {
    input_detail::report(arq_prob, {"[Read_MASpec] Mask window ignored @@@@@", "[Read_MASpec] arq_mask> " + name,
                                    "[Read_MASpec] line " + std::to_string(line) + ": " + what});
  };
  if (count < 0) warn(rd.record_number(), "Num_mask " + std::to_string(count) + " < 0: no window");
  if (count > kMax) {
    fail({"[Read_MASpec] Num_mask > 20 windows @@",
          "[Read_MASpec] Num_mask: " + fmt::fmt_trim("(i15)", count)});
    return;
  }
  for (int k = 0; k < count; ++k) {
    double lo = -999.0, hi = -999.0, wei = -999.0;
    const io::ReadStatus ws = rd.read({&lo, &hi, &wei});
    // The file may end where its last announced window would begin: that
    // window stays empty (-999), marking nothing.
    if (ws == io::ReadStatus::End && k == count - 1) break;
    if (ws != io::ReadStatus::Ok) {
      // A file shorter than its count, or a record that is not three numbers.
      fail({"[Read_MASpec] Mask File contains ERROR"});
      return;
    }
    masks.llowmask[k] = lo;
    masks.luppmask[k] = hi;
    masks.mask_wei[k] = wei;
    // Such a window masks nothing.
    if (std::isnan(lo) || std::isnan(hi))
      warn(rd.record_number(), "a λ bound is NaN");
    else if (lo > hi)
      warn(rd.record_number(), "λ low " + fmt::fmt_trim("(f15.4)", lo) + " > λ upp " + fmt::fmt_trim("(f15.4)", hi));
  }
  masks.usable = true;
  if (verbose == 1) {
    const char* deco = "♮♩♪♫ VESK ♯♬ ♭♮♩♪♫ VESK ♯♬ ♭♮♩♪♫ VESK ♯♬ ♭♮♩♪♫ VESK ♯♬";
    fmt::print("(4x,a,a)", {"... Num_mask: ", fmt::fmt_trim("(i15)", count)});
    say(deco);
    say("        λ low          λ upp          mask_wei");
    for (int k = 0; k < std::max(count, 0); ++k)
      fmt::print("(4x,4(f15.4))", {masks.llowmask[k], masks.luppmask[k], masks.mask_wei[k]});
    say(deco);
    say("[Read_MASpec]");
  }
}

}  // namespace vesk

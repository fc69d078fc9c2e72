#include "driver/list_entry.h"

#include <cmath>

#include "platform/format.h"

namespace vesk {

std::string normalise_suffix(const std::string& arq_suff) {
  std::string s = fmt::first_word(arq_suff);
  if (s.empty() || s == "NONE") return arq_suff;
  if (s.back() == '_' || s.back() == '.') {
    if (s.size() == 1) return ".VESK";
    s.pop_back();
  }
  if (s.front() != '_' && s.front() != '.') s = "." + s;
  return s;
}

std::string list_output_stem(const std::string& arq_gals, const std::string& norm_suff) {
  std::string name = fmt::first_word(arq_gals);
  if (!name.empty() && (name.back() == '_' || name.back() == '.')) name.pop_back();
  std::string suff = fmt::first_word(norm_suff);
  if (suff.empty() || suff == "NONE") suff = ".VESK";
  std::string out = name + suff;
  if (out.size() > 300) out.resize(300);
  return out;
}

double lum_dist_term(double L_DisMpc) {
  if (L_DisMpc > 0.0) return 2.0 * std::log10(L_DisMpc) + 1.0992098640220962 + 48.97879184345426;
  if (L_DisMpc == 0.0) return 0.0;
  return 52.07800170747635;
}

}  // namespace vesk

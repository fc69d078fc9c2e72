#include "driver/list_entry.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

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
  name.erase(0, std::min(name.find_first_not_of('/'), name.size()));
  if (!name.empty() && (name.back() == '_' || name.back() == '.')) name.pop_back();
  std::string suff = fmt::first_word(norm_suff);
  if (suff.empty() || suff == "NONE") suff = ".VESK";
  std::string out = name + suff;
  if (out.size() > 300) out.resize(300);
  return out;
}

namespace {

std::string normal_path(const std::string& name) {
  return std::filesystem::path(name).lexically_normal().string();
}

}  // namespace

const OutputStems::Entry* OutputStems::take(const std::string& outs_dir, const std::string& arq_outs,
                                            const std::string& spectrum, const Entry& entry) {
  const std::string file = normal_path(spectrum);
  const auto [at, is_new] =
      taken_.try_emplace(normal_path(fmt::first_word(outs_dir) + fmt::first_word(arq_outs)), Holder{file, entry});
  if (is_new || at->second.spectrum == file) return nullptr;
  return &at->second.first;
}

void make_result_folders(const std::string& arq_outs, std::initializer_list<std::string> dirs) {
  const std::string stem = fmt::first_word(arq_outs);
  const std::size_t slash = stem.rfind('/');
  if (slash == std::string::npos) return;
  for (const std::string& d : dirs) {
    const std::string dir = fmt::first_word(d);
    if (dir.empty() || dir == "NONE") continue;
    std::error_code ec;
    std::filesystem::create_directories(dir + stem.substr(0, slash), ec);
  }
}

std::string spectrum_file(const std::string& gals_dir, const std::string& arq_gals) {
  const std::string name = fmt::trim(arq_gals);
  return name.starts_with('/') ? name : fmt::first_word(gals_dir) + name;
}

bool entry_distance(const io::NamedNumber& e) {
  return e.kind == io::NamedNumber::Kind::Number && std::isfinite(e.value);
}

double lum_dist_term(double L_DisMpc) {
  if (L_DisMpc > 0.0) return 2.0 * std::log10(L_DisMpc) + 1.0992098640220962 + 48.97879184345426;
  if (L_DisMpc == 0.0) return 0.0;
  return 52.07800170747635;
}

}  // namespace vesk

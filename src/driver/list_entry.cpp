#include "driver/list_entry.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "platform/files.h"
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

std::string result_place(const std::string& stem_path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path p = fs::path(stem_path).lexically_normal();
  fs::path place = fs::weakly_canonical(p.parent_path().empty() ? fs::path(".") : p.parent_path(), ec);
  if (ec) place = fs::absolute(p.parent_path(), ec).lexically_normal();
  return (place / p.filename()).string();
}

void OutputStems::build(const std::vector<Entry>& entries, const std::string& gals_dir, const std::string& outs_dir,
                        const std::string& norm_suff) {
  entries_ = entries;
  decided_.clear();
  missing_.clear();
  built_ = true;
  using Identity = std::pair<unsigned long long, unsigned long long>;
  std::vector<Identity> ids(entries_.size());
  std::vector<std::string> places(entries_.size());
  std::map<std::string, std::size_t> owner;  // place -> the entry fitted there
  std::map<Identity, std::size_t> fitted;    // spectrum -> the entry that fits it
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    ids[i] = files::file_identity(spectrum_file(gals_dir, entries_[i].name));
    places[i] = result_place(fmt::first_word(outs_dir) + list_output_stem(entries_[i].name, norm_suff));
    const bool exists = ids[i].second != 0;
    missing_[entries_[i].line] = !exists;
    if (!exists) continue;
    if (const auto f = fitted.find(ids[i]); f != fitted.end()) {
      decided_[entries_[i].line] = {Kind::Repeat, f->second};
      continue;
    }
    const auto [at, is_new] = owner.try_emplace(places[i], i);
    if (is_new) {
      fitted.emplace(ids[i], i);
      decided_[entries_[i].line] = {Kind::Own, i};
    } else {
      decided_[entries_[i].line] = {Kind::Taken, at->second};
    }
  }
  // An entry whose spectrum does not exist writes nothing under a stem that
  // an existing entry has.
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (ids[i].second != 0) continue;
    const auto at = owner.find(places[i]);
    decided_[entries_[i].line] = at == owner.end() ? std::pair{Kind::Own, i} : std::pair{Kind::Taken, at->second};
  }
}

OutputStems::Decision OutputStems::decide(long line) const {
  Decision d;
  const auto at = decided_.find(line);
  if (at == decided_.end()) return d;
  d.kind = at->second.first;
  d.other = d.kind == Kind::Own ? nullptr : &entries_[at->second.second];
  d.missing = missing_.at(line);
  return d;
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

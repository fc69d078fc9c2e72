/*
 * Derives output stems, result places and spectrum paths for list entries, and decides once per
 * list which entries are fitted. build computes each entry's file identity and result place, and
 * gives each place to the first existing spectrum that lands there. Later entries of a file that
 * is already fitted become repeats, and a second loop gives missing spectra no place that another
 * entry owns. decide and entry_of only read what build stored, and their pointers refer into
 * build's copy of the entries.
 */
#include "driver/list_entry.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "config/skippedfile.h"
#include "platform/files.h"
#include "platform/format.h"

namespace vesk {

std::string list_output_stem(const std::string& arq_gals, const std::string& norm_suff) {
  std::string name = fmt::trim(arq_gals);
  // Drops every leading '/'; an all-slash name becomes empty because npos is clipped to the size.
  // Only one trailing mark is removed: "a_." becomes "a_".
  name.erase(0, std::min(name.find_first_not_of('/'), name.size()));
  if (!name.empty() && (name.back() == '_' || name.back() == '.')) name.pop_back();
  std::string out = name + stem_suffix(norm_suff);
  if (out.size() > 300) out.resize(300);
  return out;
}

std::string result_place(const std::string& stem_path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path p = fs::path(stem_path).lexically_normal();
  // A stem with no folder resolves against "."; weakly_canonical resolves links only in the part
  // that exists. On failure the folder is only made absolute and normalised.
  fs::path place = fs::weakly_canonical(p.parent_path().empty() ? fs::path(".") : p.parent_path(), ec);
  if (ec) place = fs::absolute(p.parent_path(), ec).lexically_normal();
  return (place / p.filename()).string();
}

void OutputStems::build(const std::vector<Entry>& entries, const std::string& gals_dir, const std::string& outs_dir,
                        const std::string& norm_suff) {
  entries_ = entries;
  decided_.clear();
  first_of_file_.clear();
  built_ = true;
  std::vector<std::string> places(entries_.size());
  std::map<std::string, std::size_t> owner;  // place -> the entry fitted there
  std::map<std::pair<unsigned long long, unsigned long long>, std::size_t> fitted;  // spectrum -> its fit's entry
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const auto id = files::file_identity(spectrum_file(gals_dir, entries_[i].name));
    places[i] = result_place(result_stem(outs_dir, list_output_stem(entries_[i].name, norm_suff)));
    Decided& d = decided_[entries_[i].line];
    // A zero second part of the file identity marks a spectrum that does not exist; the second
    // loop settles such entries.
    d.missing = id.second == 0;
    if (d.missing) continue;
    first_of_file_.try_emplace(id, i);
    // A file that is already fitted makes this entry a Repeat of that fit, and it claims no place,
    // so one file under two names is fitted once.
    if (const auto f = fitted.find(id); f != fitted.end()) {
      d = {Kind::Repeat, f->second, false};
      continue;
    }
    // The first existing entry at a place owns it and becomes its file's fitted entry; any later
    // entry at that place is Taken by the owner.
    const auto [at, is_new] = owner.try_emplace(places[i], i);
    if (is_new) fitted.emplace(id, i);
    else d = {Kind::Taken, at->second, false};
  }
  // An entry whose spectrum does not exist writes nothing under a stem that
  // an existing entry has.
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    Decided& d = decided_[entries_[i].line];
    if (!d.missing) continue;
    // Runs after every owner is known, so even an owner later in the list takes the stem; a
    // missing entry at an unowned place stays Own with missing set.
    if (const auto at = owner.find(places[i]); at != owner.end()) d = {Kind::Taken, at->second, true};
  }
}

OutputStems::Decision OutputStems::decide(long line) const {
  Decision d;
  const auto at = decided_.find(line);
  if (at == decided_.end()) return d;
  d.kind = at->second.kind;
  // Points into the entries stored by build; a later build overwrites them.
  d.other = d.kind == Kind::Own ? nullptr : &entries_[at->second.other];
  d.missing = at->second.missing;
  return d;
}

const OutputStems::Entry* OutputStems::entry_of(std::pair<unsigned long long, unsigned long long> file) const {
  const auto at = first_of_file_.find(file);
  return at == first_of_file_.end() ? nullptr : &entries_[at->second];
}

void make_result_folders(const std::string& arq_outs, std::initializer_list<std::string> dirs) {
  const std::string stem = fmt::trim(arq_outs);
  const std::size_t slash = stem.rfind('/');
  if (slash == std::string::npos) return;
  for (const std::string& d : dirs) {
    const std::string dir = fmt::trim(d);
    if (dir.empty() || dir == "NONE") continue;
    std::error_code ec;
    // Directory and folder part are joined without a separator: "out/" and "sub/x" give "out/sub".
    // Failures are ignored through ec.
    std::filesystem::create_directories(dir + stem.substr(0, slash), ec);
  }
}

std::string spectrum_file(const std::string& gals_dir, const std::string& arq_gals) {
  const std::string name = fmt::trim(arq_gals);
  return name.starts_with('/') ? name : fmt::trim(gals_dir) + name;
}

bool entry_distance(const io::NamedNumber& e) {
  return e.kind == io::NamedNumber::Kind::Number && std::isfinite(e.value);
}

double lum_dist_term(double L_DisMpc) {
  // The negative branch is this formula at D = 10 Mpc: 2 + 1.0992… + 48.9788… = 52.0780….
  if (L_DisMpc > 0.0) return 2.0 * std::log10(L_DisMpc) + 1.0992098640220962 + 48.97879184345426;
  if (L_DisMpc == 0.0) return 0.0;
  return 52.07800170747635;
}

}  // namespace vesk

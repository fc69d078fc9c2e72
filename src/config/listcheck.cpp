// List-file check of a list run: count line, distances, missing spectra.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "config/names.h"
#include "config/shellscript.h"
#include "config/skippedfile.h"
#include "toolkit/basic/text.h"
#include "config/textout.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/freeread.h"
#include "platform/runend.h"
#include "toolkit/report/problem.h"

namespace vesk {

namespace {

using textout::line;

void log_lines(const std::string& log, const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += "    " + l + "\n";
  text += "    VESK - " + fdate_stamp() + "\n";
  files::append_text(log, text);
}

// The list has no entry: report (the message tag in front of the text) and end the run.
[[noreturn]] void ending_report(const RunSettings& rs, const std::string& tag) {
  const std::string head = "[PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@";
  const std::string text = tag + "... Ending of list file @@@@";
  line("");
  line("    " + head);
  line("    " + text);
  log_lines(rs.arq_prob, {head, text});
  std::fflush(stdout);
  throw RunEnd{1};
}

}  // namespace

std::string quote_hint(std::string_view line, const std::string& gals_dir) {
  // The line as one name: without its distance first, then whole.
  std::string whole(line);
  const std::size_t b = whole.find_first_not_of(" \t\r"), e = whole.find_last_not_of(" \t\r");
  whole = b == std::string::npos ? std::string() : whole.substr(b, e - b + 1);
  const std::string quoted = io::as_quoted_name(line);
  const std::string dir = names::trim(gals_dir);
  for (const std::string& name : {quoted.substr(1, quoted.size() - 2), whole}) {
    if (name.empty() || name.find_first_of(" \t") == std::string::npos) continue;
    const std::string full = name.front() == '/' ? name : dir + name;
    if (full.size() <= kMaxText && names::exists(full))
      return "... A name with a blank goes in quotes: \"" + names::printable(name) + "\"";
  }
  return "";
}

void check_listfile(const std::string& path, const VersionInfo& vi, RunSettings& rs,
                    const std::string& stem_end) {
  const std::string tag = names::trim(vi.message_tag);
  rs.list = ListFile{};

  // 1. Count line.
  {
    std::ifstream in(path);
    std::string first;
    if (!in || !std::getline(in, first)) ending_report(rs, tag);
    if (!first.empty() && first.back() == '\r') first.pop_back();
    int count = 0;
    const bool ok = names::read_i15(first, count);
    if (!ok || count < 1) {
      line("");
      line("    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@");
      line("    " + tag + " Warning in list file @@@@@@@@@@@@@@@@@@@@@@@@@@@@@");
      line("    " + tag + " No number of spectra @@@@@@@@@@@@@@@@@@@@@@@@@@@@@");
      line("    " + tag + " Estimating N lines @@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@");
    }
  }

  // 2. The entries, one per line that is not blank: the name (a quoted name
  // whole, else a path up to its first blank or comma, whatever "/" it
  // holds) and, when the line gives one, the distance. Names and distances
  // go into scratch values only.
  struct Entry {
    long line = 0;
    io::NamedNumber e;
    std::string text;  // the line as written
  };
  std::vector<Entry> entries;
  {
    std::ifstream in(path);
    std::string rec;
    long lineno = 0;
    while (static_cast<int>(entries.size()) < kMaxList && std::getline(in, rec)) {
      ++lineno;
      if (!rec.empty() && rec.back() == '\r') rec.pop_back();
      io::NamedNumber e = io::read_named_number(rec);
      if (e.kind != io::NamedNumber::Kind::Blank) entries.push_back({lineno, std::move(e), rec});
    }
  }

  // Distances are used when every entry has one and the last of them is
  // above 0; a list whose last distance is not (0, negative, nan) uses none.
  const Entry* first_without = nullptr;
  int n_with = 0;
  for (const Entry& en : entries) {
    if (en.e.kind == io::NamedNumber::Kind::Number)
      ++n_with;
    else if (!first_without)
      first_without = &en;
  }
  const bool last_above_0 = !entries.empty() && entries.back().e.kind == io::NamedNumber::Kind::Number &&
                            entries.back().e.value > 0.0;
  const bool dist_used = first_without == nullptr && last_above_0;

  // A line whose distance is written like a number but is not one ("91,3",
  // a decimal comma, "NGC 4636.fits") cannot be meant, and neither can a
  // distance that is used but that no spectrum can be at (0, nan; the bounds
  // of -d): the run ends here, before any spectrum is fitted at a wrong
  // distance or under a wrong name. A negative distance stands for none, as
  // with -d: 10 Mpc is assumed for that entry. (A line without a name ends
  // the run when the driver reaches it.)
  {
    auto wrong = [dist_used](const io::NamedNumber& e) -> std::string {
      const std::string at = "[" + names::printable(names::trim(e.name)) + "]: distance " + names::printable(e.field);
      if (e.kind == io::NamedNumber::Kind::NotANumber) return at + " is not one number";
      if (e.kind == io::NamedNumber::Kind::Number &&
          dist_used && !(e.value < 0.0) && !(e.value >= kMinDisMpc && e.value <= kMaxDisMpc))
        return at + " is outside 1e-6 .. 1e6 Mpc";
      return "";
    };
    std::string first, hint;
    long first_line = 0;
    int n_bad = 0;
    for (const Entry& en : entries) {
      const std::string what = wrong(en.e);
      if (what.empty()) continue;
      if (first.empty()) {
        first = what;
        first_line = en.line;
      }
      if (hint.empty()) hint = quote_hint(en.text, rs.gals_dir);
      ++n_bad;
    }
    if (n_bad > 0) {
      std::vector<std::string> why = {fmt::pad_at(tag + " Error in list file "),
                                      "... lst_gals: " + names::trim(rs.lst_gals),
                                      "... line " + std::to_string(first_line) + " " + first};
      if (n_bad > 1) why.push_back("... and " + std::to_string(n_bad - 1) + " more such line(s)");
      why.push_back("... A distance is one number in Mpc, with a decimal point");
      if (!hint.empty()) why.push_back(hint);
      problem_report(rs.arq_prob, why);
      std::fflush(stdout);
      throw RunEnd{1};
    }
  }

  // A line whose second word is no number holds its entry in its first
  // word; the rest of the line is passed over. Each such line is named once,
  // with what was passed over, and, when the line names an existing file as
  // a whole, with the hint that such a name goes in quotes.
  {
    std::vector<std::string> why;
    for (const Entry& en : entries) {
      if (en.e.kind != io::NamedNumber::Kind::Word) continue;
      if (why.empty())
        why = {fmt::pad_at(tag + " Words passed over "), "... lst_gals: " + names::trim(rs.lst_gals)};
      why.push_back("... line " + std::to_string(en.line) + ": entry " + names::printable(names::trim(en.e.name)) +
                    ", passed over: " + names::printable(en.e.rest));
      if (const std::string hint = quote_hint(en.text, rs.gals_dir); !hint.empty()) why.push_back(hint);
    }
    if (!why.empty()) {
      why.push_back("... An entry is the first word of its line (a name with a blank in quotes)");
      problem_report(rs.arq_prob, why);
    }
  }

  // The distance pass: each entry echoed with its distance.
  {
    double dist = rs.L_DisMpc;
    int n = 0;
    for (const Entry& en : entries) {
      const bool has = en.e.kind == io::NamedNumber::Kind::Number;
      if (has) dist = en.e.value;
      ++n;
      line(fmt::list_directed({n, fmt::pad(en.e.name, kMaxText), has ? en.e.value : rs.L_DisMpc}));
    }
    int status = dist_used ? 0 : 1;
    line(fmt::list_directed({" ... List of spectra ==> IsDistOn", status, rs.IsDistOn, dist}));
    rs.IsDistOn = status == 0 ? 1 : 0;
    status = 0;
    line(fmt::list_directed({" ... List of spectra ==> IsDistOn", status, rs.IsDistOn}));
    // Distances given but not used: the user is told which line made it so.
    if (n_with > 0 && !dist_used) {
      // A -d after -l is not read yet.
      const std::string d = rs.L_DisMpc >= 0.0 ? fmt::fmt_trim("(f15.3)", rs.L_DisMpc) + " Mpc (-d)"
                                               : std::string("10 Mpc (assumed) unless -d gives one");
      std::vector<std::string> why = {fmt::pad_at(tag + " Distances not used "),
                                      "... lst_gals: " + names::trim(rs.lst_gals)};
      if (first_without) {
        why.push_back("... line " + std::to_string(first_without->line) +
                      " has no distance: " + names::trim(first_without->e.name));
        why.push_back("... " + std::to_string(n_with) + " of " + std::to_string(entries.size()) +
                      " lines give one: give every line one, or none");
      } else {
        const Entry& last = entries.back();
        why.push_back("... line " + std::to_string(last.line) + " has the last distance, " + last.e.field +
                      ": " + names::trim(last.e.name));
        why.push_back("... A list whose last distance is not above 0 uses none");
      }
      why.push_back("... Every spectrum is fitted at " + d);
      problem_report(rs.arq_prob, why);
    }
  }

  // 3. Existence pass: each name relative to the list's directory, unless absolute.
  int n_exist = 0, n_miss = 0, n_read = 0;
  std::vector<const Entry*> missing;  // the first few, named when too many are missing
  constexpr std::size_t kMissingNamed = 5;
  {
    const std::string dir = names::trim(rs.gals_dir);
    for (const Entry& en : entries) {
      ++n_read;
      // A quoted name keeps its inner blanks and loses those around it, as
      // the driver reads it.
      const std::string name = names::trim(en.e.name);
      const std::string full = !name.empty() && name.front() == '/' ? name : dir + name;
      if (full.size() <= kMaxText && names::exists(full)) {
        ++n_exist;
      } else if (!vesk_temporary_of(full, stem_end).empty()) {
        // A temporary file of VESK that a run removed: no spectrum of the
        // list, missing or not.
      } else {
        ++n_miss;
        if (missing.size() < kMissingNamed) missing.push_back(&en);
      }
    }
  }
  rs.N_models = n_read;

  // An empty list (or one of blank lines only) gives the run nothing to do.
  if (n_read == 0) ending_report(rs, tag);

  // 4. Missing report.
  if (n_miss >= 2) {
    const std::string l1 = fmt::fmt_trim("(i15)", n_miss) + " out of " + fmt::fmt_trim("(i15)", rs.N_models) +
                           " files do not exist in your list file. Verify!";
    const std::string l2 = "... lst_gals: " + names::trim(rs.lst_gals);
    const std::string l3 = "... gals_dir: " + names::trim(rs.gals_dir);
    line("");
    line("    " + l1);
    line("    " + l2);
    line("    " + l3);
    log_lines(rs.arq_prob, {l1, l2, l3});
  }

  // 5. More than 20 % missing ends the run.
  if (5LL * n_miss > static_cast<long long>(rs.N_models)) {
    // The entries not found: the first few by name and line, and how many.
    std::vector<std::string> why = {"More than 20% spectra do not exist in your list file"};
    for (const Entry* en : missing)
      why.push_back("... not found: " + names::trim(en->e.name) + " (line " + std::to_string(en->line) + ")");
    why.push_back("... " + std::to_string(n_miss) + " of " + std::to_string(rs.N_models) + " entries not found");
    for (const std::string& l : why) line("    " + l);
    log_lines(rs.arq_prob, why);
    std::fflush(stdout);
    throw RunEnd{1};
  }
  line("    ... However, the runs will continue...");

  // 6. The list stays open at its first line for the driver.
  rs.list.path = path;
  rs.list.unit = std::make_unique<std::ifstream>(path);
  if (!*rs.list.unit) ending_report(rs, tag);
  std::fflush(stdout);
}

}  // namespace vesk

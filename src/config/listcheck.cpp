// List-file check of a list run: count line, distances, missing spectra.
#include <cstdio>
#include <fstream>
#include <string>

#include "config/names.h"
#include "config/shellscript.h"
#include "toolkit/basic/text.h"
#include "config/textout.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/freeread.h"
#include "platform/runend.h"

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

void check_listfile(const std::string& path, const VersionInfo& vi, RunSettings& rs) {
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

  // 2. Distance pass: names and distances go into scratch values only.
  {
    std::ifstream in(path);
    io::ListReader rd(in);
    std::string name;
    double dist = rs.L_DisMpc;
    int status = 1;
    int n = 0;
    for (;;) {
      if (n >= kMaxList) {
        status = 0;
        break;
      }
      io::ReadStatus st = rd.read({&name, &dist});
      if (st == io::ReadStatus::End) {
        status = dist > 0.0 ? 0 : 1;
        break;
      }
      if (st == io::ReadStatus::Error) {
        status = 1;
        break;
      }
      ++n;
      line(fmt::list_directed({n, fmt::pad(name, kMaxText), dist}));
    }
    line(fmt::list_directed({" ... List of spectra ==> IsDistOn", status, rs.IsDistOn, dist}));
    rs.IsDistOn = status == 0 ? 1 : 0;
    status = 0;
    line(fmt::list_directed({" ... List of spectra ==> IsDistOn", status, rs.IsDistOn}));
  }

  // 3. Existence pass.
  int n_exist = 0, n_miss = 0, n_read = 0;
  {
    std::ifstream in(path);
    io::ListReader rd(in);
    const std::string dir = names::trim(rs.gals_dir);
    while (n_read < kMaxList) {
      std::string name;
      io::ReadStatus st = rd.read({&name});
      if (st == io::ReadStatus::End) break;
      ++n_read;
      if (st == io::ReadStatus::Error) {  // a line that cannot be a name: counted as missing
        ++n_miss;
        continue;
      }
      const std::string full = dir + names::ltrim(name);
      if (full.size() <= kMaxText && names::exists(full))
        ++n_exist;
      else
        ++n_miss;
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
    const std::string t = "More than 20% spectra do not exist in your list file";
    line("    " + t);
    log_lines(rs.arq_prob, {t});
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

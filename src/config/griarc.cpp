// Run-control (grid) file reader.
#include "config/griarc.h"

#include <cstdio>
#include <fstream>
#include <string>

#include "config/confreader.h"
#include "config/names.h"
#include "config/textout.h"
#include "platform/files.h"
#include "platform/format.h"
#include "toolkit/report/problem.h"

namespace vesk {

namespace {

// Second line of every aborting report, shown under the specific message.
const char* const kAborted = "[Read_GRIarc] RUN ABORTED ==>>>>>>>>>>";

// Keeps only the first word of a directory line, so anything after a blank is dropped.
std::string cut_at_blank(const std::string& s) { return names::first_word(s); }

}  // namespace

void read_griarc(const std::string& arq_grid, GridSettings& g, const std::string& arq_prob, int IsGridOn,
                 int& IsKeepOn, int verbose, std::istream& in) {
  using textout::line;
  std::ifstream file;

  // Shows msg and kAborted on screen. The problem log gets kAborted only when aborted_in_log is
  // set. Both paths clear IsKeepOn, and since fail returns void, callers use "return fail(...)" to
  // stop reading.
  auto fail = [&](const char* msg, bool aborted_in_log) {
    problem_screen({msg, kAborted}, false);
    if (aborted_in_log)
      problem_log(arq_prob, {msg, kAborted});
    else
      problem_log(arq_prob, {msg});
    IsKeepOn = 0;
    std::fflush(stdout);
  };
  // Reports on screen only; nothing goes to the problem log.
  auto read_error = [&]() {
    problem_screen({"[Read_GRIarc] grid-file contains ERROR"}, false);
    IsKeepOn = 0;
    std::fflush(stdout);
  };

  if (verbose == 1) {
    line("");
    line("    [Read_GRIarc]");
  }
  const std::string gname = names::trim(arq_grid);
  std::istream* src = nullptr;
  if (IsGridOn == 1) {
    if (gname.empty() || !files::exists(gname)) return fail("[Read_GRIarc] arq_grid> does not exist", true);
    // A directory is never opened, so is_open stays false and the call ends in read_error.
    if (!files::is_directory(gname)) file.open(gname);
    if (!file.is_open()) return read_error();
    if (verbose == 1) line("    ... Reading  " + gname);
    src = &file;
  } else if (IsGridOn == 0) {
    line("    ... Reading grid file furnished by usr");
    src = &in;
  }

  if (src) {
    cfg::ConfReader r(*src);
    if (IsGridOn == 1 && !r.value(g.N_models)) return read_error();
    // The test is N_models < 1, so zero fails as well as negative values.
    if (g.N_models < 1) return fail("[Read_GRIarc] N_models is negative @@@", false);
    // && stops at the first failed read. The fields after it keep the values they had on entry.
    bool ok = r.text(g.main_dir) && r.text(g.base_dir) && r.text(g.gals_dir) && r.text(g.outs_dir) &&
              r.text(g.mask_dir) && r.text(g.plot_dir) && r.value(g.seed_org) && r.value(g.llow_S_N) &&
              r.value(g.lupp_S_N) && r.value(g.Olsynini) && r.value(g.Olsynfin) && r.value(g.Olsyndel) &&
              r.value(g.scalechi) && r.value(g.FluxUnit) && r.value(g.Inputype) && r.value(g.LinLogOn) &&
              r.value(g.RsORFWHM);
    if (!ok) return read_error();
  } else if (g.N_models < 1) {
    return fail("[Read_GRIarc] N_models is negative @@@", false);
  }

  // Checks run in this order, and only the first failure is reported.
  if (g.llow_S_N <= 0.0 || g.lupp_S_N <= 0.0 || g.llow_S_N > g.lupp_S_N)
    return fail("[Read_GRIarc] llow_S_N  OR lupp_S_N @@", false);
  if (g.Olsynini <= 0.0 || g.Olsynfin <= 0.0 || g.Olsynini > g.Olsynfin)
    return fail("[Read_GRIarc] Olsynini OR Olsynfin @@@", false);
  if (g.Olsyndel <= 0.0) return fail("[Read_GRIarc] Olsyndel is negative @@@", false);
  if (g.scalechi <= 0.0) return fail("[Read_GRIarc] scalechi is negative @@@", false);
  if (g.FluxUnit <= 0.0) return fail("[Read_GRIarc] FluxUnit is negative @@@", false);
  if (g.Inputype != 1 && g.Inputype != 2) return fail("[Read_GRIarc] Inputype is not 1 or 2 @", false);
  if (g.LinLogOn != 1 && g.LinLogOn != 2) return fail("[Read_GRIarc] LinLogOn is not 1 or 2 @", false);
  if (g.RsORFWHM != 1 && g.RsORFWHM != 2) return fail("[Read_GRIarc] RsORFWHM is not 1 or 2 @", false);

  // Directories are cut at the first blank before their existence is checked.
  for (std::string* d : {&g.main_dir, &g.base_dir, &g.gals_dir, &g.outs_dir, &g.mask_dir, &g.plot_dir})
    *d = cut_at_blank(*d);
  const struct {
    const std::string* dir;
    const char* msg;
  } dirs[] = {{&g.main_dir, "[Read_GRIarc] main_dir> does not exist"},
              {&g.base_dir, "[Read_GRIarc] base_dir> does not exist"},
              {&g.gals_dir, "[Read_GRIarc] gals_dir> does not exist"},
              {&g.mask_dir, "[Read_GRIarc] mask_dir> does not exist"},
              {&g.outs_dir, "[Read_GRIarc] outs_dir> does not exist"},
              {&g.plot_dir, "[Read_GRIarc] plot_dir> does not exist"}};
  // Checks run in the order main, base, gals, mask, outs, plot, which puts mask before outs,
  // unlike the read order.
  for (const auto& d : dirs)
    if (!names::is_dir(*d.dir)) return fail(d.msg, false);

  g.IsSeedOn = 1;
  // A seed of 0 is replaced by the fixed value below, and IsSeedOn records that no seed was given.
  if (g.seed_org == 0) {
    g.IsSeedOn = 0;
    g.seed_org = -987654321;
  }

  if (verbose == 1) {
    auto lab = [&](const char* l, const std::string& v) { line(std::string("    ") + l + v); };
    lab("... N_models: ", fmt::fmt_trim("(i10)", g.N_models));
    lab("... main_dir: ", g.main_dir);
    lab("... base_dir: ", g.base_dir);
    lab("... gals_dir: ", g.gals_dir);
    lab("... outs_dir: ", g.outs_dir);
    lab("... mask_dir: ", g.mask_dir);
    lab("... plot_dir: ", g.plot_dir);
    lab("... seed_org: ", fmt::fmt_trim("(i10)", g.seed_org));
    lab("... llow_S_N: ", fmt::fmt_trim("(f15.5)", g.llow_S_N));
    lab("... lupp_S_N: ", fmt::fmt_trim("(f15.5)", g.lupp_S_N));
    lab("... Olsynini: ", fmt::fmt_trim("(f15.5)", g.Olsynini));
    lab("... Olsynfin: ", fmt::fmt_trim("(f15.5)", g.Olsynfin));
    lab("... Olsyndel: ", fmt::fmt_trim("(f15.5)", g.Olsyndel));
    lab("... scalechi: ", fmt::fmt_trim("(f15.5)", g.scalechi));
    lab("... FluxUnit: ", fmt::fmt_trim("(e15.5)", g.FluxUnit));
    lab("... LinLogOn: ", fmt::fmt_trim("(i15)", g.LinLogOn));
    lab("... RsORFWHM: ", fmt::fmt_trim("(i15)", g.RsORFWHM));
    line("    [Read_GRIarc]");
  }
  std::fflush(stdout);
}

}  // namespace vesk

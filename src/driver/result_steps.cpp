// Results of a pass: the four FITS images, the rows of the two sample tables
// of a list run (their names, locks and header checks) and the ASCII report.
#include <chrono>
#include <fstream>
#include <thread>

#include "driver/fit_steps.h"
#include "output/results.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/runend.h"
#include "toolkit/basic/text.h"
#include "toolkit/report/problem.h"

namespace vesk {

namespace {

using fmt::say;

std::string cut300(std::string s) {
  if (s.size() > 300) s.resize(300);
  return s;
}

// The name part of a table: up to the first blank, without a final "_" or ".".
std::string without_final_mark(const std::string& text) {
  std::string s = fmt::first_word(text);
  if (!s.empty() && (s.back() == '_' || s.back() == '.')) s.pop_back();
  return s;
}

output::ResultInputs result_inputs(Run& run, const std::string& stamp) {
  auto& ps = run.ps;
  auto& g = run.g;
  auto& base = run.base;
  output::ResultInputs in;
  in.rs = &run.rs;
  in.cr = &run.cr;
  in.banner = run.banner;
  in.arq_outs = run.rs.arq_outs;
  in.cur_base = ps.cur_base;
  in.table_stamp = stamp;
  in.partempo[0] = ps.partempo[0];
  in.partempo[1] = ps.partempo[1];
  in.idt_all = ps.idt_all;
  in.galsnorm = ps.galsnorm;
  in.llow_fobs = ps.llow_fobs;
  in.lupp_fobs = ps.lupp_fobs;
  in.redshift = ps.redshift;
  in.rederror = ps.rederror;
  in.qlbdnorm = run.qlbdnorm;
  in.dl_cushion = ps.dl_cushion;
  in.alphapow = run.cr.IsNEBcPL == 1 ? run.fs.exploded[run.Nbasetot + 1] : -9.0;
  in.Nkernel = ps.Nkernel;
  in.seedspec = ps.seedspec;
  in.NGlambda = g.NGlambda;
  in.grid_lo = g.grlambda.empty() ? 0.0 : g.grlambda[0];
  in.grlambda = g.grlambda;
  in.grfluxes = g.grfluxes;
  in.grerrors = g.grerrors;
  in.grmasked = g.grmasked;
  in.synthesy = g.synthesy;
  in.red_term = g.red_term;
  in.best_ssp = g.best_ssp;
  in.Nbasetot = run.Nbasetot;
  in.s_fluxes = &base.s_fluxes;
  in.age_base = base.age_base;
  in.met_base = base.met_base;
  in.mst_base = base.mst_base;
  in.fluxnorm = base.fluxnorm;
  in.qhc_base = base.qhc_base;
  in.alphbase = base.alphbase;
  in.cod_base = base.cod_base;
  in.Num_mets = base.Num_mets;
  in.numbages1 = base.Num_ages;
  in.Numparam = run.fs.Numparam;
  in.Nleffect = ps.Nleffect;
  in.exploded = run.fs.exploded;
  in.popx_now = &run.fs.popx_now;
  in.basepopx = ps.basepopx;
  in.basechi2 = ps.basechi2;
  in.baseadev = ps.baseadev;
  in.basegext = ps.basegext;
  in.Converge = run.fs.Converge;
  in.Nglobal_steps = run.fs.Nglobal_steps;
  in.Tnowloop = run.fs.Tnowloop;
  in.chi2_fit = run.fs.chi2_best;
  in.chi2_bal = run.fs.penalty_best;
  in.lines = &run.el;
  in.Telectro = run.cr.Telectro;
  in.Delectro = run.cr.Delectro;
  in.logBN2Ha = run.logBN2Ha;
  in.errBN2Ha = run.errBN2Ha;
  in.logBO3Hb = run.logBO3Hb;
  in.errBO3Hb = run.errBO3Hb;
  in.oel_nebf = run.neb.oel_nebf;
  in.qlbdline = run.neb.qlbdline;
  in.st = &run.stats;
  return in;
}

// Reads a table's header: compares lines 2-4 and 9-12 with the run's inputs
// and counts the rows after the header. Returns false when it cannot be read.
// The base, configuration and mask names are compared as the table writer
// writes them (their file part).
bool check_table(const std::string& name, int header_lines, const std::string (&expect)[7],
                 bool& differs, int& rows) {
  static const char* labels[7] = {"... lst_gals: ", "... gals_dir: ", "... outs_dir: ",
                                  "... arq_base: ", "... arq_conf: ", "... arq_mask: ",
                                  "... R_LawOPT: "};
  static const int lines_at[7] = {2, 3, 4, 9, 10, 11, 12};
  std::ifstream f(name);
  if (!f) return false;
  std::string line;
  std::vector<std::string> head;
  for (int k = 0; k < header_lines; ++k) {
    if (!std::getline(f, line)) return false;
    head.push_back(line);
  }
  differs = false;
  for (int k = 0; k < 7; ++k) {
    const std::string& h = head[static_cast<std::size_t>(lines_at[k] - 1)];
    const std::string value = fmt::trim(h.size() > 12 ? h.substr(12) : std::string());
    const std::string want = k >= 3 && k <= 5 ? output::file_part(fmt::trim(expect[k]))
                                              : fmt::trim(expect[k]);
    if (value != fmt::trim(want)) {
      fmt::print("(4x,a,a,1x,a)", {labels[k], fmt::trim(expect[k]), value});
      differs = true;
    }
  }
  rows = 0;
  while (std::getline(f, line)) ++rows;
  return true;
}

void sample_tables(Run& run, output::ResultInputs& in, const std::string& name_1d) {
  auto& rs = run.rs;
  auto& ps = run.ps;
  fdate(in.table_stamp);
  in.table_stamp = fmt::rtrim(in.table_stamp);
  const std::string list = without_final_mark(rs.lst_gals);
  const std::string dir = fmt::first_word(rs.tabledir);
  const std::string stats_name = cut300(dir + "SampleStatistics_" + list + run.table_suff + ".table");
  const std::string lines_name = cut300(dir + "SampleEmissionEL_" + list + run.table_suff + ".table");
  const std::string stats_lock = stats_name + ".lock", lines_lock = lines_name + ".lock";
  const std::string holder = "    " + name_1d + "\n";

  files::LockGuard g_stats, g_lines;
  for (int tries = 0;; ++tries) {
    if (tries > 149999) {
      say("... Something wrong with tables");
      say("... Verify if .lock files exist");
      say("... Remove before VESK runs ...");
      throw RunEnd{1};
    }
    std::string why;
    std::string failed_lock = stats_lock;
    files::LockResult a = files::try_lock(stats_lock, holder, &why);
    if (a == files::LockResult::Acquired) {
      g_stats.adopt(stats_lock);
      files::LockResult b = files::try_lock(lines_lock, holder, &why);
      if (b == files::LockResult::Acquired) {
        g_lines.adopt(lines_lock);
        break;
      }
      // Never wait while holding half of the pair.
      g_stats.release();
      if (b == files::LockResult::Failed) {
        a = b;
        failed_lock = lines_lock;
      }
    }
    if (a == files::LockResult::Failed) {
      // Only an existing lock file means another run holds it; any other
      // failure would never go away by waiting.
      problem_report(rs.arq_prob, {fmt::trim(run.tag()) + " Lock file cannot be made",
                                   "... Lock file: " + failed_lock, "... Reason: " + why});
      throw RunEnd{1};
    }
    say("... Waiting UNlock for stats file");
    std::this_thread::sleep_for(std::chrono::seconds(5));
  }
  say("... Opening locks stats file");

  const bool has_stats = files::exists(stats_name), has_lines = files::exists(lines_name);
  int loopunit = 1, status1 = 0, status2 = 0, rows_lines = 0;
  bool differs = false;
  if (has_stats && has_lines) {
    const std::string expect[7] = {rs.lst_gals, rs.gals_dir, rs.outs_dir, ps.cur_base,
                                   rs.arq_conf, rs.arq_mask, rs.R_LawOPT};
    int rows_stats = 0;
    if (!check_table(stats_name, 23, expect, differs, rows_stats)) status1 = 100;
    if (!differs && status1 == 0) {
      if (!check_table(lines_name, 78, expect, differs, rows_lines)) status1 = 100;
      if (!differs && status1 == 0) {
        if (rows_stats == rows_lines) loopunit = rows_stats + 2;
        else status1 = 100;
      }
    }
  } else if (has_stats || has_lines) {
    status1 = 100;
  }

  // Deletes both lock files (the emission-line table's first); false when
  // either is left behind: a lock nobody holds would stall every later pass
  // and run for days, so that ends the run.
  auto release_both = [&]() {
    const bool a = g_lines.release();
    const bool b = g_stats.release();
    return a && b;
  };
  if (differs) {
    say("... Different ingredients used to create table");
    ps.timers[11].end(true);
    say("... Closing locks stats file");
    if (!release_both()) say("... Could not lock stats file");
    throw RunEnd{1};
  }
  fmt::print("(4x,a,3(i5))", {"... loopunit ==>", loopunit, rows_lines + 1, status1});
  if (status1 == 100) {
    say("... Removed tables, but why?");
    say("... Verify tables: " + stats_name);
    say(std::string(19, ' ') + lines_name);
    say("... They might not have equal number of entries");
    std::printf("%s\n", fmt::list_directed({status1, status2, loopunit}).c_str());
    say("... Be Careful! Files have been created but not added to tables!");
    say("... arq_aux1: " + stats_name);
    say("... arq_aux2: " + lines_name);
    say("... filename: " + fmt::trim(rs.arq_gals));
    release_both();
    throw RunEnd{1};
  }
  say("... Start appending to table: " + fmt::fmt_trim("(i10)", loopunit));
  output::export_list(in, loopunit, stats_name, lines_name);
  const bool released = release_both();
  ps.timers[11].end(true);
  say("... Closing locks stats file");
  if (!released) {
    say("... Could not unlock stats file");
    throw RunEnd{1};
  }
}

}  // namespace

std::string table_suffix(const std::string& arqtsuff, const std::string& arq_suff) {
  auto set = [](const std::string& s) { return !fmt::trim(s).empty() && fmt::trim(s) != "NONE"; };
  std::string s = set(arqtsuff) ? arqtsuff : set(arq_suff) ? arq_suff : std::string();
  s = without_final_mark(s);
  if (s.size() > 1 && s.front() != '_' && s.front() != '.') s = "." + s;
  return s;
}

void results_step(Run& run) {
  auto& ps = run.ps;
  auto& rs = run.rs;
  auto& cr = run.cr;
  if (ps.IsKeepOn != 1) return;
  const std::string stem = fmt::first_word(rs.outs_dir) + fmt::first_word(rs.arq_outs);
  const std::string name_1d = cut300(stem + "_1D.fits");
  output::ResultInputs in = result_inputs(run, "");
  if (cr.IsOutput == 1 || cr.IsOutput == 3)
    output::export_fits(in, name_1d, cut300(stem + "_DE.fits"), cut300(stem + "_EL.fits"),
                        cut300(stem + "_ST.fits"));
  if (run.cl.IsListOn == 1) sample_tables(run, in, name_1d);
  if (cr.IsOutput == 2 || cr.IsOutput == 3) output::exportascii(in, cut300(stem + ".ascii"));
  if (run.vb.VerbRead == 1) {
    fmt::print("(4x,a,a)", {"... seed_org: ", fmt::fmt_trim("(i15)", rs.seed_org)});
    fmt::print("(4x,a,a)", {"... seed_pop: ", fmt::fmt_trim("(i15)", ps.seedspec)});
  }
}

}  // namespace vesk

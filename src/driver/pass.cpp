// The spine of a pass: the steps in their order under the go-on flag, the
// reuse rule for files read only on the first passes, and the step timers.
#include "driver/pass.h"

#include "config/config.h"
#include "driver/base_steps.h"
#include "driver/fit_steps.h"
#include "driver/list_entry.h"
#include "plot/redshiftplot.h"
#include "platform/clock.h"
#include "platform/random.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/killpoint.h"
#include "platform/runend.h"
#include "toolkit/basic/console.h"
#include "toolkit/basic/fileutil.h"
#include "toolkit/report/problem.h"

namespace vesk {

void StepTimer::begin() { systemclock(start, stop, rate, 0); }

void StepTimer::end(bool report) { systemclock(start, stop, rate, report ? 1 : 2); }

void driver_report(const std::string& log, const std::vector<std::string>& lines,
                   bool empty_line_first) {
  problem_report(log, lines, empty_line_first);
}

namespace {

using fmt::say;

// A stage that this build does not have yet: the pass ends with a report
// that names it, never with a made-up result.
void missing_stage(Run& run, const std::string& text25) {
  driver_report(run.ps.arq_logs, {fmt::trim(run.tag()) + text25});
  run.ps.IsKeepOn = 0;
}

// A report after which the pass went on to its next step was a warning: the
// reason a failed spectrum is logged with is a report of the step that failed.
void went_on(Run& run, const char* next_step) {
  if (run.ps.IsKeepOn != 1) return;
  forget_last_problem();
  run.ps.step = next_step;
}

}  // namespace

void prepare_run(Run& run) {
  auto& rs = run.rs;
  if (run.cl.IsListOn == 1 && rs.list.unit) run.list_reader = std::make_unique<io::ListReader>(*rs.list.unit);
  run.norm_suff = normalise_suffix(rs.arq_suff);
  run.table_suff = table_suffix(rs.arqtsuff, rs.arq_suff);
  install_redshift_plot();
  save_configured_values(run);
}

namespace {

void pass_steps(Run& run) {
  auto& ps = run.ps;
  auto& rs = run.rs;
  auto& cr = run.cr;
  auto& vb = run.vb;
  auto& g = run.g;

  // 1. Pass start.
  g.clear_for_pass();
  // Every pass draws from the stream a run starts with (the population fit
  // seeds its own): no spectrum's random draws depend on those before it.
  rng::seed_from(0);
  ps.partempo[0] = clock::cpu_seconds();
  ps.IsKeepOn = 1;
  if (ps.base_loaded == 1) {
    ps.arq_aux1 = rs.arq_conf;
    ps.arq_aux2 = ps.cur_base;
    ps.prev_mask = rs.arq_mask;
    ps.prev_plot = rs.arq_plot;
  } else {
    ps.arq_aux1 = ps.arq_aux2 = ps.prev_mask = ps.prev_plot = "NONE";
  }
  // Without -r every spectrum estimates its own resolution, so no result
  // depends on the order of the list.
  if (rs.ResolGiven != 1.0) rs.Resolved = -999.0;
  // Likewise the flux unit a FITS file states holds for that spectrum only.
  if (rs.UnitGiven != 1) rs.FluxUnit = 1.0;
  // Switches a stage may change for one spectrum start from their configured values.
  if (run.saved.valid) {
    cr.IsErroOn = run.saved.IsErroOn;
    cr.IsFlagOn = run.saved.IsFlagOn;
  }

  // 2. List entry and output stem.
  ps.timers[12].begin();
  if (run.cl.IsListOn == 1) read_list_entry(run);

  // 3. Base name of the pass.
  ps.cur_base = rs.arq_base;

  went_on(run, "main configuration");
  // 4. Spectrum log and main configuration.
  if (ps.IsKeepOn == 1) {
    if (rs.Fverbose > 7) ps.timers[12].end(true);
    ps.timers[11].begin();
    ps.arq_logs = result_stem(rs.outs_dir, rs.arq_outs) + ".LOG";
    if (ps.arq_logs.size() > 300) ps.arq_logs.resize(300);
    // The log is deleted once the skip test has taken the spectrum (step 6).
    read_main_configuration(run);
  }

  // 5. Gas conditions the line fit may have changed.
  if (run.saved.valid) {
    cr.Telectro = run.saved.Telectro;
    cr.Delectro = run.saved.Delectro;
  }

  went_on(run, "pass summary and skip test");
  // 6. Verbosity, summary, seed, skip test, distance term.
  if (ps.IsKeepOn == 1) {
    int level = rs.Fverbose < 0 ? vb.VerbRead : rs.Fverbose;
    rs.Fverbose = level;
    verbositymode(vb, ps.IsKeepOn, level);
    if (run.saved.valid) {
      cr.lbd_norm = run.saved.lbd_norm;
      cr.llownorm = run.saved.llownorm;
      cr.luppnorm = run.saved.luppnorm;
    }
    pass_summary(run);
    if (ps.IsKeepOn == 1 && vb.VerbRead == 1) {
      ps.timers[11].end(true);
      say("b) Read configuration file");
    }
  }

  went_on(run, "observed spectrum");
  // 7. Observed spectrum.
  if (ps.IsKeepOn == 1) {
    ps.timers[10].begin();
    observed_intake(run);
  }

  went_on(run, "flux unit of the sample tables");
  // The flux unit is known now: it must be the sample tables'.
  table_unit_step(run);

  went_on(run, "plot configuration");
  // 8. Plot configuration.
  if (ps.IsKeepOn == 1) read_plot_configuration(run);
  redshift_plot_check(run);

  went_on(run, "redshift and rest frame");
  // 9. Redshift and rest frame.
  if (ps.IsKeepOn == 1) {
    redshift_restframe(run);
    const std::string failed_plot = take_redshift_plot_failure();
    if (!failed_plot.empty() && ps.IsKeepOn == 1)
      write_failed(run, failed_plot, "the plot file could not be made");
  }

  went_on(run, "rebinning and errors");
  // 10. Rebinning, errors, input-flag mask.
  if (ps.IsKeepOn == 1) grid_rebin_errors(run);

  // 11. The observed vectors are no longer needed.
  run.obs.release();

  went_on(run, "continuum and normalisation");
  // 12. Continuum, normalisation, uniform error.
  if (ps.IsKeepOn == 1) grid_continuum_norm(run);

  went_on(run, "resolution smoothing and masks");
  // 13. Resolution smoothing, or the low-flux masks alone.
  if (ps.IsKeepOn == 1) {
    if (vb.VerbRead == 1) {
      ps.timers[10].end(true);
      say("c) READ observed spectrum");
    }
    ps.timers[9].begin();
  }
  grid_resolution_masks(run);

  went_on(run, "masks, emission lines and base library");
  // 14. Pixel counts, mask modes, emission lines, mask file, base library.
  if (ps.IsKeepOn == 1) grid_counts_masks(run);
  if (ps.IsKeepOn == 1) {
    emission_lines_step(run);
    if (ps.IsKeepOn == 1 && vb.VerbRead == 1) {
      ps.timers[9].end(true);
      say("d) Eval baseline spectrum & fit emission-lines");
    }
  }
  if (ps.IsKeepOn == 1) {
    ps.timers[8].begin();
    mask_windows_step(run);
    if (ps.IsKeepOn == 1 && vb.VerbRead == 1 && cr.IsMaskOn == 1) {
      ps.timers[8].end(true);
      say("e) Read mask spectrum");
    }
  }
  // A base made ready at another normalisation wavelength than this
  // spectrum's (the window moved for one of them) is built again from its
  // files: a spectrum's fit never depends on which spectrum read the base.
  if (ps.IsKeepOn == 1 && ps.base_loaded == 1 && run.models_ready &&
      cr.lbd_norm != run.base_lbd_norm) {
    ps.base_loaded = 0;
    ps.arq_aux2 = "NONE";
    run.models_ready = false;
  }
  if (ps.IsKeepOn == 1) {
    ps.timers[7].begin();
    base_library_step(run);
  }

  went_on(run, "working base");
  // 15. Working base, on the base pass.
  const bool base_pass = ps.cur_base != ps.arq_aux2 && ps.cur_base != "NONE";
  if (ps.IsKeepOn == 1 && base_pass) {
    if (vb.VerbRead == 1) {
      ps.timers[7].end(true);
      say("f) Read & rebin base spectra");
    }
    ps.timers[5].begin();
    working_base_step(run);
    if (ps.IsKeepOn == 1 && vb.VerbProc == 1) {
      ps.timers[5].end(true);
      say("h) Processing learning strategy");
    }
  }
  // A base whose preparation failed on an earlier pass (rebinning, working
  // base or model columns) is incomplete: later passes cannot fit with it.
  if (ps.IsKeepOn == 1 && !base_pass && !run.models_ready)
    missing_stage(run, " No working base to fit @");

  went_on(run, "reddening term and model columns");
  // 16-18. Reddening term; nebular and power-law columns on the base pass.
  if (ps.IsKeepOn == 1) {
    ps.timers[4].begin();
    model_columns_step(run, base_pass);
    if (base_pass && ps.IsKeepOn == 1) {
      run.models_ready = true;
      run.base_lbd_norm = cr.lbd_norm;
    }
  }
  if (ps.IsKeepOn == 1 && cr.IsNEBcPL == 1) ps.timers[2].begin();

  went_on(run, "population fit");
  // 19. Population fit and post-fit.
  if (ps.IsKeepOn == 1) {
    if (cr.IsNEBcPL == 1 && vb.VerbProc == 1) {
      ps.timers[2].end(true);
      say("l) Processing featureless continuum");
    }
    if (vb.VerbFit == 1) ps.timers[1].begin();
    fit_step(run);
    kill_point("fit");
    if (ps.IsKeepOn == 1) ps.timers[1].end(vb.VerbAll == 1);
  }

  went_on(run, "statistics");
  // 20. Statistics and the best line-ratio estimates.
  statistics_step(run);

  went_on(run, "result plot");
  // 21. Result plot.
  if (ps.IsKeepOn == 1 && cr.IsPlotOn == 1) {
    ps.partempo[1] = clock::cpu_seconds();
    plot_step(run);
  }

  went_on(run, "results");
  // 22. Results, then the statistics of the pass are released.
  if (ps.IsKeepOn == 1) {
    const auto& t1 = ps.timers[1];
    const auto& t12 = ps.timers[12];
    ps.idt_all = t12.rate > 0 ? static_cast<int>(static_cast<float>(t1.stop - t12.start) /
                                                 static_cast<float>(t12.rate))
                              : 0;
    ps.partempo[1] = clock::cpu_seconds();
    results_step(run);
  }
}

// A pass that did not write all its results gives its claim back, so a later
// run takes the spectrum up again.
void give_back_claim(Run& run) {
  const Claim c = run.ps.claim.claim;
  if (c == Claim::Claimed || c == Claim::TakenOver || c == Claim::Redone) release_claim(run.ps.claim.marker);
}

// A spectrum that failed is named in the run's problem log with its reason,
// so that the failures of a long list can be found after the run.
void log_failure(const Run& run) {
  const auto& rs = run.rs;
  const std::string spectrum = spectrum_file(rs.gals_dir, rs.arq_gals);
  // The title of the failing step's report without the message tag and its
  // trailing marks. A step that failed without a report of its own is named
  // as such: the spectrum log is pointed to only when it was written.
  std::string reason = last_problem();
  if (run.ps.repeat_of)
    reason = "the spectrum of " + run.ps.repeat_of->name + " (line " + std::to_string(run.ps.repeat_of->line) +
             "), which failed";
  const std::string tag = fmt::trim(run.tag());
  if (reason.rfind(tag, 0) == 0) reason = fmt::trim(reason.substr(tag.size()));
  while (!reason.empty() && (reason.back() == '@' || reason.back() == ' ')) reason.pop_back();
  const bool logged = files::exists(run.ps.arq_logs);
  if (reason.empty())
    reason = "no report of its own from the step: " + run.ps.step + (logged ? " (see the spectrum log)" : "");
  std::vector<std::string> entry = {fmt::trim(run.tag()) + " Spectrum failed @@@@@@@@@", "... arq_gals: " + spectrum,
                                    "... Reason: " + reason};
  if (logged) entry.push_back("... arq_logs: " + fmt::trim(run.ps.arq_logs));
  problem_log(rs.arq_prob, entry);
}

}  // namespace

void run_pass(Run& run) {
  auto& ps = run.ps;
  ps.claim = SkipOutcome{};
  ps.finished = false;
  ps.entry_line = 0;
  ps.not_spectrum = false;
  ps.repeat_of = nullptr;
  ps.step = "list entry";
  forget_last_problem();
  try {
    pass_steps(run);
  } catch (...) {
    // The run ends inside the pass (a cosmology-only pass, a run-ending
    // condition): the spectrum is not done.
    give_back_claim(run);
    end_of_pass(run);
    throw;
  }
  end_of_pass(run);
  const Claim c = ps.claim.claim;
  EntryEnd end = EntryEnd::Failed;
  if (ps.repeat_of) {
    // A repeat ends as its list-entry step told it (Run::repeat_ended).
    end = run.repeat_ended(ps.repeat_of->line);
  } else if (ps.finished) {
    end = EntryEnd::Fitted;
  } else if (ps.not_spectrum) {
    end = EntryEnd::NotSpectrum;
  } else if (c == Claim::Done) {
    end = EntryEnd::Done;
  } else if (c == Claim::Running || c == Claim::Elsewhere) {
    end = EntryEnd::Others;
  }
  if (run.cl.IsListOn == 1 && !ps.repeat_of) run.entry_ends[ps.entry_line] = end;
  switch (end) {
    case EntryEnd::Fitted: ++run.tally.fitted; break;
    case EntryEnd::Done: ++run.tally.done; break;
    case EntryEnd::Others: ++run.tally.claimed; break;
    case EntryEnd::NotSpectrum: ++run.tally.not_spectra; break;
    case EntryEnd::Failed:
      ++run.tally.failed;
      give_back_claim(run);
      log_failure(run);
      break;
  }
}

}  // namespace vesk

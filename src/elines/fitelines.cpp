// The emission-line fit driver: line list, usable range, the group loop with
// its fits, statistics and checks, and the tail (gas conditions, report).
#include <algorithm>
#include <string>

#include "elines/checks.h"
#include "elines/elines.h"
#include "platform/format.h"
#include "toolkit/report/problem.h"

namespace vesk {

void de_fitelines(std::span<const double> x_vector, std::span<const double> y_vector,
                  std::span<const double> w_vector, std::span<const double> cont_vec, int n,
                  LineFitResults& res, double resolution_el, int nlines, int nvals,
                  int isphyscond, double& Telectro, double& Delectro, int /*isbalmerabs*/,
                  int& islinefitok, int resolution_kind, int /*isplotlinefit*/, int& IsKeepOn,
                  int verbose) {
  // Verbose messages are printed only when verbose is exactly 1; any other value keeps the fit
  // silent.
  LineFitContext ctx;
  ctx.msgon = verbose == 1 ? 1 : 0;
  if (ctx.msgon == 1) {
    fmt::print("(a)", {""});
    fmt::print("(4x,a)", {"[DE_FitElines]"});
  }

  // Outputs at entry.
  res.clear();
  IsKeepOn = 1;

  // The table has a fixed shape, and the vectors must hold n points.
  const std::size_t un = static_cast<std::size_t>(std::max(n, 0));
  if (nlines != kNumLines || nvals != kLineVals || n < 0 || x_vector.size() < un ||
      y_vector.size() < un || w_vector.size() < un || cont_vec.size() < un) {
    // fill_line_list writes into ctx.res, so res is copied in and only the names are copied back;
    // a rejected call still returns the em_lines names.
    ctx.res = res;
    fill_line_list(ctx);
    res.em_lines = ctx.res.em_lines;
    problem_screen({fmt::pad_at("[DE_FitElines] Inconsistent arguments"),
                    fmt::pad_at("[DE_FitElines] No line fitted")});
    IsKeepOn = 0;
    islinefitok = 0;
    return;
  }

  ctx.x_vector = x_vector.first(un);
  ctx.y_vector = y_vector.first(un);
  ctx.w_vector = w_vector.first(un);
  ctx.cont_vec = cont_vec.first(un);
  ctx.n = n;
  ctx.resolution_el = resolution_el;
  ctx.resolution_kind = resolution_kind;
  ctx.isphyscond = isphyscond;
  ctx.Telectro = Telectro;
  ctx.Delectro = Delectro;
  ctx.islinefitok = islinefitok;
  ctx.IsKeepOn = 1;
  // Later groups read block values that earlier groups' checks stored, so this memory and the
  // Halpha flag start fresh on each call.
  ctx.ishachecked = 0;
  ctx.mem.reset();

  fill_line_list(ctx);
  ctx.ishainrange = 0;
  usable_range(ctx);

  ctx.g = 0;
  // group_end_rules may move ctx.g (50 ends the loop); the guard caps the loop at 64 passes
  // whatever it does.
  for (int guard = 0; ctx.g <= 29 && guard < 64; ++guard) {
    if (ctx.msgon == 1) fmt::print("(4x,a,i5)", {"... STARTING ======> ", ctx.g});
    // Reset for each group, so the islinefitok returned is the flag of the last group.
    ctx.islinefitok = 1;
    if (setup_group(ctx)) {
      executionfit(ctx);
      if (ctx.islinefitok == 1) postfit_sequence(ctx);
    }
    // curves_f holds kLineNP x npix values for this group's window, so it is emptied before the
    // next group sizes it again.
    ctx.curves_f.clear();
    group_end_rules(ctx);
    ++ctx.g;
  }

  postfit_tail(ctx);

  res = std::move(ctx.res);
  // bpt_aux is zeroed here, after the move, so it is 0 on every return that reaches this line.
  res.bpt_aux.fill(0.0);
  Telectro = ctx.Telectro;
  Delectro = ctx.Delectro;
  islinefitok = ctx.islinefitok;
  IsKeepOn = ctx.IsKeepOn;
}

}  // namespace vesk

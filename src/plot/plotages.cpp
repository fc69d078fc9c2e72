// Result plot: the light-share and mass-share age panels with the strip of
// base-age ticks, the metallicity-coloured bars and the metallicity legend.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/format.h"
#include "platform/graphics.h"
#include "plot/plotinternal.h"

namespace vesk::plotimpl {
namespace {

// Out-of-range indices read as 0, so spans shorter than the counts the statistics claim draw
// zero-height bars instead of reading past their end.
double at(std::span<const double> v, int i) {
  return (i >= 0 && static_cast<std::size_t>(i) < v.size()) ? v[i] : 0.0;
}

// Age-bin geometry of both panels: counts already clamped to the spans' sizes, and the x-window
// a0..a1 set half a dex beyond the plotted age range.
struct AgeAxis {
  const PlotCtx& c;
  int Nages = 0;       // usable distinct ages
  int Num_base = 0;    // usable stellar elements
  double a0 = 0, a1 = 1;

  double aux(int i) const { return at(c.in.st.auxiliar, i); }    // 0-based
  double lage(int j) const { return at(c.in.st.log_ages, j); }   // 0-based

  // Edges of the bar of age bin i (0-based).
  void edges(int i, double& lo, double& hi) const {
    const double a = aux(i);
    if (a <= 0) {
      lo = hi = 0.0;
      return;
    }
    double up, down;
    if (Nages < 2) {
      up = down = std::numeric_limits<double>::quiet_NaN();
    } else if (i == 0) {
      up = down = aux(1) - a;
    } else if (i == Nages - 1) {
      up = down = a - aux(Nages - 2);
    } else {
      up = aux(i + 1) - a;
      down = a - aux(i - 1);
    }
    // With fewer than two bins both gaps are NaN, so h is NaN and the check below replaces it with
    // 0.025.
    double h = std::isnan(up) ? 0.5 * down : 0.5 * std::min(up, down);
    // Half the nearer gap, capped at 0.025 dex: for bins at 7.00, 7.02, 7.05 the middle bar spans
    // 7.01 to 7.03, while any gap of 0.05 or more gives the full 0.05-wide bar.
    if (!(h > 0 && h <= 0.025)) h = 0.025;
    lo = a - h;
    hi = a + h;
  }
};

// Metallicity groups: Zk is the metallicity of the last element of block k.
struct Groups {
  std::vector<double> Zk;
  std::vector<int> colour;

  // Compared in units of 0.02 with a tolerance of 0.01, that is ±0.0002 in Z: with Zk = 0.02, an
  // element of Z = 0.0201 (1.005) belongs to the group.
  bool member(const PlotCtx& c, int j, int k) const {
    const double m = at(c.in.base.met_base, j) / 0.02;
    const double z = Zk[k] / 0.02;
    return m >= z - 0.01 && m <= z + 0.01;
  }
};

// Reads the base as Num_mets consecutive blocks of Num_ages elements, taking Zk from the last
// element of each block (0 when that index lies beyond met_base).
Groups make_groups(const PlotCtx& c) {
  Groups g;
  const int nm = std::max(0, c.in.base.Num_mets);
  for (int k = 1; k <= nm; ++k) {
    const long long idx = static_cast<long long>(k) * std::max(0, c.in.base.Num_ages) - 1;
    g.Zk.push_back(idx >= 0 && idx < static_cast<long long>(c.in.base.met_base.size())
                       ? c.in.base.met_base[static_cast<std::size_t>(idx)]
                       : 0.0);
    // pgplotcolor stores colours 110 to 115 in entries Num_mets+1 to Num_mets+6, so groups beyond
    // the sixth get colour 0.
    const int e = nm + k;  // izcolors(Num_mets + k)
    g.colour.push_back(e <= 500 ? c.izcolors[e - 1] : 0);
  }
  return g;
}

// Returns minus infinity when the view is empty or no element lies inside both the requested and
// the stored sizes; the callers replace a non-finite maximum.
double max_of(const Array2DView& X, int nrows, int ncols) {
  double m = -std::numeric_limits<double>::infinity();
  if (!X.valid()) return m;
  for (int i = 0; i < std::min(nrows, X.nrows); ++i)
    for (int j = 0; j < std::min(ncols, X.ncols); ++j) m = std::max(m, X(i, j));
  return m;
}

double max_of(std::span<const double> v, int n) {
  double m = -std::numeric_limits<double>::infinity();
  for (int i = 0; i < std::min<int>(n, static_cast<int>(v.size())); ++i) m = std::max(m, v[i]);
  return m;
}

void points(std::span<const double> x, std::span<const double> y) { gfx::pt(x, y, -1); }

// The smoothed history over log age: filled, then outlined.
void history_curve(std::span<const double> logsages, std::span<const double> y) {
  gfx::slw(1);
  gfx::sci(104);
  gfx::sfs(1);
  gfx::poly(logsages, y);
  gfx::sci(23);
  gfx::line(logsages, y);
}

}  // namespace

// Draws the light-share and mass-share panels right of the spectrum; needs c.izcolors and
// c.lagesmin/lagesmax, which plotveskv02 sets through plot_window and pgplotcolor before calling
// it.
void age_panels(PlotCtx& c) {
  const auto& in = c.in;
  const auto& st = in.st;
  const auto& pc = in.pc;
  const int SFHpanel = pc.frame2[0], Vertical = pc.frame2[1];
  const int icolourZ = pc.icolourZ, isfhVESK = pc.isfhVESK;

  AgeAxis ax{c};
  // Clamping the counts to the spans that hold them keeps every later loop over Nages or Num_base
  // inside auxiliar and log_ages.
  ax.Nages = std::clamp<int>(st.Nages, 0, static_cast<int>(st.auxiliar.size()));
  ax.Num_base = std::clamp<int>(in.base.Num_base, 0, static_cast<int>(st.log_ages.size()));
  ax.a0 = c.lagesmin - 0.5;
  ax.a1 = c.lagesmax + 0.5;
  const int Nages = ax.Nages, Num_base = ax.Num_base;
  const int nind = std::max(0, in.cr.Nindivid);
  const Groups groups = make_groups(c);
  const int Num_mets = static_cast<int>(groups.Zk.size());
  std::vector<double> auxv(Nages);
  for (int i = 0; i < Nages; ++i) auxv[i] = ax.aux(i);
  // Points of the smoothed history: Nlogt + 2, cut to the shortest of the three spans it indexes.
  const int ng = std::min<int>(st.Nlogt + 2, static_cast<int>(std::min(
                                                  st.logsages.size(),
                                                  std::min(st.sfhsbage.size(), st.sfhnbage.size()))));
  const auto logsages = st.logsages.first(std::max(0, ng));
  auto share = [](std::span<const double> v, int i) { return at(v, i); };

  // Strip of base-age ticks.
  if (Vertical == 1) {
    gfx::svp(0.74, 0.995, 0.68, 0.70);
    gfx::swin(ax.a0, ax.a1, 0, 1);
    gfx::sci(22);
    gfx::rect(ax.a0, ax.a1, 0, 1);
    gfx::sci(28);
    gfx::slw(2);
    for (int j = 0; j < Num_base; ++j) {
      const double xs[2] = {ax.lage(j), ax.lage(j)}, ys[2] = {0, 1};
      gfx::line(xs, ys);
    }
    gfx::slw(1);
  }

  // Light-share panel.
  gfx::svp(0.74, 0.995, 0.70, 0.95);
  double S = max_of(st.sfhlages, nind, Nages);
  double D = max_of(st.sfhl_dev, Nages);
  if (!std::isfinite(S)) S = 0;
  if (!std::isfinite(D)) D = 0;
  // The top leaves room for three standard deviations: with S = 40 and D = 5 the window runs from
  // -4 to 57.75.
  const double ylo = -0.1 * std::fabs(S), yhi = 1.05 * (std::fabs(S) + 3 * std::fabs(D));
  gfx::swin(ax.a0, ax.a1, ylo, yhi);
  gfx::sci(22);
  gfx::rect(ax.a0, ax.a1, ylo, yhi);
  if (Vertical == 2) {
    gfx::sci(28);
    gfx::slw(1);
    for (int j = 0; j < Num_base; ++j) {
      const double xs[2] = {ax.lage(j), ax.lage(j)}, ys[2] = {0, yhi};
      gfx::line(xs, ys);
    }
    gfx::slw(1);
  }
  if (isfhVESK == 1 && ng > 0) history_curve(logsages, st.sfhsbage.first(ng));
  gfx::slw(8);
  for (int i = 0; i < Nages; ++i) {
    double lo, hi;
    ax.edges(i, lo, hi);
    gfx::sci(26);
    // SFHpanel 1 and 3 draw the best-model bar; 2 draws one bar per individual, over one another.
    if (SFHpanel == 1 || SFHpanel == 3) gfx::rect(lo, hi, 0, share(st.sfhlbage, i));
    if (SFHpanel == 2 && st.sfhlages.valid() && i < st.sfhlages.ncols)
      for (int n = 0; n < std::min(nind, st.sfhlages.nrows); ++n)
        gfx::rect(lo, hi, 0, st.sfhlages(n, i));
  }
  std::vector<double> fminimum(Nages), fmaximum(Nages), best(Nages);
  for (int i = 0; i < Nages; ++i) {
    best[i] = share(st.sfhlbage, i);
    fminimum[i] = std::max(0.0, best[i] - 3 * share(st.sfhl_dev, i));
    fmaximum[i] = best[i] + 3 * share(st.sfhl_dev, i);
  }
  if (SFHpanel == 3) {
    gfx::slw(1);
    gfx::sci(106);
    gfx::erry(auxv, fminimum, fmaximum, 1.0);
    gfx::sci(100);
    points(auxv, best);
    gfx::slw(1);
  }

  // Bin windows of the stacked bars: the first and the last bin take the
  // elements beyond the ends too (a single bin takes both).
  auto in_light_bin = [&](int i, double la) {
    // An element matches a bin within 1e-6 of its age; the end bins widen by 1 dex past the
    // farther of the bin age and the end base age.
    double lo = ax.aux(i) - 0.000001, hi = ax.aux(i) + 0.000001;
    if (i == 0) lo = std::min(ax.aux(0), ax.lage(0)) - 1.0;
    if (i == Nages - 1) hi = std::max(ax.aux(Nages - 1), ax.lage(Num_base - 1)) + 1.0;
    return la >= lo && la <= hi;
  };
  std::vector<double> popx_low, popx_upp, popx_aux;
  if (icolourZ == 1) {
    gfx::slw(8);
    gfx::sch(0.65);
    popx_low.assign(Nages, 0.0);
    popx_upp.assign(Nages, 0.0);
    popx_aux.assign(Num_base, 0.0);
    // Stacks the metallicity groups: popx_upp keeps each bin's running total across groups, so
    // group k's bar runs from the total of the groups before it to the total including it, in
    // percent of sumxbest.
    for (int k = 0; k < Num_mets; ++k) {
      for (int j = 0; j < Num_base; ++j)
        popx_aux[j] = groups.member(c, j, k) ? at(in.fs.exploded, j + 1) : 0.0;
      for (int i = 0; i < Nages; ++i) {
        popx_low[i] = popx_upp[i];
        for (int j = 0; j < Num_base; ++j)
          if (groups.member(c, j, k) && in_light_bin(i, ax.lage(j))) popx_upp[i] += popx_aux[j];
        double lo, hi;
        ax.edges(i, lo, hi);
        gfx::sci(groups.colour[k]);
        gfx::rect(lo, hi, 100 * popx_low[i] / st.sumxbest, 100 * popx_upp[i] / st.sumxbest);
      }
    }
    // Drawn again over the stacked bars, which would otherwise cover the first drawing.
    if (SFHpanel == 3) {
      gfx::slw(2);
      gfx::sci(100);
      points(auxv, best);
      gfx::slw(1);
      gfx::sci(106);
      gfx::erry(auxv, fminimum, fmaximum, 1.0);
      gfx::sci(100);
      gfx::slw(1);
    }
    gfx::slw(1);
  }

  gfx::sci(100);
  gfx::sch(0.6);
  gfx::scf(2);
  gfx::slw(1);
  const double yspan = (yhi - ylo) / 10.0;
  // Tick step about a tenth of the y span, rounded to an integer: a span of 61.75 gives 6; spans
  // under 5 or non-finite give 0.
  const double ytick = yspan < 0.5 || !std::isfinite(yspan) ? 0.0 : std::nearbyint(yspan);
  gfx::box("BCTS", 1.0, 10, "BCTSNV", ytick, 2);
  // A non-finite normalisation wavelength shows as 0; finite ones are clamped to ±2e9 and
  // truncated to an integer label.
  const double lb = std::isfinite(in.cr.lbd_norm) ? std::clamp(in.cr.lbd_norm, -2.0e9, 2.0e9) : 0.0;
  gfx::lab(" ", "L (%) @ " + fmt::fmt_trim("(i15)", static_cast<long long>(std::trunc(lb))) + " \\A",
           " ");

  if (icolourZ == 1) {
    gfx::svp(0.74, 0.995, 0.95, 0.98);
    gfx::swin(0, 1, 0, 1);
    gfx::slw(1);
    gfx::sch(0.45);
    for (int k = 0; k < Num_mets; ++k) {
      gfx::sci(groups.colour[k]);
      gfx::ptxt(0.12 * k, 0.75, 0.0, 0.0, fmt::fmt_trim("(f25.3)", groups.Zk[k] / 0.02));
    }
    gfx::sch(0.65);
    gfx::slw(1);
  }

  // Mass-share panel.
  gfx::svp(0.74, 0.995, 0.43, 0.68);
  gfx::slw(1);
  const double Sm = max_of(st.sfhmages, nind, Nages);
  // The mass axis is logarithmic from -2 up: a maximum share of 50 gives a top of 1.3 × 1.699 ≈
  // 2.21; no positive finite maximum gives 2.
  const double myhi = Sm > 0 && std::isfinite(Sm) ? 1.3 * std::log10(Sm) : 2.0;
  gfx::swin(ax.a0, ax.a1, -2.0, myhi);
  gfx::sci(22);
  gfx::rect(ax.a0, ax.a1, -2.0, myhi);
  if (isfhVESK == 1 && ng > 0) {
    history_curve(logsages, st.sfhnbage.first(ng));
    gfx::slw(1);
  }
  gfx::slw(8);
  for (int i = 0; i < Nages; ++i) {
    double lo, hi;
    ax.edges(i, lo, hi);
    gfx::sci(icolourZ == 1 ? 26 : 33);
    const double b = share(st.sfhmbage, i);
    // Bars start at -1000, far below the window, so each rises from the bottom edge; non-positive
    // shares have no log and are not drawn.
    if (b > 0) gfx::rect(lo, hi, -1000.0, std::log10(b));
    if (SFHpanel == 2 && st.sfhmages.valid() && i < st.sfhmages.ncols)
      for (int n = 0; n < std::min(nind, st.sfhmages.nrows); ++n)
        if (st.sfhmages(n, i) > 0) gfx::rect(lo, hi, -1000.0, std::log10(st.sfhmages(n, i)));
  }
  if (icolourZ == 1) {
    std::fill(popx_low.begin(), popx_low.end(), 0.0);
    std::fill(popx_upp.begin(), popx_upp.end(), 0.0);
    std::fill(popx_aux.begin(), popx_aux.end(), 0.0);
    for (int k = 0; k < Num_mets; ++k) {
      for (int j = 0; j < Num_base; ++j)
        popx_aux[j] = groups.member(c, j, k) ? at(st.msingvec, j) : 0.0;
      for (int i = 0; i < Nages; ++i) {
        popx_low[i] = popx_upp[i];
        for (int j = 0; j < Num_base; ++j) {
          const double la = ax.lage(j);
          // Unlike the light panel, the end bins are not widened here, so an element off every bin
          // age adds to no bar.
          if (groups.member(c, j, k) && la >= ax.aux(i) - 0.000001 && la <= ax.aux(i) + 0.000001)
            popx_upp[i] += popx_aux[j];
        }
        const double L = 100 * popx_low[i] / st.summbest;
        const double U = 100 * popx_upp[i] / st.summbest;
        double y0 = -1000.0, y1 = -1000.0;
        // With nothing below, the group's layer starts at -1000 (the panel bottom); while the
        // total is still 0 both ends stay at -1000 and nothing shows.
        if (L > 0) {
          y0 = std::log10(L);
          y1 = std::log10(U);
        } else if (U > 0) {
          y1 = std::log10(U);
        }
        double lo, hi;
        ax.edges(i, lo, hi);
        gfx::sci(groups.colour[k]);
        gfx::rect(lo, hi, y0, y1);
      }
    }
    if (SFHpanel == 3) {
      std::vector<double> faverage(Nages), fmin(Nages), fmax(Nages);
      for (int i = 0; i < Nages; ++i) {
        const double b = share(st.sfhmbage, i), d = share(st.sfhm_dev, i);
        faverage[i] = b > 0 ? std::log10(b) : -1000.0;
        fmin[i] = (b - 3 * d) > 0 ? std::log10(b - 3 * d) : -1000.0;
        fmax[i] = (b + 3 * d) > 0 ? std::log10(b + 3 * d) : -1000.0;  // log of 0: nothing visible
      }
      gfx::slw(1);
      gfx::sci(106);
      gfx::erry(auxv, fmin, fmax, 1.0);
      gfx::sci(100);
      points(auxv, faverage);
      gfx::slw(1);
    }
  }
  gfx::slw(3);
  gfx::sci(100);
  // Downward arrow at log age logthalf, from 95% to 70% of the window top.
  gfx::arro(st.logthalf, 0.95 * myhi, st.logthalf, 0.7 * myhi);
  gfx::slw(1);
  gfx::sci(100);
  gfx::box("BCTSNM", 1.0, 10, "BCTSLNV", 20.0, 2);
  gfx::lab("log (t [yr])", "M (%)", " ");
  gfx::sch(0.45);
  gfx::swin(0, 1, 0, 1);
  if (std::isfinite(st.logthalf)) {
    const std::string t =
        "log \\(2620)\\d1/2\\u \\(2726) " + fmt::fmt_trim("(f10.3)", st.logthalf);
    gfx::slw(1);
    gfx::ptxt(st.logthalf >= 8 ? 0.1 : 0.6, 0.9, 0.0, 0.0, t);
  }
  gfx::slw(1);
  gfx::sch(0.65);
}

}  // namespace vesk::plotimpl

// Result plot panels: the spectrum panel, the residual panel and the rows of
// zoom panels (`windows`, `win_lin`).
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/format.h"
#include "platform/freeread.h"
#include "platform/graphics.h"
#include "plot/plotinternal.h"
#include "plot/plottext.h"
#include "toolkit/integrate/integrate.h"
#include "toolkit/stats/window.h"

namespace vesk::plotimpl {

double line_value(std::span<const double> table, int L, int b, int q) {
  const std::size_t k = static_cast<std::size_t>((L - 1) * 21 + (b - 1) * 7 + (q - 1));
  if (L < 1 || b < 1 || q < 1 || k >= table.size()) return -999.0;
  return table[k];
}

int line_flag(std::span<const int> physical, int L) {
  if (L < 1 || static_cast<std::size_t>(L) > physical.size()) return 0;
  return physical[L - 1];
}

void clear_keep_on(const PlotCtx& c) {
  if (c.out.IsKeepOn) *c.out.IsKeepOn = 0;
}

namespace {

// World limits of a panel.
struct Area {
  double x1, x2, ylo, yhi;
};

// World window and light background of a panel.
void panel_frame(const Area& a) {
  gfx::swin(a.x1, a.x2, a.ylo, a.yhi);
  gfx::sci(22);
  gfx::rect(a.x1, a.x2, a.ylo, a.yhi);
}

// A spectrum drawn thick in the data colour.
void data_line(std::span<const double> lam, std::span<const double> f) {
  gfx::slw(3);
  gfx::sci(16);
  gfx::line(lam, f);
  gfx::slw(1);
}

// The observed spectrum, drawn only where it has data: a grid pixel beyond the
// spectrum's ends, or one whose flux the masks took out, holds exactly 0 and
// breaks the line instead of pulling it down to the axis.
void observed_line(std::span<const double> lam, std::span<const double> f) {
  std::vector<double> shown(f.begin(), f.end());
  for (double& v : shown)
    if (v == 0.0) v = std::numeric_limits<double>::quiet_NaN();
  data_line(lam, shown);
}

// Envelope of an (individual, pixel) array over the individuals: vertical
// segments between the smallest and the largest value of every pixel wholly
// inside the window, drawn with the settings in force, then the mean line in
// `mean_colour`.
void envelope(const PlotCtx& c, const Array2DView& X, int mean_colour, const Area& a) {
  const double x1 = a.x1, x2 = a.x2, ylo = a.ylo, yhi = a.yhi;
  const int NG = c.NG;
  const int nind = std::min(c.in.cr.Nindivid, X.nrows);
  if (!X.valid() || nind < 1 || X.ncols < NG) return;
  std::vector<double> fminimum(NG, 0.0), fmaximum(NG, 0.0), faverage(NG, 0.0);
  for (int i = 0; i < nind; ++i)
    for (int j = 0; j < NG; ++j) {
      const double v = X(i, j);
      faverage[j] += v;
      if (i == 0) {
        fminimum[j] = fmaximum[j] = v;
      } else {
        fminimum[j] = std::min(fminimum[j], v);
        fmaximum[j] = std::max(fmaximum[j], v);
      }
    }
  for (double& v : faverage) v /= nind;
  const std::span<const double> lam = c.in.g.grlambda;
  // All segments in one call, as bars without terminals: one stroked path,
  // where a segment each would cost the PostScript surface a stroke each
  // (several megabytes for a whole spectrum).
  std::vector<double> lx, lo, hi;
  for (int j = 0; j < NG; ++j) {
    if (lam[j] > x1 && lam[j] < x2 && fminimum[j] > ylo && fmaximum[j] < yhi) {
      lx.push_back(lam[j]);
      lo.push_back(fminimum[j]);
      hi.push_back(fmaximum[j]);
    }
  }
  gfx::erry(lx, lo, hi, 0.0);
  gfx::slw(1);
  gfx::sls(1);
  gfx::sci(mean_colour);
  gfx::line(lam.first(NG), faverage);
  gfx::slw(1);
}

// One row of an (individual, pixel) array as a vector.
std::vector<double> row_of(const Array2DView& X, int i, int NG) {
  std::vector<double> r(NG);
  for (int j = 0; j < NG; ++j) r[j] = X(i, j);
  return r;
}

void individual_lines(const PlotCtx& c, const Array2DView& X) {
  const int nind = std::min(c.in.cr.Nindivid, X.nrows);
  if (!X.valid() || X.ncols < c.NG) return;
  for (int i = 0; i < nind; ++i) gfx::line(grid_head(c.in.g.grlambda, c.NG), row_of(X, i, c.NG));
}

// Stellar layer (StellarE): 1 the best model's stellar part; 2 the envelope
// of the individuals' stellar parts, leaving the line style dashed.
void stellar_layer(const PlotCtx& c, int StellarE, const Area& a) {
  if (StellarE == 1) {
    gfx::slw(2);
    gfx::sci(101);
    gfx::line(grid_head(c.in.g.grlambda, c.NG), c.out.flux_ste.first(c.NG));
    gfx::slw(1);
  }
  if (StellarE == 2) {
    gfx::slw(2);
    gfx::sci(112);
    gfx::sls(2);
    envelope(c, c.in.st.fluxmste, 101, a);
  }
}

// Model layer (Best_Fit): 1 the best model, 2 every individual's model, 3
// their envelope.
void best_fit_layer(const PlotCtx& c, int Best_Fit, const Area& a) {
  if (Best_Fit == 1) {
    gfx::slw(2);
    gfx::sci(21);
    gfx::line(grid_head(c.in.g.grlambda, c.NG), c.out.synthesy.first(c.NG));
    gfx::slw(1);
  }
  if (Best_Fit == 2) {
    gfx::slw(2);
    gfx::sci(21);
    individual_lines(c, c.in.st.gindivid);
    gfx::slw(1);
  }
  if (Best_Fit == 3) {
    gfx::slw(1);
    gfx::slw(2);
    gfx::sls(1);
    gfx::sci(21);
    envelope(c, c.in.st.gindivid, 111, a);
  }
}

// Nebular layer (NebularE): 1 the best model's nebular part over the pixels
// ilow..iupp; 2 the envelope of the individuals' nebular parts, leaving the
// line style dashed.
void nebular_layer(const PlotCtx& c, int NebularE, const Area& a, int ilow, int iupp) {
  const int NG = c.NG;
  if (NebularE == 1) {
    gfx::slw(2);
    gfx::sci(102);
    gfx::sfs(1);
    gfx::shs(65.0, 2.5, 0.9);
    const int m = iupp - ilow + 1;
    if (m > 0 && ilow >= 0 && iupp < NG)
      gfx::line(std::span<const double>(c.in.g.grlambda).subspan(ilow, m),
                c.out.flux_neb.subspan(ilow, m));
    gfx::slw(1);
  }
  if (NebularE == 2) {
    gfx::slw(2);
    gfx::sci(33);
    gfx::sfs(1);
    gfx::sls(2);
    envelope(c, c.in.st.fluxmneb, 102, a);
  }
}

}  // namespace

void spectrum_panel(PlotCtx& c) {
  const auto& in = c.in;
  const auto& out = c.out;
  const int NG = c.NG;
  const auto lam = grid_head(in.g.grlambda, NG);
  const auto& f1 = in.pc.frame1;  // Best_Fit, StellarE, NebularE, AGN____E, Smoothed
  const int Best_Fit = f1[0], StellarE = f1[1], NebularE = f1[2], Smoothed = f1[4];

  const Area a{c.xplotmin, c.xplotmax, c.yplotmin, c.yplotmax};
  panel_frame(a);

  stellar_layer(c, StellarE, a);
  if (StellarE == 2) gfx::sls(1);
  observed_line(lam, grid_head(in.g.grfluxes, NG));
  if (Best_Fit == 1) {  // the best model's curve closes at zero at both ends
    out.synthesy[0] = 0.0;
    out.synthesy[NG - 1] = 0.0;
  }
  best_fit_layer(c, Best_Fit, a);
  if (Smoothed == 1) {
    gfx::slw(3);
    gfx::sci(100);
    for (int i = 0; i < NG; ++i)
      if (!(lam[i] > in.g.grid_lo && lam[i] < in.g.grid_hi)) out.grsmooth[i] = 0.0;
    gfx::line(lam, out.grsmooth.first(NG));
    gfx::slw(1);
  }
  nebular_layer(c, NebularE, a, c.ilowplot, c.iuppplot);
  if (NebularE == 2) gfx::sls(1);

  // Nebular share of the integrated model flux.
  double lo = std::numeric_limits<double>::infinity(), up = -lo;
  for (int i = 0; i < NG; ++i)
    if (out.synthesy[i] > 0 && out.flux_neb[i] > 0 && in.g.grfluxes[i] > 0) {
      lo = std::min(lo, lam[i]);
      up = std::max(up, lam[i]);
    }
  c.fneb_int = c.fsyn_int = 0.0;
  c.nebfract = -999.0;
  if (up > lo && lo > 0) {
    int keep = 1;
    c.fneb_int = integralall(lam, out.flux_neb.first(NG), lo, up, NG, keep, 3, 0);
    c.fsyn_int = integralall(lam, out.synthesy.first(NG), lo, up, NG, keep, 3, 0);
    if (keep != 1) clear_keep_on(c);
    c.nebfract = c.fsyn_int > 0 ? c.fneb_int / c.fsyn_int : -999.0;
  }

  // Axes and labels.
  const std::string ylabel = plottext::flux_ylabel(in.pass.galsnorm * in.rs.FluxUnit);
  const int mf = in.pc.m_frames;
  const int opt3 = in.pc.frame3[1];
  if (mf == 1 || mf == 2) {
    gfx::sci(100);
    gfx::box("BCNST", 0.0, 0, "BCNST", 0.0, 0);
    gfx::sch(0.75);
    gfx::lab("Wavelength [\\A]", ylabel, "");
    gfx::sch(0.65);
  } else if (mf == 3) {
    gfx::sci(100);
    gfx::box(opt3 >= 2 ? "BCNST1" : "BCST1", c.xtickstp, 0, "BCNST", c.ytickstp, 0);
    gfx::sch(0.75);
    if (opt3 >= 2) gfx::lab("Wavelength [\\A]", "", "");
    gfx::lab("", ylabel, "");
    gfx::sch(0.65);
  }
}

void residual_panel(PlotCtx& c) {
  const auto& in = c.in;
  const int NG = c.NG;
  const auto lam = grid_head(in.g.grlambda, NG);
  const std::span<const double> msk = in.g.grmasked;
  const auto& syn = c.out.synthesy;

  std::vector<double> restante(NG, 0.0);
  for (int i = 0; i < NG; ++i)
    if (in.g.grfluxes[i] > 0 && syn[i] > 0 && lam[i] > 0 && (msk[i] == 0 || msk[i] == 5))
      restante[i] = in.g.grfluxes[i] - syn[i];

  double mean = 0, med = 0, var = 0, s = 0, Sgreater = 0;
  int status = 1;
  statsvector(lam, restante, msk.first(NG), lam[0], lam[NG - 1], Sgreater, mean, med, var, s,
              in.pass.isort, status, 0);
  if (status != 1) {
    s = 0;
    clear_keep_on(c);
  }

  double sum = 0, E = 0, emax = 0;
  int ne = 0;
  for (int i = 0; i < NG; ++i) {
    if (in.g.grerrors[i] > 0) {
      sum += in.g.grerrors[i];
      ++ne;
    }
    if (std::isfinite(in.g.grerrors[i])) emax = std::max(emax, std::fabs(in.g.grerrors[i]));
  }
  E = ne > 0 ? sum / ne : emax;
  const double h = (s > 0 && E > 3 * s) ? 3 * E : 3.5 * E;

  gfx::svp(0.05, 0.70, 0.23, 0.415);
  panel_frame({c.xplotmin, c.xplotmax, -h, h});
  const double d = 0.03 * std::fabs(h - (-h));
  const double yb = -h + d, yt = h - d;

  // Runs of pixels: a run starts where `start` holds and goes on while `more`
  // holds for the next pixel; `body` receives its first and last pixel.
  auto scan = [&](auto start, auto more, auto body) {
    int i = 0;
    while (i < NG) {
      if (start(i)) {
        int k = i;
        while (k + 1 < NG && more(k + 1)) ++k;
        body(i, k);
        i = k + 1;
      } else {
        ++i;
      }
    }
  };
  auto left_edge = [&](int i) {
    return (c.xplotmin < lam[0] && i == 0) ? c.xplotmin : lam[i];
  };

  gfx::sci(30);
  gfx::sfs(3);
  gfx::slw(2);
  scan([&](int i) { return msk[i] == 1; }, [&](int k) { return msk[k] == 1 || msk[k] == 5; },
       [&](int i, int k) { gfx::rect(left_edge(i), lam[k], yb, yt); });
  if (c.xplotmin < lam[0]) gfx::rect(c.xplotmin, lam[0], yb, yt);
  if (c.xplotmax > lam[NG - 1]) gfx::rect(lam[NG - 1], c.xplotmax, yb, yt);

  gfx::slw(1);
  gfx::sfs(1);
  gfx::sci(24);
  gfx::sfs(1);
  gfx::slw(2);
  scan([&](int i) { return msk[i] == 5 && in.g.grfluxes[i] > 0; },
       [&](int k) { return msk[k] == 5; },
       [&](int i, int k) { gfx::rect(left_edge(i), lam[k], yb, yt); });

  gfx::slw(1);
  gfx::sfs(1);
  gfx::sci(30);
  gfx::slw(1);
  std::vector<double> faverage, lauxilia;
  for (int i = 0; i < NG; ++i)
    if (in.g.grerrors[i] > 0 && lam[i] >= c.xplotmin && lam[i] <= c.xplotmax) {
      faverage.push_back(in.g.grerrors[i]);
      lauxilia.push_back(lam[i]);
    }
  if (!faverage.empty()) {
    const std::size_t n = faverage.size();
    faverage[0] = 0.0;
    faverage[n - 1] = 0.0;
    std::vector<double> band(n);
    gfx::sls(2);
    for (std::size_t i = 0; i < n; ++i) band[i] = 3 * faverage[i];
    gfx::line(lauxilia, band);
    for (std::size_t i = 0; i < n; ++i) band[i] = -3 * faverage[i];
    gfx::line(lauxilia, band);
    gfx::sls(1);
    gfx::sci(107);
    gfx::line(lauxilia, faverage);
    for (std::size_t i = 0; i < n; ++i) band[i] = -faverage[i];
    gfx::line(lauxilia, band);
    gfx::slw(1);
  }

  const int m = c.iuppplot - c.ilowplot + 1;
  gfx::sci(16);
  gfx::slw(3);
  if (m > 0) {
    std::vector<double> zero(m, 0.0);
    gfx::line(lam.subspan(c.ilowplot, m), zero);
  }
  gfx::slw(1);
  gfx::sci(19);
  gfx::slw(3);
  if (m > 0) gfx::line(lam.subspan(c.ilowplot, m), std::span<const double>(restante).subspan(c.ilowplot, m));

  gfx::slw(1);
  gfx::sci(16);
  gfx::slw(3);
  gfx::sfs(1);
  scan([&](int i) { return restante[i] == 0.0; }, [&](int k) { return restante[k] == 0.0; },
       [&](int i, int k) {
         gfx::move(lam[i], 0.0);
         gfx::draw(lam[k], 0.0);
       });
  gfx::slw(1);
  gfx::sci(100);

  // Y tick step reduced to two significant digits.
  double t = (h - (-h)) / 3.5;
  double tr = 0.0;
  if (io::parse_real(fmt::fmt_e(t, 15, 2), tr)) t = tr;
  gfx::box("BCNST1", c.xtickstp, 0, "BCNST1", t, 0);
  gfx::sch(0.75);
  gfx::lab(" ", "\\gD", " ");
  gfx::swin(0, 1, 0, 1);
  gfx::ptxt(0.45, -0.25, 0.0, 0.0, "Wavelength (\\A)");
  gfx::sch(0.65);
}

namespace {

// Smallest and largest v over the pixels with r1 <= lambda <= r2; the largest
// finite double and its negative when none.
void data_range(const PlotCtx& c, std::span<const double> v, double r1, double r2, double& y1,
                double& y2) {
  y1 = std::numeric_limits<double>::max();
  y2 = -std::numeric_limits<double>::max();
  for (int i = 0; i < c.NG; ++i)
    if (c.in.g.grlambda[i] >= r1 && c.in.g.grlambda[i] <= r2) {
      y1 = std::min(y1, v[i]);
      y2 = std::max(y2, v[i]);
    }
}

// Title, world window and background of a zoom panel; 0..1 in y when the
// window held no pixel.
Area zoom_frame(const std::string& title, double x1, double x2, double ylo, double yhi) {
  gfx::swin(0, 1, 0, 1);
  gfx::sch(0.45);
  gfx::sci(100);
  gfx::ptxt(0.5, 1.05, 0.0, 0.5, fmt::trim(title));
  gfx::sch(0.65);
  if (!(ylo < yhi) || !std::isfinite(ylo) || !std::isfinite(yhi)) {
    ylo = 0.0;
    yhi = 1.0;
  }
  const Area a{x1, x2, ylo, yhi};
  panel_frame(a);
  return a;
}

// Frame and wavelength numbers of a zoom panel.
void zoom_axes() {
  gfx::sch(0.45);
  gfx::sci(100);
  gfx::box("BCNST", 0.0, 0, "BC", 0.0, 0);
  gfx::sch(0.65);
}

}  // namespace

// Zoom on a spectral window with the model layers of the frame-1 switches.
void windows(const PlotCtx& c, int ilow, int iupp, double x1, double x2, double y1, double y2,
             const std::string& title) {
  const auto& in = c.in;
  const int NG = c.NG;
  const auto& f1 = in.pc.frame1;
  const int Best_Fit = f1[0], StellarE = f1[1], NebularE = f1[2];

  const Area a = zoom_frame(title, x1, x2, y1 - 0.2 * std::fabs(y1), y2 + 0.2 * std::fabs(y2));
  stellar_layer(c, StellarE, a);
  observed_line(grid_head(in.g.grlambda, NG), grid_head(in.g.grfluxes, NG));
  best_fit_layer(c, Best_Fit, a);
  nebular_layer(c, NebularE, a, ilow, iupp);
  zoom_axes();
}

// Zoom on an emission-line region: the residual spectrum and the Gaussian
// profiles of the listed lines for each block of the line table.
void win_lin(const PlotCtx& c, double x1, double x2, double y1, double y2,
             const std::vector<int>& indexvec, const std::string& title) {
  const auto& in = c.in;
  const int NG = c.NG;
  const double m = std::max(std::fabs(y1), std::fabs(y2));
  const double ylo = y1 - 0.2 * m;
  zoom_frame(title, x1, x2, ylo, y2 + 0.2 * std::max(std::fabs(ylo), std::fabs(y2)));
  data_line(grid_head(in.g.grlambda, NG), grid_head(in.g.residual, NG));

  constexpr int kPts = 400;
  std::vector<double> x(kPts), p(kPts), sum(kPts);
  const int n = static_cast<int>(indexvec.size());
  const auto& tab = in.lines.paramfit;
  for (int b = 1; b <= 3 && n > 0; ++b) {
    std::fill(sum.begin(), sum.end(), 0.0);
    std::fill(x.begin(), x.end(), 0.0);
    double y0 = 0.0;
    const int L1 = indexvec[0];
    for (int i = 0; i < n; ++i) {
      const int L = indexvec[i];
      const double A = line_value(tab, L, b, 2);
      const double V = line_value(tab, L, b, 4);
      const double lc = line_value(tab, L, b, 1) * (1.0 + 3.335640952e-6 * V);
      const double w = std::sqrt(2.0) * line_value(tab, L, b, 3);
      if (i == 0) y0 = line_value(tab, L, b, 5);
      const double xstart = line_value(tab, L1, b, 1) - 100.0;
      for (int j = 0; j < kPts; ++j) {
        x[j] = xstart + 0.5 * j;
        const double u = (x[j] - lc) / w;
        p[j] = A * std::exp(-u * u);
        sum[j] += p[j];
        if (i == 0) sum[j] += y0;
        p[j] += y0;
      }
      gfx::slw(2);
      if (i == 0) gfx::sci(111);
      if (i == 1) gfx::sci(112);
      if (i == 2) gfx::sci(114);
      gfx::line(x, p);
      gfx::slw(1);
    }
    gfx::slw(1);
    gfx::sci(100);
    gfx::sls(2);
    gfx::line(x, sum);
    gfx::sls(1);
    gfx::slw(1);
  }
  zoom_axes();
}

namespace {
constexpr double kPanelX[6] = {0.05, 0.18, 0.31, 0.44, 0.57, 0.70};
}

void window_row(PlotCtx& c) {
  struct W {
    double x1, x2;
    const char* title;
  };
  static const W rows[5] = {{3500, 4500, "Balmer+CaII H,K"},
                            {4820, 4899, "H\\gb"},
                            {5130, 5210, "Mg"},
                            {6521, 6599, "H\\ga"},
                            {8440, 8590, "Ca II triplet"}};
  for (int k = 0; k < 5; ++k) {
    gfx::svp(kPanelX[k], kPanelX[k + 1], 0.205, 0.34);
    double y1, y2;
    data_range(c, c.out.synthesy.first(c.NG), rows[k].x1, rows[k].x2, y1, y2);
    windows(c, c.ilowplot, c.iuppplot, rows[k].x1, rows[k].x2, y1, y2, rows[k].title);
  }
}

void line_row(PlotCtx& c) {
  const auto& L = c.in.lines;
  for (int k = 0; k < 5; ++k) {
    gfx::svp(kPanelX[k], kPanelX[k + 1], 0.205, 0.34);
    double x1 = 0, x2 = 0, r1 = 0, r2 = 0;
    std::string title;
    std::vector<int> indexvec;
    switch (k) {
      case 0:
        if (line_flag(L.physical, 17) == 1 && L.Flag_BPT >= 0 && L.Flag_BPT <= 4) {
          x1 = 4323, x2 = 4399, r1 = 4353, r2 = 4373;
          title = "Te [OIII] 4363";
          indexvec = {17};
        } else {
          x1 = r1 = 3690, x2 = r2 = 3750;
          title = "[OII] 3727,3729";
          indexvec = {2, 3};
        }
        break;
      case 1:
        x1 = r1 = 4821, x2 = r2 = 4899;
        title = "H\\gb";
        indexvec = {24};
        break;
      case 2:
        x1 = r1 = 4910, x2 = r2 = 5080;
        title = "[OIII] 4959,5007";
        indexvec = {26, 28};
        break;
      case 3:
        x1 = r1 = 6510, x2 = r2 = 6620;
        title = "H\\ga";
        indexvec = {40, 41, 42};
        break;
      default:
        x1 = r1 = 6681, x2 = r2 = 6771;
        title = "ne [SII] 6717,6730";
        indexvec = {44, 45};
        break;
    }
    double y1, y2;
    data_range(c, grid_head(c.in.g.residual, c.NG), r1, r2, y1, y2);
    win_lin(c, x1, x2, y1, y2, indexvec, title);
  }
}

}  // namespace vesk::plotimpl

// Shared state of one result plot and the routines that draw its parts.
#pragma once

#include <string>
#include <vector>

#include "plot/plot.h"

namespace vesk::plotimpl {

// The first n points of a grid vector.
inline std::span<const double> grid_head(const std::vector<double>& v, int n) {
  return std::span<const double>(v).first(static_cast<std::size_t>(n));
}

struct PlotCtx {
  PlotCtx(const PlotInputs& i, const PlotTargets& o) : in(i), out(o) {}
  const PlotInputs& in;
  const PlotTargets& out;
  int NG = 0;
  // Plot window state (indices 0-based).
  double xplotmin = 0, xplotmax = 1, yplotmin = 0, yplotmax = 1, xtickstp = 0, ytickstp = 0;
  int ilowplot = 1, iuppplot = 1;
  double lagesmin = 6, lagesmax = 10;
  std::vector<int> izcolors;
  std::string shortname;       // stem after its last "/"
  double partempo_end = 0;     // processor time at the plot's start
  // Results of the spectrum panel and the header line.
  double fneb_int = 0, fsyn_int = 0, nebfract = -999;
  int balmer = 0;
};

void plot_window(PlotCtx& c);
void clamp_components(PlotCtx& c);
void spectrum_panel(PlotCtx& c);
void age_panels(PlotCtx& c);
void residual_panel(PlotCtx& c);
void window_row(PlotCtx& c);
void line_row(PlotCtx& c);
void header_and_text(PlotCtx& c);

// Emission-line table access: quantity q (1..7) of line L (1..51) in block b
// (1..3); -999 when the table is too short.
double line_value(std::span<const double> table, int L, int b, int q);
// Line flag of line L (1..51); 0 when missing.
int line_flag(std::span<const int> physical, int L);

// Clears the pass's go-on flag when the plot has one.
void clear_keep_on(const PlotCtx& c);

}  // namespace vesk::plotimpl

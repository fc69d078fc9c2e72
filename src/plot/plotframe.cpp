// Result plot: entry, world window, file names, clamping, colour table, page
// layout and end of the plot. The panels and texts are in the other files of
// this folder.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/graphics.h"
#include "plot/plot.h"
#include "plot/plotinternal.h"
#include "plot/plottext.h"
#include "toolkit/basic/fileutil.h"

namespace vesk {

namespace {

struct ColourRow {
  int ci;
  float r, g, b;
};

// The result plot's colour table.
constexpr ColourRow kColours[] = {
    {0, 1, 1, 1},           {16, 0.937f, 0.4941f, 0},    {17, 0.62f, 0.73f, 0.68f},
    {18, 0.88f, 0.94f, 0.94f}, {19, 0.349f, 0.539f, 0.678f}, {20, 0.7568f, 0.9568f, 0.475f},
    {21, 0.246f, 0.62f, 1},    {22, 0.97f, 0.97f, 0.97f},    {23, 0.2f, 0.3f, 0.4f},
    {24, 0.4f, 0.095f, 0.119f}, {25, 0.091f, 0.1548f, 0.254f}, {26, 0.73f, 0.73f, 0.73f},
    {27, 0.15f, 0.3f, 0.15f},  {28, 0.74509f, 0.74509f, 0.745f}, {30, 0.65f, 0.65f, 0.65f},
    {32, 0.9f, 0.9f, 0.9f},    {33, 0.789f, 0.0436f, 0.0833f}, {34, 0.0436f, 0.54365f, 0.8333f},
    {35, 0.7411f, 0.776f, 0.1098f}, {36, 0.579f, 0.769f, 0.675f}, {50, 0.9764f, 0.7922f, 0.8745f},
    {51, 0.6196f, 0.8078f, 1}, {52, 0.992f, 0.5216f, 0.5216f}, {60, 1, 0, 0},
    {61, 0.86274f, 0.43137f, 0.0598f}, {62, 0.98431f, 0.83529f, 0.0392f},
    {63, 0.77255f, 0.82745f, 0}, {64, 0.16863f, 0.60784f, 0.1333f},
    {65, 0.0051f, 0.60784f, 0.7686f}, {66, 0.0051f, 0.25882f, 0.5176f},
    {67, 0.11765f, 0.06275f, 0.349f}, {68, 0.45098f, 0.03137f, 0.3804f},
    {69, 0.76078f, 0.05882f, 0.4078f}, {100, 0, 0, 0}, {101, 0.29804f, 0.32549f, 0.2941f},
    {102, 0.52941f, 0.01961f, 0.0157f}, {103, 0.44706f, 0.62353f, 0.8118f},
    {104, 0.7451f, 0.80392f, 0.8471f}, {105, 0.6f, 0.66667f, 0.2667f},
    {106, 0.43137f, 0.43137f, 0.4314f}, {107, 0.6196f, 0.6196f, 0.6196f},
    {110, 0.246f, 0.62f, 1},   {111, 0.349f, 0.539f, 0.678f}, {112, 0.741f, 0.776f, 0.1098f},
    {113, 0.937f, 0.494f, 0},  {114, 0.789f, 0.044f, 0.083f}, {115, 0.67f, 0.184f, 0.3529f},
    {116, 0.2941f, 1, 0.8f},   {117, 0.5725f, 0.6549f, 0.7451f}, {118, 0.579f, 0.769f, 0.675f},
    {119, 0.2f, 0.3f, 0.4f},   {120, 0.4314f, 0.6314f, 0.604f}, {136, 0.388f, 0.6196f, 0.1216f},
    {137, 1, 1, 0},            {138, 1, 0, 1},               {139, 0, 1, 1},
};

// Highest colour index the PostScript device keeps.
constexpr int kMaxColourIndex = 255;

// Nothing is drawn unless the grid has 3 to 20000 points and every array read or written by grid
// index holds at least that many.
bool sizes_ok(const PlotInputs& in, const PlotTargets& out) {
  const std::size_t n = in.g.grlambda.size();
  if (n < 3 || n > 20000) return false;
  for (auto s : {in.g.grfluxes.size(), in.g.grerrors.size(), in.g.grmasked.size(),
                 in.g.residual.size(), in.g.maskzero.size(), out.synthesy.size(),
                 out.grsmooth.size(), out.flux_ste.size(), out.flux_neb.size()})
    if (s < n) return false;
  return true;
}

}  // namespace

// After the fixed table, metallicity k (1-based) gets index 150 + k on a ramp from blue to red:
// with 4 metallicities, 151 is (0,0,1), 152 (0.25,0,0.75), up to 154 (0.75,0,0.25).
std::vector<int> pgplotcolor(int Num_mets) {
  for (const auto& c : kColours) gfx::scr(c.ci, c.r, c.g, c.b);
  std::vector<int> izcolors(500, 0);
  const int nm = std::max(0, Num_mets);
  double t = 0.0;
  const double dt = nm > 0 ? 1.0 / nm : 0.0;
  for (int i = 1; i <= nm; ++i) {
    const int ci = 150 + i;
    if (ci <= kMaxColourIndex)
      gfx::scr(ci, std::clamp(t, 0.0, 1.0), 0.0, std::clamp(1.0 - t, 0.0, 1.0));
    if (i <= 500) izcolors[i - 1] = ci;
    t += dt;
  }
  // Entries Num_mets+1 to Num_mets+6 hold colours 110 to 115, which make_groups uses for the
  // metallicity groups; later entries stay 0.
  for (int k = 1; k <= 6; ++k)
    if (nm + k <= 500) izcolors[nm + k - 1] = 109 + k;
  return izcolors;
}

void font_refresh(int /*VerbRead*/) {}

namespace plotimpl {

// Sets the world window, the index range and the age range that the panels read; plotveskv02 calls
// it before clamp_components, which needs the window.
void plot_window(PlotCtx& c) {
  const auto& in = c.in;
  const auto& syn = c.out.synthesy;
  const int NG = c.NG;
  double xmin = std::numeric_limits<double>::infinity(), xmax = -xmin;
  // The x range spans the wavelengths where wavelength, model and observed flux are all positive;
  // with none, the whole grid.
  for (int i = 0; i < NG; ++i)
    if (in.g.grlambda[i] > 0 && syn[i] > 0 && in.g.grfluxes[i] > 0) {
      xmin = std::min(xmin, in.g.grlambda[i]);
      xmax = std::max(xmax, in.g.grlambda[i]);
    }
  if (!(xmin <= xmax)) {  // nothing positive: the whole grid
    xmin = in.g.grlambda[0];
    xmax = in.g.grlambda[NG - 1];
  }
  double ymin = std::numeric_limits<double>::infinity(), ymax = -ymin;
  // The y top comes from the finite model values in that x range where the observed flux is
  // positive.
  for (int i = 0; i < NG; ++i)
    if (in.g.grlambda[i] >= xmin && in.g.grlambda[i] <= xmax && in.g.grfluxes[i] > 0 &&
        std::isfinite(syn[i])) {
      ymin = std::min(ymin, syn[i]);
      ymax = std::max(ymax, syn[i]);
    }
  if (!(ymin <= ymax)) {
    ymin = 0.0;
    ymax = 1.0;
  }
  if (in.g.grlambda[0] > xmin) xmin = in.g.grlambda[0];
  // 10% of the larger absolute end on each side: 3700..7000 becomes 3000..7700; y then starts at 0
  // with 20% headroom on top.
  xmin = xmin - 0.1 * std::max(std::fabs(xmin), std::fabs(xmax));
  xmax = xmax + 0.1 * std::max(std::fabs(xmax), std::fabs(xmin));
  ymin = 0.0;
  ymax = ymax + 0.2 * std::fabs(ymax);
  c.xtickstp = c.ytickstp = 0.0;
  // Zoom replaces the computed window with the configured limits and tick steps; otherwise both
  // tick steps stay 0.
  if (in.pc.izoom_in == 1) {
    xmin = in.pc.xini_lim();
    xmax = in.pc.xfin_lim();
    c.xtickstp = in.pc.xt_marks();
    ymin = in.pc.yini_lim();
    ymax = in.pc.yfin_lim();
    c.ytickstp = in.pc.yt_marks();
  }
  c.xplotmin = xmin;
  c.xplotmax = xmax;
  c.yplotmin = ymin;
  c.yplotmax = ymax;

  // Index range (0-based here).
  int ilow = -1, iupp = -1;
  for (int i = 0; i < NG; ++i)
    if (in.g.grlambda[i] >= xmin) {
      ilow = i;
      break;
    }
  for (int i = NG - 1; i >= 0; --i)
    if (in.g.grlambda[i] <= xmax) {
      iupp = i;
      break;
    }
  // Fallbacks 1 and NG-2 leave out the first and last grid points; an empty or inverted range
  // takes them too.
  if (ilow < 0) ilow = 1;
  if (iupp < 0) iupp = NG - 2;
  if (ilow >= iupp) {
    ilow = 1;
    iupp = NG - 2;
  }
  c.ilowplot = ilow;
  c.iuppplot = iupp;

  // Age range of the population panels.
  double amin = std::numeric_limits<double>::infinity(), amax = -amin;
  for (double a : in.st.log_ages)
    if (a > 0) {
      amin = std::min(amin, a);
      amax = std::max(amax, a);
    }
  if (!(amin <= amax)) {
    amin = 6.0;
    amax = 10.0;
  }
  c.lagesmin = amin;
  c.lagesmax = amax;
}

void clamp_components(PlotCtx& c) {
  const auto& lam = c.in.g.grlambda;
  const int NG = c.NG;
  const double floor_v = std::max(c.yplotmin, 0.0);
  // Each span is copied, but it views the caller's array, so the writes below change flux_ste and
  // flux_neb.
  for (auto arr : {c.out.flux_ste, c.out.flux_neb}) {
    for (int i = 0; i < NG; ++i) {
      const double l = lam[i];
      // Points outside the plot window, non-positive, or at or beyond either grid end go to the
      // window floor; then every value is capped at the window top and raised to at least
      // max(yplotmin, 0).
      if (l <= c.xplotmin || l >= c.xplotmax || l <= 0 || l <= lam[0] || l >= lam[NG - 1])
        arr[i] = c.yplotmin;
      if (arr[i] >= c.yplotmax) arr[i] = c.yplotmax;
      if (arr[i] <= c.yplotmin) arr[i] = floor_v;
      if (!std::isfinite(arr[i])) arr[i] = floor_v;  // never hand a NaN to the result files
    }
  }
}

}  // namespace plotimpl

PlotResult plotveskv02(const PlotInputs& in, const PlotTargets& out) {
  using namespace plotimpl;
  PlotResult res;
  // The processor time is stored before the size check, so the caller gets it even when nothing is
  // drawn.
  const double tnow = clock::cpu_seconds();
  if (out.partempo_end) *out.partempo_end = tnow;
  if (in.vb.VerbRead == 1) {
    fmt::print("(a)", {""});
    fmt::print("(4x,a)", {"[PlotVESKv02]"});
  }
  if (!sizes_ok(in, out)) return res;

  PlotCtx c(in, out);
  c.NG = static_cast<int>(in.g.grlambda.size());
  c.partempo_end = tnow;
  plot_window(c);

  // File names and the long-name rule.
  const std::string whole = fmt::trim(in.rs.fileplot);
  const std::size_t slash = whole.rfind('/');
  c.shortname = slash == std::string::npos ? whole : whole.substr(slash + 1);
  // Stems over 80 characters are drawn under their last path component, in the working directory;
  // without a slash that is the whole stem again.
  const std::string drawstem = whole.size() <= 80 ? whole : c.shortname;
  res.drawn = drawstem + ".coL.eps";
  res.file = whole + ".coL.eps";
  if (in.vb.VerbRead == 1) fmt::print("(4x,a,a)", {"... fileplot: ", res.file});
  // res.file and res.drawn are already set when an empty name stops the plot here.
  if (whole.empty() || c.shortname.empty()) return res;

  // Clamping comes before drawing, so the caller's component arrays are changed even if the file
  // is not made later.
  clamp_components(c);

  // The library draws under a temporary name; the plot becomes its file only
  // when complete, so a plot file that exists is always whole.
  const std::string drawing = files::temp_name(res.drawn);
  gfx::open(drawing + "/EPS");
  gfx::slw(1);
  gfx::sch(0.65);
  c.izcolors = pgplotcolor(in.base.Num_mets);

  // Frames 2 and 3 narrow the spectrum viewport, leaving x from 0.74 for the age panels.
  const int mf = in.pc.m_frames;
  if (mf == 2 || mf == 3)
    gfx::svp(0.05, 0.70, 0.43, 0.98);
  else
    gfx::svp(0.05, 0.98, 0.43, 0.98);
  spectrum_panel(c);
  if (mf == 2 || mf == 3) age_panels(c);
  // frame3[1] picks the bottom row: 1 residuals, 2 windows, 3 lines; any other value leaves it
  // empty.
  if (mf == 3) {
    const int opt = in.pc.frame3[1];
    if (opt == 1)
      residual_panel(c);
    else if (opt == 2)
      window_row(c);
    else if (opt == 3)
      line_row(c);
  }
  header_and_text(c);

  gfx::sch(0.65);
  gfx::end();
  // The third argument tells commit_eps whether the drawing name differs from the final name.
  res.written = plottext::commit_eps(drawing, res.file, res.drawn != res.file);
  res.failed = !res.written;
  if (in.vb.VerbRead == 1) fmt::print("(4x,a)", {"[PlotVESKv02]"});
  res.nebfract = c.nebfract;
  res.balmer = c.balmer;
  return res;
}

}  // namespace vesk

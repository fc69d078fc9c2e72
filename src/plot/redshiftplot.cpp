// The redshift plot drawn at the end of the redshift step.
#include "plot/redshiftplot.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "platform/files.h"
#include "platform/format.h"
#include "platform/graphics.h"
#include "plot/plottext.h"
#include "toolkit/basic/fileutil.h"

namespace vesk {
namespace {

// Every velocity on the plot is kC times a redshift: the axis, the markers, the curve grids and
// the text.
constexpr double kC = kLightSpeed;

// One colour-table entry: the colour index and the red, green and blue values passed to gfx::scr.
struct ColourRow {
  int ci;
  float r, g, b;
};

// The redshift plot's own colour table, in the order it is loaded.
constexpr ColourRow kRzColours[] = {
    {16, 0.937f, 0.4941f, 0},     {17, 0.62f, 0.73f, 0.68f},      {18, 0.88f, 0.94f, 0.94f},
    {19, 0.349f, 0.539f, 0.678f}, {20, 0.7568f, 0.9568f, 0.475f}, {21, 0.246f, 0.62f, 1},
    {22, 0.97f, 0.97f, 0.97f},    {23, 0.2f, 0.3f, 0.4f},         {24, 0.4f, 0.095f, 0.119f},
    {25, 0.091f, 0.1548f, 0.254f}, {26, 0.73f, 0.73f, 0.73f},     {27, 0.15f, 0.3f, 0.15f},
    {30, 0.65f, 0.65f, 0.65f},    {32, 0.9f, 0.9f, 0.9f},         {33, 0.789f, 0.0436f, 0.0833f},
    {34, 0.0436f, 0.54365f, 0.8333f}, {35, 0.7411f, 0.776f, 0.1098f}, {36, 0.579f, 0.769f, 0.675f},
    {50, 0.9764f, 0.7922f, 0.8745f}, {51, 0.6196f, 0.8078f, 1},   {52, 0.992f, 0.5216f, 0.5216f},
    {60, 1, 0, 0},                {61, 1, 0.49803f, 0.3137f},     {62, 0.98431f, 0.83529f, 0.0392f},
    {63, 0.77255f, 0.82745f, 0},  {64, 0.16863f, 0.60784f, 0.1333f}, {65, 0.0051f, 0.60784f, 0.7686f},
    {66, 0.0051f, 0.25882f, 0.5176f}, {67, 0.11765f, 0.06275f, 0.349f},
    {68, 0.45098f, 0.03137f, 0.3804f}, {69, 0.76078f, 0.05882f, 0.4078f},
    {118, 0.824f, 0.8789f, 0.8789f}, {119, 0.10588f, 0.51f, 0.7255f}, {120, 0.4314f, 0.6314f, 0.604f},
    {136, 0.388f, 0.6196f, 0.1216f}, {137, 1, 1, 0},              {138, 1, 0, 1},
    {139, 0, 1, 1},               {0, 1, 1, 1},                   {100, 0, 0, 0},
};

void pgplotcolor_rz() {
  // Entries are loaded in table order. Indices 100 and 22 are then used for the axes and the panel
  // background.
  for (const auto& c : kRzColours) gfx::scr(c.ci, c.r, c.g, c.b);
}

std::span<const double> view(const double* p, int n) {
  // A null pointer or a count of zero or less gives an empty span, so the loops and lines drawn
  // from it do nothing.
  return p && n > 0 ? std::span<const double>(p, static_cast<std::size_t>(n))
                    : std::span<const double>();
}

// y range with a tenth of margin; -999 .. 999 when the limits are equal.
void margins(double lo, double hi, double& y1, double& y2) {
  // Each limit moves outward by a tenth of its own size. For example, lo 2 and hi 5 give 1.8 and
  // 5.5, and lo -2 gives -2.2.
  y1 = lo - 0.1 * std::fabs(lo);
  y2 = hi + 0.1 * std::fabs(hi);
  if (y1 == y2 || !std::isfinite(y1) || !std::isfinite(y2)) {
    y1 = -999.0;
    y2 = 999.0;
  }
}

// Vertical marker of 30 points from y1 up to one thirtieth below y2.
void marker(double x, double y1, double y2) {
  double xs[30], ys[30];
  for (int j = 0; j < 30; ++j) {
    xs[j] = x;
    // For j from 0 to 29, the top point is y1 + (y2 - y1) * 29/30.
    ys[j] = y1 + (y2 - y1) * j / 30.0;
  }
  gfx::line(xs, ys);
}

std::string velocity_text(double z, bool plus) {
  // The value is kC*z written with f25.2 and trimmed. "+" is added only when plus is set and z >=
  // 0.
  std::string t = plottext::field(kC * z, "(f25.2)");
  if (plus && z >= 0) t = "+" + t;
  return t;
}

// The plot file that could not be made on this pass, if any.
std::string g_failed_plot;

}  // namespace

void plot_curves(const RedshiftPlotData& d) {
  const std::string whole = fmt::trim(d.fileplot);
  // A blank stem or "NONE" means no plot and no recorded failure.
  if (whole.empty() || whole == "NONE") return;
  const std::size_t slash = whole.rfind('/');
  // The stem's last component is the text after the final '/'. It is used both for the length test
  // and for the spectrum line of the text block.
  const std::string last = slash == std::string::npos ? whole : whole.substr(slash + 1);
  const std::string final_name = whole + ".coL.eps";
  std::string drawn = final_name;
  if (last.size() > 80) {
    drawn.clear();
    for (int i = 1; i <= 500; ++i) {
      const std::string cand = "./.Temp_redshift" + fmt::format("(i3.3)", {i}) + ".coL.eps";
      // Claimed by exclusive creation, so that two runs never share one.
      if (files::create_exclusive(cand) == files::CreateResult::Created) {
        drawn = cand;
        // From counter 51 on a warning is printed, but the drawing goes ahead.
        if (i >= 51) {
          fmt::print("(4x,a)", {"... Potential problem with storage of EPS files"});
          fmt::print("(4x,a,a)", {"... i == ", fmt::format("(i3.3)", {i})});
        }
        break;
      }
    }
    if (drawn.empty()) {
      fmt::print("(4x,a,a)", {"... Problem creating EPS file: ", whole});
      // With no name free, the function returns without setting g_failed_plot.
      return;
    }
    fmt::print("(4x,a,a)", {"... Creating \"help\" EPS file: ", drawn});
  }

  // The spectrum's vectors are read point by point below: without both, none.
  const int n = d.o_lambda && d.o_fluxes ? std::max(0, d.n) : 0;
  // The residual may be absent. The rows below then add 0 for each pixel it lacks.
  const auto lam = view(d.o_lambda, n), flx = view(d.o_fluxes, n), res = view(d.residual, n);
  const int nv = std::max(0, d.Nvel_pts);
  // The velocity grid and the three correlation curves all share the count nv.
  const auto vel = view(d.velocity, nv);
  const auto ce = view(d.ce_array, nv), ca = view(d.ca_array, nv), cp = view(d.cp_array, nv);
  const int nf = std::max(0, d.N_fine);
  const auto xf = view(d.x_fine, nf), yf = view(d.y_fine, nf);
  const double z = d.z;
  const double opz = 1.0 + z;

  // Drawn under a temporary name and made the plot file only when complete.
  const std::string drawing = files::temp_name(drawn);
  // The drawing name with "/EPS" appended selects the output device.
  gfx::open(drawing + "/EPS");
  gfx::slw(1);
  pgplotcolor_rz();
  gfx::scf(2);
  gfx::sch(0.75);

  // Correlation panel.
  gfx::svp(0.05, 0.7, 0.35, 0.9);
  double ymin = std::numeric_limits<double>::infinity(), ymax = -ymin;
  // Only finite values count. If none are finite, ymin stays above ymax and the range stays -999
  // to 999.
  for (auto arr : {ce, ca, cp})
    for (double v : arr)
      if (std::isfinite(v)) {
        ymin = std::min(ymin, v);
        ymax = std::max(ymax, v);
      }
  double y1 = -999, y2 = 999;
  if (ymin <= ymax) margins(ymin, ymax, y1, y2);
  const double vz = kC * z;
  // The panel spans 600 either side of the velocity of z, and the background rectangle fills it.
  gfx::swin(vz - 600, vz + 600, y1, y2);
  gfx::sci(22);
  gfx::rect(vz - 600, vz + 600, y1, y2);
  gfx::slw(3);
  gfx::sci(100);
  gfx::sls(2);
  marker(vz, y1, y2);
  gfx::sls(1);
  gfx::slw(1);
  // The two solid markers show kC*zto_left and kC*ztoright. They may fall outside the ±600 window.
  marker(kC * d.zto_left, y1, y2);
  marker(kC * d.ztoright, y1, y2);
  std::vector<double> cv(vel.size());
  for (std::size_t k = 0; k < vel.size(); ++k) cv[k] = kC * vel[k];
  gfx::slw(2);
  gfx::sci(65);
  gfx::line(cv, ce);
  gfx::sci(64);
  gfx::line(cv, ca);
  gfx::sci(61);
  gfx::line(cv, cp);
  gfx::slw(4);
  gfx::sci(60);
  std::vector<double> cx(xf.size());
  for (std::size_t k = 0; k < xf.size(); ++k) cx[k] = kC * xf[k];
  gfx::line(cx, yf);
  gfx::slw(1);
  gfx::sci(100);
  gfx::box("BCNST1", 0, 0, "BCNST", 0, 0);
  gfx::sch(0.75);
  gfx::lab("Velocity [km/s]", "Cross-Correlation", "");
  gfx::sch(0.65);

  // Text block.
  gfx::svp(0.05, 0.7, 0.3, 0.92);
  gfx::swin(0, 1, 0, 1);
  gfx::sch(0.65);
  gfx::sci(65);
  const std::string Ve = velocity_text(d.z_efound, true), Va = velocity_text(d.z_afound, true),
                    Verr = velocity_text(d.zerror, false), Vg = velocity_text(d.z__gauss, true),
                    Vp = velocity_text(d.z_pfound, true);
  const std::string Ze = plottext::p10(d.z_efound), Za = plottext::p10(d.z_afound),
                    Zerr = plottext::p10(d.zerror), Zg = plottext::p10(d.z__gauss),
                    Zp = plottext::p10(d.z_pfound);
  const std::string vtail = "\\(2233)" + Verr + " \\(2219)";
  const std::string ztail = "\\(2233)" + Zerr + " \\(2219)";
  // The Gaussian row takes the colour of the class: 65 for class 1, 64 for class 0, and 61
  // otherwise.
  const int own_colour = d.sclass == 1 ? 65 : (d.sclass == 0 ? 64 : 61);
  auto put = [](double y, const std::string& l, const std::string& r) {
    gfx::ptxt(0.05, y, 0, 0, l);
    gfx::ptxt(0.65, y, 0, 0, r);
  };
  gfx::sci(65);
  // The error tail goes only on the row of the found class (1, 0 or -1) and always on the Gaussian
  // row. Any other sclass leaves the three class rows without a tail.
  put(0.93, "- Emission:      " + Ve + (d.sclass == 1 ? vtail : ""),
      "Z = " + Ze + (d.sclass == 1 ? ztail : ""));
  gfx::sci(own_colour);
  put(0.90, "- Gaussian:      " + Vg + vtail, "Z = " + Zg + ztail);
  gfx::sci(64);
  put(0.87, "- Absorption:    " + Va + (d.sclass == 0 ? vtail : ""),
      "Z = " + Za + (d.sclass == 0 ? ztail : ""));
  gfx::sci(61);
  put(0.84, "- Poststarburst: " + Vp + (d.sclass == -1 ? vtail : ""),
      "Z = " + Zp + (d.sclass == -1 ? ztail : ""));
  gfx::sci(100);
  // The name is cut to 70 characters and passed through literal_text before drawing.
  gfx::ptxt(0.05, 0.98, 0, 0, "- Spectrum: " + gfx::literal_text(fmt::trim(last.substr(0, 70))));

  // Whole spectrum, observed and rest frame.
  double lmin = std::numeric_limits<double>::infinity(), lmax = -lmin;
  double fmin = lmin, fmax = -lmin;
  for (int i = 0; i < n; ++i) {
    if (std::isfinite(lam[i])) {
      lmin = std::min(lmin, lam[i]);
      lmax = std::max(lmax, lam[i]);
    }
    if (std::isfinite(flx[i])) {
      fmin = std::min(fmin, flx[i]);
      fmax = std::max(fmax, flx[i]);
    }
  }
  // With no finite wavelength or flux, the range falls back to 0 to 1.
  if (!(lmin <= lmax)) lmin = 0, lmax = 1;
  if (!(fmin <= fmax)) fmin = 0, fmax = 1;
  // The x range covers both frames. For example, lmin 4000 and z 0.1 give x1 = 4000/1.1 ≈ 3636.36.
  double x1 = std::min(lmin, lmin / opz), x2 = std::max(lmax, lmax / opz);
  // Only an exact even value moves inward by one: x1 = 3636 becomes 3637, and x2 = 9000 becomes
  // 8999.
  if (std::fmod(x1, 2.0) == 0.0) x1 += 1;
  if (std::fmod(x2, 2.0) == 0.0) x2 -= 1;
  // Fluxes are normalised by the midpoint of fmin and fmax, with fmax floored at 0. For example,
  // fmin 2 and fmax 10 give fn 6.
  const double fn = (fmin + std::max(fmax, 0.0)) / 2.0;
  std::vector<double> rest(n), nf1(n), nf2(n);
  for (int i = 0; i < n; ++i) {
    rest[i] = lam[i] / opz;
    nf1[i] = flx[i] / fn;
    nf2[i] = (flx[i] + (i < static_cast<int>(res.size()) ? res[i] : 0.0)) / fn;
  }
  gfx::svp(0.05, 0.2566, 0.1, 0.27);
  margins(fmin / fn, fmax / fn, y1, y2);
  // The limits are put in order because a negative fn flips y1 and y2.
  gfx::swin(x1, x2, std::min(y1, y2), std::max(y1, y2));
  gfx::sls(1);
  gfx::slw(3);
  gfx::sci(60);
  gfx::line(lam, nf1);
  gfx::sci(65);
  gfx::line(rest, nf1);
  gfx::sci(20);
  gfx::line(rest, nf2);
  gfx::slw(1);
  gfx::sci(100);
  gfx::box("BCNST1", 0, 0, "BCNST1", 0, 0);
  gfx::sch(0.75);
  gfx::lab("Wavelength", "Flux", "");
  gfx::sch(0.65);
  gfx::sch(0.75);

  // Two zooms chosen by the class.
  struct Label {
    const char* t;
    double x, y;
  };
  // A zoom holds the viewport x range, the rest-frame window, the dashed marker wavelengths, the
  // labels (x in Å, y from 0 to 1) and the major tick interval.
  struct Zoom {
    double vx0, vx1, w0, w1;
    std::vector<double> marks;
    std::vector<Label> labels;
    double tick;
  };
  std::vector<Zoom> zooms;
  if (d.sclass == 1) {
    zooms.push_back({0.2666, 0.4732, 6501, 6634, {6563, 6548, 6584},
                     {{"H\\(651)", 6572, 0.82}, {"[NII]\\d6548\\u", 6510, 0.45},
                      {"[NII]\\d6584\\u", 6595, 0.45}}, 25});
    zooms.push_back({0.4832, 0.7, 4814, 5057, {4861, 4959, 5007},
                     {{"[OIII]", 4962, 0.82}, {"\\d4959\\u", 4966, 0.78}, {"[OIII]", 5011, 0.82},
                      {"\\d5007\\u", 5016, 0.78}, {"H\\(0628)", 4864, 0.82}}, 40});
  } else if (d.sclass == 0) {
    zooms.push_back({0.2666, 0.4732, 3953, 4047, {4000}, {{"D4000", 4002, 0.85}}, 25});
    zooms.push_back({0.4832, 0.7, 5123.761, 5213.761, {5168.761}, {{"Mgb", 5170, 0.85}}, 40});
  } else {
    zooms.push_back({0.2666, 0.4732, 3923, 4017, {3970}, {{"H\\(631)", 3972, 0.85}}, 25});
    zooms.push_back({0.4832, 0.7, 4054, 4148, {4101}, {{"H\\(0630)", 4103, 0.85}}, 40});
  }
  for (const auto& zm : zooms) {
    gfx::svp(zm.vx0, zm.vx1, 0.1, 0.27);
    double zmin = std::numeric_limits<double>::infinity(), zmax = -zmin;
    for (int i = 0; i < n; ++i)
      if (rest[i] >= zm.w0 && rest[i] <= zm.w1 && std::isfinite(flx[i])) {
        zmin = std::min(zmin, flx[i]);
        zmax = std::max(zmax, flx[i]);
      }
    // The zoom falls back to the whole flux range when its window has no finite pixel, a constant
    // flux, or limits outside the whole range.
    if (!(zmin < zmax) || zmin < fmin || zmin > fmax || zmax < fmin || zmax > fmax) {
      zmin = fmin;
      zmax = fmax;
    }
    margins(zmin, zmax, y1, y2);
    gfx::swin(zm.w0, zm.w1, y1, y2);
    gfx::sls(2);
    gfx::slw(1);
    gfx::sci(100);
    for (double m : zm.marks) marker(m, y1, y2);
    gfx::sls(1);
    gfx::slw(3);
    gfx::sci(60);
    // Both frames are drawn against a rest-frame window, so the observed curve appears shifted by
    // the factor 1+z.
    gfx::line(lam, flx);
    gfx::sci(65);
    gfx::line(rest, flx);
    gfx::slw(1);
    gfx::sci(100);
    gfx::sch(0.62);
    // The window is reset to a 0–1 y range so the label heights are fractions of the panel.
    gfx::swin(zm.w0, zm.w1, 0, 1);
    for (const auto& l : zm.labels) gfx::ptxt(l.x, l.y, 0, 0, l.t);
    gfx::sch(0.65);
    gfx::sci(100);
    gfx::box("BCNST", zm.tick, 10, "BCST", 0, 0);
    gfx::sch(0.75);
    gfx::lab("Wavelength", "", "");
    gfx::sch(0.65);
  }
  // The device is closed before commit_eps reads the drawing.
  gfx::end();

  // A copy is made only when the plot was drawn under a counter name, and a failed commit records
  // the final name.
  if (!plottext::commit_eps(drawing, final_name, drawn != final_name)) g_failed_plot = final_name;
  // The claimed counter file is removed so its name is free for the next spectrum.
  if (drawn != final_name) remove_file(drawn, 0);
}

std::string take_redshift_plot_failure() {
  std::string f;
  // Swapping hands over the name and leaves the stored name empty in one step.
  f.swap(g_failed_plot);
  return f;
}

// Registers plot_curves as the hook that the redshift step calls to draw its plot.
void install_redshift_plot() { set_redshift_plot_hook(&plot_curves); }

}  // namespace vesk

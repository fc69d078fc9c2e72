// Result plot: header line (product label, gas temperature and density, line
// class) and the text block (run inputs, nebular set-up, population rows,
// summary rows, Balmer-line rows, deviation row and fit column).
#include <algorithm>
#include <cmath>
#include <string>

#include "input/window_flux.h"
#include "platform/format.h"
#include "platform/graphics.h"
#include "plot/plotinternal.h"
#include "plot/plottext.h"

namespace vesk::plotimpl {
namespace {

using plottext::field;
using plottext::kPm;
using plottext::kSep;
using plottext::signed_field;
using plottext::value_text;

// Speed of light in km/s: fit_column multiplies the redshift and its error by it to get a
// velocity, and balmer_rows divides v0nebgal by it to get a Doppler factor.
constexpr double kC = 299792.458;

// Bounds-checked read that gives -999, the same value line_value uses for a short table, so an
// array shorter than the index prints -999 instead of reading past its end.
double at(std::span<const double> v, int i) {
  return (i >= 0 && static_cast<std::size_t>(i) < v.size()) ? v[i] : -999.0;
}

// Draws t at world point (x, y) with 0 for the third and fourth ptxt arguments; header_and_text
// sets the window to 0..1 before calling anything here, so x and y are page fractions.
void text(double x, double y, const std::string& t) { gfx::ptxt(x, y, 0.0, 0.0, t); }

// Label, separator and value text at three x positions.
void row(double xl, double xs, double xv, double y, const std::string& label,
         const std::string& value) {
  // Callers pass the same three x positions for every row of a block, so labels, separators and
  // values line up in columns.
  text(xl, y, label);
  text(xs, y, std::string(kSep));
  text(xv, y, value);
}

// A file or output name cut to n characters, escaped to be drawn as it is.
std::string name_field(const std::string& name, std::size_t n) {
  // For n = 30 the format string is "(a30)"; the name is trimmed before and after formatting so a
  // short name loses its padding, then escaped so its characters are not read as drawing codes.
  return gfx::literal_text(fmt::trim(fmt::format("(a" + std::to_string(n) + ")", {fmt::trim(name)})));
}

// Quantity 6 of line L in block b, the quantity balmer_rows prints as the observed flux F.
double flux_of(const PlotCtx& c, int L, int b) { return line_value(c.in.lines.paramfit, L, b, 6); }

// Population rows: label, first value, second value, unit.
struct PopRow {
  const char* label;
  double first, second;
  const char* unit;
};

// Two columns of eight rows, 0.02 apart going down from ybase; ages are divided by 1e9 to show Gyr
// and metallicities by 0.02 to show solar units. With ybase 0.345 the last row sits at 0.205.
void population_rows(const PlotCtx& c, double ybase) {
  const auto& s = c.in.st;
  const PopRow left[8] = {
      {"\\(2227)\\(2620)\\(2228)\\dL\\u", s.bst_Lage / 1e9, s.dev_Lage / 1e9, " [Gyr]"},
      {"\\(2227)\\(2626)\\(2228)\\dL\\u", s.bst_Lmet / 0.02, s.dev_Lmet / 0.02, " [Z\\d\\(2281)\\u]"},
      {"\\(2227)log \\(2620)\\(2228)\\dL\\u", s.bstLLage, s.devLLage, " [yr]"},
      {"log \\(2227)\\(2626)\\(2228)\\dL\\u", s.bstLLmet, s.devLLmet, " [Z\\d\\(2281)\\u]"},
      {"log \\(2513)\\ue\\d", s.logMEbst, s.logMEdev, " [M\\d\\(2281)\\u]"},
      {"log \\(2513)\\up\\d", s.logMCbst, s.logMCdev, " [M\\d\\(2281)\\u]"},
      {"log \\(2513)\\ue\\d\\dpAGB\\u", s.logPEbst, s.logPEdev, " [M\\d\\(2281)\\u]"},
      {"log \\(2513)\\up\\d\\dpAGB\\u", s.logPCbst, s.logPCdev, " [M\\d\\(2281)\\u]"},
  };
  const PopRow right[8] = {
      {"\\(2227)\\(2620)\\(2228)\\dM\\u", s.bst_Mage / 1e9, s.dev_Mage / 1e9, " [Gyr]"},
      {"\\(2227)\\(2626)\\(2228)\\dM\\u", s.bst_Mmet / 0.02, s.dev_Mmet / 0.02, " [Z\\d\\(2281)\\u]"},
      {"\\(2227)log \\(2620)\\(2228)\\dM\\u", s.bstLMage, s.devLMage, " [yr]"},
      {"log \\(2227)\\(2626)\\(2228)\\dM\\u", s.bstLMmet, s.devLMmet, " [Z\\d\\(2281)\\u]"},
      {"log \\(2067)\\dH\\u", s.bstlogQH, s.devlogQH, " [photons/s]"},
      {"log \\(2067)\\dHeI\\u", s.Blg_QHeI, s.Dlg_QHeI, " [photons/s]"},
      {"log \\(2067)\\dHeII\\u", s.BlgQHeII, s.DlgQHeII, " [photons/s]"},
      {"log \\(562)\\dgal\\u", s.log_Lgal, s.log_Ldev, " [L\\d\\(2281)\\u]"},
  };
  // The left column keeps the colour the caller set (100 from header_and_text).
  for (int r = 0; r < 8; ++r) {
    const auto& p = left[r];
    row(0.05, 0.104, 0.115, ybase - 0.02 * r, p.label,
        value_text(p.first, "(f10.3)", p.second, "(f10.4)", p.unit));
  }
  // Right rows 0..3 keep the caller's colour, rows 4..6 use colour 114, and row 7 restores 100,
  // which stays in force after the loop.
  for (int r = 0; r < 8; ++r) {
    if (r == 4) gfx::sci(114);
    if (r == 7) gfx::sci(100);
    const auto& p = right[r];
    row(0.27, 0.315, 0.326, ybase - 0.02 * r, p.label,
        value_text(p.first, "(f10.3)", p.second, "(f10.4)", p.unit));
  }
}

void balmer_rows(PlotCtx& c, bool layoutA) {
  const auto& in = c.in;
  const auto& s = in.st;
  const double y0 = layoutA ? 0.345 : 0.145;
  struct Line {
    int L;        // position in the line list
    int element;  // 0-based element of the four-element Balmer arrays
    const char* name;
    double blue0, blue1, red0, red1;
  };
  const Line lines[2] = {{41, 3, "\\(627)", 6480, 6530, 6600, 6670},
                         {24, 2, "\\(628)", 4770, 4830, 4890, 4910}};
  // Plain mean over the three blocks; a -999 from a short table enters the sum like any other
  // value.
  auto mean3 = [&](int L, int q) {
    return (line_value(in.lines.paramfit, L, 1, q) + line_value(in.lines.paramfit, L, 2, q) +
            line_value(in.lines.paramfit, L, 3, q)) /
           3.0;
  };
  // The largest error of the three blocks is shown as the uncertainty.
  auto maxerr = [&](int L, int q) {
    return std::max({line_value(in.lines.paramerr, L, 1, q), line_value(in.lines.paramerr, L, 2, q),
                     line_value(in.lines.paramerr, L, 3, q)});
  };
  auto put = [&](int r, const std::string& label, const std::string& value) {
    row(0.524, 0.568, 0.579, y0 - 0.02 * r, label, value);
  };
  auto pm = [](const std::string& a, const std::string& b) { return a + std::string(kPm) + b; };

  // Fluxes (rows 1..4), then widths (rows 5..8).
  for (int li = 0; li < 2; ++li) {
    const auto& l = lines[li];
    // A line flagged 1 shows the block mean scaled by galsnorm in p10 form and colour 114;
    // otherwise block 1's raw value and error appear in f10.3, unscaled, in colour 21.
    const bool ok = line_flag(in.lines.physical, l.L) == 1;
    gfx::sci(ok ? 114 : 21);
    std::string obs;
    if (ok)
      obs = pm(plottext::p10(mean3(l.L, 6) * in.pass.galsnorm),
               plottext::p10(maxerr(l.L, 6) * in.pass.galsnorm));
    else
      obs = pm(field(line_value(in.lines.paramfit, l.L, 1, 6), "(f10.3)"),
               field(line_value(in.lines.paramerr, l.L, 1, 6), "(f10.3)"));
    // li = 0 fills rows 0 and 1, li = 1 rows 2 and 3.
    put(2 * li, std::string("F\\dH") + l.name + "\\u\\uobs\\d", obs);
    put(2 * li + 1, std::string("F\\dH") + l.name + "\\u\\umod\\d",
        pm(plottext::p10(at(s.fluxebst, l.element) * in.pass.galsnorm),
           plottext::p10(at(s.fluxedev, l.element) * in.pass.galsnorm)));
  }
  for (int li = 0; li < 2; ++li) {
    const auto& l = lines[li];
    const bool ok = line_flag(in.lines.physical, l.L) == 1;
    gfx::sci(ok ? 114 : 21);
    std::string obs;
    if (ok) {
      const double F = mean3(l.L, 6);
      double C = -999.0;
      if (layoutA) {
        // Doppler factor moving the rest-frame windows to the fitted velocity: v0nebgal = 300 km/s
        // gives f ≈ 1.0010007, so blue0 = 6480 becomes about 6486.5.
        const double f = 1.0 + s.v0nebgal / kC;
        const double lc = ((l.red1 - l.blue0) * 0.5 + l.blue0) * f;
        int status = 1;
        // A window without usable model points gives -999 here; it does not
        // stop the pass (the result files do not depend on this row).
        C = evalcfluxes(grid_head(in.g.grlambda, c.NG), c.out.synthesy.first(c.NG),
                        grid_head(in.g.maskzero, c.NG), lc, l.blue0 * f, l.blue1 * f, l.red0 * f,
                        l.red1 * f, in.pass.Sgreater, c.NG, in.pass.isort, status, 0);
      } else {
        // In the other layout the continuum comes from the stored cont_bst array at the line's
        // element.
        C = at(s.cont_bst, l.element);
      }
      // The width is the mean observed flux over the continuum C, with the largest block error of
      // quantity 7 beside it.
      obs = pm(field(F / C, "(f10.2)"), field(maxerr(l.L, 7), "(f10.2)"));
    } else {
      obs = pm(field(line_value(in.lines.paramfit, l.L, 1, 7), "(f10.2)"),
               field(line_value(in.lines.paramerr, l.L, 1, 7), "(f10.2)"));
    }
    // li = 0 fills rows 4 and 5, li = 1 rows 6 and 7.
    put(4 + 2 * li, std::string("EW\\dH") + l.name + "\\u\\uobs\\d", obs);
    put(5 + 2 * li, std::string("EW\\dH") + l.name + "\\u\\umod\\d",
        pm(field(at(s.ew_cebst, l.element), "(f10.2)"), field(at(s.ew__edev, l.element), "(f10.2)")));
  }
  // Leaves colour 100 for fit_column, which draws next.
  gfx::sci(100);
}

// Deviation label lies flat under m_frames 1 or 2 and is drawn with 90.0 as the third ptxt
// argument otherwise; the remaining rows stand at x 0.74, stepping down 0.02 from 0.345, with
// [NII]/Hα at 0.185 above [OIII]/Hβ at 0.165.
void fit_column(PlotCtx& c) {
  const auto& in = c.in;
  const auto& s = in.st;
  const auto& L = in.lines;
  const int mf = in.pc.m_frames;

  gfx::sch(0.65);
  const std::string dev = signed_field(s.adevbest, "(f15.4)") + " %";
  if (mf == 1 || mf == 2) {
    text(0.27, 0.165, "\\gD\\d\\gl\\u = ");
    text(0.33, 0.165, dev);
  } else {
    gfx::ptxt(0.72, 0.265, 90.0, 0.0, "\\gD\\d\\gl\\u = ");
    gfx::ptxt(0.72, 0.305, 90.0, 0.0, dev);
  }
  gfx::sch(0.55);

  auto put = [&](double y, const std::string& label, const std::string& value) {
    row(0.74, 0.805, 0.815, y, label, value);
  };
  put(0.345, "\\(2148)\\u2\\d\\d\\(639)\\u",
      value_text(s.chi2_red, "(f15.4)", s.chi2_dev, "(f15.4)", "") + " | \\(639) \\(2726) " +
          fmt::fmt_trim("(i15)", s.Nleffect));
  put(0.325, "\\(645)\\dV\\u \\(2246) A\\dV\\u",
      value_text(s.Gextinct, "(f15.4)", s.GextBdev, "(f15.4)", " [mag]"));
  // Reads c.balmer, which header_and_text sets before calling this, so the nebular extinction
  // turns colour 114 only when Self_Con is 2 and both Balmer lines were flagged.
  gfx::sci(in.cr.Self_Con == 2 && c.balmer == 1 ? 114 : 21);
  put(0.305, "\\(645)\\dV\\u \\(2246) A\\dV neb\\u",
      value_text(s.Gnebular, "(f15.4)", s.GnebBdev, "(f15.4)", " [mag]"));
  gfx::sci(100);
  // Systemic velocity is the redshift as a velocity plus v0sysgal: redshift 0.01 gives 2997.9 km/s
  // before the offset.
  put(0.285, "\\(572)\\dsys\\u",
      value_text(kC * in.pass.redshift + s.v0sysgal, "(f15.1)", kC * in.pass.rederror + s.v0sysdev,
                 "(f15.1)", " [km/s]"));
  put(0.265, "\\(644)\\dsys\\u",
      value_text(s.vdsysgal, "(f15.1)", s.vdsysdev, "(f15.1)", " [km/s]"));
  {
    std::string a = plottext::p10(in.pass.redshift);
    // Non-negative redshifts get an explicit "+" so both signs line up.
    if (in.pass.redshift >= 0) a = "+" + a;
    put(0.245, "redshift", a + std::string(kPm) + plottext::p10(in.pass.rederror));
  }
  {
    // A negative distance is shown as "+10 (Assumed)" instead of its value.
    const std::string a =
        in.rs.L_DisMpc < 0 ? std::string("+10 (Assumed)") : signed_field(in.rs.L_DisMpc, "(f15.4)");
    put(0.225, "Distance", a + " [Mpc]");
  }
  // Elapsed processor time between the first entry of partempo and the time stored for the plot's
  // start.
  put(0.205, "Time", signed_field(c.partempo_end - in.pass.partempo[0], "(f15.4)") + " [s]");
  // Colour 114 only when a line class exists and both the ratio and its error are above -999;
  // otherwise 21.
  gfx::sci(L.Flag_BPT >= 0 && in.pass.logBO3Hb > -999 && in.pass.errBO3Hb > -999 ? 114 : 21);
  put(0.165, "log [OIII]/H\\(628)",
      value_text(in.pass.logBO3Hb, "(f15.3)", in.pass.errBO3Hb, "(f15.3)", ""));
  gfx::sci(100);
  gfx::sci(L.Flag_BPT >= 0 && in.pass.logBN2Ha > -999 && in.pass.errBN2Ha > -999 ? 114 : 21);
  put(0.185, "log [NII]/H\\(627)",
      value_text(in.pass.logBN2Ha, "(f15.3)", in.pass.errBN2Ha, "(f15.3)", ""));
}

}  // namespace

// Resets viewport and window to the whole page so every position here is a page fraction; the
// title is always drawn, the rest only when itext_ON is 1.
void header_and_text(PlotCtx& c) {
  const auto& in = c.in;
  const auto& L = in.lines;
  gfx::slw(1);
  gfx::sci(100);
  gfx::swin(0, 1, 0, 1);
  gfx::svp(0, 1, 0, 1);
  gfx::slw(1);
  text(0.05, 0.985, "VESK  spectral fitting");
  gfx::slw(1);
  if (in.pc.itext_ON != 1) return;

  // Set here and read later by fit_column and by the Self-Con. value, so it must be computed
  // before either.
  c.balmer = (line_flag(L.physical, 41) == 1 && line_flag(L.physical, 24) == 1 &&
              L.Flag_BPT >= 0 && L.Flag_BPT <= 2)
                 ? 1
                 : 0;
  gfx::sch(0.55);

  // Electron temperature.
  int colour = 21;
  if (line_flag(L.physical, 17) == 1 && line_flag(L.physical, 26) == 1 &&
      line_flag(L.physical, 28) == 1) {
    double R = 0;
    for (int b = 1; b <= 3; ++b) R += (flux_of(c, 26, b) + flux_of(c, 28, b)) / flux_of(c, 17, b);
    R /= 3.0;
    colour = (R < 18.62 || R > 3.8602e9 || std::isnan(R)) ? 21 : 114;
  }
  // Condition 0 forces colour 21 whatever the ratio gave.
  if (in.rs.Condition == 0) colour = 21;
  gfx::sci(colour);
  text(0.175, 0.985, "Te");
  text(0.19, 0.985, std::string(kSep));
  text(0.2, 0.985, signed_field(in.cr.Telectro, "(f15.2)") + " [K]");

  // Electron density.
  colour = 21;
  if (line_flag(L.physical, 44) == 1 && line_flag(L.physical, 45) == 1) {
    double R = 0;
    for (int b = 1; b <= 3; ++b) R += flux_of(c, 44, b) / flux_of(c, 45, b);
    R /= 3.0;
    colour = (R > 1.4537 || R < 0.441 || std::isnan(R)) ? 21 : 114;
  }
  if (in.rs.Condition == 0) colour = 21;
  gfx::sci(colour);
  text(0.3, 0.985, "ne");
  text(0.315, 0.985, std::string(kSep));
  text(0.325, 0.985, signed_field(in.cr.Delectro, "(f15.2)") + " [cm\\u-3\\d]");

  // Line class.
  gfx::sci(100);
  // Missing entries read as 0; elements 1, 2, 4 and 5 fill the four numbers of the class text.
  auto aux = [&](int i) { return static_cast<std::size_t>(i) < L.bpt_aux.size() ? L.bpt_aux[i] : 0.0; };
  const std::string V1 = field(aux(1), "(f8.2)"), V2 = field(aux(2), "(f8.2)"),
                    V3 = field(aux(4), "(f8.2)"), V4 = field(aux(5), "(f8.2)");
  // Flag_BPT 0..4 indexes the five class names below; each name has its own x so the text sits at
  // a similar place.
  if (L.Flag_BPT >= 0 && L.Flag_BPT <= 4) {
    gfx::sch(0.45);
    text(0.43, 0.985,
         "\\(0642)\\(2726)( " + V1 + " , " + V2 + " , " + V3 + " , " + V4 + " )");
    struct Cls {
      const char* name;
      int colour;
      double x;
    };
    static const Cls cls[5] = {{"Pure SF", 110, 0.655},
                               {"     SF", 111, 0.655},
                               {"Composite", 113, 0.641},
                               {"  LINER", 114, 0.66},
                               {"Seyfert", 101, 0.662}};
    const auto& k = cls[L.Flag_BPT];
    gfx::sci(k.colour);
    gfx::sch(0.55);
    text(k.x, 0.985, k.name);
  } else {
    gfx::sch(0.55);
    text(0.64, 0.985, "Not defined");
  }
  gfx::sci(100);
  gfx::sch(0.52);

  // Values of the nebular set-up rows.
  double xneb_lbd = 0.0;
  // n = Nbasetot - IsNEBcPL; Q sums exploded[j] * qhc_base[j-1] / fluxnorm[j-1] and S sums
  // exploded[j] for j = 1..n-1, then xneb_lbd = Q*fn / (S + Q*fn). With Q = 2, fn = 0.5 and S = 9
  // it is 1 / 10 = 0.1, shown as 10.00 %.
  if (in.cr.IsNEBcOn == 1) {
    const int n = in.pass.Nbasetot - in.cr.IsNEBcPL;
    double Q = 0, S = 0;
    for (int j = 1; j <= n - 1; ++j) {
      const double x = at(in.fs.exploded, j);
      Q += x * at(in.base.qhc_base, j - 1) / at(in.base.fluxnorm, j - 1);
      S += x;
    }
    const double fn = at(in.base.fluxnorm, n - 1);
    xneb_lbd = Q * fn / (S + Q * fn);
  }
  // With leakage off the factor is 1, so the leakage share prints 0.00 %.
  const double leakfact =
      in.cr.IsLeakOn == 1 ? at(in.fs.exploded, in.pass.Nbasetot + in.cr.IsNEBcPL + 7) : 1.0;
  // Shows Self_Con as the second number only when both Balmer lines passed; Self_Con 2 with balmer
  // 0 prints "2-1".
  const int selfcon2 = (c.balmer == 1 && in.cr.Self_Con == 2) ? in.cr.Self_Con : 1;

  const std::string v_spec = name_field(c.shortname, 30);
  const std::string v_base =
      name_field(in.rs.arq_base, 25) + " (" +
      fmt::fmt_trim("(i15)", in.pass.Nbasetot - in.cr.IsNEBcOn - in.cr.IsNEBcPL) + ")";
  const std::string v_mask = name_field(in.rs.arq_mask, 25);
  const std::string v_conf = name_field(in.rs.arq_conf, 25);
  const std::string v_range =
      field(in.rs.Olsynini, "(f9.1)") + "-" + field(in.rs.Olsynfin, "(f9.1)") + " \\A";
  const std::string v_self =
      fmt::fmt_trim("(i15)", in.cr.Self_Con) + "-" + fmt::fmt_trim("(i15)", selfcon2);
  const std::string v_leak = fmt::fmt_trim("(i15)", in.cr.IsLeakOn);
  const std::string v_nebc = fmt::fmt_trim("(i15)", in.cr.IsNEBcOn);
  const double A = in.cr.IsNEBcOn == 1 ? 100 * xneb_lbd : 0.0;
  // nebfract comes from spectrum_panel, which must run first; when it found no usable overlap the
  // value stays -999 and prints as -99900.00 %.
  const double B = in.cr.IsNEBcOn == 1 ? 100 * c.nebfract : 0.0;
  const std::string v_share = field(A, "(f15.2)") + " %" + " | " + field(B, "(f15.2)") + " %";
  const std::string v_leakpc = field((1 - leakfact) * 100, "(f15.2)") + " %";
  const std::string v_tau = field(in.st.tauRDbst, "(f15.2)") + std::string(kPm) +
                            field(in.st.tauRDdev, "(f15.2)");
  const int tau_colour = line_flag(L.physical, 41) == 1 ? 114 : 21;

  const int mf = in.pc.m_frames;
  // m_frames 1 or 2 and m_frames 3 each place the text block their own way; any other value draws
  // only the header line.
  if (mf == 1 || mf == 2) {
    text(0.74, 0.145, "Spectrum ");
    text(0.74, 0.125, "Base ");
    text(0.524, 0.145, "Mask ");
    text(0.524, 0.125, "Config ");
    text(0.27, 0.145, "Range");
    // Each colon sits 0.0608 to the right of its label's x.
    for (auto [x, y] : {std::pair{0.8008, 0.145}, {0.8008, 0.125}, {0.5848, 0.145},
                        {0.5848, 0.125}, {0.3308, 0.145}})
      text(x, y, ":");
    text(0.812, 0.145, v_spec);
    text(0.812, 0.125, v_base);
    text(0.596, 0.145, v_mask);
    text(0.596, 0.125, v_conf);
    text(0.342, 0.145, v_range);
    text(0.27, 0.125, "Self-Con.");
    text(0.3308, 0.125, ":");
    text(0.342, 0.125, v_self);
    gfx::sci(114);
    row(0.14, 0.16, 0.17, 0.145, "x\\dneb\\u", v_share);
    gfx::sci(100);
    text(0.05, 0.125, "Leakage");
    text(0.1108, 0.125, ":");
    text(0.122, 0.125, v_leak);
    gfx::sci(114);
    row(0.14, 0.16, 0.17, 0.125, "L", v_leakpc);
    gfx::sci(100);
    text(0.05, 0.145, "Neb. Con.");
    text(0.1108, 0.145, ":");
    text(0.122, 0.145, v_nebc);
    gfx::sci(tau_colour);
    row(0.14, 0.16, 0.17, 0.165, "\\(0645)", v_tau);
    gfx::sci(100);
    population_rows(c, 0.345);
    balmer_rows(c, true);
    fit_column(c);
  } else if (mf == 3) {
    // Five rows stacked down from 0.145 in steps of 0.02, so Range ends at 0.065.
    const char* labels[5] = {"Spectrum ", "Base ", "Mask ", "Config ", "Range "};
    const std::string* values[5] = {&v_spec, &v_base, &v_mask, &v_conf, &v_range};
    for (int r = 0; r < 5; ++r) text(0.74, 0.145 - 0.02 * r, labels[r]);
    for (int r = 0; r < 5; ++r) text(0.8008, 0.145 - 0.02 * r, ":");
    for (int r = 0; r < 5; ++r) text(0.812, 0.145 - 0.02 * r, *values[r]);
    auto setting = [&](double y, const char* label, const std::string& v) {
      text(0.74, y, label);
      text(0.8008, y, ":");
      text(0.812, y, v);
    };
    // The settings rows at 0.045, 0.025 and 0.005 carry the stack on below Range.
    setting(0.045, "Neb. Con.", v_nebc);
    gfx::sci(114);
    row(0.84, 0.8608, 0.872, 0.045, "x\\dneb\\u", v_share);
    gfx::sci(100);
    setting(0.025, "Leakage", v_leak);
    gfx::sci(114);
    row(0.84, 0.8608, 0.872, 0.025, "L", v_leakpc);
    gfx::sci(100);
    setting(0.005, "Self-Con.", v_self);
    gfx::sci(tau_colour);
    row(0.84, 0.8608, 0.872, 0.005, "\\(0645)", v_tau);
    gfx::sci(100);
    // The population and Balmer rows start 0.2 lower than under m_frames 1 or 2, and balmer_rows
    // takes the stored continuum instead of measuring it.
    population_rows(c, 0.145);
    balmer_rows(c, false);
    fit_column(c);
  }
}

}  // namespace vesk::plotimpl

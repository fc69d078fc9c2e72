#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/graphics.h"
#include "plot/plot.h"
#include "plot/plottext.h"
#include "plot/redshiftplot.h"
#include "support/testenv.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

// A valid Encapsulated PostScript page: header, bounding box, end marker and
// more than a trivial amount of drawing.
void expect_eps(const std::string& name) {
  ASSERT_TRUE(fs::exists(name)) << name;
  const std::string s = test::read_file(name);
  EXPECT_EQ(s.rfind("%!PS-Adobe", 0), 0u) << name;
  EXPECT_NE(s.find("%%BoundingBox:"), std::string::npos);
  EXPECT_NE(s.find("%%EOF"), std::string::npos);
  EXPECT_GT(s.size(), 5000u);
}

// What a page of the plots shows, read back from its PostScript: every text
// it writes, the bounding box of every clipping path and, for every path it
// strokes or fills, the part of its bounding box inside the clipping region
// in force (what can be seen of it), in points from the page's lower left
// corner, in the order drawn. Paths that cannot be seen are left out.
struct EpsPage {
  struct Box {
    double x0, y0, x1, y1;
  };
  double width = 0, height = 0;
  std::vector<std::string> texts;
  std::vector<Box> paths, clips;
  std::vector<Box> raw;  // the whole bounding box of every stroked or filled path
  std::vector<std::array<double, 3>> colours;  // the colour (RGB) of each of `paths`

  bool shows(const std::string& t) const {
    return std::find(texts.begin(), texts.end(), t) != texts.end();
  }
  bool shows_part(const std::string& t) const {
    for (const auto& x : texts)
      if (x.find(t) != std::string::npos) return true;
    return false;
  }
  // A viewport (normalised device coordinates) in points.
  Box viewport(double vx0, double vx1, double vy0, double vy1) const {
    return {vx0 * width, vy0 * height, vx1 * width, vy1 * height};
  }
};

// Reads the drawing operators of a page (the subset the graphics library
// writes): paths (m, l, c, re, h), painting (S, f, f*), clipping (W, W*, n),
// the transformation (cm, q, Q) and texts (Tj, TJ).
EpsPage read_eps(const std::string& name) {
  EpsPage page;
  const std::string s = test::read_file(name);
  const std::size_t bb = s.find("%%BoundingBox:");
  if (bb != std::string::npos) {
    double x0, y0, x1, y1;
    if (std::sscanf(s.c_str() + bb, "%%%%BoundingBox: %lf %lf %lf %lf", &x0, &y0, &x1, &y1) == 4) {
      page.width = x1 - x0;
      page.height = y1 - y0;
    }
  }
  std::size_t i = s.find("%%EndPageSetup");
  if (i == std::string::npos) return page;
  struct Operand {
    double num = 0;
    std::string str;
    std::vector<Operand> arr;
    enum { Num, Str, Arr, Mark } kind = Num;
  };
  std::vector<Operand> stack;
  std::array<double, 6> ctm{1, 0, 0, 1, 0, 0};
  EpsPage::Box region{-1e300, -1e300, 1e300, 1e300};  // bounding box of the clipping region
  std::array<double, 3> rgb{0, 0, 0};
  struct Saved {
    std::array<double, 6> ctm;
    EpsPage::Box region;
    std::array<double, 3> rgb;
  };
  std::vector<Saved> saved;
  std::vector<std::pair<double, double>> path;
  bool clip = false;
  auto point = [&](double x, double y) {
    path.emplace_back(ctm[0] * x + ctm[2] * y + ctm[4], ctm[1] * x + ctm[3] * y + ctm[5]);
  };
  auto nums = [&](std::size_t n) {
    std::vector<double> v(n, 0.0);
    for (std::size_t k = 0; k < n && !stack.empty(); ++k) {
      v[n - 1 - k] = stack.back().num;
      stack.pop_back();
    }
    return v;
  };
  auto bounds_keep = [&]() {
    EpsPage::Box b{1e300, 1e300, -1e300, -1e300};
    for (auto [x, y] : path) {
      b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
      b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
    }
    return b;
  };
  auto bounds = [&]() {
    const EpsPage::Box b = bounds_keep();
    path.clear();
    return b;
  };
  auto cut = [](const EpsPage::Box& a, const EpsPage::Box& b) {
    return EpsPage::Box{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1),
                        std::min(a.y1, b.y1)};
  };
  // A TJ array: pieces closer than 0.15 em belong to one text.
  auto tj = [&](const std::vector<Operand>& arr) {
    std::string cur;
    for (const auto& o : arr) {
      if (o.kind == Operand::Str) cur += o.str;
      if (o.kind == Operand::Num && std::fabs(o.num) > 150 && !cur.empty()) {
        page.texts.push_back(cur);
        cur.clear();
      }
    }
    if (!cur.empty()) page.texts.push_back(cur);
  };
  i = s.find('\n', i);
  while (i < s.size()) {
    const char ch = s[i];
    if (std::isspace(static_cast<unsigned char>(ch))) {
      ++i;
    } else if (ch == '%') {
      i = s.find('\n', i);
    } else if (ch == '(') {  // string with escapes and balanced parentheses
      Operand o;
      o.kind = Operand::Str;
      int depth = 1;
      ++i;
      while (i < s.size() && depth > 0) {
        char c = s[i++];
        if (c == '\\' && i < s.size()) {
          c = s[i++];
          if (c >= '0' && c <= '7') {
            int v = c - '0';
            for (int k = 0; k < 2 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++k) v = 8 * v + (s[i++] - '0');
            o.str += static_cast<char>(v);
          } else if (c == 'n') {
            o.str += '\n';
          } else if (c != '\n') {
            o.str += c;
          }
          continue;
        }
        if (c == '(') ++depth;
        if (c == ')' && --depth == 0) break;
        o.str += c;
      }
      stack.push_back(o);
    } else if (ch == '<') {  // glyph codes of a symbol font: not text
      i = s.find('>', i) + 1;
      Operand o;
      o.kind = Operand::Str;
      o.str = "?";
      stack.push_back(o);
    } else if (ch == '[') {
      Operand o;
      o.kind = Operand::Mark;
      stack.push_back(o);
      ++i;
    } else if (ch == ']') {
      Operand a;
      a.kind = Operand::Arr;
      while (!stack.empty() && stack.back().kind != Operand::Mark) {
        a.arr.insert(a.arr.begin(), stack.back());
        stack.pop_back();
      }
      if (!stack.empty()) stack.pop_back();
      stack.push_back(a);
      ++i;
    } else {
      std::size_t j = i;
      while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j])) &&
             std::string_view("()[]<>%").find(s[j]) == std::string_view::npos)
        ++j;
      const std::string tok = s.substr(i, j - i);
      i = std::max(j, i + 1);
      char* end = nullptr;
      const double v = std::strtod(tok.c_str(), &end);
      if (!tok.empty() && end == tok.c_str() + tok.size()) {
        Operand o;
        o.num = v;
        stack.push_back(o);
        continue;
      }
      if (tok == "showpage") break;
      if (tok == "m" || tok == "l") {
        auto v2 = nums(2);
        point(v2[0], v2[1]);
      } else if (tok == "c") {
        auto v6 = nums(6);
        for (int k = 0; k < 3; ++k) point(v6[2 * k], v6[2 * k + 1]);
      } else if (tok == "re") {
        auto r = nums(4);
        point(r[0], r[1]);
        point(r[0] + r[2], r[1] + r[3]);
        point(r[0] + r[2], r[1]);
        point(r[0], r[1] + r[3]);
      } else if (tok == "S" || tok == "f" || tok == "f*") {
        if (!path.empty()) {
          page.raw.push_back(bounds_keep());
          const EpsPage::Box seen = cut(bounds(), region);
          if (seen.x0 <= seen.x1 && seen.y0 <= seen.y1) {
            page.paths.push_back(seen);
            page.colours.push_back(rgb);
          }
        }
      } else if (tok == "W" || tok == "W*") {
        clip = true;
      } else if (tok == "n") {
        if (clip && !path.empty()) {
          const EpsPage::Box c = bounds();
          page.clips.push_back(c);
          region = cut(region, c);
        }
        path.clear();
        clip = false;
      } else if (tok == "cm") {
        auto m = nums(6);
        const auto o = ctm;
        ctm = {m[0] * o[0] + m[1] * o[2], m[0] * o[1] + m[1] * o[3], m[2] * o[0] + m[3] * o[2],
               m[2] * o[1] + m[3] * o[3], m[4] * o[0] + m[5] * o[2] + o[4],
               m[4] * o[1] + m[5] * o[3] + o[5]};
      } else if (tok == "rg" || tok == "setrgbcolor") {
        auto c = nums(3);
        rgb = {c[0], c[1], c[2]};
      } else if (tok == "g" || tok == "setgray") {
        auto c = nums(1);
        rgb = {c[0], c[0], c[0]};
      } else if (tok == "q") {
        saved.push_back({ctm, region, rgb});
      } else if (tok == "Q") {
        if (!saved.empty()) {
          ctm = saved.back().ctm;
          region = saved.back().region;
          rgb = saved.back().rgb;
          saved.pop_back();
        }
      } else if (tok == "Tj") {
        if (!stack.empty() && stack.back().kind == Operand::Str) page.texts.push_back(stack.back().str);
      } else if (tok == "TJ") {
        if (!stack.empty() && stack.back().kind == Operand::Arr) tj(stack.back().arr);
      }
      if (tok != "m" && tok != "l") stack.clear();
    }
  }
  return page;
}

// What can be seen of every path lies inside the panel whose turn it is: the
// panels are given in drawing order, a path may move on to a later panel but
// never back, and none lies outside them all. Every clipping path lies inside
// a panel as well. Tolerance: a fraction of a point (frames lie on the edges).
void expect_paths_in_panels(const EpsPage& page, const std::vector<EpsPage::Box>& panels,
                            const std::string& what) {
  constexpr double tol = 0.6;
  auto inside = [&](const EpsPage::Box& p, const EpsPage::Box& b) {
    return p.x0 >= b.x0 - tol && p.x1 <= b.x1 + tol && p.y0 >= b.y0 - tol && p.y1 <= b.y1 + tol;
  };
  ASSERT_FALSE(page.paths.empty()) << what;
  std::size_t cur = 0;
  for (std::size_t k = 0; k < page.paths.size(); ++k) {
    const auto& p = page.paths[k];
    std::size_t at = cur;
    while (at < panels.size() && !inside(p, panels[at])) ++at;
    ASSERT_LT(at, panels.size()) << what << ": path " << k << " of " << page.paths.size()
                                 << " from (" << p.x0 << ", " << p.y0 << ") to (" << p.x1 << ", "
                                 << p.y1 << ") leaves panel " << cur;
    cur = at;
  }
  for (const auto& c : page.clips) {
    bool any = false;
    for (const auto& b : panels) any |= inside(c, b);
    EXPECT_TRUE(any) << what << ": clipping path from (" << c.x0 << ", " << c.y0 << ") to ("
                     << c.x1 << ", " << c.y1 << ") reaches outside the panels";
  }
}

// A small hand-made fit: a grid of 3700 .. 7000 A in 2 A steps, a sloped
// continuum with Hbeta and Halpha lines, three individuals, six stellar base
// elements (three ages x two metallicities) and a nebular column.
struct Fit {
  RunSettings rs;
  ConfigRecord cr;
  PlotConfig pc;
  GridVectors g;
  BaseLibrary base;
  fit::FitState fs;
  std::vector<double>& lam = g.grlambda;
  std::vector<double>& flux = g.grfluxes;
  std::vector<double>& err = g.grerrors;
  std::vector<double>& mask = g.grmasked;
  std::vector<double>& resid = g.residual;
  std::vector<double>& zero = g.maskzero;
  std::vector<double> synth, smooth, ste, neb;
  std::vector<double> gind, gste, gneb;  // column-major, 3 individuals x NG
  std::vector<double> sfhl, sfhm;        // column-major, 3 x 3
  std::vector<double> log_ages{7.0, 8.5, 10.0, 7.0, 8.5, 10.0}, auxiliar{7.0, 8.5, 10.0, -999, -999, -999};
  std::vector<double> sfhlbage{20, 30, 50}, sfhmbage{1, 9, 90}, sfhl_dev{2, 3, 4}, sfhm_dev{0.5, 1, 3};
  std::vector<double> logsages, sfhsbage, sfhnbage;
  std::vector<double> msingvec{0.01, 0.09, 0.9, 0.0, 0.0, 0.0};
  std::vector<double> fluxebst{0.1, 0.2, 0.5, 1.5}, fluxedev{0.01, 0.01, 0.02, 0.05};
  std::vector<double> ew_cebst{1, 2, 5, 20}, ew__edev{0.1, 0.1, 0.2, 0.5}, cont_bst{1, 1, 1.1, 0.9};
  std::vector<double>& met_base = base.met_base;
  std::vector<double>& qhc_base = base.qhc_base;
  std::vector<double>& fluxnorm = base.fluxnorm;
  std::vector<double>& exploded = fs.exploded;
  std::vector<double> paramfit, paramerr, bpt_aux{0, 0, 0, 0, 0, 0};
  std::vector<int> physical;
  int NG = 0;
  double partempo_end = 0;
  int keep = 1;
  Verbosity vb;
  PassValues pass;
  PlotInputs in{rs, cr, pc, vb, g, base, fs, {}, {}, pass};

  Fit() {
    met_base = {0.004, 0.004, 0.004, 0.02, 0.02, 0.02};
    qhc_base = {5, 1, 0.01, 5, 1, 0.01};
    fluxnorm = {1, 1, 1, 1, 1, 1, 2};
    for (double l = 3700; l <= 7000; l += 2) lam.push_back(l);
    NG = static_cast<int>(lam.size());
    g.NGlambda = NG;
    auto gauss = [](double l, double c, double s) { return std::exp(-0.5 * (l - c) * (l - c) / (s * s)); };
    for (int i = 0; i < NG; ++i) {
      const double l = lam[i];
      const double cont = 1.0 + 0.0001 * (l - 4020);
      const double lines = 1.5 * gauss(l, 6563, 3) + 0.6 * gauss(l, 4861, 3);
      synth.push_back(cont + lines);
      flux.push_back(cont + lines + 0.02 * std::sin(0.7 * i));
      err.push_back(0.03);
      mask.push_back(l < 3720 ? 1.0 : (std::fabs(l - 6563) < 8 ? 5.0 : 0.0));
      resid.push_back(lines + 0.02 * std::sin(0.7 * i));
      zero.push_back(0.0);
      smooth.push_back(cont);
      ste.push_back(0.8 * (cont + lines));
      neb.push_back(0.2 * (cont + lines));
    }
    gind.resize(3 * NG);
    gste.resize(3 * NG);
    gneb.resize(3 * NG);
    for (int k = 0; k < NG; ++k)
      for (int i = 0; i < 3; ++i) {
        gind[k * 3 + i] = synth[k] * (1.0 + 0.02 * (i - 1));
        gste[k * 3 + i] = 0.8 * gind[k * 3 + i];
        gneb[k * 3 + i] = 0.2 * gind[k * 3 + i];
      }
    for (int a = 0; a < 3; ++a)
      for (int i = 0; i < 3; ++i) {
        sfhl.push_back(sfhlbage[a] + i - 1);
        sfhm.push_back(sfhmbage[a] * (1.0 + 0.1 * (i - 1)));
      }
    const int Nlogt = 398;
    for (int g = 0; g < Nlogt + 2; ++g) {
      const double t = 6.49 + 0.01 * g;
      logsages.push_back(t);
      const double s = 10 * std::exp(-0.5 * (t - 8.5) * (t - 8.5) / 0.04) + 25 * std::exp(-0.5 * (t - 10) * (t - 10) / 0.04);
      sfhsbage.push_back(g == 0 || g == Nlogt + 1 ? 0.0 : s);
      sfhnbage.push_back(g == 0 || g == Nlogt + 1 || s <= 0 ? -1000.0 : std::log10(s));
    }
    exploded.assign(7 + 0 + 8, 0.0);
    exploded[0] = 1.0;
    for (int j = 1; j <= 6; ++j) exploded[j] = 1.0 / 6.0;
    exploded[7] = 0.001;
    paramfit.assign(1071, -999.0);
    paramerr.assign(1071, -999.0);
    physical.assign(51, 0);
    auto set_line = [&](int L, double lc, double amp) {
      for (int b = 1; b <= 3; ++b) {
        const int k = (L - 1) * 21 + (b - 1) * 7;
        paramfit[k + 0] = lc;
        paramfit[k + 1] = amp;
        paramfit[k + 2] = 3.0;
        paramfit[k + 3] = 0.0;
        paramfit[k + 4] = 0.0;
        paramfit[k + 5] = amp * 3.0 * std::sqrt(2 * M_PI);
        paramfit[k + 6] = 10.0;
        for (int q = 0; q < 7; ++q) paramerr[k + q] = 0.05;
      }
      physical[L - 1] = 1;
    };
    set_line(24, 4861.33, 0.6);
    set_line(41, 6562.8, 1.5);
    set_line(40, 6548.0, 0.1);
    set_line(42, 6583.4, 0.3);
    set_line(26, 4958.9, 0.2);
    set_line(28, 5006.8, 0.6);

    vb.VerbRead = 0;
    cr.lbd_norm = 4020;
    rs.Olsynini = 3950;
    rs.Olsynfin = 6750;
    rs.arq_base = "base.list";
    rs.arq_mask = "NONE";
    rs.arq_conf = "VESK.config";
    pass.Nbasetot = 7;
    base.Num_base = 6;
    cr.IsNEBcOn = 1;
    cr.Self_Con = 2;
    cr.Nindivid = 3;
    pass.galsnorm = 1.2345e-15;
    pass.redshift = 0.0123;
    pass.rederror = 0.0001;
    g.grid_lo = lam.front();
    g.grid_hi = lam.back();
    base.Num_ages = 3;
    base.Num_mets = 2;
    in.lines.paramfit = paramfit;
    in.lines.paramerr = paramerr;
    in.lines.physical = physical;
    in.lines.Flag_BPT = 0;
    in.lines.bpt_aux = bpt_aux;
    pass.logBO3Hb = 0.0;
    pass.errBO3Hb = 0.01;
    pass.logBN2Ha = -0.7;
    pass.errBN2Ha = 0.02;
    auto& st = in.st;
    st.gindivid = Array2DView::col_major(gind.data(), 3, NG);
    st.fluxmste = Array2DView::col_major(gste.data(), 3, NG);
    st.fluxmneb = Array2DView::col_major(gneb.data(), 3, NG);
    st.sfhlages = Array2DView::col_major(sfhl.data(), 3, 3);
    st.sfhmages = Array2DView::col_major(sfhm.data(), 3, 3);
    st.log_ages = log_ages;
    st.auxiliar = auxiliar;
    st.Nages = 3;
    st.sfhlbage = sfhlbage;
    st.sfhmbage = sfhmbage;
    st.sfhl_dev = sfhl_dev;
    st.sfhm_dev = sfhm_dev;
    st.Nlogt = Nlogt;
    st.logsages = logsages;
    st.sfhsbage = sfhsbage;
    st.sfhnbage = sfhnbage;
    st.msingvec = msingvec;
    st.sumxbest = 1.0;
    st.summbest = 1.0;
    st.logthalf = 9.7;
    st.fluxebst = fluxebst;
    st.fluxedev = fluxedev;
    st.ew_cebst = ew_cebst;
    st.ew__edev = ew__edev;
    st.cont_bst = cont_bst;
    st.bst_Lage = 3.2e9;
    st.dev_Lage = 0.4e9;
    st.log_Lgal = 10.5;
    st.bstlogQH = 52.0;  // log10 of the rate in photons per second
    st.logMEbst = -1.0e7;  // the statistics' mark for the log of zero
    st.chi2_red = 1.05;
    st.Nleffect = 1500;
  }

  PlotTargets targets() {
    PlotTargets t;
    t.synthesy = synth;
    t.grsmooth = smooth;
    t.flux_ste = ste;
    t.flux_neb = neb;
    t.partempo_end = &partempo_end;
    t.IsKeepOn = &keep;
    return t;
  }
};

// The panels of the result plot in drawing order (the text block, drawn
// last over the whole page, draws texts only).
std::vector<EpsPage::Box> result_panels(const EpsPage& pg, int m_frames, int frameopt, int vertical,
                                        int colourZ) {
  std::vector<EpsPage::Box> b;
  b.push_back(m_frames == 1 ? pg.viewport(0.05, 0.98, 0.43, 0.98) : pg.viewport(0.05, 0.70, 0.43, 0.98));
  if (m_frames == 2 || m_frames == 3) {
    if (vertical == 1) b.push_back(pg.viewport(0.74, 0.995, 0.68, 0.70));
    b.push_back(pg.viewport(0.74, 0.995, 0.70, 0.95));
    if (colourZ == 1) b.push_back(pg.viewport(0.74, 0.995, 0.95, 0.98));
    b.push_back(pg.viewport(0.74, 0.995, 0.43, 0.68));
  }
  if (m_frames == 3 && frameopt == 1) b.push_back(pg.viewport(0.05, 0.70, 0.23, 0.415));
  if (m_frames == 3 && (frameopt == 2 || frameopt == 3))
    for (double x : {0.05, 0.18, 0.31, 0.44, 0.57}) b.push_back(pg.viewport(x, x + 0.13, 0.205, 0.34));
  return b;
}

// A result page of the default layout (three frames, residual row, tick
// strip, metallicity legend): everything drawn inside its panels, the header,
// and `name` as the spectrum's name: its first 30 characters, of which the
// graphics library drops those past the page's edge (how many depends on
// the widths of the font the machine has), so at least 25 must show.
void expect_result_page(const std::string& file, const std::string& name, int frameopt = 1) {
  expect_eps(file);
  const EpsPage page = read_eps(file);
  expect_paths_in_panels(page, result_panels(page, 3, frameopt, 1, 1), file);
  EXPECT_TRUE(page.shows("VESK  spectral fitting")) << file;
  const std::string head = name.substr(0, 30);
  bool shown = false;
  for (std::size_t n = std::min<std::size_t>(25, head.size()); n <= head.size() && !shown; ++n)
    shown = page.shows(head.substr(0, n));
  EXPECT_TRUE(shown) << file << ": " << name;
}

// Every layout draws its panels and the texts they are named by, and what
// is drawn in a panel stays inside it, also with hand-given axes narrower
// than the spectrum (the components and envelopes then reach beyond them).
TEST(ResultPlot, WritesEpsForEveryLayout) {
  test::TempDir tmp;
  struct Case {
    int m_frames, frameopt, itext, best_fit, stellar, nebular, sfh, colourZ, vertical;
    bool manual;
  };
  const Case cases[] = {
      {1, 1, 1, 1, 1, 1, 1, 1, 1, false}, {2, 1, 1, 2, 2, 2, 2, 0, 2, false},
      {3, 1, 1, 3, 2, 2, 3, 1, 1, false}, {3, 2, 1, 3, 2, 2, 3, 1, 0, false},
      {3, 3, 1, 1, 1, 1, 1, 1, 1, false}, {3, 3, 0, 0, 0, 0, 0, 0, 0, false},
      {3, 1, 1, 3, 2, 2, 3, 1, 1, true},  {3, 2, 1, 1, 1, 1, 1, 1, 1, true},
      {1, 1, 1, 2, 2, 1, 1, 1, 1, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    Fit f;
    f.pc.m_frames = c.m_frames;
    f.pc.frame3[1] = c.frameopt;
    f.pc.itext_ON = c.itext;
    f.pc.frame1 = {c.best_fit, c.stellar, c.nebular, 0, 1};
    f.pc.frame2 = {c.sfh, c.vertical, 0};
    f.pc.icolourZ = c.colourZ;
    if (c.manual) {
      // Above the nebular part and below the lines' peaks; ticks the
      // library cannot number itself.
      f.pc.izoom_in = 1;
      f.pc.axislims = {4500, 6000, 250, 0.5, 1.5, 0.25};
    }
    f.rs.fileplot = "plot_" + std::to_string(++n) + "_x";
    const PlotResult r = plotveskv02(f.in, f.targets());
    EXPECT_TRUE(r.written);
    EXPECT_EQ(r.file, f.rs.fileplot + ".coL.eps");
    expect_eps(r.file);
    EXPECT_EQ(f.keep, 1);
    const EpsPage page = read_eps(r.file);
    const std::string what = r.file;
    expect_paths_in_panels(page, result_panels(page, c.m_frames, c.frameopt, c.vertical, c.colourZ),
                           what);
    std::vector<std::string> texts{"VESK  spectral fitting", " [erg s", " 1.23450x10"};
    if (c.m_frames != 3 || c.frameopt >= 2) texts.push_back("Wavelength [A]");
    if (c.m_frames >= 2) texts.insert(texts.end(), {"L (%) @ 4020 A", "log (t [yr])", "M (%)"});
    if (c.m_frames == 3 && c.frameopt == 1) texts.push_back("Wavelength (A)");
    if (c.m_frames == 3 && c.frameopt == 2) texts.insert(texts.end(), {"Balmer+CaII H,K", "Mg", "Ca II triplet"});
    if (c.m_frames == 3 && c.frameopt == 3)
      texts.insert(texts.end(), {"[OII] 3727,3729", "[OIII] 4959,5007", "ne [SII] 6717,6730"});
    // The spectrum's name (underscores and all, not as subscripts), base and
    // configuration in the text block.
    if (c.itext == 1) texts.insert(texts.end(), {f.rs.fileplot, "base.list (6)", "VESK.config"});
    // With three frames the hand-given ticks (every 0.25, and every 250 A on
    // an axis with numbers), numbered as they are.
    if (c.manual && c.m_frames == 3) texts.insert(texts.end(), {"0.75", "1.25"});
    if (c.manual && c.m_frames == 3 && c.frameopt >= 2) texts.insert(texts.end(), {"4750", "5250"});
    for (const auto& t : texts) EXPECT_TRUE(page.shows(t)) << what << ": " << t;
  }
}

// The observed spectrum (the thick orange line) is drawn only where the grid
// has data: not down to the axis beyond the spectrum's ends, nor across a gap
// the masks emptied. Hand-given axes, 3700 .. 7000 A and -0.5 .. 3, place
// every wavelength and flux on the page.
TEST(ResultPlot, ObservedSpectrumOnlyWhereThereAreData) {
  test::TempDir tmp;
  Fit f;
  // No data below 4000 A and above 6600 A, none from 5200 to 5240 A.
  auto empty = [](double l) { return l < 4000 || l > 6600 || (l >= 5200 && l <= 5240); };
  for (int i = 0; i < f.NG; ++i)
    if (empty(f.lam[i])) f.flux[i] = 0.0;
  f.rs.fileplot = "gaps";
  f.pc.izoom_in = 1;
  f.pc.axislims = {3700, 7000, 500, -0.5, 3.0, 0.5};
  const PlotResult r = plotveskv02(f.in, f.targets());
  ASSERT_TRUE(r.written);
  const EpsPage page = read_eps(r.file);
  const EpsPage::Box panel = result_panels(page, 3, 1, 1, 1)[0];
  auto X = [&](double l) { return panel.x0 + (l - 3700) / 3300 * (panel.x1 - panel.x0); };
  auto Y = [&](double v) { return panel.y0 + (v + 0.5) / 3.5 * (panel.y1 - panel.y0); };
  const std::array<double, 3> orange{0.937, 0.4941, 0.0};  // colour 16 of the colour table
  int drawn = 0;
  for (std::size_t k = 0; k < page.paths.size(); ++k) {
    const auto& p = page.paths[k];
    const auto& c = page.colours[k];
    if (std::fabs(c[0] - orange[0]) > 0.01 || std::fabs(c[1] - orange[1]) > 0.01 ||
        std::fabs(c[2] - orange[2]) > 0.01)
      continue;
    if (p.y0 < panel.y0 - 1 || p.y1 > panel.y1 + 1 || p.x1 > panel.x1 + 1) continue;  // other panels
    ++drawn;
    // The fluxes with data lie above 0.9; a pixel without data would be at 0.
    EXPECT_GT(p.y0, Y(0.5)) << "path " << k << " reaches down to " << p.y0;
    EXPECT_GE(p.x0, X(4000) - 0.5) << "path " << k;
    EXPECT_LE(p.x1, X(6600) + 0.5) << "path " << k;
    EXPECT_TRUE(p.x1 <= X(5200) + 0.5 || p.x0 >= X(5240) - 0.5)
        << "path " << k << " crosses the gap: " << p.x0 << " .. " << p.x1;
  }
  EXPECT_GE(drawn, 2) << "one line on each side of the gap";
}

TEST(ResultPlot, ClampsComponentsAndSharesNebularFlux) {
  test::TempDir tmp;
  Fit f;
  f.rs.fileplot = "clamp";
  f.pc.frame1 = {1, 1, 1, 0, 1};
  const PlotResult r = plotveskv02(f.in, f.targets());
  ASSERT_TRUE(r.written);
  // Automatic window: y from 0 to 1.2 times the largest model value.
  double ymax = 0;
  for (double v : f.synth) ymax = std::max(ymax, v);
  for (int i = 0; i < f.NG; ++i) {
    EXPECT_LE(f.ste[i], ymax);
    EXPECT_GE(f.ste[i], 0.0);
  }
  EXPECT_EQ(f.ste.front(), 0.0);
  EXPECT_EQ(f.neb.back(), 0.0);
  // Best_Fit 1 sets the model's ends to 0; Smoothed 1 zeroes the first point.
  EXPECT_EQ(f.synth.front(), 0.0);
  EXPECT_EQ(f.synth.back(), 0.0);
  EXPECT_EQ(f.smooth.front(), 0.0);
  // The nebular part is a fifth of the model everywhere inside.
  EXPECT_NEAR(r.nebfract, 0.2, 0.002);
  EXPECT_EQ(r.balmer, 1);
  EXPECT_GT(f.partempo_end, 0.0);
}

TEST(ResultPlot, LongStemIsDrawnShortThenCopied) {
  test::TempDir tmp;
  fs::create_directory("out");
  // Stem of exactly 80 characters: drawn directly.
  {
    Fit f;
    f.rs.fileplot = "out/" + std::string(76, 'a');
    ASSERT_EQ(f.rs.fileplot.size(), 80u);
    const PlotResult r = plotveskv02(f.in, f.targets());
    EXPECT_EQ(r.drawn, r.file);
    expect_result_page(r.file, std::string(76, 'a'));
  }
  // 81 characters with a "/": drawn under the last component here, copied.
  {
    Fit f;
    const std::string last(77, 'b');
    f.rs.fileplot = "out/" + last;
    const PlotResult r = plotveskv02(f.in, f.targets());
    EXPECT_EQ(r.drawn, last + ".coL.eps");
    EXPECT_FALSE(fs::exists(r.drawn));
    expect_result_page(r.file, last);
    // Copied line by line without trailing blanks.
    const std::string s = test::read_file(r.file);
    EXPECT_EQ(s.find(" \n"), std::string::npos);
  }
  // 81 or more characters without a "/": drawn directly.
  {
    Fit f;
    f.rs.fileplot = std::string(90, 'c');
    const PlotResult r = plotveskv02(f.in, f.targets());
    EXPECT_EQ(r.drawn, r.file);
    expect_result_page(r.file, f.rs.fileplot);
  }
}

TEST(ResultPlot, LongStemInsideTheWorkingDirectoryKeepsItsPlot) {
  test::TempDir tmp;
  // A working directory whose absolute path makes the stem 81 characters or
  // more: the short drawing name is then the final file itself.
  const fs::path deep = fs::path(tmp.path()) / std::string(90, 'd');
  fs::create_directory(deep);
  fs::current_path(deep);
  Fit f;
  f.rs.fileplot = (deep / "spec").string();
  ASSERT_GT(fs::path(f.rs.fileplot).string().size(), 80u);
  const PlotResult r = plotveskv02(f.in, f.targets());
  fs::current_path(tmp.path());
  EXPECT_EQ(r.drawn, "spec.coL.eps");
  EXPECT_TRUE(r.written);
  expect_result_page(r.file, "spec");
}

// Records what the plot hands to the graphics library.
struct Trace {
  std::vector<std::string> calls;
  Trace() { gfx::set_trace(&calls); }
  ~Trace() { gfx::set_trace(nullptr); }

  struct Text {
    double x, y, angle;
    std::string text;
    int colour;
    double height;
  };
  // Every text with the colour and character height in force when drawn.
  std::vector<Text> texts() const {
    std::vector<Text> out;
    int ci = 1;
    double ch = 1;
    for (const auto& c : calls) {
      if (c.rfind("sci ", 0) == 0) ci = std::stoi(c.substr(4));
      if (c.rfind("sch ", 0) == 0) ch = std::stod(c.substr(4));
      if (c.rfind("ptxt ", 0) != 0) continue;
      std::size_t p = 4;
      double v[4];
      for (double& d : v) {
        const std::size_t q = c.find(' ', p + 1);
        d = std::stod(c.substr(p + 1, q - p - 1));
        p = q;
      }
      out.push_back({v[0], v[1], v[2], c.substr(p + 1), ci, ch});
    }
    return out;
  }
  // The text drawn at (x, y) whose text is `t` (as written in the plot's
  // source, before escape translation); nullptr when none.
  std::optional<Text> at(double x, double y, const std::string& t) const {
    for (const auto& e : texts())
      if (std::fabs(e.x - x) < 1e-6 && std::fabs(e.y - y) < 1e-6 && e.text == gfx::translate_escapes(t))
        return e;
    return std::nullopt;
  }
  bool has(const std::string& call) const {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }
};

struct Expect {
  double x, y;
  std::string text;
  int colour;
};

void expect_texts(const Trace& tr, const std::vector<Expect>& rows) {
  for (const auto& e : rows) {
    const auto t = tr.at(e.x, e.y, e.text);
    ASSERT_TRUE(t.has_value()) << e.text << " at " << e.x << ", " << e.y;
    EXPECT_EQ(t->colour, e.colour) << e.text;
  }
}

TEST(ResultPlot, HeaderAndTextBlockOfLayoutB) {
  test::TempDir tmp;
  Fit f;
  f.rs.fileplot = "dir/rowsB";
  fs::create_directory("dir");
  f.pc.m_frames = 3;
  Trace tr;
  plotveskv02(f.in, f.targets());
  const std::string pm = " \\(2233) ";
  expect_texts(tr, {
      {0.05, 0.985, "VESK  spectral fitting", 100},
      {0.175, 0.985, "Te", 21},
      {0.2, 0.985, "+10000.00 [K]", 21},
      {0.325, 0.985, "+100.00 [cm\\u-3\\d]", 21},
      {0.43, 0.985, "\\(0642)\\(2726)( 0.00 , 0.00 , 0.00 , 0.00 )", 100},
      {0.655, 0.985, "Pure SF", 110},
      // Settings and quantities at the lower right.
      {0.812, 0.145, "rowsB", 100},
      {0.812, 0.125, "base.list (6)", 100},
      {0.74, 0.065, "Range ", 100},
      {0.812, 0.065, "3950.0-6750.0 \\A", 100},
      {0.812, 0.005, "2-2", 100},
      {0.84, 0.025, "L", 114},
      {0.872, 0.025, "0.00 %", 114},
      {0.84, 0.005, "\\(0645)", 114},
      {0.872, 0.005, "0.00" + pm + "0.00", 114},
      // Summary rows.
      {0.115, 0.145, "+3.200" + pm + "0.4000 [Gyr]", 100},
      {0.115, 0.065, "**********" + pm + "0.0000 [M\\d\\(2281)\\u]", 100},
      {0.27, 0.065, "log \\(2067)\\dH\\u", 114},
      {0.326, 0.065, "+52.000" + pm + "0.0000 [photons/s]", 114},
      {0.326, 0.005, "+10.500" + pm + "0.0000 [L\\d\\(2281)\\u]", 100},
      // Balmer rows: Halpha flagged, mean flux 1.5*3*sqrt(2 pi) over cont_bst 0.9.
      {0.524, 0.145, "F\\dH\\(627)\\u\\uobs\\d", 114},
      {0.524, 0.125, "F\\dH\\(627)\\u\\umod\\d", 114},
      {0.579, 0.065, "12.53" + pm + "0.05", 114},
      {0.579, 0.045, "20.00" + pm + "0.50", 114},
      // Deviation row (upright) and fit column.
      {0.72, 0.265, "\\gD\\d\\gl\\u = ", 100},
      {0.815, 0.345, "+1.0500" + pm + "0.0000 | \\(639) \\(2726) 1500", 100},
      {0.74, 0.305, "\\(645)\\dV\\u \\(2246) A\\dV neb\\u", 114},
      {0.815, 0.285, "+3687.4" + pm + "30.0 [km/s]", 100},
      {0.815, 0.225, "+10 (Assumed) [Mpc]", 100},
      {0.815, 0.165, "+0.000" + pm + "0.010", 114},
      {0.815, 0.185, "-0.700" + pm + "0.020", 114},
  });
  EXPECT_EQ(tr.at(0.72, 0.305, "+0.0000 %")->angle, 90.0);
  EXPECT_NEAR(tr.at(0.815, 0.345, "+1.0500" + pm + "0.0000 | \\(639) \\(2726) 1500")->height, 0.55, 1e-6);
  EXPECT_NEAR(tr.at(0.115, 0.145, "+3.200" + pm + "0.4000 [Gyr]")->height, 0.52, 1e-6);
  // Nebular share at the normalisation wavelength: Q = 12.02/6, S = 1, fluxnorm(n) = 2.
  bool share = false;
  for (const auto& t : tr.texts())
    share |= std::fabs(t.x - 0.872) < 1e-6 && std::fabs(t.y - 0.045) < 1e-6 &&
             t.text.rfind("80.03 % | ", 0) == 0;
  EXPECT_TRUE(share);
  // The mass-share panel numbers its age axis below and above.
  EXPECT_TRUE(tr.has("box BCTSN 1 10 BCTSLNV 20 2"));
  EXPECT_TRUE(tr.has("box M 1 10  20 2"));
}

TEST(ResultPlot, TextBlockFollowsTheFrameCount) {
  test::TempDir tmp;
  const std::string pm = " \\(2233) ";
  {
    Fit f;
    f.rs.fileplot = "rowsA";
    f.pc.m_frames = 1;
    f.rs.L_DisMpc = 0.0;
    Trace tr;
    plotveskv02(f.in, f.targets());
    expect_texts(tr, {
        {0.27, 0.145, "Range", 100},
        {0.342, 0.145, "3950.0-6750.0 \\A", 100},
        {0.14, 0.165, "\\(0645)", 114},
        {0.524, 0.345, "F\\dH\\(627)\\u\\uobs\\d", 114},
        {0.115, 0.345, "+3.200" + pm + "0.4000 [Gyr]", 100},
        {0.27, 0.165, "\\gD\\d\\gl\\u = ", 100},
        {0.33, 0.165, "+0.0000 %", 100},
        {0.815, 0.225, "+0.0000 [Mpc]", 100},
    });
    // No age panels with one frame: the font is never set.
    for (const auto& c : tr.calls) EXPECT_NE(c.rfind("scf", 0), 0u) << c;
  }
  for (int itext : {0, 1}) {
    // Four frames draws the header but no text block; no text switch draws
    // the product label only.
    Fit f;
    f.rs.fileplot = "rows4_" + std::to_string(itext);
    f.pc.m_frames = itext == 1 ? 4 : 3;
    f.pc.itext_ON = itext;
    f.in.lines.Flag_BPT = -999;
    Trace tr;
    plotveskv02(f.in, f.targets());
    EXPECT_TRUE(tr.at(0.05, 0.985, "VESK  spectral fitting").has_value());
    EXPECT_EQ(tr.at(0.64, 0.985, "Not defined").has_value(), itext == 1);
    EXPECT_FALSE(tr.at(0.74, 0.245, "redshift").has_value());
    EXPECT_FALSE(tr.at(0.74, 0.145, "Spectrum ").has_value());
  }
}

TEST(ResultPlot, MessagesOnlyWhenReadingIsVerbose) {
  test::TempDir tmp;
  for (int verb : {0, 1}) {
    Fit f;
    f.vb.VerbRead = verb;
    f.rs.fileplot = "msg";
    testing::internal::CaptureStdout();
    plotveskv02(f.in, f.targets());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, verb == 1 ? "\n    [PlotVESKv02]\n    ... fileplot: msg.coL.eps\n    [PlotVESKv02]\n" : "");
  }
}

TEST(ResultPlot, MetallicityColourRamp) {
  test::TempDir tmp;
  gfx::open("ramp.eps/EPS");
  {
    Trace tr;
    const auto iz = pgplotcolor(0);
    ASSERT_EQ(iz.size(), 500u);
    EXPECT_EQ(std::vector<int>(iz.begin(), iz.begin() + 7), (std::vector<int>{110, 111, 112, 113, 114, 115, 0}));
    EXPECT_TRUE(tr.has("scr 0 1 1 1"));
    EXPECT_TRUE(tr.has("scr 61 0.86274 0.43137 0.0598"));
    EXPECT_FALSE(tr.has("scr 1 0 0 0"));
  }
  {
    // Blue towards red, never reaching it; indices beyond the device's 255
    // keep their table entry but get no colour representation.
    Trace tr;
    const auto iz = pgplotcolor(110);
    EXPECT_EQ(iz[0], 151);
    EXPECT_EQ(iz[109], 260);
    EXPECT_EQ(iz[110], 110);
    EXPECT_EQ(iz[115], 115);
    EXPECT_TRUE(tr.has("scr 151 0 0 1"));
    EXPECT_TRUE(tr.has("scr 152 0.00909091 0 0.990909"));
    EXPECT_TRUE(tr.has("scr 255 0.945455 0 0.0545455"));
    EXPECT_FALSE(tr.has("scr 256 0.954545 0 0.0454545"));
  }
  gfx::end();
}

TEST(GraphicsAdapter, NumbersBelowAndAboveTakeTwoCalls) {
  test::TempDir tmp;
  gfx::open("box.eps/EPS");
  ASSERT_TRUE(gfx::is_open());
  struct Case {
    const char *xopt, *yopt;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"BCTSNM", "BCTSLNV", {"box BCTSN 1 10 BCTSLNV 20 2", "box M 1 10  20 2"}},
      {"BCNST1", "BCNST", {"box BCNST1 1 10 BCNST 20 2"}},
      {"BCNMST2", "BCLNMV", {"box BCNST2 1 10 BCLNV 20 2", "box M2 1 10 MLV 20 2"}},
  };
  for (const auto& c : cases) {
    Trace tr;
    gfx::box(c.xopt, 1.0, 10, c.yopt, 20.0, 2);
    EXPECT_EQ(tr.calls, c.calls) << c.xopt;
  }
  gfx::end();
  expect_eps("box.eps");
}

// Every primitive but text is cut at the world window before the library
// gets it, whatever the library's own clipping does: the paths written into
// the page themselves stay inside the viewport, and the inner parts are drawn.
TEST(GraphicsAdapter, PrimitivesAreCutAtTheWindow) {
  test::TempDir tmp;
  struct Case {
    const char* what;
    void (*draw)();
  };
  const Case cases[] = {
      {"line across", [] { gfx::line(std::vector<double>{-5, 5, 15}, std::vector<double>{5, 5, 5}); }},
      {"line leaving and coming back",
       [] { gfx::line(std::vector<double>{1, 5, 9}, std::vector<double>{1, 40, 1}); }},
      {"move and draw", [] { gfx::move(5, -20); gfx::draw(5, 30); }},
      {"polygon", [] { gfx::poly(std::vector<double>{-10, 20, 5}, std::vector<double>{-10, -10, 20}); }},
      {"segment polygon", [] { gfx::poly(std::vector<double>{2, 2}, std::vector<double>{-1000, 3}); }},
      {"rectangle", [] { gfx::rect(-1e35, 4, 3, 1e300); }},
      {"error bars", [] {
         gfx::erry(std::vector<double>{2, 5, 8}, std::vector<double>{-5, 2, 4}, std::vector<double>{5, 15, 6}, 1);
       }},
      {"arrow", [] { gfx::arro(5, 30, 5, 5); }},
      {"markers", [] { gfx::pt(std::vector<double>{5, 50}, std::vector<double>{5, 5}, 17); }},
  };
  for (const auto& c : cases) {
    gfx::open("cut.eps/EPS");
    gfx::svp(0.2, 0.6, 0.3, 0.7);
    gfx::swin(0, 10, 0, 10);
    c.draw();
    gfx::end();
    const EpsPage page = read_eps("cut.eps");
    const EpsPage::Box vp = page.viewport(0.2, 0.6, 0.3, 0.7);
    ASSERT_FALSE(page.raw.empty()) << c.what;
    for (const auto& p : page.raw) {
      // Markers are glyphs about their point; everything else ends at the edges.
      const double tol = std::string(c.what) == "markers" ? 6.0 : 0.01;
      EXPECT_GE(p.x0, vp.x0 - tol) << c.what;
      EXPECT_LE(p.x1, vp.x1 + tol) << c.what;
      EXPECT_GE(p.y0, vp.y0 - tol) << c.what;
      EXPECT_LE(p.y1, vp.y1 + tol) << c.what;
    }
  }
  // The inner part of a line crossing the window is drawn from edge to edge.
  gfx::open("cut.eps/EPS");
  gfx::svp(0.2, 0.6, 0.3, 0.7);
  gfx::swin(0, 10, 0, 10);
  gfx::line(std::vector<double>{-5, 15}, std::vector<double>{5, 5});
  gfx::end();
  const EpsPage page = read_eps("cut.eps");
  ASSERT_EQ(page.raw.size(), 1u);
  EXPECT_NEAR(page.raw[0].x0, 0.2 * page.width, 0.01);
  EXPECT_NEAR(page.raw[0].x1, 0.6 * page.width, 0.01);
  EXPECT_NEAR(page.raw[0].y0, 0.5 * page.height, 0.01);
}

TEST(ResultPlot, BadValuesAndSizesDoNotBreakThePlot) {
  test::TempDir tmp;
  {
    Fit f;
    f.synth[500] = std::nan("");
    f.ste[600] = std::nan("");
    f.flux[700] = 1e300;
    f.rs.fileplot = "nan";
    const PlotResult r = plotveskv02(f.in, f.targets());
    expect_result_page(r.file, "nan");
    for (double v : f.ste) EXPECT_TRUE(std::isfinite(v));
  }
  // Empty statistics, line results and base tables: every layout still draws.
  for (int opt : {1, 2, 3}) {
    Fit f;
    f.in.st = PlotStats{};
    f.in.lines = PlotLines{};
    f.exploded.clear();
    f.met_base.clear();
    f.qhc_base.clear();
    f.fluxnorm.clear();
    f.pc.m_frames = 3;
    f.pc.frame3[1] = opt;
    f.pc.frame1 = {3, 2, 2, 0, 1};
    f.rs.fileplot = "empty" + std::to_string(opt);
    expect_result_page(plotveskv02(f.in, f.targets()).file, f.rs.fileplot, opt);
  }
  {
    // A directory that does not exist: no file, no crash, the pass goes on.
    Fit f;
    f.rs.fileplot = "missing/dir/plot";
    testing::internal::CaptureStderr();
    const PlotResult r = plotveskv02(f.in, f.targets());
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(r.written);
    EXPECT_EQ(f.keep, 1);
  }
  {
    Fit f;
    f.rs.fileplot = "short";
    auto t = f.targets();
    t.flux_neb = t.flux_neb.first(10);  // inconsistent sizes: nothing is drawn
    const PlotResult r = plotveskv02(f.in, t);
    EXPECT_FALSE(r.written);
    EXPECT_FALSE(fs::exists("short.coL.eps"));
  }
}

TEST(PlotText, LabelsGoThroughTheFormattingLayer) {
  using namespace plottext;
  const std::string prefix = "F\\d\\gl\\u [erg s\\u-1\\d cm\\u-2\\d \\A\\u-1\\d] \\(2235) ";
  EXPECT_EQ(prefix.size(), 49u);
  EXPECT_EQ(flux_ylabel(1.2345e-15), prefix + "1.23450x10\\u-15\\d");
  EXPECT_EQ(flux_ylabel(5.0), prefix + "5.00000");
  EXPECT_EQ(flux_ylabel(0.0), prefix + "0.00000x10\\u-1\\d");
  EXPECT_EQ(flux_ylabel(2.5e-120), prefix + "0.25000-119");  // three-digit exponent, as written

  EXPECT_EQ(value_text(3.2, "(f10.3)", 0.4, "(f10.4)", " [Gyr]"), "+3.200 \\(2233) 0.4000 [Gyr]");
  EXPECT_EQ(value_text(-0.2, "(f10.3)", 0.01, "(f10.4)", ""), "-0.200 \\(2233) 0.0100");
  EXPECT_EQ(value_text(-1.0e7 + 40, "(f10.3)", 0, "(f10.4)", ""), "********** \\(2233) 0.0000");
  EXPECT_EQ(signed_field(10000.0, "(f15.2)"), "+10000.00");
  EXPECT_EQ(signed_field(-999.0, "(f10.3)"), "-999.000");
  EXPECT_EQ(field(3400.0, "(f9.1)"), "3400.0");
  EXPECT_FALSE(p10(0.0123).empty());
  EXPECT_NE(p10(0.0123).find("x10"), std::string::npos);
}

TEST(PlotText, EscapesAreTranslatedForTheLibrary) {
  EXPECT_EQ(gfx::translate_escapes("H\\(627) \\(0628) \\(2726) "), "H\\(0627) \\(0628) \\(2726) ");
  EXPECT_EQ(gfx::translate_escapes("M\\d\\(2281)\\u"), "M\\dsun\\u");
  EXPECT_EQ(gfx::translate_escapes("H\\gb [\\A] (x)"), "H\\gb [A] (x)");
  EXPECT_EQ(gfx::translate_escapes("sp\xc3\xa9" "c\t"), "sp??c?");
  // Names are drawn as they are: markup characters are escaped, and an
  // escaped backslash survives the translation (no Angstrom sign from "\\A").
  EXPECT_EQ(gfx::literal_text("NGC4636_SDSS^2{a}\\A"), "NGC4636\\_SDSS\\^2\\{a\\}\\\\A");
  EXPECT_EQ(gfx::translate_escapes(gfx::literal_text("a\\A_b")), "a\\\\A\\_b");
  EXPECT_DOUBLE_EQ(gfx::label_safe_tick(25.0), 20.0);
  EXPECT_DOUBLE_EQ(gfx::label_safe_tick(40.0), 40.0);
  EXPECT_NEAR(gfx::label_safe_tick(0.034), 0.03, 1e-15);
  EXPECT_EQ(gfx::label_safe_tick(0.0), 0.0);
  EXPECT_EQ(gfx::label_safe_tick(-3.0), 0.0);
  // Calls without an open device are harmless.
  EXPECT_FALSE(gfx::is_open());
  const double x[2] = {0, 1};
  gfx::line(x, x);
  gfx::end();
}

// Redshift plot data of an emission-line spectrum at z = 0.01.
struct RzData {
  std::vector<double> lam, flx, res, vel, ce, ca, cp, xf, yf;
  RedshiftPlotData d;
  // The correlation curves run over +-vspan km/s about the redshift.
  RzData(int sclass, const std::string& stem, double vspan = 400.0) {
    const double z = 0.01;
    for (double l = 3800; l <= 9200; l += 2) {
      lam.push_back(l);
      const double r = l / (1 + z);
      const double line = 3 * std::exp(-0.5 * std::pow((r - 6563) / 3, 2)) +
                          2 * std::exp(-0.5 * std::pow((r - 5007) / 3, 2));
      flx.push_back(1 + line);
      res.push_back(line);
    }
    for (int k = 0; k <= static_cast<int>(2 * vspan / 10); ++k) {
      const double zz = -vspan / 299792.458 + k * 10.0 / 299792.458 + z;
      vel.push_back(zz);
      const double g = std::exp(-0.5 * std::pow((zz - z) * 299792.458 / 60, 2));
      ce.push_back(g);
      ca.push_back(0.3 * g);
      cp.push_back(0.1 * g);
    }
    for (int k = 0; k < 200; ++k) {
      const double zz = z - 200 / 299792.458 + k * 2 / 299792.458;
      xf.push_back(zz);
      yf.push_back(std::exp(-0.5 * std::pow((zz - z) * 299792.458 / 60, 2)));
    }
    d.o_lambda = lam.data();
    d.o_fluxes = flx.data();
    d.residual = res.data();
    d.n = static_cast<int>(lam.size());
    d.velocity = vel.data();
    d.ce_array = ce.data();
    d.ca_array = ca.data();
    d.cp_array = cp.data();
    d.Nvel_pts = static_cast<int>(vel.size());
    d.x_fine = xf.data();
    d.y_fine = yf.data();
    d.N_fine = static_cast<int>(xf.size());
    d.z = d.z__gauss = d.z_efound = z;
    d.z_afound = z + 0.0001;
    d.z_pfound = z - 0.0001;
    d.zerror = 0.00002;
    d.zto_left = z - 0.0003;
    d.ztoright = z + 0.0003;
    d.sclass = sclass;
    d.fileplot = stem;
  }
};

// The panels of the redshift plot in drawing order: correlation, whole
// spectrum and the two zooms (the text block over the correlation panel
// draws texts only).
std::vector<EpsPage::Box> redshift_panels(const EpsPage& page) {
  return {page.viewport(0.05, 0.7, 0.35, 0.9), page.viewport(0.05, 0.2566, 0.1, 0.27),
          page.viewport(0.2666, 0.4732, 0.1, 0.27), page.viewport(0.4832, 0.7, 0.1, 0.27)};
}

// A redshift page: everything drawn inside its panels, the correlation
// panel's labels and the title with the name given.
void expect_redshift_page(const std::string& file, const std::string& name) {
  expect_eps(file);
  const EpsPage page = read_eps(file);
  expect_paths_in_panels(page, redshift_panels(page), file);
  EXPECT_TRUE(page.shows("Velocity [km/s]")) << file;
  EXPECT_TRUE(page.shows("- Spectrum: " + name)) << file;
}

// Every class draws the correlation panel, the whole spectrum and its two
// zooms with their texts; whatever the width of the velocity search, every
// curve stays inside its panel; a name with underscores is drawn as it is;
// the zooms tick every 25 and 40 A.
TEST(RedshiftPlot, WritesEpsForEachClass) {
  test::TempDir tmp;
  struct Case {
    int sclass;
    double vspan;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {1, 400, {"[NII]", "[OIII]", "6525", "6550", "6575", "6600", "6625", "4840", "4880", "4920"}},
      {1, 3000, {"6525", "6575"}},
      {0, 400, {"D4000", "Mgb", "3975", "4000", "4025", "5160", "5200"}},
      {0, 1200, {"D4000"}},
      {-1, 2000, {"3950", "3975", "4000", "4080", "4120"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string stem = "NGC4636_SDSS_DR" + std::to_string(++n) + ".redshift";
    RzData r(c.sclass, stem, c.vspan);
    plot_curves(r.d);
    expect_eps(stem + ".coL.eps");
    const EpsPage page = read_eps(stem + ".coL.eps");
    const std::string what = stem + " " + std::to_string(c.vspan);
    // The correlation panel, the text block over it (texts only), the whole
    // spectrum and the two zooms.
    expect_paths_in_panels(page, redshift_panels(page), what);
    for (const std::string t : {"Velocity [km/s]", "Cross-Correlation", "Wavelength", "Flux"})
      EXPECT_TRUE(page.shows(t)) << what << ": " << t;
    EXPECT_TRUE(page.shows("- Spectrum: " + stem)) << what;
    for (const std::string t : {"- Emission:      +2997.92", "- Gaussian:      +2997.92",
                                "- Absorption:    +3027.90", "- Poststarburst: +2967.95", "Z = "})
      EXPECT_TRUE(page.shows_part(t)) << what << ": " << t;
    for (const auto& t : c.texts) EXPECT_TRUE(page.shows(t)) << what << ": " << t;
    EXPECT_FALSE(page.shows("6520")) << what;  // not every 20 A
  }
  // A spectrum handed over without its fluxes: the panels stay empty.
  RzData nofl(1, "nofl.redshift");
  nofl.d.o_fluxes = nullptr;
  plot_curves(nofl.d);
  expect_redshift_page("nofl.redshift.coL.eps", "nofl.redshift");
  // "NONE" draws nothing.
  RzData none(1, "NONE");
  plot_curves(none.d);
  EXPECT_FALSE(fs::exists("NONE.coL.eps"));
}

TEST(RedshiftPlot, PanelsTextsAndWindows) {
  test::TempDir tmp;
  RzData r(0, "out.redshift");
  Trace tr;
  plot_curves(r.d);
  const std::string vtail = "\\(2233)6.00 \\(2219)";
  // Absorption class: its own row and the Gaussian row carry the error, in
  // the absorption colour.
  expect_texts(tr, {
      {0.05, 0.93, "- Emission:      +2997.92", 65},
      {0.65, 0.93, "Z = " + plottext::p10(0.01), 65},
      {0.05, 0.90, "- Gaussian:      +2997.92" + vtail, 64},
      {0.05, 0.87, "- Absorption:    +3027.90" + vtail, 64},
      {0.05, 0.84, "- Poststarburst: +2967.95", 61},
      {0.05, 0.98, "- Spectrum: out.redshift", 100},
      {4002, 0.85, "D4000", 100},
      {5170, 0.85, "Mgb", 100},
  });
  // Correlation window c z -+ 600 km/s; whole spectrum from the rest-frame
  // start to the observed end, an even end moved one Angstrom inwards.
  bool corr = false, whole = false;
  for (const auto& c : tr.calls) {
    corr |= c.rfind("swin 2397.92 3597.92 ", 0) == 0;
    whole |= c.rfind("swin 3762.38 9199 ", 0) == 0;
  }
  EXPECT_TRUE(corr);
  EXPECT_TRUE(whole);
  EXPECT_TRUE(tr.has("swin 3953 4047 0 1"));
  EXPECT_TRUE(tr.has("box BCNST 40 10 BCST 0 0"));
  EXPECT_TRUE(tr.has("scf 2"));
}

TEST(RedshiftPlot, LongLastComponentGoesThroughAHelpFile) {
  test::TempDir tmp;
  fs::create_directory("out");
  const std::string last(81, 'z');
  // Counter 001 is taken by a leftover: the plot uses 002 and removes it.
  tmp.write(".Temp_redshift001.coL.eps", "left over\n");
  RzData r(1, "out/" + last);
  testing::internal::CaptureStdout();
  plot_curves(r.d);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("... Creating \"help\" EPS file: ./.Temp_redshift002.coL.eps"), std::string::npos);
  // The title shows the first 70 characters of the name.
  expect_redshift_page("out/" + last + ".coL.eps", std::string(70, 'z'));
  EXPECT_FALSE(fs::exists(".Temp_redshift002.coL.eps"));
  EXPECT_TRUE(fs::exists(".Temp_redshift001.coL.eps"));

  // Exactly 80 characters: drawn directly, nothing printed.
  RzData d80(0, "out/" + std::string(80, 'y'));
  testing::internal::CaptureStdout();
  plot_curves(d80.d);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  expect_redshift_page("out/" + std::string(80, 'y') + ".coL.eps", std::string(70, 'y'));
}

TEST(RedshiftPlot, NoFreeHelpNameMeansNoPlot) {
  test::TempDir tmp;
  for (int i = 1; i <= 500; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, ".Temp_redshift%03d.coL.eps", i);
    tmp.write(name, "");
  }
  const std::string stem(85, 'w');
  RzData r(1, stem);
  testing::internal::CaptureStdout();
  plot_curves(r.d);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("... Problem creating EPS file: " + stem), std::string::npos);
  EXPECT_FALSE(fs::exists(stem + ".coL.eps"));
}

TEST(RedshiftPlot, InstalledAsTheRedshiftStepHook) {
  test::TempDir tmp;
  install_redshift_plot();
  // A spectrum with emission lines at z = 0.01, evenly spaced.
  RzData r(1, "hook.redshift");
  double z = 0, zerr = 0, dv = 10;
  int sclass = 0, keep = 1;
  detredshift(r.lam, r.flx, z, zerr, -4000, 4000, dv, 4.0, 1, 41, 1, 1, sclass, "log",
              "hook.redshift", keep, 0);
  set_redshift_plot_hook(nullptr);
  EXPECT_EQ(keep, 1);
  expect_redshift_page("hook.redshift.coL.eps", "hook.redshift");
}

}  // namespace
}  // namespace vesk

#include "platform/graphics.h"

#include <cpgplot.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/format.h"

namespace vesk::gfx {
namespace {

bool g_open = false;
std::vector<std::string>* g_trace = nullptr;

// World window of the current viewport as handed to the library, and the pen
// position of move/draw. Everything but text is clipped to the window here:
// the library's own clipping cannot be relied on (it lets lines of the first
// viewport of a page run outside it).
struct Window {
  double x1 = 0, x2 = 1, y1 = 0, y2 = 1;
  double xmin() const { return std::min(x1, x2); }
  double xmax() const { return std::max(x1, x2); }
  double ymin() const { return std::min(y1, y2); }
  double ymax() const { return std::max(y1, y2); }
  bool inside(double x, double y) const {
    return x >= xmin() && x <= xmax() && y >= ymin() && y <= ymax();
  }
};
Window g_win;
double g_penx = 0, g_peny = 0;

// Number as recorded in the trace.
std::string tn(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}

void trace(const std::string& call) {
  if (g_trace) g_trace->push_back(call);
}

// One library call of box, recorded.
void box_call(const std::string& xopt, float xtick, int nxsub, const std::string& yopt, float ytick,
              int nysub) {
  trace("box " + xopt + " " + tn(xtick) + " " + std::to_string(nxsub) + " " + yopt + " " +
        tn(ytick) + " " + std::to_string(nysub));
  cpgbox(xopt.c_str(), xtick, nxsub, yopt.c_str(), ytick, nysub);
}

// Splits the options of one axis that asks for numbers both below (left) and
// above (right): the first call keeps everything but "M", the second draws
// only the "M" numbers with the options that shape them. Otherwise the
// options stay as given and the second call gets none.
void split_numbers(const std::string& opt, std::string& first, std::string& second) {
  const bool n = opt.find_first_of("Nn") != std::string::npos;
  const bool m = opt.find_first_of("Mm") != std::string::npos;
  first = opt;
  second.clear();
  if (!(n && m)) return;
  first.clear();
  second = "M";
  for (char ch : opt) {
    if (ch == 'M' || ch == 'm') continue;
    first += ch;
    if (std::string_view("LlVv12").find(ch) != std::string_view::npos) second += ch;
  }
}

constexpr double kSingleLimit = 1.0e30;

bool finite(double v) { return std::isfinite(v); }

// A finite coordinate limited to the range the library is handed.
double lim(double v) { return std::clamp(v, -kSingleLimit, kSingleLimit); }

// Clips the segment (x0, y0)-(x1, y1) to the window (Liang-Barsky); false
// when no part of it lies inside. Ends inside the window stay as they are.
bool clip_segment(double& x0, double& y0, double& x1, double& y1) {
  const double dx = x1 - x0, dy = y1 - y0;
  double t0 = 0.0, t1 = 1.0;
  auto edge = [&](double p, double q) {  // keeps the part with p * t <= q
    if (p == 0.0) return q >= 0.0;
    const double r = q / p;
    if (p < 0.0) {
      if (r > t1) return false;
      t0 = std::max(t0, r);
    } else {
      if (r < t0) return false;
      t1 = std::min(t1, r);
    }
    return true;
  };
  if (!edge(-dx, x0 - g_win.xmin()) || !edge(dx, g_win.xmax() - x0) ||
      !edge(-dy, y0 - g_win.ymin()) || !edge(dy, g_win.ymax() - y0))
    return false;
  auto put = [](double& x, double& y, double xv, double yv) {
    x = std::clamp(xv, g_win.xmin(), g_win.xmax());
    y = std::clamp(yv, g_win.ymin(), g_win.ymax());
  };
  const double ox = x0, oy = y0;
  if (t1 < 1.0) put(x1, y1, ox + t1 * dx, oy + t1 * dy);
  if (t0 > 0.0) put(x0, y0, ox + t0 * dx, oy + t0 * dy);
  return true;
}

struct Pt {
  double x, y;
};

// Clips a closed polygon to the window (Sutherland-Hodgman).
std::vector<Pt> clip_polygon(std::vector<Pt> poly) {
  // Edge k keeps the side where side(k, p) >= 0.
  auto side = [](int k, const Pt& p) {
    switch (k) {
      case 0: return p.x - g_win.xmin();
      case 1: return g_win.xmax() - p.x;
      case 2: return p.y - g_win.ymin();
      default: return g_win.ymax() - p.y;
    }
  };
  std::vector<Pt> out;
  for (int k = 0; k < 4 && !poly.empty(); ++k) {
    out.clear();
    for (std::size_t i = 0; i < poly.size(); ++i) {
      const Pt& cur = poly[i];
      const Pt& prev = poly[(i + poly.size() - 1) % poly.size()];
      const double sc = side(k, cur), sp = side(k, prev);
      if ((sc >= 0) != (sp >= 0)) {
        const double t = sp / (sp - sc);
        out.push_back({prev.x + t * (cur.x - prev.x), prev.y + t * (cur.y - prev.y)});
      }
      if (sc >= 0) out.push_back(cur);
    }
    poly.swap(out);
  }
  for (auto& p : poly) {
    p.x = std::clamp(p.x, g_win.xmin(), g_win.xmax());
    p.y = std::clamp(p.y, g_win.ymin(), g_win.ymax());
  }
  return poly;
}

// World window limits that the library accepts.
void safe_limits(double& a, double& b) {
  if (!finite(a) || !finite(b) || to_single(a) == to_single(b)) {
    a = 0.0;
    b = 1.0;
  }
}

}  // namespace

float to_single(double v) {
  if (std::isnan(v)) return static_cast<float>(v);
  if (v > kSingleLimit) return static_cast<float>(kSingleLimit);
  if (v < -kSingleLimit) return static_cast<float>(-kSingleLimit);
  return static_cast<float>(v);
}

std::string translate_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {  // a literal backslash
      out += "\\\\";
      i += 2;
      continue;
    }
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '(') {
      const std::size_t close = text.find(')', i + 2);
      if (close != std::string_view::npos) {
        const std::string_view code = text.substr(i + 2, close - i - 2);
        const bool digits = !code.empty() && code.size() <= 4 &&
                            std::all_of(code.begin(), code.end(),
                                        [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
        if (digits) {
          std::string padded(4 - code.size(), '0');
          padded += code;
          if (padded == "2281") {
            out += "sun";  // the solar symbol has no glyph in the fonts in use
          } else {
            out += "\\(";
            out += padded;
            out += ')';
          }
          i = close + 1;
          continue;
        }
      }
    }
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'A') {
      out += 'A';  // the Angstrom sign has no glyph in the fonts in use
      i += 2;
      continue;
    }
    const unsigned char ch = static_cast<unsigned char>(text[i]);
    // Bytes outside printable ASCII (a name in another encoding, for
    // instance) would stop the library's text drawing for the rest of the page.
    out += (ch < 0x20 || ch >= 0x7f) ? '?' : text[i];
    ++i;
  }
  return out;
}

std::string literal_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char ch : text) {
    if (ch == '\\' || ch == '_' || ch == '^' || ch == '{' || ch == '}') out += '\\';
    out += ch;
  }
  return out;
}

int open(const std::string& device) {
  if (g_open) end();
  trace("open " + device);
  // A page is recorded whole before it is written, after the fit has freed
  // its working memory: hand that back to the system first, so the two do
  // not add up in the pass's peak.
#ifdef __GLIBC__
  malloc_trim(0);
#endif
  const int id = cpgopen(device.c_str());
  g_open = id > 0;
  g_win = Window{};
  g_penx = g_peny = 0.0;
  return id;
}

void end() {
  if (!g_open) return;
  trace("end");
  cpgend();
  g_open = false;
}

bool is_open() { return g_open; }

void scr(int ci, double red, double green, double blue) {
  if (!g_open) return;
  auto c = [](double v) { return static_cast<float>(finite(v) ? std::clamp(v, 0.0, 1.0) : 0.0); };
  trace("scr " + std::to_string(ci) + " " + tn(c(red)) + " " + tn(c(green)) + " " + tn(c(blue)));
  cpgscr(ci, c(red), c(green), c(blue));
}
void sci(int ci) {
  if (!g_open) return;
  trace("sci " + std::to_string(ci));
  cpgsci(ci);
}
void slw(int lw) {
  if (!g_open) return;
  trace("slw " + std::to_string(std::clamp(lw, 1, 201)));
  cpgslw(std::clamp(lw, 1, 201));
}
void sls(int ls) {
  if (!g_open) return;
  trace("sls " + std::to_string(std::clamp(ls, 1, 5)));
  cpgsls(std::clamp(ls, 1, 5));
}
void sch(double size) {
  if (!g_open || !finite(size) || size <= 0) return;
  trace("sch " + tn(static_cast<float>(size)));
  cpgsch(static_cast<float>(size));
}
void scf(int font) {
  if (!g_open) return;
  trace("scf " + std::to_string(std::clamp(font, 1, 4)));
  cpgscf(std::clamp(font, 1, 4));
}
void sfs(int fs) {
  if (!g_open) return;
  trace("sfs " + std::to_string(std::clamp(fs, 1, 4)));
  cpgsfs(std::clamp(fs, 1, 4));
}
void shs(double angle, double sepn, double phase) {
  if (!g_open || !finite(angle) || !finite(sepn) || !finite(phase) || sepn == 0) return;
  trace("shs " + tn(angle) + " " + tn(sepn) + " " + tn(phase));
  cpgshs(static_cast<float>(angle), static_cast<float>(sepn), static_cast<float>(phase));
}

void svp(double xleft, double xright, double ybot, double ytop) {
  if (!g_open) return;
  if (!finite(xleft) || !finite(xright) || !finite(ybot) || !finite(ytop)) return;
  if (!(xleft < xright) || !(ybot < ytop)) return;
  trace("svp " + tn(xleft) + " " + tn(xright) + " " + tn(ybot) + " " + tn(ytop));
  // Set twice: the library derives the clipping region of the first viewport
  // of a page from its initial state and gets it right only on a second call.
  for (int k = 0; k < 2; ++k)
    cpgsvp(static_cast<float>(xleft), static_cast<float>(xright), static_cast<float>(ybot),
           static_cast<float>(ytop));
}

void swin(double x1, double x2, double y1, double y2) {
  if (!g_open) return;
  safe_limits(x1, x2);
  safe_limits(y1, y2);
  trace("swin " + tn(to_single(x1)) + " " + tn(to_single(x2)) + " " + tn(to_single(y1)) + " " +
        tn(to_single(y2)));
  cpgswin(to_single(x1), to_single(x2), to_single(y1), to_single(y2));
  g_win = {to_single(x1), to_single(x2), to_single(y1), to_single(y2)};
}

void line(std::span<const double> x, std::span<const double> y) {
  if (!g_open) return;
  const std::size_t n = std::min(x.size(), y.size());
  std::vector<float> xs, ys;
  auto flush = [&]() {
    if (xs.size() >= 2) {
      trace("line " + std::to_string(xs.size()));
      cpgline(static_cast<int>(xs.size()), xs.data(), ys.data());
    }
    xs.clear();
    ys.clear();
  };
  auto push = [&](double a, double b) {
    xs.push_back(static_cast<float>(a));
    ys.push_back(static_cast<float>(b));
  };
  // A point that is not a number breaks the line; the parts outside the
  // window are cut off, so one polyline may become several.
  bool have = false;
  double px = 0, py = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!finite(x[i]) || !finite(y[i])) {
      flush();
      have = false;
      continue;
    }
    const double cx = lim(x[i]), cy = lim(y[i]);
    if (have) {
      double ax = px, ay = py, bx = cx, by = cy;
      if (clip_segment(ax, ay, bx, by)) {
        if (xs.empty() || ax != px || ay != py) {
          flush();
          push(ax, ay);
        }
        push(bx, by);
        if (bx != cx || by != cy) flush();
      } else {
        flush();
      }
    }
    px = cx;
    py = cy;
    have = true;
  }
  flush();
}

void move(double x, double y) {
  if (!g_open || !finite(x) || !finite(y)) return;
  g_penx = lim(x);
  g_peny = lim(y);
}
void draw(double x, double y) {
  if (!g_open || !finite(x) || !finite(y)) return;
  double ax = g_penx, ay = g_peny, bx = lim(x), by = lim(y);
  g_penx = bx;
  g_peny = by;
  if (!clip_segment(ax, ay, bx, by)) return;
  trace("move " + tn(to_single(ax)) + " " + tn(to_single(ay)));
  cpgmove(to_single(ax), to_single(ay));
  trace("draw " + tn(to_single(bx)) + " " + tn(to_single(by)));
  cpgdraw(to_single(bx), to_single(by));
}
void arro(double x1, double y1, double x2, double y2) {
  if (!g_open || !finite(x1) || !finite(y1) || !finite(x2) || !finite(y2)) return;
  double ax = lim(x1), ay = lim(y1), bx = lim(x2), by = lim(y2);
  const bool head_inside = g_win.inside(bx, by);
  if (!clip_segment(ax, ay, bx, by)) return;
  if (head_inside) {
    trace("arro " + tn(to_single(ax)) + " " + tn(to_single(ay)) + " " + tn(to_single(bx)) + " " +
          tn(to_single(by)));
    cpgarro(to_single(ax), to_single(ay), to_single(bx), to_single(by));
  } else {  // the head lies outside: only the shaft's inner part is drawn
    cpgmove(to_single(ax), to_single(ay));
    cpgdraw(to_single(bx), to_single(by));
  }
}

void poly(std::span<const double> x, std::span<const double> y) {
  if (!g_open) return;
  const std::size_t n = std::min(x.size(), y.size());
  std::vector<Pt> pts;
  pts.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!finite(x[i]) || !finite(y[i])) continue;  // a polygon cannot be broken: drop the point
    pts.push_back({lim(x[i]), lim(y[i])});
  }
  if (pts.size() < 2) return;
  if (pts.size() == 2) {
    // A polygon of two points is a segment: drawn as a line, as the plots
    // expect (the library would fill its empty area, which shows nothing).
    if (!clip_segment(pts[0].x, pts[0].y, pts[1].x, pts[1].y)) return;
    const float xs[2] = {static_cast<float>(pts[0].x), static_cast<float>(pts[1].x)};
    const float ys[2] = {static_cast<float>(pts[0].y), static_cast<float>(pts[1].y)};
    trace("line 2");
    cpgline(2, xs, ys);
    return;
  }
  pts = clip_polygon(std::move(pts));
  if (pts.size() < 2) return;
  std::vector<float> xs, ys;
  xs.reserve(pts.size());
  ys.reserve(pts.size());
  for (const auto& p : pts) {
    xs.push_back(static_cast<float>(p.x));
    ys.push_back(static_cast<float>(p.y));
  }
  trace("poly " + std::to_string(xs.size()));
  cpgpoly(static_cast<int>(xs.size()), xs.data(), ys.data());
}

void rect(double x1, double x2, double y1, double y2) {
  if (!g_open || !finite(x1) || !finite(x2) || !finite(y1) || !finite(y2)) return;
  const double xa = std::max(std::min(lim(x1), lim(x2)), g_win.xmin());
  const double xb = std::min(std::max(lim(x1), lim(x2)), g_win.xmax());
  const double ya = std::max(std::min(lim(y1), lim(y2)), g_win.ymin());
  const double yb = std::min(std::max(lim(y1), lim(y2)), g_win.ymax());
  if (xa > xb || ya > yb) return;
  trace("rect " + tn(to_single(xa)) + " " + tn(to_single(xb)) + " " + tn(to_single(ya)) + " " +
        tn(to_single(yb)));
  cpgrect(to_single(xa), to_single(xb), to_single(ya), to_single(yb));
}

void pt(std::span<const double> x, std::span<const double> y, int symbol) {
  if (!g_open) return;
  const std::size_t n = std::min(x.size(), y.size());
  std::vector<float> xs, ys;
  for (std::size_t i = 0; i < n; ++i) {
    if (!finite(x[i]) || !finite(y[i]) || !g_win.inside(x[i], y[i])) continue;
    xs.push_back(to_single(x[i]));
    ys.push_back(to_single(y[i]));
  }
  if (xs.empty()) return;
  trace("pt " + std::to_string(xs.size()) + " " + std::to_string(symbol));
  cpgpt(static_cast<int>(xs.size()), xs.data(), ys.data(), symbol);
}

void erry(std::span<const double> x, std::span<const double> y1, std::span<const double> y2,
          double t) {
  if (!g_open) return;
  const float term = static_cast<float>(finite(t) ? t : 1.0);
  const std::size_t n = std::min({x.size(), y1.size(), y2.size()});
  std::vector<float> xs, a, b;
  for (std::size_t i = 0; i < n; ++i) {
    if (!finite(x[i]) || !finite(y1[i]) || !finite(y2[i])) continue;
    const double xv = x[i];
    if (xv < g_win.xmin() || xv > g_win.xmax()) continue;
    const double lo = std::min(lim(y1[i]), lim(y2[i])), hi = std::max(lim(y1[i]), lim(y2[i]));
    const double clo = std::max(lo, g_win.ymin()), chi = std::min(hi, g_win.ymax());
    if (clo > chi) continue;
    if (clo == lo && chi == hi) {
      xs.push_back(to_single(xv));
      a.push_back(to_single(y1[i]));
      b.push_back(to_single(y2[i]));
      continue;
    }
    // A bar cut by the window: the terminal only at an end that lies inside.
    const float xf = to_single(xv), mid = static_cast<float>(0.5 * (clo + chi));
    if (clo == lo) {
      cpgerr1(4, xf, mid, static_cast<float>(mid - lo), term);
    } else {
      cpgmove(xf, mid);
      cpgdraw(xf, static_cast<float>(clo));
    }
    if (chi == hi) {
      cpgerr1(2, xf, mid, static_cast<float>(hi - mid), term);
    } else {
      cpgmove(xf, mid);
      cpgdraw(xf, static_cast<float>(chi));
    }
  }
  if (xs.empty()) return;
  trace("erry " + std::to_string(xs.size()));
  cpgerry(static_cast<int>(xs.size()), xs.data(), a.data(), b.data(), term);
}

double label_safe_tick(double tick) {
  if (!finite(tick) || tick <= 0) return 0.0;
  const double p = std::pow(10.0, std::floor(std::log10(tick)));
  const double m = std::max(1.0, std::nearbyint(tick / p));
  return m * p;
}

namespace {

bool has_any(std::string_view opt, std::string_view letters) {
  return opt.find_first_of(letters) != std::string_view::npos;
}

// True when the numbers of an axis with this tick interval are written here
// rather than by the library: a linear axis with numbers whose interval the
// library cannot number (it scales such numbers wrongly).
bool own_numbers(std::string_view opt, double tick) {
  if (!(tick > 0) || !finite(tick) || !has_any(opt, "NnMm") || has_any(opt, "Ll")) return false;
  return std::fabs(label_safe_tick(tick) - tick) > 1e-9 * tick;
}

std::string without_numbers(std::string_view opt) {
  std::string out;
  for (char ch : opt)
    if (std::string_view("NnMm").find(ch) == std::string_view::npos) out += ch;
  return out;
}

// The number written at a major tick: as many decimals as the interval needs.
std::string tick_number(double v, double tick) {
  int d = 0;
  for (double s = tick; d < 9 && std::fabs(s - std::nearbyint(s)) > 1e-6 * std::max(1.0, s); ++d)
    s *= 10.0;
  if (std::fabs(v) < 1e-6 * tick) return "0";
  if (d == 0) return fmt::fmt_trim("(i20)", static_cast<long long>(std::llround(v)));
  return fmt::fmt_trim("(f30." + std::to_string(d) + ")", v);
}

void mtxt(const char* side, float disp, float coord, float fjust, const std::string& text) {
  trace(std::string("mtxt ") + side + " " + tn(disp) + " " + tn(coord) + " " + tn(fjust) + " " +
        text);
  cpgmtxt(side, disp, coord, fjust, text.c_str());
}

// Numbers at the major ticks of one axis, placed as the library places its own.
void axis_numbers(bool xaxis, std::string_view opt, double tick) {
  const double a = xaxis ? g_win.x1 : g_win.y1, b = xaxis ? g_win.x2 : g_win.y2;
  const double lo = std::min(a, b), hi = std::max(a, b);
  const double kfirst = std::ceil(lo / tick - 1e-6), klast = std::floor(hi / tick + 1e-6);
  if (!(klast - kfirst < 1000)) return;  // far too many ticks to number
  const bool n = has_any(opt, "Nn"), m = has_any(opt, "Mm"), v = has_any(opt, "Vv");
  for (double k = kfirst; k <= klast; k += 1.0) {
    const double val = k * tick;
    const float at = static_cast<float>((val - a) / (b - a));
    const std::string t = tick_number(val, tick);
    if (xaxis) {
      if (n) mtxt("B", 1.2f, at, 0.5f, t);
      if (m) mtxt("T", 0.8f, at, 0.5f, t);
    } else {
      if (n) v ? mtxt("LV", 0.7f, at, 1.0f, t) : mtxt("L", 0.7f, at, 0.5f, t);
      if (m) v ? mtxt("RV", 0.7f, at, 0.0f, t) : mtxt("R", 1.2f, at, 0.5f, t);
    }
  }
}

}  // namespace

void box(const char* xopt, double xtick, int nxsub, const char* yopt, double ytick, int nysub) {
  if (!g_open) return;
  const std::string xo = xopt ? xopt : "", yo = yopt ? yopt : "";
  const double xt = finite(xtick) && xtick > 0 ? xtick : 0.0;
  const double yt = finite(ytick) && ytick > 0 ? ytick : 0.0;
  const bool own_x = own_numbers(xo, xt), own_y = own_numbers(yo, yt);
  std::string x1, x2, y1, y2;
  split_numbers(own_x ? without_numbers(xo) : xo, x1, x2);
  split_numbers(own_y ? without_numbers(yo) : yo, y1, y2);
  box_call(x1, static_cast<float>(xt), nxsub, y1, static_cast<float>(yt), nysub);
  if (!x2.empty() || !y2.empty())
    box_call(x2, static_cast<float>(xt), nxsub, y2, static_cast<float>(yt), nysub);
  if (own_x) axis_numbers(true, xo, xt);
  if (own_y) axis_numbers(false, yo, yt);
}

void lab(std::string_view xlbl, std::string_view ylbl, std::string_view toplbl) {
  if (!g_open) return;
  const std::string x = translate_escapes(xlbl), y = translate_escapes(ylbl),
                    t = translate_escapes(toplbl);
  trace("lab " + x + "|" + y + "|" + t);
  cpglab(x.c_str(), y.c_str(), t.c_str());
}

void ptxt(double x, double y, double angle, double fjust, std::string_view text) {
  if (!g_open || !finite(x) || !finite(y) || !finite(angle) || !finite(fjust)) return;
  const std::string t = translate_escapes(text);
  trace("ptxt " + tn(to_single(x)) + " " + tn(to_single(y)) + " " + tn(angle) + " " + tn(fjust) +
        " " + t);
  cpgptxt(to_single(x), to_single(y), static_cast<float>(angle), static_cast<float>(fjust),
          t.c_str());
}

void set_trace(std::vector<std::string>* sink) { g_trace = sink; }

}  // namespace vesk::gfx

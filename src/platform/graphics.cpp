#include "platform/graphics.h"

#include <cpgplot.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace vesk::gfx {
namespace {

bool g_open = false;
std::vector<std::string>* g_trace = nullptr;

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

// World window limits that the library accepts.
void safe_limits(double& a, double& b) {
  if (!finite(a) || !finite(b) || to_single(a) == to_single(b)) {
    a = 0.0;
    b = 1.0;
  }
}

// Hands a polyline over in runs of finite points.
template <typename Fn>
void for_finite_runs(std::span<const double> x, std::span<const double> y, Fn&& fn) {
  const std::size_t n = std::min(x.size(), y.size());
  std::vector<float> xs, ys;
  xs.reserve(n);
  ys.reserve(n);
  auto flush = [&]() {
    if (!xs.empty()) fn(static_cast<int>(xs.size()), xs.data(), ys.data());
    xs.clear();
    ys.clear();
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (finite(x[i]) && finite(y[i])) {
      xs.push_back(to_single(x[i]));
      ys.push_back(to_single(y[i]));
    } else {
      flush();
    }
  }
  flush();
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

int open(const std::string& device) {
  if (g_open) end();
  trace("open " + device);
  const int id = cpgopen(device.c_str());
  g_open = id > 0;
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
}

void line(std::span<const double> x, std::span<const double> y) {
  if (!g_open) return;
  for_finite_runs(x, y, [](int n, const float* xs, const float* ys) {
    if (n < 2) return;
    trace("line " + std::to_string(n));
    cpgline(n, xs, ys);
  });
}

void move(double x, double y) {
  if (!g_open || !finite(x) || !finite(y)) return;
  trace("move " + tn(to_single(x)) + " " + tn(to_single(y)));
  cpgmove(to_single(x), to_single(y));
}
void draw(double x, double y) {
  if (!g_open || !finite(x) || !finite(y)) return;
  trace("draw " + tn(to_single(x)) + " " + tn(to_single(y)));
  cpgdraw(to_single(x), to_single(y));
}
void arro(double x1, double y1, double x2, double y2) {
  if (!g_open || !finite(x1) || !finite(y1) || !finite(x2) || !finite(y2)) return;
  trace("arro " + tn(to_single(x1)) + " " + tn(to_single(y1)) + " " + tn(to_single(x2)) + " " +
        tn(to_single(y2)));
  cpgarro(to_single(x1), to_single(y1), to_single(x2), to_single(y2));
}

void poly(std::span<const double> x, std::span<const double> y) {
  if (!g_open) return;
  const std::size_t n = std::min(x.size(), y.size());
  std::vector<float> xs, ys;
  xs.reserve(n);
  ys.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!finite(x[i]) || !finite(y[i])) continue;  // a polygon cannot be broken: drop the point
    xs.push_back(to_single(x[i]));
    ys.push_back(to_single(y[i]));
  }
  if (xs.size() < 2) return;
  trace("poly " + std::to_string(xs.size()));
  cpgpoly(static_cast<int>(xs.size()), xs.data(), ys.data());
}

void rect(double x1, double x2, double y1, double y2) {
  if (!g_open || !finite(x1) || !finite(x2) || !finite(y1) || !finite(y2)) return;
  trace("rect " + tn(to_single(x1)) + " " + tn(to_single(x2)) + " " + tn(to_single(y1)) + " " +
        tn(to_single(y2)));
  cpgrect(to_single(x1), to_single(x2), to_single(y1), to_single(y2));
}

void pt(std::span<const double> x, std::span<const double> y, int symbol) {
  if (!g_open) return;
  for_finite_runs(x, y, [symbol](int n, const float* xs, const float* ys) {
    trace("pt " + std::to_string(n) + " " + std::to_string(symbol));
    cpgpt(n, xs, ys, symbol);
  });
}

void erry(std::span<const double> x, std::span<const double> y1, std::span<const double> y2,
          double t) {
  if (!g_open) return;
  const std::size_t n = std::min({x.size(), y1.size(), y2.size()});
  std::vector<float> xs, a, b;
  for (std::size_t i = 0; i < n; ++i) {
    if (!finite(x[i]) || !finite(y1[i]) || !finite(y2[i])) continue;
    xs.push_back(to_single(x[i]));
    a.push_back(to_single(y1[i]));
    b.push_back(to_single(y2[i]));
  }
  if (xs.empty()) return;
  trace("erry " + std::to_string(xs.size()));
  cpgerry(static_cast<int>(xs.size()), xs.data(), a.data(), b.data(),
          static_cast<float>(finite(t) ? t : 1.0));
}

double label_safe_tick(double tick) {
  if (!finite(tick) || tick <= 0) return 0.0;
  const double p = std::pow(10.0, std::floor(std::log10(tick)));
  const double m = std::max(1.0, std::nearbyint(tick / p));
  return m * p;
}

void box(const char* xopt, double xtick, int nxsub, const char* yopt, double ytick, int nysub) {
  if (!g_open) return;
  const float xt = static_cast<float>(label_safe_tick(xtick));
  const float yt = static_cast<float>(label_safe_tick(ytick));
  std::string x1, x2, y1, y2;
  split_numbers(xopt ? xopt : "", x1, x2);
  split_numbers(yopt ? yopt : "", y1, y2);
  box_call(x1, xt, nxsub, y1, yt, nysub);
  if (!x2.empty() || !y2.empty()) box_call(x2, xt, nxsub, y2, yt, nysub);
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

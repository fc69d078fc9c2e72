// Downhill bracketing and golden-section refinement of a one-dimensional
// minimum.
#include "toolkit/minimize/minimize.h"

#include <algorithm>
#include <cmath>

#include "platform/format.h"

namespace vesk {
namespace {

double eval(const Func1D& f, double x) { return f(x); }  // the function gets its own copy

}  // namespace

void bracketingm(double& a, double& b, double& c, double& fa, double& fb, double& fc,
                 const Func1D& f) {
  constexpr double GOLD = 1.618034;
  constexpr double GLIMIT = 100.0;
  constexpr double TINY = 1e-20;
  fa = eval(f, a);
  fb = eval(f, b);
  // Swapping makes b the lower of the two starting points, so every later step walks from a
  // through b downhill.
  if (fb > fa) {
    std::swap(a, b);
    std::swap(fa, fb);
  }
  // The first c lies one golden step past b: a = 0, b = 1 gives c = 2.618034.
  c = b + GOLD * (b - a);
  fc = eval(f, c);
  int cycles = 0;
  // The loop ends once fc rises above fb, since (a, b, c) then brackets a minimum.
  while (fb >= fc) {
    ++cycles;
    const double r = (b - a) * (fb - fc);
    const double q = (b - c) * (fb - fa);
    const double qr = q - r;
    double mag = std::fabs(qr);
    // Clamping |q - r| to TINY keeps the parabola step finite when the three points are nearly
    // collinear.
    if (!(mag > TINY)) mag = TINY;  // also when q - r is not a number
    const double s = std::copysign(mag, qr);
    // u is the vertex of the parabola through (a, fa), (b, fb), (c, fc).
    double u = b - ((b - c) * q - (b - a) * r) / (2.0 * s);
    // ulim caps the parabolic jump at 100 intervals (c - b) beyond c.
    const double ulim = b + GLIMIT * (c - b);
    double fu;
    if ((b - u) * (u - c) > 0.0) {
      fu = eval(f, u);
      // The minimum lies between b and c: the triple becomes (b, u, c).
      if (fu < fc) {
        a = b;
        b = u;
        fa = fb;
        fb = fu;
        return;
      }
      // The minimum lies between a and u: the triple becomes (a, b, u).
      if (fu > fb) {
        c = u;
        fc = fu;
        return;
      }
      // The parabola point helped neither way, so a default golden step past c is taken.
      u = c + GOLD * (c - b);
      fu = eval(f, u);
    } else if ((c - u) * (u - ulim) > 0.0) {
      fu = eval(f, u);
      if (fu < fc) {
        b = c;
        c = u;
        u = c + GOLD * (c - b);
        fb = fc;
        fc = fu;
        fu = eval(f, u);
      }
    } else if ((u - ulim) * (ulim - c) >= 0.0) {
      u = ulim;
      fu = eval(f, u);
    } else {
      u = c + GOLD * (c - b);
      fu = eval(f, u);
    }
    // The oldest point is dropped and the triple shifts one place downhill.
    a = b;
    b = c;
    c = u;
    fa = fb;
    fb = fc;
    fc = fu;
    if (cycles >= 101) {
      fmt::print("(4x,a)", {"... WARNING bracketing has more than 100 iterations"});
      fmt::print("(4x,a)", {"... Usually this happens when there are ZERO arrays"});
      return;
    }
  }
}

double goldenslumbers(double a, double b, double c, double tol, double& xmin, const Func1D& f) {
  // R + C = 1, so each step keeps the fraction R of the bracket.
  constexpr double R = 0.61803399;
  constexpr double C = 0.38196601;
  double x0 = a, x3 = c, x1, x2;
  // The second interior point goes into the larger of the two intervals beside b.
  if (std::fabs(c - b) > std::fabs(b - a)) {
    x1 = b;
    x2 = b + C * (c - b);
  } else {
    x2 = b;
    x1 = b - C * (b - a);
  }
  double f1 = eval(f, x1);
  double f2 = eval(f, x2);
  int steps = 0;
  // The search stops when the bracket is narrow relative to the interior points' size.
  while (std::fabs(x3 - x0) > tol * (std::fabs(x1) + std::fabs(x2))) {
    // The end beyond the higher interior point is dropped, so x1 < x2 stay inside (x0, x3).
    if (f2 < f1) {
      x0 = x1;
      x1 = x2;
      x2 = R * x2 + C * x3;
      f1 = f2;
      f2 = eval(f, x2);
    } else {
      x3 = x2;
      x2 = x1;
      x1 = R * x1 + C * x0;
      f2 = f1;
      f1 = eval(f, x1);
    }
    if (++steps >= 101) {
      fmt::print("(4x,a)", {"... WARNING GoldenSlumbers has more than 100 iterations"});
      fmt::print("(4x,a)", {"... Usually this happens when there are ZERO arrays"});
      break;
    }
  }
  // The lower of the two last interior values gives both xmin and the result.
  if (f1 < f2) {
    xmin = x1;
    return f1;
  }
  xmin = x2;
  return f2;
}

}  // namespace vesk

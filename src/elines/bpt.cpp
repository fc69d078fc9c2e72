// BPT classification of the emission-line spectrum.
#include "elines/bpt.h"

#include <cmath>

namespace vesk {

double calcgr(double x) {
  const double e = std::exp(11.4818 * x);
  return (0.27297 * x * x + 1.1358 * x - 30.787) * (e - 1.0) / (e + 1.0) - 31.093;
}

double calcka(double x) { return x < 0.03999 ? 0.61 / (x - 0.05) + 1.3 : -60.0; }

double calcke(double x) { return x < 0.46 ? 0.61 / (x - 0.47) + 1.19 : -60.0; }

double calcsc(double x) { return 1.05 * x + 0.45; }

int bpt_class(double x, double y) {
  int flag = -999;
  const double gr = calcgr(x), ka = calcka(x), ke = calcke(x);
  if (gr > y) flag = 0;
  if (gr <= y && y <= ka) flag = 1;
  if (ka < y && y <= ke) flag = 2;
  if (y > ke && x > -1.2) flag = y > calcsc(x) ? 4 : 3;
  return flag;
}

void bpt_classify(double f5007, double e5007, double fhb, double ehb, double f6583,
                  double e6583, double fha, double eha, double x, double y, int& flag) {
  auto strong = [](double f, double e) { return f > 0.0 && f > 0.2 * e; };
  if (!(strong(f5007, e5007) && strong(fhb, ehb) && strong(f6583, e6583) && strong(fha, eha)))
    return;
  // The ratios of a strong line set are finite; a missing ratio (-999 from a
  // block whose ratio was not formed) would otherwise place the point.
  if (!std::isfinite(x) || !std::isfinite(y) || x == -999.0 || y == -999.0) return;
  const int c = bpt_class(x, y);
  if (c != -999) flag = c;
}

void selectgalaxies(LineFitContext& ctx) {
  const LineCheckMemory& m = ctx.mem;
  bpt_classify(m.o3f__red[0], m.o3e__red[0], m.h___beta[0], m.hbe_beta[0], m.nii__red[0],
               m.niie_red[0], m.h__alpha[0], m.hae_alph[0], ctx.res.log_n2ha[0],
               ctx.res.log_o3hb[0], ctx.res.Flag_BPT);
}

}  // namespace vesk

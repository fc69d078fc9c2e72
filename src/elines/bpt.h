// BPT classification: position of the spectrum in the diagram
// log10([OIII]5006.8/Hbeta) against log10([NII]6583.5/Halpha).
//   calcgr: pure star-formation limit (Stasinska et al. 2006)
//   calcka: star-formation limit (Kauffmann et al. 2003)
//   calcke: maximum-starburst line (Kewley et al. 2001)
//   calcsc: LINER/Seyfert division (Schawinski et al. 2007)
// Flag_BPT: -999 undefined, 0 pure star-forming, 1 star-forming, 2 composite,
// 3 LINER, 4 Seyfert.
#pragma once

#include "elines/elines.h"

namespace vesk {

double calcgr(double x);
double calcka(double x);
double calcke(double x);
double calcsc(double x);

// Class of the point (x, y) by the four ordered tests; -999 when none holds.
int bpt_class(double x, double y);

// The classification of one call of the line fit from the block-1 values of
// the four lines: class only when every flux is above 0 and above 0.2 times
// its own error; otherwise flag is left as it is.
void bpt_classify(double f5007, double e5007, double fhb, double ehb, double f6583,
                  double e6583, double fha, double eha, double x, double y, int& flag);

// On the line-fit context (check memory and ratio arrays, block 1); writes
// ctx.res.Flag_BPT.
void selectgalaxies(LineFitContext& ctx);

}  // namespace vesk

// Verbosity switches.
#pragma once

#include "config/settings.h"

namespace vesk {

// When enable is 1, sets the six switches from the level (0..10; any other
// level turns all off). Otherwise leaves them unchanged.
void verbositymode(Verbosity& v, int enable, int level);
void verbositymode(int& VerbRead, int& VerbProc, int& VerbFit, int& VerbBasic, int& VerbAll,
                   int& VerbUsed, int enable, int level);

}  // namespace vesk

/*
 * Turns a verbosity level into six on/off switches.
 */
#include "config/verbosity.h"

namespace vesk {

void verbositymode(int& VerbRead, int& VerbProc, int& VerbFit, int& VerbBasic, int& VerbAll, int& VerbUsed,
                   int enable, int level) {
  if (enable != 1) return;
  // All switches are cleared first, so level 0 or an out-of-range level leaves every switch off.
  VerbRead = VerbProc = VerbFit = VerbBasic = VerbAll = VerbUsed = 0;
  if (level < 1 || level > 10) return;
  // Levels 1 to 7 are a bit mask: 5 sets VerbRead and VerbFit.
  if (level <= 7) {
    VerbRead = level & 1;
    VerbProc = (level >> 1) & 1;
    VerbFit = (level >> 2) & 1;
    return;
  }
  // Level 8 turns on the four basic switches; 9 adds VerbAll, 10 VerbUsed.
  VerbRead = VerbProc = VerbFit = VerbBasic = 1;
  VerbAll = level >= 9 ? 1 : 0;
  VerbUsed = level >= 10 ? 1 : 0;
}

void verbositymode(Verbosity& v, int enable, int level) {
  verbositymode(v.VerbRead, v.VerbProc, v.VerbFit, v.VerbBasic, v.VerbAll, v.VerbUsed, enable, level);
}

}  // namespace vesk

/*
 * Tests verbositymode, which sets the six switches of a Verbosity from a level when enabled and
 * leaves them as they are when disabled.
 */
#include <gtest/gtest.h>

#include "config/verbosity.h"

namespace vesk {
namespace {

TEST(Verbosity, LevelTable) {
  // Levels 0 to 7 set the read, proc and fit switches from bits 0, 1 and 2 of the level; for
  // example, 5 gives 1, 0, 1. Levels 8, 9 and 10 then switch on the other three one by one.
  const int table[11][6] = {{0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0},
                            {0, 0, 1, 0, 0, 0}, {1, 0, 1, 0, 0, 0}, {0, 1, 1, 0, 0, 0}, {1, 1, 1, 0, 0, 0},
                            {1, 1, 1, 1, 0, 0}, {1, 1, 1, 1, 1, 0}, {1, 1, 1, 1, 1, 1}};
  for (int level = 0; level <= 10; ++level) {
    Verbosity v{1, 1, 1, 1, 1, 1};
    verbositymode(v, 1, level);
    const int got[6] = {v.VerbRead, v.VerbProc, v.VerbFit, v.VerbBasic, v.VerbAll, v.VerbUsed};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(got[k], table[level][k]) << "level " << level << " switch " << k;
  }
  // Any level outside 0 to 10 clears every switch, even when all start set.
  for (int level : {-1, 11, -999}) {
    Verbosity v{1, 1, 1, 1, 1, 1};
    verbositymode(v, 1, level);
    EXPECT_EQ(v.VerbRead + v.VerbProc + v.VerbFit + v.VerbBasic + v.VerbAll + v.VerbUsed, 0);
  }
}

// A disabled call keeps VerbUsed at 1 from level 10, and the next enabled call replaces all six
// switches rather than only raising some.
TEST(Verbosity, DisabledLeavesSwitchesAndLaterCallsReplaceThem) {
  Verbosity v;
  verbositymode(v, 1, 10);
  verbositymode(v, 0, 0);
  EXPECT_EQ(v.VerbUsed, 1);
  verbositymode(v, 1, 1);
  EXPECT_EQ(v.VerbRead, 1);
  EXPECT_EQ(v.VerbProc + v.VerbFit + v.VerbBasic + v.VerbAll + v.VerbUsed, 0);
}

}  // namespace
}  // namespace vesk

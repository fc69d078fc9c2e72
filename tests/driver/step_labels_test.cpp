// The step reports of a pass at the lowest verbosity, seen by running VESK.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>
#include <string>

#include "driver/run_helpers.h"
#include "support/testenv.h"

namespace vesk::test {
namespace {

// A rest-frame spectrum with a sloped continuum and a few emission lines.
std::string small_spectrum() {
  std::ostringstream out;
  unsigned s = 777;
  for (int i = 0; i < 3000; ++i) {
    const double l = 3700.0 + i;
    double f = 1.0 + 0.3 * (l - 5000.0) / 5000.0;
    for (const auto& [c, a] : {std::pair{4861.3, 2.0}, {5006.8, 3.0}, {6562.8, 6.0}, {6583.4, 2.0}})
      f += a * std::exp(-0.5 * std::pow((l - c) / 2.0, 2));
    s = s * 1103515245u + 12345u;
    f += 0.02 * ((s >> 16) % 1000 / 500.0 - 1.0);
    out << l << " " << f << " 0.02 0\n";
  }
  return out.str();
}

// At verbosity 0 the only step report of each pass is the elapsed time of the
// reddening step followed by its label, on every pass, the base pass and the
// later ones alike; no other label and no other timer report is written.
TEST(StepLabels, OnlyTheReddeningStepReportsAtVerbosityZero) {
  TempDir dir;
  dir.write("a.txt", small_spectrum());
  dir.write("b.txt", small_spectrum());
  dir.write("list.txt", "a.txt\nb.txt\n");
  RunResult r = run_vesk({"-l", "list.txt", "-b", source_path("examples/base/Base.TOY.N"), "-s",
                          "4000", "7000", "2", "-verbose", "0"});
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_NE(r.out.find("    ... i_models: 2\n"), std::string::npos) << r.out;
  // Each timer report and the line after it: the reddening step's label, or
  // the sample tables' own report of a list run (not a step timer).
  const std::regex report(
      "\n    \\[SystemClock\\]\n    Elapsed time: *[0-9.]+ \\[s\\]\n    \\[SystemClock\\]\n    ([^\n]*)\n");
  int reddening = 0, tables = 0, other = 0;
  for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), report); it != std::sregex_iterator(); ++it) {
    const std::string next = (*it)[1];
    if (next == "i) Processing reddening law") ++reddening;
    else if (next == "... Closing locks stats file") ++tables;
    else ADD_FAILURE() << "timer report followed by: " << next, ++other;
  }
  EXPECT_EQ(reddening, 2) << r.out;
  EXPECT_EQ(tables, 2);
  EXPECT_EQ(count(r.out, "[SystemClock]"), 2u * (reddening + tables + other));
  EXPECT_EQ(count(r.out, "Processing reddening law"), 2u);
  for (const char* label :
       {"b) Read configuration file", "c) READ observed spectrum",
        "d) Eval baseline spectrum & fit emission-lines", "e) Read mask spectrum",
        "f) Read & rebin base spectra", "g prime) Read config plot",
        "h) Processing learning strategy", "j) Processing nebular continuum",
        "l) Processing featureless continuum"})
    EXPECT_EQ(r.out.find(label), std::string::npos) << label;
}

}  // namespace
}  // namespace vesk::test

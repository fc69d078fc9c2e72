// A short configuration for whole VESK runs in tests: one loop of 100
// generations and 10 clusters, so a pass on the toy base takes about a second.
#pragma once

#include <fstream>
#include <string>

#include "config/config.h"
#include "support/testenv.h"

namespace vesk::test {

// Writes VESK.config and PLOT.config in the working directory: IsOutput,
// the result plot (and the redshift plot) on or off, and IsSkipOn.
inline void short_configuration(int IsOutput = 3, bool plots = true, int IsSkipOn = 1) {
  create_conf("VESK.config");
  std::string conf = read_file("VESK.config");
  set_key(conf, "Fverbose", "0");
  set_key(conf, "Numloops", "1");
  set_key(conf, "Maxitera", "100");
  set_key(conf, "Ncluster", "10");
  set_key(conf, "IsOutput", std::to_string(IsOutput));
  set_key(conf, "IsPlotOn", plots ? "1" : "0");
  set_key(conf, "IsSkipOn", std::to_string(IsSkipOn));
  std::ofstream("VESK.config") << conf;
  create_plot("PLOT.config");
  std::string plot = read_file("PLOT.config");
  set_key(plot, "Redshift", plots ? "1" : "0");
  std::ofstream("PLOT.config") << plot;
}

}  // namespace vesk::test

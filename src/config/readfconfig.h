// The main configuration file ("VESK.config", 90 lines): default writer and reader.
#pragma once

#include <string>

#include "config/settings.h"

namespace vesk {

// Writes the default 90-line configuration under `filename` (replacing an
// existing file as a whole). Returns false when the file could not be written;
// nothing partial is left behind.
bool create_conf(const std::string& filename);

// Reads the main configuration `arq_conf` (full name) into `cr` and `seed_org`,
// replaces out-of-range values with a report in the problem log `arq_prob`,
// and brings Fverbose into 0..10 (line 10 is taken only when Fverbose <= -999
// on entry). Outcome:
//   Accepted  - IsKeepOn unchanged, arq_conf unchanged;
//   NotOpened - IsKeepOn = 0, arq_conf unchanged, nothing printed or logged;
//   Rejected  - IsKeepOn = 0, arq_conf = "NONE", report on screen and in the log.
ConfigOutcome readfconfig(std::string& arq_conf, const std::string& arq_prob, ConfigRecord& cr,
                          int& seed_org, int& IsKeepOn, int& Fverbose);

}  // namespace vesk

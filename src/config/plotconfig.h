// The plot configuration file ("PLOT.config", 38 lines): default writer and reader.
#pragma once

#include <string>

#include "config/settings.h"

namespace vesk {

// Writes the default 38-line plot configuration under `filename` (replacing an
// existing file as a whole). Returns false when the file could not be written.
bool create_plot(const std::string& filename);

// Reads the plot configuration `arq_plot` (full name) into `pc`; problem
// reports go to the log `arq_outs` (the driver passes the problem log).
// `verbose` 1 prints the echo. Outcome:
//   Accepted  - status unchanged;
//   NotOpened - status = 0, nothing printed: write the defaults and read again;
//   Rejected  - status = 0 after "[ReadPLOTcon] Plot-file contains ERROR": the
//               existing file is left as it is and the run ends.
ConfigOutcome readplotcon(const std::string& arq_plot, const std::string& arq_outs,
                          PlotConfig& pc, int& status, int verbose);

}  // namespace vesk

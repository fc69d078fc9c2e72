// Demonstration tool: an interactive walkthrough of an example command line
// that writes the sample spectrum "0267.51608.173.7xt" the command reads.
#pragma once

#include <string>

namespace vesk {

// Asks whether to go on (one line from standard input); on "y" or "yes"
// explains the example command and writes the demonstration spectrum file
// into the working directory. Any other answer, or end of input, returns at
// once without touching the file. `kind` is kept for the caller ("SF") and
// does not change the walkthrough. Never ends the process itself.
void DemoFit(const std::string& kind);

}  // namespace vesk

// The pass sequence: one pass per spectrum through every stage in order.
#pragma once

#include "driver/run.h"

namespace vesk {

// Run-wide preparation after the command line: the list reader and the
// output suffix, normalised once.
void prepare_run(Run& run);

// One pass (one spectrum). Ends the run by throwing RunEnd where the
// conditions of the run say so.
void run_pass(Run& run);

}  // namespace vesk

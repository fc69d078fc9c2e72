// Pass steps between the grid spectrum and the fit: the emission-line fit on
// the residual about the pseudo-continuum, the mask-file windows, and (once
// per run) the base library on the grid with its working base.
#pragma once

#include "driver/run.h"

namespace vesk {

void emission_lines_step(Run& run);   // emission lines on grfluxes - grsmooth
void mask_windows_step(Run& run);     // mask file read (reuse rule) and code-8 windows
void base_library_step(Run& run);     // read, rebin and smooth the base (base_loaded 0)
void working_base_step(Run& run);     // kmeans on the base pass

}  // namespace vesk

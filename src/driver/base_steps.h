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

// Columns of the working base asked of kmeans: Ncluster clusters when the
// learning stage is on and the base has at least 500 elements and more than
// three times Ncluster; else one column per element.
int working_columns(int AI_learn, int Ncluster, int Nbasetot);

}  // namespace vesk

// The redshift plot of the redshift step: the three correlation curves around
// the found velocity with the fitted Gaussian, the found velocities and
// redshifts as text, and the spectrum in the observed and the rest frame,
// whole and in two zooms chosen by the spectral class.
#pragma once

#include <string>

#include "redshift/detredshift.h"

namespace vesk {

// Draws the plot to trimmed data.fileplot + ".coL.eps". When the stem's last
// path component (blanks inside it included) has 81 characters or more the
// plot is drawn to "./.Temp_redshift" + the first free counter 001..500 +
// ".coL.eps" and copied to the full name; with all 500 names taken no plot is
// drawn.
void plot_curves(const RedshiftPlotData& data);

// The name of the plot file that could not be written since the last call
// ("" when none), for the driver to fail the spectrum.
std::string take_redshift_plot_failure();

// Installs plot_curves as the redshift step's plot routine. The driver calls
// it once at start-up.
void install_redshift_plot();

}  // namespace vesk

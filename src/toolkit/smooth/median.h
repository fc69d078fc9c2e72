// Running medians and the simulated-noise routine.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace vesk {

// Running median with window W (positions no full window reaches stay 0); status := 1.
std::vector<double> medianarray(std::span<const double> x__array, int W, int& status,
                                int verbose);

// Running median of medianarray with both ends completed by growing windows and end points from an extrapolated value.
std::vector<double> smoothmedia(std::span<const double> x__array, int W, int& status,
                                int verbose);

// grfluxes := prfluxes + uniform noise of half-width norm_ext / SToNoise (norm_ext = flux at lambda0), grerrors := norm_ext / SToNoise; SNwindow / SN_normw the ratio reached in [low1, high1] / [low2, high2]; flag := 0; on a problem a report to screen (verbose 1) and arq_logs, IsKeepOn := 0.
void addnoisev01(std::span<const double> grlambda, std::span<const double> prfluxes,
                 std::span<double> grfluxes, std::span<double> grerrors, double lambda0,
                 double low1, double high1, double low2, double high2, double SToNoise,
                 double& SN_normw, double& SNwindow, int n, const std::string& arq_logs,
                 int& flag, int& IsKeepOn, int verbose = 0);

}  // namespace vesk

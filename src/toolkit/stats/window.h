// Window statistics of spectrum-like vectors: the median above a threshold
// and the masked mean, median, variance and deviation inside a wavelength
// window.
#pragma once

#include <span>

namespace vesk {

// Saux_med := median of those of the first n values of s_median strictly above Sgreater (-999 when none); isort 0 quicksort, else Shell sort; s_median is not changed.
void med1_vector(std::span<const double> s_median, double Sgreater, double& Saux_med, int n,
                 int isort, int verbose = 0);

// Mean, median, variance, deviation of y over llow_lim <= x <= lupp_lim, y > Sgreater, w == 0 (Sgreater when < 2 points qualify); isort 1 quicksort, else Shell sort; status 1 accepted, 0 refused (results 0, report on standard output).
void statsvector(std::span<const double> x, std::span<const double> y, std::span<const double> w,
                 double llow_lim, double lupp_lim, double Sgreater, double& faux_ave,
                 double& faux_med, double& faux_var, double& faux_sig, int isort, int& status,
                 int verbose = 0);

}  // namespace vesk

// Differential-evolution engine of the population fit, with its kinematic
// refits, convergence blocks, termination tests and reports.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "fit/objective.h"
#include "toolkit/colmatrix.h"

namespace vesk::fit {

// Inputs of one engine run.
struct DeInputs {
  const ColMatrix* b_fluxes = nullptr;  // NGlambda x Ncols, not convolved
  int Ncols = 0;                         // Nc
  std::span<const double> grlambda, o_fluxes, o_errors, red_term;  // grid vectors
  std::span<const double> qhc;        // photon rate of each column (Nc used)
  std::span<const double> fluxnorm;   // flux at lbd_norm of each column (Nc used)
  EmLines lines;                      // emission-line inputs of the objective
  std::span<const double> plow_pop, pupp_pop;  // bounds (Numparam used)
  std::span<const int> indexcom;               // convergence mask (Numparam used)
  int NGlambda = 0;
  int Numparam = 0;                   // D
};

// Settings of one engine run.
struct DeSettings {
  double FitnessV = -1e-15;
  double Cruzover = 0.75;
  double Mutation = 0.8;      // in/out (rewritten only by de_modes[0] = 1 or 2)
  double randomCR = 0.8;      // in/out
  double lbd_norm = 4020.0;
  double qlbdnorm = 0.0;
  double temperature = 0.0;   // reported only
  double threshold_rep = 0.0; // reported only
  double PopConv = 1.3;       // convergence threshold of this run
  std::array<int, 3> de_modes{0, 1, 0};
  int Maxitera = 800;
  int Nindivid = 7;
  int Fresresh = 200;
  int strategy = 6;
  int PAverage = 1;
  int IsNEBcOn = 0, IsNEBcPL = 0, IsLeakOn = 0;
  int Self_Con = 1;           // self-consistency mode handed to the objective
  int ScndLife = 0;           // 0: random start; 1: start from best_ind
  int reject_off = 0;         // 1 stops the count of rejected trials
  int seedspec = 0;
  int verbose = 0;
  std::string fileplot;       // shown in the verbose progress line
  std::string arq_prob;       // log receiving the engine's problem reports ("" = screen only)
};

// Results of one engine run (besides best_ind and synthesy).
struct DeResult {
  double chi2_best = 0.0;     // chi-square of the best vector
  double penalty_best = 0.0;  // emission-line penalty of the best vector
  double final_flag = 0.0;    // line-consistency flag of the best vector, 1.0 or 0.0
  double adev_min = 0.0;      // smallest mean deviation
  ColMatrix popxbest;         // Nindivid x Numparam, individual x slot
  ColMatrix soma_par;         // running sums of the slots, Nindivid x Numparam
  ColMatrix quad_par;         // running sums of the squared slots
  int n_iteras = 0;
  int N_passos = 0;
  int precision = 1;          // 0 after a block with negative variances
  int Converge = 0;
  int Neff = 1;               // effective point count of the run
};

// One differential-evolution run. best_ind (>= Numparam values): start vector
// in (ScndLife = 1), best vector out. synthesy (>= NGlambda): model of the
// best vector. A failure (no flux at lbd_norm, a failed convolution, a start
// row without stellar light, inconsistent sizes) is reported, sets IsKeepOn
// to 0 and returns; no result of a failed run may be used.
void de_synthesis(const DeInputs& in, DeSettings& set, std::vector<double>& best_ind,
                  std::vector<double>& synthesy, DeResult& res, int& IsKeepOn);

// Random permutation of 1 .. n (equal deviates rank by position).
void randperm(std::vector<int>& out, int n);

// Size of the convolution kernel for an upper dispersion bound: int(upper/6), at least 41.
int kernel_points(double sigma_upper);

}  // namespace vesk::fit

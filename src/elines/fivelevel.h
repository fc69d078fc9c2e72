// Five-level-atom model of a nebular ion: atomic data (level energies,
// weights, transition probabilities, collision strengths) and the solver that
// turns an observed diagnostic line ratio into an electron temperature or an
// electron density.
//
// Ion code: Z * 1000 + (ionisation stage - 1) * 10 + d, d = 1 for a density
// and 2 for a temperature diagnostic (16011 = [SII] density, 8022 = [OIII]
// temperature). The atomic data are selected by the code without its last
// digit.
#pragma once

#include <array>

namespace vesk {

// The five-level atom record `atomdata`. Indices run 1..5 (entry 0 unused) so
// that a(i, j) reads as "upper level i to lower level j".
struct AtomData {
  std::array<double, 6> t{};                   // level energies as wavenumbers (1/Angstrom), t[1] = 0
  std::array<int, 6> weight{};                 // statistical weights
  std::array<std::array<double, 6>, 6> a{};    // a[i][j], i > j: transition probability (1/s)
  std::array<std::array<double, 6>, 6> omega{};// omega[i][j], i > j: collision strength
  std::array<double, 6> ncrit{};               // critical densities of levels 2..5 (cm^-3), from the solver
};

// Level populations pop[1..5] and emissivities jl[i][j] (upper i, lower j).
using LevelPops = std::array<double, 6>;
using Emissivities = std::array<std::array<double, 6>, 6>;

// True when the record holds an ion (pari found data for the code).
bool atom_has_data(const AtomData& atomdata);

// Loads energies, weights and transition probabilities of the ion; clears
// every a and omega first. A code of no known ion leaves a and omega 0 and
// changes nothing else.
void pari(AtomData& atomdata, int ion_code);

// Collision strengths of the ion at the temperature Te (K). A code of no
// known ion changes nothing.
void parii(AtomData& atomdata, int ion_code, double Te);

// Prints the diagnostic being solved; for a density code a temperature
// outside 1000 .. 36000 K becomes 10000 K.
void input_values(int ion_code, double& ne, double& Te, double robs);

// Level populations, line emissivities and critical densities of the model at
// (Te, ne), with the collision strengths already loaded by parii. A zero
// pivot of the linear system throws vesk::RunEnd{1} after its message.
void solve(AtomData& atomdata, double ne, double Te, LevelPops& pop, Emissivities& jl);

// The model ratio RCAL of a diagnostic code from the emissivities; -999 for a
// code without a defined ratio.
double diagnostic_ratio(int ion_code, const Emissivities& jl);

// Searches Te (code ending in 2) or ne (code ending in 1) at which the model
// reproduces robs, by bisection in log space (Te 1000 .. 40000 K, ne 1 ..
// 1e8 cm^-3). Writes the last trial into Te or ne and leaves pop, jl and
// atomdata.ncrit of that trial. Needs pari for the same code. A ratio that is
// not a positive finite number, a code without a defined ratio, or an ion
// without data leave Te and ne unchanged (with a message).
void temden(AtomData& atomdata, int ion_code, double& ne, double& Te, double robs,
            LevelPops& pop, Emissivities& jl);

// Prints populations, critical densities and the result of a solution.
void print_output(const AtomData& atomdata, int ion_code, double ne, double Te,
                  const LevelPops& pop);

}  // namespace vesk

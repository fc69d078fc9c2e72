// Parameter vector of the population fit: slot layout, bounds, convergence
// mask, and the two narrowings of the bounds (nebular extinction from the
// Balmer decrement, kinematics from the fitted lines).
//
// All slot numbers in this interface are 1-based as in the vector layout
// description; the vectors themselves are 0-based, so slot k lives at [k - 1].
#pragma once

#include <span>
#include <vector>

namespace vesk::fit {

inline constexpr int kMaxSlots = 2000;        // capacity of a parameter vector
inline constexpr int kMaxIndivid = 300;       // capacity of a population
inline constexpr double kLightSpeed = 299792.458;

// Positions of the slots of a vector fitted with NC columns (1-based).
struct SlotLayout {
  int NC = 0;  // columns of the base the vector is fitted with
  int P = 0;   // IsNEBcPL
  int L = 0;   // IsLeakOn
  int N = 0;   // IsNEBcOn
  SlotLayout() = default;
  SlotLayout(int nc, int isnebcon, int isnebcpl, int isleakon)
      : NC(nc), P(isnebcpl), L(isleakon), N(isnebcon) {}
  int stellar() const { return NC - N - P; }          // S
  int count() const { return NC + P + 7 + L; }        // slot count
  int norm() const { return 1; }
  int column(int j) const { return j + 1; }           // value of column j
  int nebcoef() const { return NC - P + 1; }          // nebular coefficient (N = 1)
  int plamp() const { return NC + 1; }                // power-law amplitude (P = 1)
  int plindex() const { return NC + 2; }              // power-law index (P = 1)
  int avstar() const { return NC + P + 2; }
  int avneb() const { return NC + P + 3; }
  int vstar() const { return NC + P + 4; }
  int sstar() const { return NC + P + 5; }
  int vneb() const { return NC + P + 6; }
  int sneb() const { return NC + P + 7; }
  int leak() const { return NC + P + 8; }             // (L = 1)
};

// The configured parameter ranges: the seven (low, high) pairs in the order
// fnorm, fpopx, AVred, v0sys, vdsys, Fill, Power.
struct ParamRanges {
  double fnormlow = 0.5, fnormupp = 1.5;
  double fpopxlow = 0.0, fpopxupp = 1.0;
  double AVredlow = -0.5, AVredupp = 6.0;
  double v0syslow = -500.0, v0sysupp = 500.0;
  double vdsyslow = 0.0, vdsysupp = 500.0;
  double Fill_low = 0.0, Fill_upp = 1.0;
  double Powerlow = 0.5, Powerupp = 4.0;
};

// Bounds of every slot (kMaxSlots each, 0 beyond the count) and the
// convergence mask.
struct FitBounds {
  std::vector<double> plow_pop = std::vector<double>(kMaxSlots, 0.0);
  std::vector<double> pupp_pop = std::vector<double>(kMaxSlots, 0.0);
  std::vector<int> indexcom = std::vector<int>(kMaxSlots, 0);
  int Numparam = 0;  // slot count of the last setting
};

// Base bounds for column count NC (clears both tables first), slot count and
// indexcom. Returns the slot count (also stored in b.Numparam). A count above
// kMaxSlots or a non-positive NC returns 0 and leaves the tables cleared.
int set_base_bounds(FitBounds& b, const SlotLayout& lay, const ParamRanges& r, int Self_Con);

// indexcom(1 .. NC + 3) := 1, indexcom(NC + 4 .. count) := 0, 0 beyond.
void set_indexcom(std::vector<int>& indexcom, int NC, int count);

// Emission-line table access (51 lines x 3 blocks x 7 quantities).
inline constexpr int kLineHdelta = 15, kLineHgamma = 16, kLineHbeta = 24, kLineHalpha = 41;
inline int line_index(int line, int block, int quantity, int nvals = 21) {
  return (line - 1) * nvals + (block - 1) * 7 + (quantity - 1);
}

// What the bound narrowings read of the emission-line fit.
struct LineTable {
  std::span<const double> paramfit;  // nlines * nvals values
  std::span<const int> physical;     // at least 41 flags
  int Flag_BPT = -999;
  int nvals = 21;
};

// Nebular A_V from the Balmer decrement (first stage h = 0.2, second 0.1).
// Applied only when Halpha and Hbeta are physical, 0 <= Flag_BPT <= 2 and every
// block of both lines has a positive flux; otherwise nothing changes and false
// is returned. Updates AVnebula, the nebular A_V bounds and the nebular A_V of
// the start vector `start` (layout `lay`), and prints the report.
bool estimate_nebular_av(FitBounds& b, const SlotLayout& lay, std::span<double> start,
                         double& AVnebula, const LineTable& lines,
                         std::span<const double> oel_nebf, std::span<const double> qlbdline,
                         double h);

// Resets the four kinematic slots to the configured pairs.
void reset_kinematic_bounds(FitBounds& b, const SlotLayout& lay, const ParamRanges& r);

// Narrows the kinematic bounds from the fitted Halpha or Hbeta line (EW tests
// on block 1); prints the report. Returns false when nothing changed.
bool narrow_kinematics(FitBounds& b, const SlotLayout& lay, const LineTable& lines);

// Bounds of a second-stage cycle on the reduced base `lay`: the base bounds;
// then, when Halpha and Hbeta are physical and 0 <= Flag_BPT <= 2, the
// nebular A_V window AVnebula - 0.1 .. AVnebula + 0.1; then the kinematic
// narrowing from the lines. Returns the slot count of the base bounds (0 when
// the layout does not fit).
int second_stage_bounds(FitBounds& b, const SlotLayout& lay, const ParamRanges& r, int Self_Con,
                        const LineTable& lines, double AVnebula);

}  // namespace vesk::fit

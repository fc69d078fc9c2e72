// Synthetic spectra for the redshift and pseudo-continuum tests.
#pragma once

#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace vesk::test {

struct Line {
  double centre;     // rest wavelength (Å)
  double amplitude;  // peak height in continuum units (negative = absorption)
  double sigma;      // Gaussian width (Å)
};

// Spectrum on an even grid lo .. hi with step dl: a gently sloped continuum
// (level 1 at 5000 Å) plus Gaussian lines moved to velocity v (km/s), plus
// Gaussian noise of the given sigma (relative to the continuum).
inline std::pair<std::vector<double>, std::vector<double>> make_spectrum(
    double lo, double hi, double dl, const std::vector<Line>& lines, double v,
    double noise = 0.0, unsigned seed = 7, double level = 1.0) {
  const int n = static_cast<int>(std::floor((hi - lo) / dl + 0.5)) + 1;
  std::vector<double> lam(n), flux(n);
  std::mt19937 gen(seed);
  std::normal_distribution<double> nd(0.0, 1.0);
  const double zp1 = 1.0 + v / 299792.458;
  for (int i = 0; i < n; ++i) {
    lam[i] = lo + i * dl;
    const double cont = level * (1.0 + 0.2 * (lam[i] - 5000.0) / 5000.0);
    double f = cont;
    for (const Line& L : lines) {
      const double c = L.centre * zp1, s = L.sigma * zp1;
      const double d = (lam[i] - c) / s;
      if (std::fabs(d) < 12) f += cont * L.amplitude * std::exp(-0.5 * d * d);
    }
    if (noise > 0) f += cont * noise * nd(gen);
    lam[i] = lo + i * dl;
    flux[i] = f;
  }
  return {lam, flux};
}

// Emission lines at the centres the emission template weights give.
inline std::vector<Line> emission_lines() {
  return {{3727.5, 3.0, 1.5},  {4101.9, 0.5, 1.5},  {4340.45, 1.0, 1.5}, {4861.32, 2.0, 1.5},
          {4958.92, 1.5, 1.5}, {5006.85, 4.5, 1.5}, {6548.06, 1.2, 1.5}, {6562.78, 6.0, 1.5},
          {6583.39, 3.5, 1.5}, {6716.42, 1.2, 1.5}, {6730.78, 1.0, 1.5}};
}

// On a grid of whole Ångströms the absorption and post-starburst templates
// sit on the pixel nearest to each listed centre (the lower one on a tie), so
// the synthetic lines are placed at those pixels: they define the rest frame
// the search measures against.

// Metal absorption lines of the absorption template.
inline std::vector<Line> absorption_lines() {
  return {{3933.0, -0.6, 1.5},  {3968.0, -0.5, 1.5},  {4160.0, -0.15, 1.5}, {4299.0, -0.3, 1.5},
          {4537.0, -0.15, 1.5}, {5167.0, -0.25, 1.5}, {5173.0, -0.25, 1.5}, {5184.0, -0.2, 1.5},
          {5893.0, -0.3, 1.5},  {5965.0, -0.1, 1.5},  {6231.0, -0.1, 1.5},  {8498.0, -0.3, 1.5},
          {8542.0, -0.4, 1.5}};
}

// Balmer absorption series of a post-starburst spectrum, with a weak Ca K.
inline std::vector<Line> balmer_lines() {
  return {{3770.0, -0.4, 1.5},  {3797.0, -0.45, 1.5}, {3835.0, -0.5, 1.5},
          {3888.0, -0.55, 1.5}, {3970.0, -0.55, 1.5}, {4102.0, -0.55, 1.5},
          {4340.0, -0.5, 1.5},  {4861.0, -0.45, 1.5}, {6562.78, -0.35, 1.5},
          {3934.0, -0.1, 1.5}};
}

}  // namespace vesk::test

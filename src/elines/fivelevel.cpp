// Five-level atom: atomic data of the ions and the temperature/density solver.
#include "elines/fivelevel.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/format.h"
#include "platform/runend.h"

namespace vesk {

namespace {

// Collision-strength coefficients are kept as single-precision decimals.
inline double sp(float v) { return static_cast<double>(v); }

// c0 + c1 t4 + c2 t4^2 with single-precision coefficients.
inline double quad(float c0, float c1, float c2, double t4) {
  return sp(c0) + sp(c1) * t4 + sp(c2) * t4 * t4;
}

int base_code(int ion_code) { return (ion_code / 10) * 10; }

bool is_temperature_code(int ion_code) { return ion_code % 10 == 2; }

void set_levels(AtomData& d, double t2, double t3, double t4, double t5, int w1, int w2, int w3,
                int w4, int w5) {
  d.t = {0.0, 0.0, t2, t3, t4, t5};
  d.weight = {0, w1, w2, w3, w4, w5};
}

std::string trimmed(const char* fmtd, double v) { return fmt::fmt_trim(fmtd, v); }

}  // namespace

bool atom_has_data(const AtomData& d) {
  for (int i = 1; i <= 5; ++i)
    if (d.weight[i] <= 0) return false;
  return true;
}

void pari(AtomData& d, int ion_code) {
  for (auto& row : d.a) row.fill(0.0);
  for (auto& row : d.omega) row.fill(0.0);
  d.t[1] = 0.0;
  auto& a = d.a;
  switch (base_code(ion_code)) {
    case 16010:  // S II
      set_levels(d, 1.4853e-4, 1.48848e-4, 2.45249e-4, 2.45718e-4, 4, 4, 6, 2, 4);
      a[2][1] = 8.82e-4;
      a[3][1] = 2.6e-4;
      a[4][1] = 0.0906;
      a[5][1] = 0.225;
      a[3][2] = 3.35e-7;
      a[4][2] = 0.163;
      a[5][2] = 0.133;
      a[4][3] = 0.0779;
      a[5][3] = 0.179;
      a[5][4] = 1.03e-6;
      break;
    case 8020:  // O III
      set_levels(d, 1.132e-6, 3.062e-6, 2.02733e-4, 4.318577e-4, 1, 3, 5, 5, 1);
      a[2][1] = 2.62e-5;
      a[3][1] = 3.02e-11;
      a[4][1] = 2.74e-6;
      a[5][1] = 0.0;
      a[3][2] = 9.76e-5;
      a[4][2] = 6.74e-3;
      a[5][2] = 0.223;
      a[4][3] = 0.0196;
      a[5][3] = 7.85e-4;
      a[5][4] = 1.78;
      break;
    case 7010:  // N II: 3P0, 3P1, 3P2, 1D2, 1S0
      set_levels(d, 4.87e-7, 1.308e-6, 1.53162e-4, 3.26888e-4, 1, 3, 5, 5, 1);
      a[2][1] = 2.08e-6;
      a[3][1] = 1.16e-12;
      a[3][2] = 7.46e-6;
      a[4][1] = 5.25e-7;
      a[4][2] = 9.84e-4;
      a[4][3] = 2.91e-3;
      a[5][1] = 0.0;
      a[5][2] = 3.18e-2;
      a[5][3] = 1.55e-4;
      a[5][4] = 1.14;
      break;
    case 8010:  // O II: 4S3/2, 2D5/2, 2D3/2, 2P3/2, 2P1/2
      set_levels(d, 2.681055e-4, 2.683057e-4, 4.046801e-4, 4.0470e-4, 4, 6, 4, 4, 2);
      a[2][1] = 3.82e-5;
      a[3][1] = 1.65e-4;
      a[3][2] = 1.20e-7;
      a[4][1] = 5.22e-2;
      a[4][2] = 1.07e-1;
      a[4][3] = 5.78e-2;
      a[5][1] = 2.12e-2;
      a[5][2] = 5.63e-2;
      a[5][3] = 9.40e-2;
      a[5][4] = 1.4e-10;
      break;
    default:
      break;  // no data for this ion: a and omega stay 0
  }
}

void parii(AtomData& d, int ion_code, double Te) {
  const double t4 = Te * 1e-4;
  auto& o = d.omega;
  switch (base_code(ion_code)) {
    case 16010:  // S II
      o[2][1] = quad(3.06f, -0.29f, 0.02f, t4);
      o[3][1] = quad(4.592f, -0.437f, 0.03f, t4);
      o[4][1] = quad(0.78f, -0.0242f, 0.01f, t4);
      o[5][1] = quad(1.33f, 0.264f, -0.08f, t4);
      o[3][2] = quad(8.79f, -1.36f, 0.16f, t4);
      o[4][2] = quad(1.4575f, 0.111f, -0.05f, t4);
      o[5][2] = quad(3.282f, 0.223f, -0.13f, t4);
      o[4][3] = quad(2.502f, 0.1431f, -0.09f, t4);
      o[5][3] = quad(4.613f, 0.343f, -0.17f, t4);
      o[5][4] = quad(2.383f, 0.043f, -0.05f, t4);
      break;
    case 8020: {  // O III; the 1D and 1S strengths to the 3P term split by weight
      o[2][1] = quad(0.4825f, 0.0806f, -0.022f, t4);
      o[3][1] = quad(0.2397f, 0.0381f, -0.007f, t4);
      o[3][2] = quad(1.1325f, 0.203f, -0.05f, t4);
      const double D = quad(1.835f, 0.3981f, -0.06f, t4);
      o[4][1] = D / 9.0;
      o[4][2] = D / 3.0;
      o[4][3] = 5.0 * D / 9.0;
      const double S = quad(0.2127f, 0.0767f, -0.013f, t4);
      o[5][1] = S / 9.0;
      o[5][2] = S / 3.0;
      o[5][3] = 5.0 * S / 9.0;
      o[5][4] = quad(0.3763f, 0.3375f, -0.105f, t4);
      break;
    }
    case 7010: {  // N II, constants near 1e4 K
      o[2][1] = sp(0.408f);
      o[3][1] = sp(0.272f);
      o[3][2] = sp(1.12f);
      const double D = sp(2.64f);
      o[4][1] = D / 9.0;
      o[4][2] = D / 3.0;
      o[4][3] = 5.0 * D / 9.0;
      const double S = sp(0.293f);
      o[5][1] = S / 9.0;
      o[5][2] = S / 3.0;
      o[5][3] = 5.0 * S / 9.0;
      o[5][4] = sp(0.834f);
      break;
    }
    case 8010:  // O II, constants near 1e4 K
      o[2][1] = sp(0.801f);
      o[3][1] = sp(0.534f);
      o[3][2] = sp(1.17f);
      o[4][1] = sp(0.271f);
      o[5][1] = sp(0.136f);
      o[4][2] = sp(0.709f);
      o[5][2] = sp(0.304f);
      o[4][3] = sp(0.409f);
      o[5][3] = sp(0.275f);
      o[5][4] = sp(0.285f);
      break;
    default:
      break;
  }
}

void input_values(int ion_code, double& ne, double& Te, double robs) {
  (void)ne;
  if (!is_temperature_code(ion_code) && (Te < 1000.0 || Te > 36000.0)) {
    fmt::print("(4x,a)", {"... Indicated Te temperature outside permitted range"});
    Te = 10000.0;
  }
  fmt::print("(a)", {""});
  const std::string num = trimmed("(f10.5)", robs);
  const char* label = nullptr;
  switch (ion_code) {
    case 16011: label = "[SII] ne evaluation from the ratio L(6717Å) / L(6731Å) = "; break;
    case 8022: label = "[O III] Te evaluation from the ratio L(4959Å+5007Å) / L(4363Å) = "; break;
    case 6021: label = "C III] ne calculation I(1909) / I(1907) => "; break;
    default: break;
  }
  if (label != nullptr)
    fmt::print("(4x,a,a)", {label, num});
  else
    fmt::print("(a)", {num});
}

double diagnostic_ratio(int code, const Emissivities& jl) {
  switch (code) {
    case 7001:
      return jl[2][1] / jl[3][1];
    case 8011: case 10031: case 16011: case 17021: case 18031:
      return jl[3][1] / jl[2][1];
    case 7012: case 8022: case 10042: case 16022:
      return (jl[4][3] + jl[4][2]) / jl[5][4];
    case 17032: case 18042:
      return (jl[4][2] + jl[4][3]) / jl[5][4];
    case 10022: case 18022:
      return (jl[4][1] + jl[4][2]) / jl[5][4];
    case 8012:
      return (jl[2][1] + jl[3][1]) / (jl[5][3] + jl[5][2] + jl[4][3] + jl[4][2]);
    case 16012: case 18032:
      return (jl[2][1] + jl[3][1]) / (jl[4][1] + jl[5][1]);
    default:
      return -999.0;
  }
}

namespace {

// Determinant of the 4x4 block (levels 2..5) by Gaussian elimination without
// row exchanges, pivots on the diagonal in the order 2, 3, 4, 5.
double block_det(std::array<std::array<double, 6>, 6> m) {
  double det = 1.0;
  for (int p = 2; p <= 5; ++p) {
    const double piv = m[p][p];
    if (piv == 0.0) {
      fmt::print("(4x,a)", {"... Divide by 0 during T1 normalization in SOLVE"});
      throw RunEnd{1};
    }
    det *= piv;
    for (int r = p + 1; r <= 5; ++r) {
      const double f = m[r][p] / piv;
      for (int c = p; c <= 5; ++c) m[r][c] -= f * m[p][c];
    }
  }
  return det;
}

}  // namespace

void solve(AtomData& d, double ne, double Te, LevelPops& pop, Emissivities& jl) {
  constexpr double hc = 1.9865e-8;    // erg Angstrom
  constexpr double kB = 1.3807e-16;   // erg/K
  constexpr double qc = 8.629e-6;
  double e[6][6] = {};
  for (int j = 1; j <= 5; ++j)
    for (int i = 1; i < j; ++i) e[j][i] = (d.t[j] - d.t[i]) * hc;
  const double s = std::sqrt(Te);
  double q[6][6] = {};
  for (int i = 1; i <= 5; ++i)
    for (int j = 1; j <= 5; ++j) {
      if (j > i)
        q[i][j] = qc * d.omega[j][i] * std::exp(-e[j][i] / (kB * Te)) / (d.weight[i] * s);
      else if (j < i)
        q[i][j] = qc * d.omega[i][j] / (d.weight[i] * s);
    }
  for (int i = 2; i <= 5; ++i) {
    double sa = 0.0, sq = 0.0;
    for (int j = 1; j < i; ++j) {
      sa += d.a[i][j];
      sq += q[i][j];
    }
    d.ncrit[i] = sa / sq;
  }
  std::array<std::array<double, 6>, 6> a1{};
  double b1[6] = {}, b2[6] = {};
  for (int i = 1; i <= 5; ++i)
    for (int j = 1; j <= 5; ++j) {
      if (i == j) continue;
      a1[i][j] = ne * q[i][j] + (j < i ? d.a[i][j] : 0.0);
    }
  for (int i = 1; i <= 5; ++i) {
    b1[i] = 0.0;
    for (int j = 1; j <= 5; ++j) b1[i] += a1[i][j];
  }
  for (int j = 1; j <= 5; ++j) b2[j] = -a1[1][j];
  for (int i = 1; i <= 5; ++i) a1[i][i] = -b1[i];

  // Cramer's rule on the levels 2..5 with the population of level 1 fixed at 1.
  double det[6] = {};
  for (int k = 1; k <= 5; ++k) {
    auto a2 = a1;
    for (int j = 1; j <= 5; ++j) a2[k][j] = b2[j];
    det[k] = block_det(a2);
  }
  double pop1[6] = {0.0, 1.0, 0.0, 0.0, 0.0, 0.0};
  for (int k = 2; k <= 5; ++k) pop1[k] = det[k] / det[1];
  double sum = 0.0;
  for (int k = 1; k <= 5; ++k) sum += pop1[k];
  pop[0] = 0.0;
  for (int k = 1; k <= 5; ++k) pop[k] = pop1[k] / sum;
  for (auto& row : jl) row.fill(1e-38);
  for (int i = 2; i <= 5; ++i)
    for (int j = 1; j < i; ++j) {
      const double v = pop[i] * d.a[i][j] * e[i][j];
      jl[i][j] = v < 1e-38 ? 1e-38 : v;
    }
}

void temden(AtomData& d, int code, double& ne, double& Te, double robs, LevelPops& pop,
            Emissivities& jl) {
  const bool temp = is_temperature_code(code);
  // Nothing to solve for: keep the caller's values rather than return a
  // meaningless bracket end.
  Emissivities unit;
  for (auto& row : unit) row.fill(1.0);
  if (!atom_has_data(d) || diagnostic_ratio(code, unit) == -999.0 || !std::isfinite(robs) ||
      robs <= 0.0) {
    fmt::print("(4x,a)", {"... No solution: ion or observed ratio not usable; value kept"});
    return;
  }
  if (temp)
    fmt::print("(a)", {"    Iteration #      Temperature      XLO      Density    XHI    "
                       " (RCAL-ROBS)/ROBS"});
  else
    fmt::print("(a)", {"    Iteration #      Density      XLO      Temperature    XHI    "
                       " (RCAL-ROBS)/ROBS"});
  double xlo = temp ? 1000.0 : 1.0;
  double xhi = temp ? 40000.0 : 1e8;
  double rlo = 0.0, rhi = -999.0;
  for (int n = 1; n <= 100; ++n) {
    const double x = n == 1 ? xlo : (n == 2 ? xhi : std::sqrt(xlo * xhi));
    if (temp)
      Te = x;
    else
      ne = x;
    parii(d, code, Te);
    solve(d, ne, Te, pop, jl);
    const double rcal = diagnostic_ratio(code, jl);
    const double rel = (rcal - robs) / robs;
    if (temp)
      fmt::print("(7x,i3,6x,2(3x,1pe10.3,1x,1pe10.3),9x,1pe9.2)", {n, Te, xlo, ne, xhi, rel});
    else
      fmt::print("(7x,i3,6x,2(3x,1pe10.3,1x,1pe10.3),9x,1pe9.2)", {n, ne, xlo, Te, xhi, rel});
    if (n == 1) {
      rlo = rcal;
      continue;
    }
    if (n == 2) {
      const double f = (rcal - robs) / (rlo - robs);
      if (f < 0.0) {
        rhi = rcal;
        continue;
      }
      if (f > 0.0) {
        fmt::print("(a)", {"    "});
        fmt::print("(4x,a)", {"(Minimum Ratio-Observed Ratio)/(Maximum Ratio-Observed Ratio) > 0"});
        fmt::print("(4x,a,a,a,a)",
                   {"The allowable RATIO range is: ", trimmed("(e15.8)", std::min(rlo, rcal)),
                    " -- ", trimmed("(e15.8)", std::max(rlo, rcal))});
        fmt::print("(4x,6(a))", {"Minimum Ratio = ", trimmed("(e15.8)", rcal),
                                 " Observed Ratio = ", trimmed("(e15.8)", robs),
                                 " Maximum Ratio = ", trimmed("(e15.8)", rlo)});
        return;
      }
    }
    if (std::fabs(xhi - xlo) * 0.5 / (xhi + xlo) < 0.001) return;
    const double g = (rcal - robs) / (rhi - robs);
    if (g < 0.0) {
      xlo = x;
      rlo = rcal;
    } else if (g > 0.0) {
      xhi = x;
      rhi = rcal;
    }
  }
  fmt::print("(4x,a)", {"...Did not converge after 100 iterations; stopping"});
}

void print_output(const AtomData& d, int code, double ne, double Te, const LevelPops& pop) {
  fmt::print("(a)", {""});
  fmt::print("(4x,a)", {"Level Populations - Critical Densities [cm⁻³]:"});
  fmt::print("(4x,a,1pe8.2)", {"Level 1: ", pop[1]});
  for (int i = 2; i <= 5; ++i) {
    const std::string label = "Level " + std::to_string(i) + ": ";
    fmt::print("(4x,a,1pe8.2,13x,1pe8.2)", {label, pop[i], d.ncrit[i]});
  }
  fmt::print("(a)", {""});
  switch (code) {
    case 16011:
      fmt::print("(4x,2(a))", {"ne([SII]) = ne([S+]) = ", trimmed("(f25.5)", ne)});
      break;
    case 8022:
      fmt::print("(4x,2(a))", {"Te([OIII]) = Te([O++]) = ", trimmed("(f25.5)", Te)});
      break;
    case 8011:
      fmt::print("(4x,2(a))", {"ne([OII]) = ne([O+]) = ", trimmed("(f25.5)", ne)});
      break;
    case 8012:
      fmt::print("(a)", {fmt::list_directed({"TEMP(O+) = ", Te})});
      break;
    case 16012:
      fmt::print("(a)", {fmt::list_directed({"TEMP(S+) = ", Te})});
      break;
    case 16022:
      fmt::print("(a)", {fmt::list_directed({"TEMP(S++) = ", Te})});
      break;
    default:
      break;
  }
  const double lx = (ne > 0.0 && Te > 0.0) ? std::log10(ne / std::sqrt(Te)) : -999.0;
  fmt::print("(4x,3(a))", {"log x = log( ne/√Te ) = ", trimmed("(f25.5)", lx)});
}

}  // namespace vesk

// The population-vector image "_DE.fits": light fractions (with the other
// fitted parameters), present and formed stellar masses of the best solution
// and their mean, median and deviation over the final population, the
// single-component fits, every individual's vectors and the base elements'
// ages, log ages, metallicities and alpha values.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "output/fits_common.h"
#include "output/results.h"
#include "platform/format.h"
#include "toolkit/stats/window.h"

namespace vesk::output {

using detail::key_i;
using detail::key_r;
using detail::key_s;
using detail::kCLight;
using detail::to_single;

namespace {

// The integer is written right-adjusted in 15 columns, then trimmed of its blanks.
std::string num(long v) { return fmt::fmt_trim("(i15)", v); }

// Left field: the number left-adjusted in 5; right field: right-adjusted in
// 5; an absent item shows "XXXX".
std::string left_field(int n, bool present) { return fmt::pad(present ? num(n) : "XXXX", 5); }
// Example: 42 gives "   42". Text longer than 5 keeps its first five characters.
std::string right_field(int n, bool present) {
  const std::string t = present ? num(n) : "XXXX";
  return t.size() >= 5 ? t.substr(0, 5) : std::string(5 - t.size(), ' ') + t;
}

// Median of the N values above -999 (-999 when none).
float median_of(std::vector<double>& aux, int N) {
  // -999 is the marker passed to med1_vector for values to skip; the result is then made single
  // precision like every other pixel.
  double med = -999.0;
  med1_vector(std::span<const double>(aux.data(), static_cast<std::size_t>(N)), -999.0, med, N, 1,
              0);
  return to_single(med);
}

}  // namespace

int exportdefit(const ResultInputs& in, const std::string& name) {
  // Returns -1 without creating the file when the fit or statistics are unusable; otherwise
  // returns the image status from end_image.
  if (!detail::image_inputs_usable(in, name, true, true)) return -1;
  const RunSettings& rs = in.rs;
  const ConfigRecord& cr = in.cr;
  const StatsRecord& st = in.st;
  const LineFitResults& el = in.lines;
  const ColMatrix& popx = in.fs.popx_now;
  const int N = cr.Nindivid;
  const int NB = in.pass.Nbasetot;
  const int PL = cr.IsNEBcPL;
  const int NS = NB - cr.IsNEBcOn - PL;
  // The scale slot has no pixel: 0-based pixel p holds slot p + 1 of a parameter vector.
  const int NP = in.fs.Numparam - 1;
  const long n1 = NP, n2 = 3L * N + 22;

  fits::File f;
  detail::begin_image(f, in, name, n1, n2, "POPX_VEC", "Pop. vector --> Arrays");
  detail::count_keys(f, in);
  detail::switch_keys(f, cr);
  key_i(f, "Flag_BPT", el.Flag_BPT);
  detail::norm_keys(f, in, "Norm.       flux");
  key_r(f, "L_DisMpc", rs.L_DisMpc, "Luminosity dist");
  // vz and ez turn the redshift and its error into km/s. The vt keys add them to the rest-frame
  // velocities; for example, z 0.01 adds 2997.92458 km/s.
  const double vz = kCLight * in.pass.redshift, ez = kCLight * in.pass.rederror;
  key_r(f, "Telectro", in.cr.Telectro);
  key_r(f, "Delectro", in.cr.Delectro);
  key_r(f, "Gextinct", st.Gextinct);
  key_r(f, "GextBdev", st.GextBdev);
  key_r(f, "Gnebular", st.Gnebular);
  key_r(f, "GnebBdev", st.GnebBdev);
  key_r(f, "v0sysgal", st.v0sysgal);
  key_r(f, "v0sysdev", st.v0sysdev);
  key_r(f, "vtsysgal", st.v0sysgal + vz);
  key_r(f, "vtsysdev", st.v0sysdev + ez);
  key_r(f, "vdsysgal", st.vdsysgal);
  key_r(f, "vdsysdev", st.vdsysdev);
  key_r(f, "v0nebgal", st.v0nebgal);
  key_r(f, "v0nebdev", st.v0nebdev);
  key_r(f, "vtnebgal", st.v0nebgal + vz);
  key_r(f, "vtnebdev", st.v0nebdev + ez);
  key_r(f, "vdnebgal", st.vdnebgal);
  key_r(f, "vdnebdev", st.vdnebdev);

  // Pixel layout: pairs of item names and pixel numbers.
  {
    const std::string bar = "|         ";  // "|" + nine blanks
    key_s(f, "OrderP_1", "| SSP Comp.1    | ... | SSP Comp." + left_field(NS, true) + " |");
    key_s(f, "OrderN_1", "|             1 | ... |          " + right_field(NS, true) + " |");
    // A component that is off shows "XXXX" in place of its pixel number.
    const bool neb = cr.IsNEBcOn == 1, pl = PL == 1, leak = cr.IsLeakOn == 1;
    // Pixel numbers are 1-based: the nebular column is NB - PL and the power-law column is NB. The
    // six items after them run from NB + PL + 1, and the filling factor is at NB + PL + 7.
    key_s(f, "OrderP_2", "| Neb Comp." + left_field(NB - PL, neb) + "|");
    key_s(f, "OrderN_2", bar + right_field(NB - PL, neb) + " |");
    key_s(f, "OrderP_3", "| P_L Comp." + left_field(NB, pl) + "|");
    key_s(f, "OrderN_3", bar + right_field(NB, pl) + " |");
    const char* items[6] = {"| Stellar Ext.  |", "| Nebular Ext.  |", "| Sys. stellar  |",
                            "| Sig. stellar  |", "| Sys. nebular  |", "| Sig. nebular  |"};
    for (int k = 0; k < 6; ++k) {
      const std::string p = "OrderP_" + num(k + 4), q = "OrderN_" + num(k + 4);
      key_s(f, p.c_str(), items[k]);
      key_s(f, q.c_str(), bar + right_field(NB + PL + 1 + k, true) + " |");
    }
    key_s(f, "OrderP10", "| Fill. Factor  |");
    key_s(f, "OrderN10", bar + right_field(NB + PL + 7, leak) + " |");
  }
  const char* rownames[12] = {"Best solution - Light fractions", "Mean solution - Light fractions",
                              "Med. solution - Light fractions", "Standard deviation - Light pop.",
                              "Best solution - Mass  corrected", "Mean solution - Mass  corrected",
                              "Med. solution - Mass  corrected", "Standard deviation - Mass  cor.",
                              "Best solution - Mass     formed", "Mean solution - Mass     formed",
                              "Med. solution - Mass     formed", "Standard deviation - Mass  for."};
  for (int k = 1; k <= 12; ++k) {
    // Keys 1 to 9 take an underscore so every key has the eight characters a FITS keyword allows.
    const std::string key = k < 10 ? "RowNum_" + num(k) : "RowNum" + num(k);
    key_s(f, key.c_str(), rownames[k - 1]);
  }
  const std::string single = " ==> Single solution from one single spectrum";
  key_s(f, "Basepopx", "13" + single);
  key_s(f, "Basechi2", "14" + single);
  key_s(f, "Baseadev", "15" + single);
  key_s(f, "BaseGext", "16" + single);
  // Rows 1-16 are the fixed blocks, so the individual rows start at 17: N light, N present-mass
  // and N formed-mass rows.
  key_s(f, "Rows_Lum", "17-" + num(N + 16) + " ==> Individual PV solutions - Light");
  key_s(f, "RowsMcor",
        num(N + 17) + "-" + num(2 * N + 16) + " ==> Individual PV solutions - Mass corrected");
  key_s(f, "RowsMfor",
        num(2 * N + 17) + "-" + num(3 * N + 16) + " ==> Individual PV solutions - Mass    formed");
  key_s(f, "Rows_Age", num(3 * N + 17) + " ==> Age of base elements");
  key_s(f, "RowsLAge", num(3 * N + 18) + " ==> Log of age--SSP base");
  key_s(f, "Rows_Met", num(3 * N + 19) + " ==> Metallicity of base elements");
  key_s(f, "Rows_Alp", num(3 * N + 20) + " ==> Alpha enhancement of base elements");
  detail::axis_keys(f, 1.0, 1.0, detail::kIndexAxis);

  // Light value of pixel p (0-based) of a vector: slot 1 times the column's
  // slot for the base columns, the slot itself for the other parameters.
  auto light = [NB](const double* v, int p) { return p < NB ? v[0] * v[p + 1] : v[p + 1]; };
  std::vector<double> vrow(static_cast<std::size_t>(in.fs.Numparam));
  // Every call overwrites vrow, so a returned pointer is valid only until the next call.
  auto individual = [&](int i) {
    for (int k = 0; k < in.fs.Numparam; ++k) vrow[k] = popx(i, k);
    return vrow.data();
  };

  std::vector<float> elsments(static_cast<std::size_t>(NP), -999.0f);
  std::vector<float> sigments(static_cast<std::size_t>(NP), 0.0f);
  std::vector<double> aux(static_cast<std::size_t>(N));
  long row = 0;
  // The counter is incremented before writing, so rows are numbered from 1 in the order of the put
  // calls.
  auto put = [&](const std::vector<float>& b) { detail::write_row(f, n1, n2, ++row, b); };
  const float fN = static_cast<float>(N);

  // Light block: best, mean, median, deviation.
  for (int p = 0; p < NP; ++p) elsments[p] = to_single(light(in.fs.exploded.data(), p));
  put(elsments);
  std::fill(elsments.begin(), elsments.end(), 0.0f);
  std::fill(sigments.begin(), sigments.end(), 0.0f);
  // The mean is accumulated from single-precision values and divided by N, not N - 1.
  for (int i = 0; i < N; ++i) {
    const double* v = individual(i);
    for (int p = 0; p < NP; ++p) elsments[p] += to_single(light(v, p));
  }
  for (int p = 0; p < NP; ++p) elsments[p] /= fN;
  // The deviation is the population form (divided by N) around the single-precision mean.
  for (int i = 0; i < N; ++i) {
    const double* v = individual(i);
    for (int p = 0; p < NP; ++p) {
      const float val = p < NB ? to_single(v[0]) * to_single(v[p + 1]) : to_single(v[p + 1]);
      const float d = val - elsments[p];
      sigments[p] += d * d;
    }
  }
  for (int p = 0; p < NP; ++p) sigments[p] = std::sqrt(sigments[p] / fN);
  put(elsments);
  // The median row starts from -999, though every pixel is then replaced by its median.
  std::fill(elsments.begin(), elsments.end(), -999.0f);
  for (int p = 0; p < NP; ++p) {
    for (int i = 0; i < N; ++i) aux[i] = light(individual(i), p);
    elsments[p] = median_of(aux, N);
  }
  put(elsments);
  put(sigments);

  // Mass blocks: present mass (msingvec, mcor_vec), formed mass (maux_vec, mini_vec).
  auto mass_block = [&](const std::vector<double>& best, const ColMatrix& per) {
    std::fill(elsments.begin(), elsments.end(), -999.0f);
    for (int j = 0; j < NS; ++j) elsments[j] = to_single(best[j]);
    put(elsments);
    detail::mean_and_deviation(per, N, NS, elsments, sigments);
    put(elsments);
    detail::median_row(per, N, NS, aux, elsments);
    put(elsments);
    put(sigments);
  };
  mass_block(st.msingvec, st.mcor_vec);
  mass_block(st.maux_vec, st.mini_vec);

  // Single-component fits.
  for (const auto* src :
       {&in.pass.basepopx, &in.pass.basechi2, &in.pass.baseadev, &in.pass.basegext}) {
    std::fill(elsments.begin(), elsments.end(), -999.0f);
    for (int j = 0; j < NB; ++j) elsments[j] = to_single((*src)[j]);
    put(elsments);
  }

  // Individual rows: light values, present masses, formed masses.
  for (int i = 0; i < N; ++i) {
    std::fill(elsments.begin(), elsments.end(), -999.0f);
    const double* v = individual(i);
    for (int p = 0; p < NP; ++p) elsments[p] = to_single(light(v, p));
    put(elsments);
  }
  // Present masses first, then formed masses, matching the RowsMcor and RowsMfor keys.
  for (const ColMatrix* per : {&st.mcor_vec, &st.mini_vec}) {
    for (int i = 0; i < N; ++i) {
      std::fill(elsments.begin(), elsments.end(), -999.0f);
      for (int j = 0; j < NS; ++j) elsments[j] = to_single((*per)(i, j));
      put(elsments);
    }
  }

  // Base elements.
  const std::span<const double> logages(st.log_ages);
  // Ages, log ages, metallicities and alpha values cover the NS stellar elements; the remaining
  // pixels stay -999.
  for (const std::span<const double> src :
       {std::span<const double>(in.base.age_base), logages,
        std::span<const double>(in.base.met_base), std::span<const double>(in.base.alphbase)}) {
    std::fill(elsments.begin(), elsments.end(), -999.0f);
    for (int j = 0; j < NS; ++j) elsments[j] = to_single(src[j]);
    put(elsments);
  }
  return detail::end_image(f);
}

}  // namespace vesk::output

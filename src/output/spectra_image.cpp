// The spectra image "_1D.fits": on the synthesis grid, the observed spectrum,
// its errors and mask, the best model with its stellar and nebular parts, the
// mean, median and deviation of the individuals' models, a mass-to-light row,
// the line-spread row and every individual's model.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "output/fits_common.h"
#include "output/results.h"
#include "toolkit/stats/window.h"

namespace vesk::output {

using detail::key_i;
using detail::key_r;
using detail::key_s;
using detail::to_single;

int export_spec(const ResultInputs& in, const std::string& name) {
  if (!detail::image_inputs_usable(in, name, true, true, true)) return -1;
  const RunSettings& rs = in.rs;
  const ConfigRecord& cr = in.cr;
  const StatsRecord& st = in.st;
  const int N = cr.Nindivid;
  const int L = in.g.NGlambda;
  const int NB = in.pass.Nbasetot;
  const int NS = NB - cr.IsNEBcOn - cr.IsNEBcPL;
  const long n1 = L, n2 = N + 12L;

  // Deviation of the individuals' chi-squares about their mean.
  double chi2_dev = 0.0;
  {
    double m = 0.0;
    for (int i = 0; i < N; ++i) m += st.chi2_val[i];
    m /= N;
    double s = 0.0;
    for (int i = 0; i < N; ++i) s += (st.chi2_val[i] - m) * (st.chi2_val[i] - m);
    chi2_dev = std::sqrt(s / N);
  }

  fits::File f;
  detail::begin_image(f, in, name, n1, n2, "SPEC__1D", "Spectra from VESK population synthesis");
  detail::count_keys(f, in);
  key_i(f, "NGlambda", L);
  detail::switch_keys(f, cr);
  key_i(f, "Converge", in.fs.Converge);
  detail::norm_keys(f, in, "Norm. flux");
  key_r(f, "chi2_val", st.chi2_bst);
  key_r(f, "chi2_dev", chi2_dev);
  key_r(f, "chi2_red", st.chi2rbst);
  key_r(f, "L_DisMpc", rs.L_DisMpc);
  key_r(f, "Olsynini", rs.Olsynini);
  key_r(f, "Olsynfin", rs.Olsynfin);
  key_r(f, "Olsyndel", rs.Olsyndel);
  key_r(f, "Lambda_I", in.g.grlambda[0]);
  key_r(f, "Lambda_F", in.g.grlambda[L - 1]);
  key_r(f, "redshift", in.pass.redshift);
  key_r(f, "rederror", in.pass.rederror);
  // The grid is on the air scale of the base spectra and line lists (survey
  // vacuum wavelengths are converted at reading): air wavelength, not WAVE.
  detail::axis_keys(f, in.g.grlambda[0], rs.Olsyndel, "AWAV", "Angstrom");
  key_s(f, "RowNum01", "Observed spectrum de-redshifted and rebinned");
  key_s(f, "RowNum02", "Error spectrum");
  key_s(f, "RowNum03", "Masked pixels different than zero");
  key_s(f, "RowNum04", "Best fit-VESK pop. synthesis code");
  key_s(f, "RowNum05", "Average of N individual solutions");
  key_s(f, "RowNum06", "Median  of N individual solutions");
  key_s(f, "RowNum07", "Standard deviation using best fit");
  key_s(f, "RowNum08", "Stellar            using best fit");
  key_s(f, "RowNum09", "Nebular            using best fit");
  key_s(f, "RowNum10", "AGN                using best fit");
  key_s(f, "RowNum11", "Mass-2-light ratio from continuum");
  key_s(f, "RowNum12", "Derived VESK Line-spread-function");
  key_s(f, "Row13-XX", "Best-fit for individual solutions");

  std::vector<float> elsments(static_cast<std::size_t>(L), -999.0f);
  std::vector<float> sigments(static_cast<std::size_t>(L), 0.0f);
  long row = 0;
  auto put = [&](const std::vector<float>& b) { detail::write_row(f, n1, n2, ++row, b); };
  auto copy_row = [&](std::span<const double> v) {
    for (int j = 0; j < L; ++j) elsments[j] = to_single(v[j]);
    put(elsments);
  };
  const ColMatrix& g = st.gindivid;

  copy_row(in.g.grfluxes);
  copy_row(in.g.grerrors);
  copy_row(in.g.grmasked);
  copy_row(in.g.synthesy);

  // Mean (row 5), median (row 6) and deviation (row 7) in single precision.
  detail::mean_and_deviation(g, N, L, elsments, sigments);
  put(elsments);
  std::vector<double> aux(static_cast<std::size_t>(N));
  detail::median_row(g, N, L, aux, elsments);
  put(elsments);
  put(sigments);

  copy_row(st.flux_ste);
  copy_row(st.flux_neb);
  std::fill(elsments.begin(), elsments.end(), -999.0f);
  put(elsments);

  // Mass-to-light row: 1 / L where the light of the best masses is positive.
  std::fill(elsments.begin(), elsments.end(), 0.0f);
  const ColMatrix& s = in.base.s_fluxes;
  for (int k = 0; k < NS; ++k) {
    const double w = st.msingvec[k] * in.base.fluxnorm[k];
    for (int j = 0; j < L; ++j) {
      elsments[j] = to_single(static_cast<double>(elsments[j]) + s(j, k) * w);
    }
  }
  if (cr.IsNEBcOn == 1) {
    const int nb = NB - cr.IsNEBcPL - 1;  // nebular column, 0-based
    double Q = 0.0;
    for (int k = 0; k < NS; ++k) Q += st.msingvec[k] * in.base.qhc_base[k];
    for (int j = 0; j < L; ++j) elsments[j] += to_single(s(j, nb) * Q * in.base.fluxnorm[nb]);
  }
  for (int j = 0; j < L; ++j) {
    const float lj = elsments[j];
    elsments[j] = lj > 0.0f ? to_single(1.0 / static_cast<double>(lj)) : 0.0f;
  }
  put(elsments);

  copy_row(st.vd_sigma);
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < L; ++j) elsments[j] = to_single(g(i, j));
    put(elsments);
  }
  return detail::end_image(f);
}

}  // namespace vesk::output

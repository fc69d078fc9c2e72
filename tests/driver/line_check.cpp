/*
 * Checks emission-line fluxes from a pass against an independent fit. Rows of the pass's FITS
 * images are read, a wavelength axis is rebuilt from the CRVAL1/CDELT1/CRPIX1 keys, and Gaussians
 * on a linear continuum are fitted to observed minus model with cminpack's lmdif1.
 * expect_line_fluxes_match_residual calls image_row for the data and gauss_fluxes once per line
 * window. residuals and model give lmdif1 its cost through the Window passed as user data.
 */
#include "line_check.h"

#include <gtest/gtest.h>

#include <cminpack.h>
#include <fitsio.h>

#include <cmath>
#include <vector>

namespace vesk::test {
namespace {

// One row of a two-dimensional result image.
std::vector<double> image_row(const std::string& file, int row, long& width, double& crval,
                              double& cdelt, double& crpix) {
  fitsfile* f = nullptr;
  int status = 0;
  long naxes[2] = {0, 0};
  // CFITSIO calls do nothing once status is nonzero, so the first failure carries through and
  // unread keys stay 0.
  fits_open_file(&f, file.c_str(), READONLY, &status);
  fits_get_img_size(f, 2, naxes, &status);
  crval = cdelt = crpix = 0.0;
  fits_read_key(f, TDOUBLE, "CRVAL1", &crval, nullptr, &status);
  fits_read_key(f, TDOUBLE, "CDELT1", &cdelt, nullptr, &status);
  fits_read_key(f, TDOUBLE, "CRPIX1", &crpix, nullptr, &status);
  // naxes starts at zero, so a failed open gives an empty vector and the read below is skipped.
  std::vector<double> v(static_cast<std::size_t>(std::max(naxes[0], 0L)), 0.0);
  // The first pixel is 1-based {column 1, row}, so reading naxes[0] values takes exactly one row.
  long first[2] = {1, row};
  if (status == 0 && !v.empty())
    fits_read_pix(f, TDOUBLE, first, naxes[0], nullptr, v.data(), nullptr, &status);
  int close_status = 0;
  // A separate status lets the file close even after a failed read, without hiding that failure.
  if (f) fits_close_file(f, &close_status);
  // On any failure the width is 0 and the vector empty, which the caller's size assertions reject.
  width = status == 0 ? naxes[0] : 0;
  if (status != 0) v.clear();
  return v;
}

// Least-squares data: pixels of a window and the number of Gaussians.
struct Window {
  std::vector<double> x, y;
  int ngauss = 1;
  // Set to the window centre so the slope term c1 stays small and apart from c0.
  double x0 = 0.0;  // continuum pivot
};

// Model: c0 + c1 (x - x0) + sum_k A_k exp(-(x - mu_k)^2 / (2 s_k^2)),
// parameters {c0, c1, A_1, mu_1, s_1, A_2, ...}.
double model(const Window& w, const double* p, double x) {
  double m = p[0] + p[1] * (x - w.x0);
  for (int k = 0; k < w.ngauss; ++k) {
    // Gaussian k uses p[2+3k] to p[4+3k]; three Gaussians give 11 parameters.
    const double A = p[2 + 3 * k], mu = p[3 + 3 * k], s = p[4 + 3 * k];
    m += A * std::exp(-0.5 * (x - mu) * (x - mu) / (s * s));
  }
  return m;
}

int residuals(void* data, int m, int, const double* p, double* fvec, int) {
  const Window& w = *static_cast<const Window*>(data);
  for (int i = 0; i < m; ++i) fvec[i] = w.y[i] - model(w, p, w.x[i]);
  return 0;
}

// Fluxes (A s sqrt(2 pi)) of the Gaussians fitted to the residual between
// lo and hi, started at the given centres.
std::vector<double> gauss_fluxes(const std::vector<double>& lam, const std::vector<double>& res,
                                 double lo, double hi, const std::vector<double>& centres) {
  Window w;
  w.ngauss = static_cast<int>(centres.size());
  w.x0 = 0.5 * (lo + hi);
  for (std::size_t i = 0; i < lam.size(); ++i)
    if (lam[i] >= lo && lam[i] <= hi) {
      w.x.push_back(lam[i]);
      w.y.push_back(res[i]);
    }
  std::vector<double> p = {0.0, 0.0};
  for (double c : centres) {
    double peak = 0.0;
    for (std::size_t i = 0; i < w.x.size(); ++i)
      if (std::fabs(w.x[i] - c) < 2.0) peak = std::max(peak, w.y[i]);
    p.insert(p.end(), {peak, c, 2.0});
  }
  const int n = static_cast<int>(p.size()), m = static_cast<int>(w.x.size());
  std::vector<double> fvec(m);
  std::vector<int> iwa(n);
  // lmdif1 needs a work array of at least m*n + 5*n + m values.
  std::vector<double> wa(static_cast<std::size_t>(m * n + 5 * n + m));
  const int info = lmdif1(residuals, &w, m, n, p.data(), fvec.data(), 1e-10, iwa.data(),
                          wa.data(), static_cast<int>(wa.size()));
  // Codes 1 to 4 mean convergence; 0 means bad input, such as fewer pixels than parameters.
  EXPECT_GE(info, 1) << "reference fit " << lo << " .. " << hi;
  EXPECT_LE(info, 4) << "reference fit " << lo << " .. " << hi;
  std::vector<double> flux;
  for (int k = 0; k < w.ngauss; ++k)
    flux.push_back(p[2 + 3 * k] * std::fabs(p[4 + 3 * k]) * std::sqrt(2.0 * M_PI));
  return flux;
}

}  // namespace

void expect_line_fluxes_match_residual(const std::string& stem, double tolerance) {
  long n = 0, nel = 0;
  double crval = 0, cdelt = 0, crpix = 0, c2 = 0, d2 = 0, p2 = 0;
  const std::vector<double> obs = image_row(stem + "_1D.fits", 1, n, crval, cdelt, crpix);
  // Both rows share one axis, so the second call rewrites crval, cdelt and crpix with the same
  // values.
  const std::vector<double> fit = image_row(stem + "_1D.fits", 4, n, crval, cdelt, crpix);
  const std::vector<double> lines = image_row(stem + "_EL.fits", 1, nel, c2, d2, p2);
  ASSERT_GT(n, 1000);
  ASSERT_EQ(nel, 1071);
  ASSERT_EQ(obs.size(), fit.size());
  std::vector<double> lam(obs.size()), res(obs.size());
  for (std::size_t i = 0; i < obs.size(); ++i) {
    // Pixel i is FITS pixel i+1; with crval 3500, crpix 1 and cdelt 1, i=0 gives 3500 Å.
    lam[i] = crval + (static_cast<double>(i) + 1.0 - crpix) * cdelt;
    res[i] = obs[i] - fit[i];
  }
  // Block-1 flux of a line of the list (position L).
  auto vesk_flux = [&](int L) { return lines[static_cast<std::size_t>((L - 1) * 21 + 5)]; };
  struct Expect {
    const char* name;
    int L;
    double flux;
  };
  const std::vector<double> hb = gauss_fluxes(lam, res, 4830.0, 4890.0, {4861.3});
  const std::vector<double> o3 = gauss_fluxes(lam, res, 4985.0, 5030.0, {5006.8});
  // The three blended lines are fitted together, and only the second and third fluxes are checked.
  const std::vector<double> ha = gauss_fluxes(lam, res, 6520.0, 6610.0, {6548.0, 6562.8, 6583.5});
  const Expect expect[] = {{"Hbeta", 24, hb[0]},
                           {"[OIII] 5007", 28, o3[0]},
                           {"Halpha", 41, ha[1]},
                           {"[NII] 6584", 42, ha[2]}};
  for (const Expect& e : expect) {
    // Stops before dividing by a reference flux that is zero or negative.
    ASSERT_GT(e.flux, 0.0) << e.name;
    EXPECT_NEAR(vesk_flux(e.L) / e.flux, 1.0, tolerance)
        << e.name << ": VESK " << vesk_flux(e.L) << ", reference " << e.flux;
  }
}

}  // namespace vesk::test

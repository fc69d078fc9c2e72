// Readers of the observed spectrum: ASCII table, FITS primary image, FITS
// table extension. Each fills an ObservedSpectrum.
#pragma once

#include <string>
#include <vector>

namespace vesk {

struct ObservedSpectrum {
  static constexpr int kCapacity = 20000;

  std::vector<double> g_lambda;  // wavelength [Å]; slots beyond the points are not positive
  std::vector<double> g_fluxes;  // flux
  std::vector<double> g_errors;  // error (-999 when the input carries none)
  std::vector<double> g_masked;  // flag: 0 good, anything else flagged in the input
  int NOL_gals = 0;              // points read

  ObservedSpectrum() { allocate(); }
  // Gives the four buffers kCapacity slots again (cleared to 0).
  void allocate();
  // Frees the buffers once the spectrum is on the synthesis grid.
  void release();
  // Number of slots with a positive wavelength (the driver's point count).
  int count_points() const;
};

// ASCII table of 2 to 4 columns (wavelength, flux, error, flag) after leading
// "#" records; 51 to 19999 data records, wavelengths not decreasing. Problem
// reports go to the screen and to the spectrum log arq_logs. IsKeepOn := 1 on
// success, 0 on failure. Clears IsErroOn / IsFlagOn when those columns are
// missing (or when no error is positive).
void read_obspec(ObservedSpectrum& obs, const std::string& arq_gals, const std::string& arq_logs,
                 int& IsErroOn, int& IsFlagOn, int& IsKeepOn, int verbose = 0);

// FITS primary image: wavelength axis from CRVAL1/COEFF0, CDELT1/CD1_1/COEFF1,
// CRPIX1; flux row "SPECTRUM" (default 1), error row "ERROR" (default 2).
// IsKeepOn := 1 on success, 0 on failure. Clears IsErroOn when the file
// yields no error row.
void read_1dspec(const std::string& inp_file, ObservedSpectrum& obs, int LinLogOn,
                 int& IsErroOn, int& IsKeepOn, int verbose = 0);

// FITS table in the first extension with the columns "loglam", "flux",
// "ivar" and "and_mask"; more than 50 rows needed. Errors are 1/sqrt(ivar).
// IsKeepOn := 1 on success, 0 on failure. Clears IsErroOn when the table has
// no error column or no positive ivar.
void readfitstab(const std::string& inp_file, ObservedSpectrum& obs, int LinLogOn,
                 int& IsErroOn, int& IsKeepOn, int verbose = 0);

// One image row (1-based row_numb) of an xx_dimen x yy_dimen image into
// vec[0 .. xx_dimen-1]; undefined pixels give -999. IsKeepOn := 0 on a
// library error (never set to 1).
void readrowfits(const std::string& inp_file, long xx_dimen, long yy_dimen,
                 std::vector<double>& vec, long row_numb, int& IsKeepOn, int verbose = 0);

// Turns log10 wavelengths into Å: when any step of lambda[0 .. n-1] is below
// 0.01, or (otherwise) when LinLogOn = 2, every value v becomes 10^v, once.
// Returns true when the values were exponentiated.
bool loglambda_rule(std::vector<double>& lambda, int n, int LinLogOn);

}  // namespace vesk

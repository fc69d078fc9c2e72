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
// "#" records; 51 to 19999 data records, wavelengths not decreasing. A data
// record that cannot be read (text, a NUL byte, a number out of range, fewer
// values than the first record) refuses the file and names its line; blank
// and "#" records between the data are passed over; values written as NaN or
// Inf are kept for the intake to drop. Problem reports go to the screen and
// to the spectrum log arq_logs. IsKeepOn := 1 on success, 0 on failure.
// Clears IsErroOn / IsFlagOn when those columns are missing (or when no error
// is positive).
void read_obspec(ObservedSpectrum& obs, const std::string& arq_gals, const std::string& arq_logs,
                 int& IsErroOn, int& IsFlagOn, int& IsKeepOn, int verbose = 0);

// FITS primary image: wavelength axis from CRVAL1/COEFF0, CDELT1/CD1_1/COEFF1,
// CRPIX1; flux row "SPECTRUM" (default 1), error row "ERROR" (default 2).
// IsKeepOn := 1 on success, 0 on failure. Clears IsErroOn when the file
// yields no error row. The wavelengths are taken as air wavelengths unless
// the header states vacuum (VACUUM = T, AIRORVAC = 'vac', CTYPE1 = 'WAVE...'),
// which puts them on the air scale; the spectrum log says which scale and
// keyword; two keywords that disagree are told on the screen and in the
// run's problem log arq_prob too. CTYPE1 'WAVE-LOG' or 'AWAV-LOG' with CRVAL1
// and CDELT1 in Å gives λ = CRVAL1 exp(CDELT1 (p - CRPIX1) / CRVAL1) (values
// that the log10 rule takes as log10(λ) are read as such); any other CTYPE1
// is a linear axis in Å, unless it says it is no linear wavelength (a
// frequency, energy, wavenumber, velocity, pixel or celestial axis, a
// tabulated or non-linear code such as WAVE-TAB or WAVE-F2W): that axis is
// refused, naming CTYPE1. A file without a
// primary image is refused without a word (it is not this reader's); any
// other refusal is reported on the screen and in the spectrum log arq_logs.
void read_1dspec(const std::string& inp_file, ObservedSpectrum& obs, int LinLogOn,
                 int& IsErroOn, int& IsKeepOn, int verbose = 0,
                 const std::string& arq_logs = "", const std::string& arq_prob = "");

// FITS table in the first extension with the columns "loglam", "flux",
// "ivar" and "and_mask"; more than 50 rows needed. Errors are 1/sqrt(ivar),
// the error column itself when its name says errors ("ERROR", "err",
// "sigma", "noise", "e_flux", "unc", ...), or its square root when its name
// says variance ("var", "variance": "err_var"), unless it says inverse
// ("inv_var", "inverse variance", "IVAR": inverse variances); a third column
// named none of these is read as ivar. Except for "ivar", the screen and the
// log say how the column was read, whatever the verbosity. Wavelengths are put on the
// air scale unless the table's or the primary header states air (VACUUM = F,
// AIRORVAC = 'air', CTYPE1 = 'AWAV...'); the log names the keyword, or says
// that vacuum was assumed; two keywords that disagree are told on the screen
// and in the run's problem log arq_prob too.
// With "and_mask", a row is flagged (1) exactly when its ivar is not positive
// or its mask has the bright-sky bit (23); other rows get 0.
// IsKeepOn := 1 on success, 0 on failure. Clears IsErroOn (errors -999) when
// the table has no error column or no positive ivar. A file without a table
// extension is refused without a word; any other refusal (a damaged table
// included) is reported on the screen and in the spectrum log arq_logs, which
// also notes the wavelength conversion and a missing error column.
void readfitstab(const std::string& inp_file, ObservedSpectrum& obs, int LinLogOn,
                 int& IsErroOn, int& IsKeepOn, int verbose = 0,
                 const std::string& arq_logs = "", const std::string& arq_prob = "");

// Air wavelength [Å] of a vacuum wavelength [Å] (IAU standard, Morton 2000);
// wavelengths up to 2000 Å (and values that are not numbers) are returned as
// they are.
double vacuum_to_air(double lambda_vac);

// One image row (1-based row_numb) of an xx_dimen x yy_dimen image into
// vec[0 .. xx_dimen-1]; undefined pixels give -999. IsKeepOn := 0 on a
// library error (never set to 1).
void readrowfits(const std::string& inp_file, long xx_dimen, long yy_dimen,
                 std::vector<double>& vec, long row_numb, int& IsKeepOn, int verbose = 0);

// Turns log10 wavelengths into Å: when any step of lambda[0 .. n-1] is below
// 0.01, or (otherwise) when LinLogOn = 2, every value v becomes 10^v, once.
// Values that are not finite stay as they are. Returns true when the values
// were exponentiated.
bool loglambda_rule(std::vector<double>& lambda, int n, int LinLogOn);

}  // namespace vesk

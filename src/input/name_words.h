// The word rules that read a name a FITS spectrum gives: the CTYPE1 of an
// image's wavelength axis (logarithmic, linear or no wavelength at all;
// vacuum, air or neither) and the name of a table's error column (inverse
// variances, variances, 1-sigma errors, an expression or nothing known).
// Every rule reads the same words of a name (words_of).
#pragma once

#include <string>
#include <vector>

namespace vesk {

// The words of a name, as every rule that reads a name takes them, in lower
// case: its runs of letters and its runs of digits, cut again where a capital
// follows a small letter ("ErrFlux" is "err" and "flux", "sigma1" is "sigma"
// and "1", "var(flux)" is "var" and "flux", "WAVE_LOG" is "wave" and "log").
// A number written with an exponent is one word ("1E-17" is "1e-17"), and a
// word that joins "log" or "ln" to words of the wavelength, of its sampling
// or of its scale is those words ("LOGLAM" is "log" and "lam", "WAVELOG"
// "wave" and "log", "LINEARLOG" "linear" and "log", "LOGAIR" "log" and
// "air"), as is such a word joined right after "log10" ("LOG10WAVEAIR").
std::vector<std::string> words_of(const std::string& name);

// How an image reader follows the axis CTYPE1 states. The axis is a linear
// wavelength in Å unless its name says otherwise: logarithmic when a word of
// it says log ("log", "log10", "ln", "logarithmic"; WAVE-LOG, LOGLAM,
// WAVELOG, AWAVLOG, LOGANGSTROM, LOGLINEAR, LOGAIR, VACLOG, LN), no
// wavelength (Other, with what it is) for a frequency, energy, wavenumber,
// velocity or redshift, a pixel or a celestial axis, logarithmic or not
// (LOG-FREQ, LOGARITHMIC FREQ), or a tabulated or non-linear algorithm code.
enum class Axis { Linear, Log, Other };

struct AxisOf {
  Axis axis = Axis::Linear;
  std::string what;  // what an axis that is not read is
};

AxisOf axis_of(const std::string& ctype);

// What CTYPE1 says of the wavelength scale: a word "vac", "vacuum" or
// "air", else the wavelength word that leads the name after its log words
// ("WAVE", "LOGWAVE": vacuum; "AWAV", "LOGAWAV": air).
enum class Scale { Vacuum, Air, Neither };

Scale ctype_scale(const std::string& ctype);

// What the error column holds, by the words of its name: inverse variances,
// variances (a variance's name, or an error's with a word beside it that
// says squared: "sigma_sq", "ERR_SQUARED", "ERR_SQ_PER_PIX",
// "sigma_sq_arcsec2"; not "sigma_sq_arcsec", where it squares the
// arcsecond), 1-sigma errors,
// nothing known (Unnamed: the reader's default, as for a weight in brackets
// after an error word, "ERR (weight)", "ERR (weight map)"), or a name that
// says nothing sure: an expression of such a
// quantity (Expression: "sqrt(var)", "sqrt_var"), a name and its brackets
// that name two kinds ("ivar (sigma)": TwoKinds), or a "2" right after an
// error word that may mean squared ("sigma2", "err2": Squared).
enum class ErrorColumn { InverseVariance, Variance, Sigma, Unnamed, Expression, TwoKinds, Squared };

struct ErrorColumnOf {
  ErrorColumn kind = ErrorColumn::Unnamed;
  // Expression: its operator ("/", "^", "sqrt(", "sqrt", ...); Squared: the
  // letters before the "2" as written ("sigma", "FluxErr").
  std::string op;
  // TwoKinds: the kind the name says and the one its brackets say.
  ErrorColumn name_says = ErrorColumn::Unnamed, brackets_say = ErrorColumn::Unnamed;
  // Unnamed: the name is an error word with a weight in brackets.
  bool weight = false;
};

ErrorColumnOf error_column_of(const std::string& name);

}  // namespace vesk

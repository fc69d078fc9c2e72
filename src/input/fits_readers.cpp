#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>

#include "input/internal.h"
#include "input/name_words.h"
#include "input/spectrum_readers.h"
#include "platform/files.h"
#include "platform/fits.h"
#include "toolkit/report/problem.h"

namespace vesk {

using input_detail::report;
using input_detail::say;

namespace {

std::string left_adjust(const std::string& s) {
  std::size_t p = s.find_first_not_of(' ');
  return p == std::string::npos ? std::string() : s.substr(p);
}

void clear_buffers(ObservedSpectrum& obs) {
  if (static_cast<int>(obs.g_lambda.size()) < ObservedSpectrum::kCapacity) obs.allocate();
  std::fill(obs.g_lambda.begin(), obs.g_lambda.end(), 0.0);
  std::fill(obs.g_fluxes.begin(), obs.g_fluxes.end(), 0.0);
  std::fill(obs.g_errors.begin(), obs.g_errors.end(), 0.0);
  std::fill(obs.g_masked.begin(), obs.g_masked.end(), 0.0);
  obs.NOL_gals = 0;
}

void say_int(std::string_view label, long v, std::string_view field = "(i10)") {
  fmt::print("(4x,a,a)", {label, fmt::fmt_trim(field, v)});
}

// Wavelengths must rise strictly and be positive. Points whose wavelength,
// flux or error is not a finite number are passed over here: the intake drops
// them and counts them in the spectrum log.
bool values_sound(const ObservedSpectrum& obs, int n, std::string_view tag,
                  const std::string& arq_logs) {
  switch (input_detail::lambda_order(obs.g_lambda.data(), n, true)) {
    case input_detail::LambdaOrder::NotPositive:
      report(arq_logs, {std::string(tag) + " λ must be positive @@@@@"});
      return false;
    case input_detail::LambdaOrder::NotIncreasing:
      report(arq_logs, {std::string(tag) + " λ is not incresing order"});
      return false;
    case input_detail::LambdaOrder::Ok:
      break;
  }
  return true;
}

// Opens a file for reading under a handle number shown in the report.
void open_numbered(fits::File& f, const std::string& name, int verbose) {
  const int unit = fits::take_unit();
  fits::give_unit(unit);
  if (verbose >= 1) say_int("... f_l_unit: ", unit);
  f.open_readonly(name);
}

// Start of a spectrum read: empties the buffers and opens the file named by
// inp_file; false (IsKeepOn 0) when no such file exists.
bool open_spectrum(const std::string& inp_file, ObservedSpectrum& obs, fits::File& f,
                   int& IsKeepOn, int verbose) {
  clear_buffers(obs);
  IsKeepOn = 1;
  const std::string name = left_adjust(inp_file);
  if (name.empty() || !files::exists(name)) {
    IsKeepOn = 0;
    return false;
  }
  open_numbered(f, name, verbose);
  return true;
}

// Ends the read after a library error: closes the file, returns the handle.
bool shouldweclose(fits::File& f, int& IsKeepOn) {
  if (!f.ok()) {
    f.close();
    fits::error_stack();
    IsKeepOn = 0;
  }
  return IsKeepOn == 1;
}

// A header's statements of the wavelength scale, in the order they are
// weighed: each is the card as written ("VACUUM = T") and whether it says
// vacuum (true) or air (false).
struct ScaleStatement {
  std::string card;
  bool vacuum;
  bool says = true;  // false: a CTYPE1 that says neither vacuum nor air
};

// The value of a keyword of the current header as text (a string without
// its apostrophes), without outer blanks; "" when the header has no such
// keyword. The file's status is left as it was.
std::string key_text(fits::File& f, const char* key) {
  const int keep = f.status();
  f.clear_status();
  std::string value;
  const bool found = f.read_key(key, value);
  f.set_status(keep);
  fits::error_stack();  // a missing keyword is no error
  return found ? fmt::trim(value) : std::string();
}

// VACUUM (T or F), AIRORVAC ('vac' or 'air') and CTYPE1 (ctype_scale) of the
// current header, appended to `out` in that order; VACUUM and AIRORVAC that
// say neither are passed over, a CTYPE1 that says neither ('LINEAR',
// 'ANGSTROM') is kept as one that says nothing, so that the log can name it.
void scale_statements(fits::File& f, std::vector<ScaleStatement>& out) {
  const std::string vac = fmt::lower_case(key_text(f, "VACUUM"));
  if (vac == "t" || vac == "true") out.push_back({"VACUUM = T", true});
  if (vac == "f" || vac == "false") out.push_back({"VACUUM = F", false});
  const std::string aov = key_text(f, "AIRORVAC");
  if (fmt::lower_case(aov).rfind("vac", 0) == 0) out.push_back({"AIRORVAC = '" + aov + "'", true});
  if (fmt::lower_case(aov).rfind("air", 0) == 0) out.push_back({"AIRORVAC = '" + aov + "'", false});
  const std::string ctype = key_text(f, "CTYPE1");
  if (ctype.empty()) return;
  const std::string card = "CTYPE1 = '" + ctype + "'";
  const Scale scale = ctype_scale(ctype);
  if (scale != Scale::Neither) out.push_back({card, scale == Scale::Vacuum});
  else out.push_back({card, false, false});
}

// Whether the wavelengths are put from vacuum onto the air scale: as the
// first statement says, else as the reader assumes (`assume_vacuum`). The
// spectrum log gets the scale and the keyword that decided it, or the
// assumption, and a statement that says the other scale; when one does,
// `disagreement` gets the scale line and that statement too.
bool vacuum_wavelengths(const std::vector<ScaleStatement>& said, bool assume_vacuum,
                        std::vector<std::string>& notes, std::vector<std::string>& disagreement) {
  std::vector<ScaleStatement> stated;
  std::string silent;  // the first CTYPE1 that says neither
  for (const auto& s : said)
    if (s.says) stated.push_back(s);
    else if (silent.empty()) silent = s.card;
  const bool vacuum = stated.empty() ? assume_vacuum : stated.front().vacuum;
  const std::string scale = vacuum ? "... λ: vacuum to air (IAU standard, Morton 2000): "
                                   : "... λ: air, as read: ";
  if (stated.empty()) {
    const std::string none = silent.empty() ? "no VACUUM, AIRORVAC or CTYPE1: "
                                            : "no VACUUM or AIRORVAC, " + silent + " is neither WAVE nor AWAV: ";
    notes.push_back(scale + none + (vacuum ? "vacuum" : "air") + " assumed");
    return vacuum;
  }
  notes.push_back(scale + stated.front().card);
  for (const auto& s : stated)
    if (s.vacuum != vacuum) {
      notes.push_back("... λ: " + s.card + " disagrees: " + stated.front().card + " taken");
      disagreement = {notes[notes.size() - 2], notes.back()};
      break;
    }
  return vacuum;
}

// Lines of an accepted read that decide the fit (how the error column was
// read, which of two disagreeing scale keywords was taken) go to the screen
// whatever the verbosity: a verbose run has shown them with the report.
void say_block(std::string_view tag, const std::vector<std::string>& lines, int verbose) {
  if (verbose >= 1 || lines.empty()) return;
  fmt::print("(a)", {""});
  say(tag);
  for (const auto& l : lines) say(l);
  say(tag);
}

// A disagreement of the scale keywords goes to the run's problem log too,
// with the file it was found in.
void log_disagreement(std::string_view tag, const std::vector<std::string>& lines,
                      const std::string& inp_file, const std::string& arq_prob) {
  if (lines.empty()) return;
  std::vector<std::string> entry = lines;
  entry.push_back("... arq_obs: " + fmt::trim(inp_file));
  problem_log(arq_prob, entry, tag);
}

// The first of `keys` the current header holds, as a double; false when it
// holds none. The file's status is left as it was.
bool key_double(fits::File& f, std::initializer_list<const char*> keys, double& v) {
  const int keep = f.status();
  bool found = false;
  for (const char* k : keys) {
    f.clear_status();
    if (f.read_key(k, v)) {
      found = true;
      break;
    }
  }
  f.set_status(keep);
  fits::error_stack();
  return found;
}

}  // namespace

bool loglambda_rule(std::vector<double>& lambda, int n, int LinLogOn) {
  n = std::clamp(n, 0, static_cast<int>(lambda.size()));
  if (n < 1) return false;
  // Values that are not finite are left as they are (the intake drops them);
  // steps are taken between neighbouring finite values.
  bool small_step = false, any = false;
  double prev = 0.0;
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(lambda[i])) continue;
    if (any && lambda[i] - prev < 0.01) small_step = true;
    prev = lambda[i];
    any = true;
  }
  if (!any || (!small_step && LinLogOn != 2)) return false;
  // Only values that can be log10 of a wavelength in Å (1 Å .. 10^8 Å).
  for (int i = 0; i < n; ++i)
    if (std::isfinite(lambda[i]) && !(lambda[i] >= 0.0 && lambda[i] <= 8.0)) return false;
  for (int i = 0; i < n; ++i)
    if (std::isfinite(lambda[i])) lambda[i] = std::pow(10.0, lambda[i]);
  return true;
}

double vacuum_to_air(double lambda_vac) {
  if (!(lambda_vac > 2000.0) || !std::isfinite(lambda_vac)) return lambda_vac;
  const double s2 = 1.0 / (lambda_vac * lambda_vac);
  return lambda_vac / (1.0 + 2.735182e-4 + 131.4182 * s2 + 2.76249e8 * s2 * s2);
}

void readrowfits(const std::string& inp_file, long xx_dimen, long yy_dimen,
                 std::vector<double>& vec, long row_numb, int& IsKeepOn, int verbose) {
  const std::string filename = fmt::trim(inp_file);
  if (verbose >= 1) {
    fmt::print("(a)", {""});
    say("[ReadROWFITS]");
    fmt::print("(4x,a,a)", {"... filename: ", filename});
    say_int("... xx_dimen: ", xx_dimen);
    say_int("... yy_dimen: ", yy_dimen);
    say_int("... row_numb: ", row_numb);
  }
  if (xx_dimen < 1 || yy_dimen < 1 || row_numb < 1 || row_numb > yy_dimen ||
      static_cast<long>(vec.size()) < xx_dimen) {
    IsKeepOn = 0;
    return;
  }
  fits::File f;
  open_numbered(f, filename, verbose);
  const long first = 1 + xx_dimen * (row_numb - 1);
  const long last = xx_dimen * row_numb;
  if (verbose >= 1) {
    fmt::print("(4x,a,a,a)", {"... bottomlf: ", "01 -> ", fmt::fmt_trim("(i10)", first)});
    fmt::print("(4x,a,a,a)", {"... bottomlf: ", "02 -> ", fmt::fmt_trim("(i10)", 1)});
    fmt::print("(4x,a,a,a)", {"... topright: ", "01 -> ", fmt::fmt_trim("(i10)", last)});
    fmt::print("(4x,a,a,a)", {"... topright: ", "02 -> ", fmt::fmt_trim("(i10)", 1)});
  }
  std::vector<float> elsments(static_cast<std::size_t>(xx_dimen), -999.0f);
  if (f.is_open()) {
    // The row as a run of xx_dimen values in storage order.
    f.read_subset({xx_dimen, yy_dimen}, {first, 1}, {last, 1}, {1, 1}, -999.0f, elsments.data());
  }
  if (f.ok()) {
    for (long i = 0; i < xx_dimen; ++i) vec[i] = static_cast<double>(elsments[i]);
    if (verbose >= 1) say("... FITS exported to array");
  }
  f.close();
  if (verbose >= 1) {
    say_int("... f_status: ", f.status());
    say("[ReadROWFITS]");
  }
  if (!f.ok()) IsKeepOn = 0;
}

void read_1dspec(const std::string& inp_file, ObservedSpectrum& obs, int LinLogOn,
                 int& IsErroOn, int& IsKeepOn, int verbose, const std::string& arq_logs,
                 const std::string& arq_prob) {
  // Once the primary header holds an image, every refusal says why.
  auto refuse = [&](std::initializer_list<std::string_view> reasons) {
    report(arq_logs, reasons);
    IsKeepOn = 0;
  };
  fits::File f;
  if (!open_spectrum(inp_file, obs, f, IsKeepOn, verbose)) return;
  if (!shouldweclose(f, IsKeepOn)) return;
  if (verbose >= 1) {
    fmt::print("(a)", {""});
    say("[Read_1DSpec]");
  }
  const int numbkeys = f.num_keys();
  if (verbose >= 1) say_int("... numbkeys: ", numbkeys);

  long bitpix = 0, naxis = 0, naxis1 = 0, naxis2 = 1;
  f.read_key("BITPIX", bitpix);
  f.read_key("NAXIS", naxis);
  f.read_key("NAXIS1", naxis1);
  if (f.ok() && naxis >= 2) f.read_key("NAXIS2", naxis2);
  // A primary header without an image (a table file) is not this reader's.
  if (!shouldweclose(f, IsKeepOn)) return;
  if (naxis < 1 || naxis1 < 1) {
    f.close();
    IsKeepOn = 0;
    return;
  }
  // Axes beyond the second. An image of one row with several bands
  // ([npix, 1, bands], the spectrum and its variants, as reduction packages
  // write them) holds the spectrum in its first band, which the row read
  // takes. Several rows in several planes make a cube: its first plane is no
  // safer a guess than any other.
  long bands = 1;
  for (long k = 3; k <= naxis && f.ok(); ++k) {
    long nk = 1;
    f.read_key(("NAXIS" + std::to_string(k)).c_str(), nk);
    if (nk > 1) bands = std::min(bands, 1L << 30) * std::min(nk, 1L << 30);  // no overflow
  }
  if (!shouldweclose(f, IsKeepOn)) return;
  if (bands > 1 && naxis2 > 1) {
    f.close();
    refuse({"[Read_1DSpec] NAXIS > 2: not a spectrum @",
            "[Read_1DSpec] NAXIS: " + fmt::fmt_trim("(i10)", naxis)});
    return;
  }

  float start = 0.0f, step = 0.0f, refpix = 1.0f;
  if (!f.read_key("CRVAL1", start)) {
    f.clear_status();
    f.read_key("COEFF0", start);
  }
  if (!shouldweclose(f, IsKeepOn)) {
    refuse({"[Read_1DSpec] No CRVAL1 or COEFF0 @@@@@@"});
    return;
  }
  if (!f.read_key("CDELT1", step)) {
    f.clear_status();
    if (!f.read_key("CD1_1", step)) {
      f.clear_status();
      f.read_key("COEFF1", step);
    }
  }
  if (!shouldweclose(f, IsKeepOn)) {
    refuse({"[Read_1DSpec] No CDELT1, CD1_1 or COEFF1"});
    return;
  }
  // Without CRPIX1 the start value belongs to the first pixel.
  if (!f.read_key("CRPIX1", refpix)) {
    f.clear_status();
    refpix = 1.0f;
  }
  const float lam1 = (start - refpix * step) + step;

  long specrow = 1, errorrow = 2;
  for (long i = 1; i <= naxis2 && i <= 9999; ++i) {
    const std::string key = "ARRAY" + std::to_string(i);
    std::string value, comment;
    const int keep = f.status();
    f.clear_status();
    f.read_keyword(key.c_str(), value, comment);
    if (!f.ok()) {
      value.clear();
      comment.clear();
    }
    f.set_status(keep);
    value.erase(std::remove_if(value.begin(), value.end(),
                               [](char c) { return c == '\'' || c == ' '; }),
                value.end());
    if (verbose >= 1) {
      fmt::print("(4x,a12,a40,i5,i5,a40)", {"... " + key + ": ", value, naxis2, i, comment});
    }
    if (value == "SPECTRUM") specrow = i;
    if (value == "ERROR") errorrow = i;
  }
  fits::error_stack();  // drop the messages of missing row names
  std::vector<ScaleStatement> said;
  scale_statements(f, said);
  // The axis CTYPE1 states. A logarithmic one is evaluated in double
  // precision from the header's values.
  const std::string ctype1 = key_text(f, "CTYPE1");
  const AxisOf axis_read = axis_of(ctype1);
  const Axis axis = axis_read.axis;
  double crval = start, cdelt = step, crpix = refpix;
  if (axis == Axis::Log) {
    key_double(f, {"CRVAL1", "COEFF0"}, crval);
    key_double(f, {"CDELT1", "CD1_1", "COEFF1"}, cdelt);
    key_double(f, {"CRPIX1"}, crpix);
  }
  f.close();
  const bool close_ok = f.ok();

  if (naxis1 < 1 || naxis2 < 1) {
    IsKeepOn = 0;
    return;
  }
  // An axis that says it is no linear wavelength (a frequency, a velocity, a
  // table, ...) is not read as wavelengths in Å.
  if (axis == Axis::Other) {
    refuse({"[Read_1DSpec] CTYPE1 = '" + ctype1 + "': axis not read",
            "[Read_1DSpec] Not a wavelength in Å: " + axis_read.what});
    return;
  }
  if (naxis1 > ObservedSpectrum::kCapacity) {
    refuse({"[Read_1DSpec] NAXIS1 > 20000 points @@"});
    return;
  }
  if (!(step > 0.0f) || !std::isfinite(start) || !std::isfinite(lam1)) {
    refuse({"[Read_1DSpec] λ axis not increasing @@"});
    return;
  }
  obs.NOL_gals = static_cast<int>(naxis1);
  for (long i = 1; i <= naxis1; ++i) {
    const float li = static_cast<float>(i - 1) * step + lam1;
    obs.g_lambda[i - 1] = static_cast<double>(li);
  }
  // A logarithmic axis (WAVE-LOG, AWAV-LOG, LN) whose values the log10 rule
  // takes as log10(λ) is read so, as every image is. Otherwise CRVAL1 and
  // CDELT1 are in Å and pixel p lies at
  // λ = CRVAL1 exp(CDELT1 (p - CRPIX1) / CRVAL1); values that step like
  // logarithms (below 0.01 from pixel to pixel, as the log10 rule tells
  // them) but are no log10 of a wavelength (ln λ) are not wavelengths in Å.
  std::vector<std::string> notes;
  if (axis == Axis::Log) {
    std::vector<double> as_log10(obs.g_lambda.begin(), obs.g_lambda.begin() + naxis1);
    if (!loglambda_rule(as_log10, obs.NOL_gals, LinLogOn)) {
      if (!(cdelt >= 0.01)) {
        refuse({"[Read_1DSpec] CTYPE1 = '" + ctype1 + "': axis not read",
                "[Read_1DSpec] CRVAL1 and CDELT1 are neither in Å nor in log10(λ)"});
        return;
      }
      if (!(crval > 0.0) || !std::isfinite(crval) || !(cdelt > 0.0) || !std::isfinite(cdelt) ||
          !std::isfinite(crpix)) {
        refuse({"[Read_1DSpec] CTYPE1 = '" + ctype1 + "': axis not read",
                "[Read_1DSpec] CRVAL1 and CDELT1 must be above 0 Å"});
        return;
      }
      for (long i = 1; i <= naxis1; ++i)
        obs.g_lambda[i - 1] = crval * std::exp(cdelt * (static_cast<double>(i) - crpix) / crval);
      notes.push_back("... λ: CTYPE1 = '" + ctype1 +
                      "': λ = CRVAL1 exp(CDELT1 (p - CRPIX1) / CRVAL1), Å");
    }
  }
  int rows_ok = 1;
  readrowfits(inp_file, naxis1, naxis2, obs.g_fluxes, specrow, rows_ok, verbose);
  const bool error_row = IsErroOn == 1 && errorrow <= naxis2;
  if (error_row) readrowfits(inp_file, naxis1, naxis2, obs.g_errors, errorrow, rows_ok, verbose);
  if (rows_ok != 1 || !close_ok) {
    refuse({"[Read_1DSpec] Image cannot be read @@@@@"});
    return;
  }
  loglambda_rule(obs.g_lambda, obs.NOL_gals, LinLogOn);
  // An image is on the air scale unless its header says vacuum.
  if (bands > 1)
    notes.push_back("... Bands: " + fmt::fmt_trim("(i10)", bands) + ": spectrum from band 1");
  std::vector<std::string> disagreement;
  if (vacuum_wavelengths(said, false, notes, disagreement))
    for (int i = 0; i < obs.NOL_gals; ++i) obs.g_lambda[i] = vacuum_to_air(obs.g_lambda[i]);
  if (!values_sound(obs, obs.NOL_gals, "[Read_1DSpec]", arq_logs)) {
    IsKeepOn = 0;
    return;
  }
  // Only an accepted file changes IsErroOn: the next reader of a failed
  // attempt sees the configured switch.
  if (IsErroOn == 1) {
    bool anypos = false;
    for (int i = 0; error_row && i < obs.NOL_gals && !anypos; ++i) anypos = obs.g_errors[i] > 0.0;
    if (!anypos) IsErroOn = 0;  // no error row, or no positive error in it
  }
  if (verbose >= 1)
    for (const auto& n : notes) say(n);
  say_block("[Read_1DSpec]", disagreement, verbose);
  problem_log(arq_logs, notes, "[Read_1DSpec]");
  log_disagreement("[Read_1DSpec]", disagreement, inp_file, arq_prob);
  if (verbose >= 1) say("[Read_1DSpec]");
  IsKeepOn = 1;
}

void readfitstab(const std::string& inp_file, ObservedSpectrum& obs, int LinLogOn,
                 int& IsErroOn, int& IsKeepOn, int verbose, const std::string& arq_logs,
                 const std::string& arq_prob) {
  fits::File f;
  if (!open_spectrum(inp_file, obs, f, IsKeepOn, verbose)) return;
  // Once the file holds a table extension, every refusal says why.
  auto refuse = [&](std::initializer_list<std::string_view> reasons) {
    f.close();
    fits::error_stack();
    report(arq_logs, reasons);
    clear_buffers(obs);  // no part of a refused table is left as points
    IsKeepOn = 0;
  };
  int numbkeys = 0;
  if (f.is_open()) {
    if (verbose >= 1) {
      fmt::print("(a)", {""});
      say("[ReadFITStab]");
    }
    numbkeys = f.num_keys();
    if (verbose >= 1) say_int("... numbkeys: ", numbkeys);
  }
  if (numbkeys <= 0) {
    f.set_status(200);
    shouldweclose(f, IsKeepOn);
    return;
  }
  // The scale of the wavelengths: the table's own header first, then the
  // primary header (where survey files state it).
  std::vector<ScaleStatement> said, said_primary;
  scale_statements(f, said_primary);
  int hdutype = -1;
  f.move_rel(1, &hdutype);
  if (f.ok()) {
    if (hdutype == ASCII_TBL && verbose >= 1) say("... Extension is an ASCII table");
    if (hdutype == BINARY_TBL) say("... Extension is a binary FITS table");
  }
  // No extension, or an image extension: not a table file.
  if (!f.ok() || (hdutype != ASCII_TBL && hdutype != BINARY_TBL)) {
    f.set_status(200);
    shouldweclose(f, IsKeepOn);
    return;
  }
  scale_statements(f, said);
  said.insert(said.end(), said_primary.begin(), said_primary.end());
  std::vector<std::string> typeread;
  int n_founds = 0;
  f.read_keys_str("TTYPE", 1, 50, typeread, n_founds);
  if (!f.ok() || n_founds < 3) {
    refuse({"[ReadFITStab] Fewer than 3 columns @@@@@"});
    return;
  }
  if (verbose >= 1) {
    say_int("... n_founds: ", n_founds, "(i5)");
    std::vector<fmt::Arg> names;
    std::vector<std::string> keep;
    keep.reserve(n_founds);
    for (int i = 0; i < n_founds; ++i) keep.push_back(typeread[i].substr(0, 15));
    for (const auto& s : keep) names.emplace_back(s);
    fmt::print("(a)", {fmt::format("(4x,'... ',50(a15,2x))", names)});
  }

  int col_wave = 1, col_flux = 2, col_err = 3, col_flag = 4;
  bool named_wave = false, named_flux = false, named_err = false, named_flag = false;
  for (int i = 1; i <= n_founds; ++i) {
    const std::string nm = left_adjust(typeread[i - 1]);
    if (nm == "loglam") col_wave = i, named_wave = true;
    if (nm == "flux") col_flux = i, named_flux = true;
    if (nm == "ivar") col_err = i, named_err = true;
    if (nm == "and_mask") col_flag = i, named_flag = true;
  }
  // A default position never takes a column that is named for another role.
  auto claimed = [&](int col) {
    const std::string nm = col <= n_founds ? left_adjust(typeread[col - 1]) : std::string();
    return nm == "loglam" || nm == "flux" || nm == "ivar" || nm == "and_mask";
  };
  if (!named_wave && claimed(col_wave)) col_wave = 0;
  if (!named_flux && claimed(col_flux)) col_flux = 0;
  if (!named_err && claimed(col_err)) col_err = n_founds + 1;
  if (!named_flag && claimed(col_flag)) col_flag = n_founds + 1;
  if (col_wave == col_flux || col_wave == 0 || col_flux == 0) {
    refuse({"[ReadFITStab] No loglam and flux columns"});
    return;
  }

  const long nrows = f.num_rows();
  if (!f.ok()) {
    refuse({"[ReadFITStab] Table cannot be read @@@@@",
            "[ReadFITStab] CFITSIO: " + fits::error_text(f.status())});
    return;
  }
  if (nrows > ObservedSpectrum::kCapacity) {
    refuse({"[ReadFITStab] Table > 20000 rows @@@@@"});
    return;
  }
  if (nrows <= 50) {
    refuse({"[ReadFITStab] Table of 50 rows or fewer",
            "[ReadFITStab] Rows: " + fmt::fmt_trim("(i10)", nrows)});
    return;
  }
  // The error column is read whenever the table has it: besides the errors
  // (IsErroOn 1) it tells which pixels the survey gave up on. It holds
  // inverse variances unless its name says it holds 1-sigma errors or
  // variances; a name that says none of these is read as inverse variances.
  // For every column but the one named "ivar", the screen and the spectrum
  // log say how it was read.
  const bool have_ivar = col_err <= n_founds;
  const std::string err_name = have_ivar ? fmt::trim(typeread[col_err - 1]) : std::string();
  const ErrorColumnOf err_read =
      named_err ? ErrorColumnOf{ErrorColumn::InverseVariance, ""} : error_column_of(err_name);
  const ErrorColumn err_kind = err_read.kind;
  // A name that is an expression ("1/sigma", "sigma^2") would be misread by
  // its words and says nothing sure: the table is not read.
  if (have_ivar && err_kind == ErrorColumn::Expression) {
    refuse({"[ReadFITStab] Error column " + fmt::fmt_trim("(i10)", col_err) + " '" + err_name +
                "': its name holds '" + err_read.op + "'",
            "[ReadFITStab] An expression does not say what the column holds: name it ivar, var or error"});
    return;
  }
  // A name whose brackets name another kind than the name ("ivar (sigma)"),
  // or a "2" right after an error word ("sigma2", which may mean squared),
  // says nothing sure either.
  if (have_ivar && err_kind == ErrorColumn::TwoKinds) {
    auto kind_text = [](ErrorColumn k) {
      return k == ErrorColumn::InverseVariance ? "inverse variances"
             : k == ErrorColumn::Variance      ? "variances"
                                               : "1-sigma errors";
    };
    refuse({"[ReadFITStab] Error column " + fmt::fmt_trim("(i10)", col_err) + " '" + err_name +
                "': its name says " + kind_text(err_read.name_says) + ", its brackets " +
                kind_text(err_read.brackets_say),
            "[ReadFITStab] Two kinds do not say what the column holds: name it ivar, var or error"});
    return;
  }
  if (have_ivar && err_kind == ErrorColumn::Squared) {
    refuse({"[ReadFITStab] Error column " + fmt::fmt_trim("(i10)", col_err) + " '" + err_name +
                "': the 2 after '" + err_read.op + "' may mean squared",
            "[ReadFITStab] Name it var if it holds variances, sigma if it holds 1-sigma errors"});
    return;
  }
  const bool sigma_col = have_ivar && err_kind == ErrorColumn::Sigma;
  const bool var_col = have_ivar && err_kind == ErrorColumn::Variance;
  std::vector<std::string> column_notes;
  if (have_ivar && !named_err) {
    const std::string col = "... Error column " + fmt::fmt_trim("(i10)", col_err) + " '" +
                            err_name + "': ";
    if (err_kind == ErrorColumn::InverseVariance) {
      column_notes.push_back(col + "inverse variances, as its name says (error = 1/sqrt(value))");
    } else if (sigma_col) {
      column_notes.push_back(col + "1-sigma errors, as its name says");
    } else if (var_col) {
      column_notes.push_back(col + "variances, as its name says (error = sqrt(value))");
    } else if (err_kind == ErrorColumn::Unnamed) {
      column_notes.push_back(col + "read as inverse variance (error = 1/sqrt(value))");
      column_notes.push_back(err_read.weight ? "... Its brackets say weight, read as a column named weight is"
                                             : "... Its name says neither ivar nor error");
    }
  }
  // A pixel has weight when its inverse variance is positive, or its error
  // or variance positive and finite.
  const bool finite_col = sigma_col || var_col;
  auto weighted = [finite_col](float v) {
    return finite_col ? v > 0.0f && std::isfinite(v) : v > 0.0f;
  };
  const bool have_flag = col_flag <= n_founds;
  std::vector<float> ivar(have_ivar ? static_cast<std::size_t>(nrows) : 0, 0.0f);
  std::vector<double> flag(have_flag ? static_cast<std::size_t>(nrows) : 0, 0.0);
  for (long r = 1; r <= nrows; ++r) {
    float w = 0, fl = 0;
    f.read_col(col_wave, r, 1, 0.0f, &w);
    f.read_col(col_flux, r, 1, 0.0f, &fl);
    if (have_ivar) f.read_col(col_err, r, 1, 0.0f, &ivar[r - 1]);
    if (have_flag) f.read_col(col_flag, r, 1, 0.0, &flag[r - 1]);
    // A damaged or cut table is refused whole: never a spectrum made of the
    // rows read before the damage.
    if (!f.ok()) {
      const std::string why = fits::error_text(f.status());
      refuse({"[ReadFITStab] Table cannot be read @@@@@",
              "[ReadFITStab] Row: " + fmt::fmt_trim("(i10)", r),
              "[ReadFITStab] CFITSIO: " + why});
      return;
    }
    obs.g_lambda[r - 1] = static_cast<double>(w);
    obs.g_fluxes[r - 1] = static_cast<double>(fl);
  }
  const int count = static_cast<int>(nrows);
  obs.NOL_gals = count;
  f.close();
  if (!f.ok()) {
    report(arq_logs, {"[ReadFITStab] Table cannot be closed @@@@",
                      "[ReadFITStab] CFITSIO: " + fits::error_text(f.status())});
    fits::error_stack();
    IsKeepOn = 0;
    return;
  }

  // Errors: 1/sqrt(ivar) where ivar is positive, or the error itself. A
  // table whose error column gives no pixel a weight (all 0, negative or not
  // numbers) carries no errors, like a text spectrum without an error column.
  const bool ivar_usable = std::any_of(ivar.begin(), ivar.end(), weighted);
  const bool errors_on = IsErroOn == 1 && ivar_usable;
  for (int i = 0; i < count && errors_on; ++i)
    if (weighted(ivar[i]))
      obs.g_errors[i] = sigma_col ? static_cast<double>(ivar[i])
                        : var_col ? std::sqrt(static_cast<double>(ivar[i]))
                                  : std::sqrt(1.0 / static_cast<double>(ivar[i]));

  // Bad pixels. With "and_mask", a pixel is bad when the survey gave it no
  // weight (ivar not positive) or flagged it under a bright sky line (bit 23);
  // the other bits are informational and leave the pixel in the fit. A table
  // without "and_mask" takes the flag column's value as it stands.
  constexpr std::uint32_t kBrightSky = 1u << 23;
  for (int i = 0; i < count && have_flag; ++i) {
    const double m = flag[i];
    if (named_flag) {
      const bool no_weight = ivar_usable && !weighted(ivar[i]);
      const bool bright_sky =
          !std::isfinite(m) ||
          (static_cast<std::uint32_t>(static_cast<std::int64_t>(m)) & kBrightSky) != 0;
      obs.g_masked[i] = (no_weight || bright_sky) ? 1.0 : 0.0;
    } else {
      // A flag that is not a number still flags the point.
      obs.g_masked[i] = std::isfinite(m) ? m : 1.0;
    }
  }

  // The wavelength column holds log10(λ) when a step is below 0.01 (or
  // LinLogOn is 2); a column of wavelengths in Å, whatever its name, is kept
  // as read. The log says which scale was taken.
  const bool raised = loglambda_rule(obs.g_lambda, count, LinLogOn);
  const std::string wave_name =
      named_wave ? std::string("loglam") : "column " + fmt::fmt_trim("(i10)", col_wave);
  std::vector<std::string> notes = {raised ? "... " + wave_name + ": log10(λ): λ = 10^value Å"
                                            : "... " + wave_name + ": λ in Å as read (no log10)"};
  // The base spectra and every line list of the system are on the air
  // scale. Survey tables give vacuum wavelengths: a table whose headers
  // state no scale is taken as one of them.
  std::vector<std::string> disagreement;
  if (vacuum_wavelengths(said, true, notes, disagreement))
    for (int i = 0; i < count; ++i) obs.g_lambda[i] = vacuum_to_air(obs.g_lambda[i]);
  notes.insert(notes.end(), column_notes.begin(), column_notes.end());
  if (!values_sound(obs, count, "[ReadFITStab]", arq_logs)) {
    IsKeepOn = 0;
    return;
  }
  if (IsErroOn == 1 && !errors_on) {
    IsErroOn = 0;
    notes.push_back(!have_ivar  ? "... Error_Fl: no ivar column: fit without errors"
                    : sigma_col ? "... Error_Fl: no positive error: fit without errors"
                    : var_col   ? "... Error_Fl: no positive variance: fit without errors"
                                : "... Error_Fl: no positive ivar: fit without errors");
    std::fill(obs.g_errors.begin(), obs.g_errors.end(), -999.0);
  }
  // An infinite ivar claims a flux without error: no weight can be given to
  // it, so the point goes with the points that are not numbers (the intake
  // drops and counts them).
  int infinite_ivar = 0;
  for (int i = 0; i < count && have_ivar && !finite_col; ++i)
    if (std::isinf(ivar[i]) && ivar[i] > 0.0f) {
      obs.g_errors[i] = std::numeric_limits<double>::infinity();
      ++infinite_ivar;
    }
  if (infinite_ivar > 0)
    notes.push_back("... ivar = +Inf (zero error): " + fmt::fmt_trim("(i10)", infinite_ivar) +
                    " pts dropped");
  if (verbose >= 1)
    for (const auto& n : notes) say(n);
  std::vector<std::string> told = column_notes;
  told.insert(told.end(), disagreement.begin(), disagreement.end());
  say_block("[ReadFITStab]", told, verbose);
  problem_log(arq_logs, notes, "[ReadFITStab]");
  log_disagreement("[ReadFITStab]", disagreement, inp_file, arq_prob);
  if (verbose >= 1) say("[ReadFITStab]");
  IsKeepOn = 1;
}

}  // namespace vesk

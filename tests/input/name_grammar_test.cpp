// The grammar of the names a FITS spectrum gives its wavelength axis (CTYPE1)
// and its error column: classes of words, each word with what it means, and
// the ways names are made of them (either order; joined, or separated by "-",
// "_", a blank or brackets; upper, lower and CamelCase). Every name made
// carries the reading its making says, worked out here from the meaning of
// its words; one test runs every name through the word rules.
//
// With VESK_NAME_GRAMMAR set to a file name, the test also writes the names
// there, one row a name in the layout of name_readings.txt, with further
// fields (a column row: what the column's values are in a run of
// tools/name_readings.py; every row: how the name was made), for that tool
// to run VESK binaries on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "input/name_words.h"

namespace vesk {
namespace {

// ------------------------------------------------------------ how names are written
enum class Case { Upper, Lower, Camel };
const Case kCases[] = {Case::Upper, Case::Lower, Case::Camel};

std::string cased(const std::string& word, Case c) {
  std::string w = word;
  for (std::size_t i = 0; i < w.size(); ++i) {
    const bool up = c == Case::Upper || (c == Case::Camel && i == 0);
    if (w[i] >= 'a' && w[i] <= 'z' && up) w[i] = static_cast<char>(w[i] - 'a' + 'A');
  }
  return w;
}

// Words joined in one case: with a separator between them, or, in brackets,
// the first word and the others in brackets ("log(wave)", "WAVE [LOG]").
const char* const kSeparators[] = {"", "-", "_", " "};
const char* const kBrackets[][2] = {{"(", ")"}, {" (", ")"}, {" [", "]"}};

std::string joined(const std::vector<std::string>& words, const std::string& sep, Case c) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) out += (i ? sep : "") + cased(words[i], c);
  return out;
}

// ------------------------------------------------------------ wavelength axes
enum class Sc { Vacuum, Air, None };

struct AxisWant {
  std::string axis;   // log, linear or refused
  std::string scale;  // vacuum, air or neither
};

std::string scale_text(Sc s) { return s == Sc::Vacuum ? "vacuum" : s == Sc::Air ? "air" : "neither"; }

// Words of the wavelength or of its sampling, and the scale each says: by
// the FITS convention "wave" is a vacuum wavelength and "awav" one in air;
// the others name a wavelength and no scale.
const std::pair<const char*, Sc> kWavelength[] = {
    {"wave", Sc::Vacuum}, {"awav", Sc::Air},      {"wav", Sc::None},   {"wavelength", Sc::None},
    {"wavelen", Sc::None}, {"lambda", Sc::None},   {"lamb", Sc::None},  {"lam", Sc::None},
    {"lbd", Sc::None},    {"wl", Sc::None},       {"angstrom", Sc::None}, {"angstroms", Sc::None},
    {"linear", Sc::None}, {"lin", Sc::None}};
// Words of the scale alone.
const std::pair<const char*, Sc> kScale[] = {{"air", Sc::Air}, {"vac", Sc::Vacuum}, {"vacuum", Sc::Vacuum}};
// Words that say the sampling is logarithmic. The short ones are written
// joined to another word too ("LOGLAM"); "logarithmic" only on its own.
const char* const kLogJoined[] = {"log", "ln", "log10"};
const char* const kLogAlone[] = {"logarithmic", "logarithm"};
// Words of an axis that is no wavelength: frequency, energy, wavenumber,
// velocity, redshift, pixel.
const char* const kNoWavelength[] = {"freq",     "frequency", "ener",  "energy", "wavn", "wavenumber",
                                     "velo",     "velocity",  "vrad",  "vopt",   "zopt", "beta",
                                     "felo",     "redshift",  "pixel"};
// Words that hold the letters "log" and are no log.
const char* const kHoldLog[] = {"catalog", "analog", "logical", "epilog", "backlog", "logbook",
                                "dialog",  "prolog", "blog",    "logic"};
// Algorithm codes of a tabulated or non-linear axis.
const char* const kCodes[] = {"tab", "gri", "gra", "f2w", "w2a", "a2w", "v2w"};

// The scale of words in the order they stand: a scale word says it (two
// that disagree say neither); otherwise the wavelength word that comes first
// after the log words leads the name and says it.
Sc scale_of(const std::vector<std::pair<std::string, Sc>>& words, bool scale_word) {
  if (scale_word) {
    bool vac = false, air = false;
    for (const auto& [w, s] : words) {
      for (const auto& [sw, ss] : kScale)
        if (w == sw) (ss == Sc::Vacuum ? vac : air) = true;
    }
    if (vac != air) return vac ? Sc::Vacuum : Sc::Air;
    return Sc::None;
  }
  for (const auto& [w, s] : words) {
    bool log = false;
    for (const char* l : kLogJoined) log = log || w == l;
    for (const char* l : kLogAlone) log = log || w == l;
    if (!log) return s;
  }
  return Sc::None;
}

struct AxisName {
  std::string name;
  AxisWant want;
  std::string how;  // the making, for a failure's message
};

void add_axis(std::vector<AxisName>& out, const std::string& name, const std::string& axis, Sc scale,
              const std::string& how) {
  out.push_back({name, {axis, scale_text(scale)}, how});
}

// Every way of writing the words `words` (each with its scale) in an order:
// each case with each separator, joined only when `joinable`, and in
// brackets when there are two words.
void write_axis(std::vector<AxisName>& out, const std::vector<std::pair<std::string, Sc>>& words,
                bool joinable, const std::string& axis, Sc scale, const std::string& how) {
  std::vector<std::string> plain;
  for (const auto& w : words) plain.push_back(w.first);
  for (const Case c : kCases) {
    for (const char* sep : kSeparators)
      if (*sep || joinable) add_axis(out, joined(plain, sep, c), axis, scale, how);
    if (plain.size() == 2)
      for (const auto& b : kBrackets)
        add_axis(out, cased(plain[0], c) + b[0] + cased(plain[1], c) + b[1], axis, scale, how);
  }
}

std::vector<AxisName> axis_grammar() {
  std::vector<AxisName> out;
  using W = std::pair<std::string, Sc>;
  std::vector<W> logs;
  for (const char* l : kLogJoined) logs.push_back({l, Sc::None});
  for (const char* l : kLogAlone) logs.push_back({l, Sc::None});
  auto joins = [](const W& log) {
    for (const char* l : kLogJoined)
      if (log.first == l) return true;
    return false;
  };
  // One word: a wavelength is linear on its own scale, a scale word is a
  // linear wavelength on that scale, a log word a log axis of no scale, a
  // word that only holds "log" a linear axis, and the rest no wavelength.
  for (const auto& [w, s] : kWavelength) write_axis(out, {{w, s}}, false, "linear", s, "wavelength");
  for (const auto& [w, s] : kScale) write_axis(out, {{w, s}}, false, "linear", s, "scale");
  for (const auto& l : logs) write_axis(out, {l}, false, "log", Sc::None, "log");
  for (const char* w : kHoldLog) write_axis(out, {{w, Sc::None}}, false, "linear", Sc::None, "holds log");
  for (const char* w : kNoWavelength) write_axis(out, {{w, Sc::None}}, false, "refused", Sc::None, "no wavelength");
  for (const auto& l : logs) {
    // A log word and a wavelength word, in either order: log, and the scale
    // of the wavelength word, wherever it stands among the log words.
    for (const auto& [w, s] : kWavelength) {
      write_axis(out, {l, {w, s}}, joins(l), "log", s, "log + wavelength");
      write_axis(out, {{w, s}, l}, joins(l), "log", s, "wavelength + log");
    }
    // A log word and a scale word: log, on that scale.
    for (const auto& [w, s] : kScale) {
      write_axis(out, {l, {w, s}}, joins(l), "log", s, "log + scale");
      write_axis(out, {{w, s}, l}, joins(l), "log", s, "scale + log");
    }
    // A log word and a word of no wavelength: no wavelength, logarithmic
    // or not.
    for (const char* w : kNoWavelength) {
      write_axis(out, {l, {w, Sc::None}}, joins(l), "refused", Sc::None, "log + no wavelength");
      write_axis(out, {{w, Sc::None}, l}, joins(l), "refused", Sc::None, "no wavelength + log");
    }
    // A log word beside a word that only holds "log" (never joined to it):
    // log, no scale.
    for (const char* w : kHoldLog) {
      write_axis(out, {l, {w, Sc::None}}, false, "log", Sc::None, "log + holds log");
      write_axis(out, {{w, Sc::None}, l}, false, "log", Sc::None, "holds log + log");
    }
  }
  // A wavelength and a scale word, separated: linear, on the scale the
  // scale word says.
  for (const auto& [w, s] : kWavelength)
    for (const auto& [sw, ss] : kScale) {
      write_axis(out, {{w, s}, {sw, ss}}, false, "linear", ss, "wavelength + scale");
      write_axis(out, {{sw, ss}, {w, s}}, false, "linear", ss, "scale + wavelength");
    }
  // Three words, a log, a wavelength and a scale word, in every order and
  // all joined or all separated alike: log, on the scale word's scale.
  for (const char* l : kLogJoined)
    for (const char* w : {"wave", "awav", "lambda", "wavelength"})
      for (const auto& [sw, ss] : kScale) {
        std::vector<W> three = {{l, Sc::None}, {w, Sc::None}, {sw, ss}};
        for (const auto& [ww, ws] : kWavelength)
          if (ww == std::string(w)) three[1].second = ws;
        std::sort(three.begin(), three.end());
        do {
          write_axis(out, three, true, "log", scale_of(three, true), "log + wavelength + scale");
        } while (std::next_permutation(three.begin(), three.end()));
      }
  // A word that only holds "log" beside a wavelength word, separated:
  // linear; the wavelength word says the scale when it leads.
  for (const char* h : kHoldLog)
    for (const auto& [w, s] : kWavelength) {
      write_axis(out, {{h, Sc::None}, {w, s}}, false, "linear", Sc::None, "holds log + wavelength");
      write_axis(out, {{w, s}, {h, Sc::None}}, false, "linear", s, "wavelength + holds log");
    }
  // A wavelength and an algorithm code after it: no linear wavelength, on
  // the scale the wavelength word says.
  for (const auto& [w, s] : kWavelength)
    for (const char* code : kCodes)
      for (const Case c : kCases)
        for (const char* sep : {"-", "_", " "})
          add_axis(out, cased(w, c) + sep + cased(code, c), "refused", s, "wavelength + code");
  return out;
}

// ------------------------------------------------------------ error columns
// What a name says the column holds, and what the column's values are in a
// run of tools/name_readings.py: the values it says, or, for a name that is
// refused, what it could hold.
struct ColumnWant {
  std::string reading;  // ivar, var, sigma, default, refused, two kinds, squared
  std::string holds;    // ivar, var or sigma
};

enum class Kind { Ivar, Var, Sigma };
std::string kind_text(Kind k) { return k == Kind::Ivar ? "ivar" : k == Kind::Var ? "var" : "sigma"; }

// Words that name what the column holds (one or two words a name).
// Sources: inverse variances as SDSS/BOSS ("ivar"), MaNGA, DESI and LAMOST
// ("IVAR") and the SDSS IDL reductions ("invvar") name them, and astropy's
// InverseVariance ("ivar"); variances as astropy's VarianceUncertainty
// ("var") and the VARIANCE extensions of 2dF and SAMI data; standard
// deviations as the IRAF multispec band "sigma" and astropy's
// StdDevUncertainty ("std") name them.
struct KindWords {
  std::vector<std::string> words;
  Kind kind;
};
const KindWords kKinds[] = {
    {{"ivar"}, Kind::Ivar},    {{"invvar"}, Kind::Ivar},  {{"inv", "var"}, Kind::Ivar},
    {{"inverse", "variance"}, Kind::Ivar},                {{"var"}, Kind::Var},
    {{"variance"}, Kind::Var}, {{"sigma"}, Kind::Sigma},  {{"sig"}, Kind::Sigma},
    {{"std"}, Kind::Sigma},    {{"stdev"}, Kind::Sigma},  {{"stddev"}, Kind::Sigma}};
// Error words that name no kind: an error, taken as 1-sigma.
// Sources: ESO's spectra and X-shooter ("ERR"), HST ("ERROR", "ERR"), JWST
// ("FLUX_ERROR"), astropy NDData and specutils ("uncertainty").
const char* const kGeneric[] = {"err", "error", "errors", "noise", "unc", "uncertainty", "uncertainties"};
// Words of the flux the error belongs to.
// Sources: SDSS, DESI, ESO ("flux", "FLUX") and the IRAF multispec band
// "spectrum".
const char* const kFlux[] = {"flux", "spec", "spectrum"};
// Words beside an error word that say nothing of its kind, written apart
// from it. Sources: X-shooter's ERR_REDUCED, STIS's NET_ERROR, COS's
// ERROR_LOWER, JWST's VAR_POISSON and VAR_RNOISE.
const char* const kQualifiers[] = {"reduced", "net", "lower", "poisson", "rnoise"};
// Words that say the error word beside them is squared: an error or a
// standard deviation squared is a variance. Sources: the names that give a
// variance as an error squared ("sigma_sq", "ERR_SQUARED", "error
// squared") and the usual short forms of squared ("sq", "sqr").
const char* const kSquared[] = {"sq", "sqr", "squared"};
// Words of a length or an angle, which a square makes an area of: a squared
// word right beside one, before or after it ("sigma_sq_arcsec",
// "err_arcsec_sq": square arcseconds), or right after "per"
// ("err_per_sq_arcsec"), stands in a unit and squares no error. Sources: the
// surface-brightness units of IFU and imaging data (CALIFA's
// "erg/s/cm^2/A/arcsec^2", "per sq arcsec" and "per sq deg" in catalogue
// column names), and the names of astropy's units of angle, length and
// pixels ("arcsec", "arcmin", "deg", "cm", "pix", "Angstrom"). A length
// takes one square: written with its power it is an area already, and of
// two squared words beside it one squares the error.
const char* const kLength[] = {"arcsec", "arcsecond", "arcseconds", "asec",     "arcmin", "arcminute",
                               "arcminutes", "amin", "deg",        "degree",   "degrees", "pix",
                               "pixel",  "pixels",    "px",         "cm",       "mm",     "km",
                               "um",     "nm",        "micron",     "microns",  "ang",    "angstrom",
                               "angstroms", "pc",     "kpc",        "mpc"};
// A length's power written right after it ("arcsec2", "ARCSEC-2", "cm2",
// "deg2", as in "erg/s/cm2/A/arcsec2"; "^2" makes a name an expression).
const char* const kPowers[] = {"2", "-2"};
// Words that name an area already, or a unit that is no length, and "per":
// a squared word beside them squares the error. Sources: MaNGA's "/spaxel",
// fibre spectra, radio beams, astropy's "sr", the flux unit "erg".
const char* const kNoLength[] = {"per", "spaxel", "spaxels", "fiber", "fibre", "beam",
                                 "sr",  "steradian", "area", "erg", "flux"};
// The square root as a word beside an error word ("sqrt_var"): the function
// of arithmetic, as "sqrt(var)" is. Source: names of a column of 1-sigma
// errors made from a variance ("SQRT_VAR").
const char* const kRoot = "sqrt";
// Words that name a weight. Alone they say nothing of what a column holds,
// and the reader takes the column as inverse variances; in brackets after
// an error word they are read as they are alone. Sources: the WHT
// extensions of drizzled HST images, the weight maps of SExtractor and
// SWarp (MAP_WEIGHT: inverse variances), and the short form "wt".
const char* const kWeight[] = {"weight", "weights", "wht", "wt"};
// Words of a map or an image beside a weight in brackets ("ERR (weight
// map)", "err [map wht]"): a weight map, read as a weight is. Sources:
// SExtractor's and SWarp's weight maps (MAP_WEIGHT: inverse variances), the
// weight images of drizzled data.
const char* const kWeightMap[] = {"map", "image", "img"};
// Words of a statistic beside a weight in brackets ("err (wt mean)"): the
// weighted statistic, whose error the column holds, read as without the
// weight. Sources: weighted means and sums of stacked spectra.
const char* const kStatistic[] = {"mean", "sum", "average"};
// Words that say nothing of what a column holds. Sources: the masks and
// pixel qualities of SDSS/BOSS ("and_mask", "or_mask"), LAMOST ("ANDMASK"),
// DESI ("MASK"), ESO ("QUAL") and HST/JWST ("DQ"); SDSS's "wdisp" and "sky".
const char* const kNothing[] = {"mask", "quality", "and_mask", "or_mask", "andmask", "qual",
                                "dq",   "wdisp",   "sky"};
// Words that hold the letters of a word above and are none: in a name, they
// say nothing ("sqrt" is the function of arithmetic only before brackets).
const char* const kHoldSquaredOrWeight[] = {"square", "squares", "sqrt", "weightless", "weighted"};
// Functions of arithmetic among the words above: before brackets, an
// expression ("sqrt (var)", "SQR(err)").
const char* const kFunctions[] = {"sqrt", "sqr", "square"};
// Units and notes in brackets: they say nothing of what a column holds.
const char* const kUnits[] = {"[erg/s/cm2/A]", "(10^-17 erg/s/cm^2/A)", "(erg)", "[counts]",
                              "[cm^4 s^2 A^2 / erg^2]"};
// Expressions of such a quantity: on their own they say nothing sure.
const char* const kExpressions[] = {"1/sigma^2", "sigma^2", "1/sigma", "sqrt(var)",      "1/var",
                                    "sqrt(ivar)", "1/err",   "err^2",   "sqrt(sigma_sq)", "sqr(err)"};

struct ColumnName {
  std::string name;
  ColumnWant want;
  std::string how;
};

// The error words: every kind word and every generic one, with the kind
// they say (none for a generic word) and whether a "2" right after them may
// mean squared (an error or a standard deviation squared is a variance).
struct ErrorWord {
  std::vector<std::string> words;
  bool generic;
  Kind kind;
  bool squares;
};

std::vector<ErrorWord> error_words() {
  std::vector<ErrorWord> out;
  for (const auto& k : kKinds) out.push_back({k.words, false, k.kind, k.kind == Kind::Sigma});
  for (const char* g : kGeneric) out.push_back({{g}, true, Kind::Sigma, true});
  return out;
}

std::vector<ColumnName> column_grammar() {
  std::vector<ColumnName> out;
  auto add = [&](const std::string& name, const std::string& reading, const std::string& holds,
                 const std::string& how) { out.push_back({name, {reading, holds}, how}); };
  const std::vector<ErrorWord> errors = error_words();
  for (const ErrorWord& e : errors) {
    const std::string k = kind_text(e.kind);
    for (const Case c : kCases) {
      for (const char* sep : kSeparators) {
        if (!*sep && e.words.size() > 1 && c != Case::Camel) continue;  // "INVERSEVARIANCE": below
        const std::string name = joined(e.words, sep, c);
        // The word on its own, with a mark after it, a number after it, a
        // unit after it.
        add(name, k, k, "error word");
        add(name + "*", k, k, "error word + mark");
        add(name + "1", k, k, "error word + 1");
        add(name + "_2", k, k, "error word + _2");
        add(name + "2", e.squares ? "squared" : k, e.squares ? "var" : k, "error word + 2");
        for (const char* unit : kUnits) {
          add(name + " " + unit, k, k, "error word + unit");
          add(name + "* " + unit, k, k, "error word + mark + unit");
        }
        // With a flux word, in either order, alike separated.
        for (const char* f : kFlux) {
          std::vector<std::string> before = {f}, after = e.words;
          before.insert(before.end(), e.words.begin(), e.words.end());
          after.push_back(f);
          add(joined(before, sep, c), k, k, "flux + error word");
          add(joined(after, sep, c), k, k, "error word + flux");
        }
        // In brackets after it, words that name a kind: after a generic
        // word, that kind; after a kind, the same kind, or refused for
        // another. A kind word in brackets after a word that says nothing
        // is read with it.
        for (const KindWords& b : kKinds) {
          const std::string inside = joined(b.words, " ", c);
          const std::string bk = kind_text(b.kind);
          for (const auto& br : kBrackets) {
            const std::string both = name + br[0] + inside + br[1];
            if (e.generic) add(both, bk, bk, "generic + kind in brackets");
            else if (b.kind == e.kind) add(both, k, k, "kind + same kind in brackets");
            else add(both, "two kinds", k, "kind + other kind in brackets");
          }
        }
        // A word that names a weight in brackets after it: after a generic
        // word, read as the weight alone is (the reader's default, also with
        // a unit after it); after a kind word, which the weight names none
        // against, the kind. A word that only holds the letters of a weight
        // or of squared, in brackets after a generic word, says nothing.
        for (const char* w : kWeight)
          for (const auto& br : kBrackets)
            for (const Case wc : kCases) {  // "ERR (weight)": the cases apart
              const std::string both = name + br[0] + cased(w, wc) + br[1];
              if (e.generic) {
                add(both, "default", "ivar", "generic + weight in brackets");
                add(both + " [counts]", "default", "ivar", "generic + weight in brackets + unit");
              } else {
                add(both, k, k, "kind + weight in brackets");
              }
            }
        // A weight beside a word of a map in brackets after it, in either
        // order: a weight map, read as the weight alone is. Beside a
        // statistic (also after a comma): read as without the weight.
        if (e.generic)
          for (const char* w : kWeight)
            for (const auto& br : kBrackets) {
              for (const char* m : kWeightMap) {
                add(name + br[0] + joined({w, m}, " ", c) + br[1], "default", "ivar",
                    "generic + weight and map in brackets");
                add(name + br[0] + joined({m, w}, " ", c) + br[1], "default", "ivar",
                    "generic + map and weight in brackets");
              }
              for (const char* o : kStatistic) {
                add(name + br[0] + joined({w, o}, " ", c) + br[1], k, k,
                    "generic + weight and statistic in brackets");
                add(name + br[0] + joined({w, o}, ", ", c) + br[1], k, k,
                    "generic + weight and statistic in brackets");
                add(name + br[0] + joined({o, w}, " ", c) + br[1], k, k,
                    "generic + statistic and weight in brackets");
              }
            }
        if (e.generic)
          for (const char* h : kHoldSquaredOrWeight)
            add(name + " (" + cased(h, c) + ")", k, k, "generic + holds weight or squared in brackets");
        // An error word that squares with a word that says squared: a
        // variance, in either order, the squared in brackets after it, with
        // a flux word before both, and with a mark or a unit after them.
        if (e.squares)
          for (const char* sq : kSquared) {
            std::vector<std::string> after = e.words, before = {sq}, flux = {"flux"};
            after.push_back(sq);
            before.insert(before.end(), e.words.begin(), e.words.end());
            flux.insert(flux.end(), after.begin(), after.end());
            add(joined(after, sep, c), "var", "var", "error word + squared");
            add(joined(before, sep, c), "var", "var", "squared + error word");
            add(joined(flux, sep, c), "var", "var", "flux + error word + squared");
            add(joined(after, sep, c) + "*", "var", "var", "error word + squared + mark");
            for (const char* unit : kUnits)
              add(joined(after, sep, c) + " " + unit, "var", "var", "error word + squared + unit");
            for (const auto& br : kBrackets)
              for (const Case sc : kCases)
                add(name + br[0] + cased(sq, sc) + br[1], "var", "var", "error word + squared in brackets");
          }
        // A squared word right beside a word of a length or an angle, or
        // right after "per", stands in a unit: the error word is read as
        // alone (written apart, or in CamelCase; a joined word of them is
        // none of the words). Beside any other word, and apart from the
        // error word, a squared word squares the error: a variance.
        if (e.squares && (*sep || c == Case::Camel)) {
          auto after = [&](std::initializer_list<std::string> tail) {
            std::vector<std::string> w = e.words;
            w.insert(w.end(), tail);
            return joined(w, sep, c);
          };
          auto before = [&](const std::string& sq, std::initializer_list<std::string> tail) {
            std::vector<std::string> w = {sq};
            w.insert(w.end(), e.words.begin(), e.words.end());
            w.insert(w.end(), tail);
            return joined(w, sep, c);
          };
          for (std::size_t i = 0; i < std::size(kLength); ++i) {
            const std::string sq = kSquared[i % std::size(kSquared)];
            const std::string len = kLength[i];
            add(after({sq, len}), k, k, "error word + squared + length");
            add(after({len, sq}), k, k, "error word + length + squared");
            add(after({"per", sq, len}), k, k, "error word + per + squared + length");
            add(after({"per", len, sq}), k, k, "error word + per + length + squared");
            add(after({"flux", sq, len}), k, k, "error word + flux + squared + length");
            add(before(sq, {len}), "var", "var", "squared + error word + length");
            add(after({sq, "per", len}), "var", "var", "error word + squared + per + length");
            add(before(sq, {"per", len}), "var", "var", "squared + error word + per + length");
            // A length with its power is an area: a squared word beside it,
            // before or after it, also after "per", squares the error; a
            // length with its power alone is a unit.
            for (const char* power : kPowers) {
              const std::string area = len + power;
              add(after({sq, area}), "var", "var", "error word + squared + length with power");
              add(after({area, sq}), "var", "var", "error word + length with power + squared");
              add(after({"per", sq, area}), "var", "var", "error word + per + squared + length with power");
              add(after({"per", area}), k, k, "error word + per + length with power");
              add(after({area}), k, k, "error word + length with power");
            }
            // Two squared words beside one length: one squares it, the other
            // the error.
            add(after({sq, len, sq}), "var", "var", "error word + squared + length + squared");
            add(after({"per", sq, len, sq}), "var", "var", "error word + per + squared + length + squared");
          }
          for (const char* sq : kSquared) {
            add(after({"per", sq}), k, k, "error word + per + squared");
            add(after({"flux", sq}), "var", "var", "error word + flux + squared");
            for (const char* other : kNoLength) {
              add(after({sq, other}), "var", "var", "error word + squared + no length");
              if (std::string(other) != "per")  // "err_per_sq": after "per"
                add(after({other, sq}), "var", "var", "error word + no length + squared");
            }
          }
        }
        // The square root beside it, in either order: an expression.
        if (*sep || c == Case::Camel || e.words.size() == 1) {
          std::vector<std::string> after = e.words, before = {kRoot};
          after.push_back(kRoot);
          before.insert(before.end(), e.words.begin(), e.words.end());
          add(joined(before, sep, c), "refused", "sigma", "square root + error word");
          add(joined(after, sep, c), "refused", "sigma", "error word + square root");
        }
        // A word beside it that says nothing of its kind, written apart.
        if (*sep)
          for (const char* q : kQualifiers) {
            std::vector<std::string> after = e.words, before = {q};
            after.push_back(q);
            before.insert(before.end(), e.words.begin(), e.words.end());
            add(joined(after, sep, c), k, k, "error word + qualifier");
            add(joined(before, sep, c), k, k, "qualifier + error word");
          }
        // An expression in brackets: after a kind word, the kind; after a
        // generic word, refused.
        for (const char* x : kExpressions) {
          const std::string both = name + " (" + x + ")";
          if (e.generic) add(both, "refused", "sigma", "generic + expression in brackets");
          else add(both, k, k, "kind + expression in brackets");
        }
      }
      // The short prefix "e" of an error joined to a flux word, and after it.
    }
  }
  for (const Case c : kCases)
    for (const char* f : kFlux)
      for (const char* sep : {"", "_", "-", " "}) {
        add(joined({"e", f}, sep, c), "sigma", "sigma", "e + flux");
        if (*sep) add(joined({f, "e"}, sep, c), "sigma", "sigma", "flux + e");
      }
  // Two-word kinds written as one word ("INVERSEVARIANCE", "fluxinvvar").
  for (const Case c : {Case::Upper, Case::Lower})
    for (const KindWords& k : kKinds)
      if (k.words.size() > 1) {
        const std::string t = kind_text(k.kind);
        add(joined(k.words, "", c), t, t, "kind written as one word");
        for (const char* f : kFlux) {
          add(cased(f, c) + joined(k.words, "", c), t, t, "flux + kind written as one word");
          add(joined(k.words, "", c) + cased(f, c), t, t, "kind written as one word + flux");
        }
      }
  // Words that say nothing, a weight, a word that says squared with no
  // error word, and one that holds their letters: the reader's default;
  // with a kind in brackets, that kind (squared, when a word says squared;
  // but a function of arithmetic before brackets is an expression); with
  // an expression in brackets, refused.
  std::vector<const char*> nothing(std::begin(kNothing), std::end(kNothing));
  nothing.insert(nothing.end(), std::begin(kWeight), std::end(kWeight));
  nothing.insert(nothing.end(), std::begin(kSquared), std::end(kSquared));
  nothing.insert(nothing.end(), std::begin(kHoldSquaredOrWeight), std::end(kHoldSquaredOrWeight));
  for (const Case c : kCases)
    for (const char* n : nothing) {
      add(cased(n, c), "default", "ivar", "nothing");
      add(cased(n, c) + "*", "default", "ivar", "nothing + mark");
      const bool function = std::find(std::begin(kFunctions), std::end(kFunctions), std::string(n)) !=
                            std::end(kFunctions);
      const bool squared =
          std::find(std::begin(kSquared), std::end(kSquared), std::string(n)) != std::end(kSquared);
      for (const KindWords& b : kKinds) {
        // A standard deviation squared ("sq (sigma)") is a variance.
        const std::string bk = kind_text(squared && b.kind == Kind::Sigma ? Kind::Var : b.kind);
        add(cased(n, c) + " (" + joined(b.words, " ", c) + ")", function ? "refused" : bk,
            function ? "sigma" : bk, "nothing + kind in brackets");
      }
      for (const char* x : kExpressions)
        add(cased(n, c) + " (" + x + ")", "refused", "sigma", "nothing + expression in brackets");
    }
  // Expressions on their own.
  for (const char* x : kExpressions) add(x, "refused", "sigma", "expression");
  return out;
}

std::string reading_of(const ErrorColumnOf& r) {
  switch (r.kind) {
    case ErrorColumn::InverseVariance: return "ivar";
    case ErrorColumn::Variance: return "var";
    case ErrorColumn::Sigma: return "sigma";
    case ErrorColumn::Unnamed: return "default";
    case ErrorColumn::Expression: return "refused";
    case ErrorColumn::TwoKinds: return "two kinds";
    case ErrorColumn::Squared: return "squared";
  }
  return "?";
}

std::string axis_of_text(Axis a) { return a == Axis::Log ? "log" : a == Axis::Linear ? "linear" : "refused"; }
std::string scale_of_text(Scale s) {
  return s == Scale::Vacuum ? "vacuum" : s == Scale::Air ? "air" : "neither";
}

TEST(NameGrammar, EveryNameMadeIsReadAsItsMakingSays) {
  const std::vector<AxisName> axes = axis_grammar();
  const std::vector<ColumnName> columns = column_grammar();
  // A name made twice must be made with one reading.
  std::map<std::string, std::string> once;
  for (const auto& a : axes) {
    const std::string want = a.want.axis + " " + a.want.scale;
    const auto [at, fresh] = once.emplace("ctype|" + a.name, want);
    EXPECT_TRUE(fresh || at->second == want) << "'" << a.name << "' made as " << at->second << " and " << want;
  }
  for (const auto& c : columns) {
    const auto [at, fresh] = once.emplace("column|" + c.name, c.want.reading);
    EXPECT_TRUE(fresh || at->second == c.want.reading)
        << "'" << c.name << "' made as " << at->second << " and " << c.want.reading;
  }
  std::set<std::string> seen;
  int axis_names = 0, column_names = 0;
  for (const auto& a : axes) {
    if (!seen.insert("ctype|" + a.name).second) continue;
    ++axis_names;
    const AxisOf got = axis_of(a.name);
    EXPECT_EQ(axis_of_text(got.axis), a.want.axis) << "CTYPE1 '" << a.name << "' (" << a.how << ")";
    EXPECT_EQ(scale_of_text(ctype_scale(a.name)), a.want.scale) << "CTYPE1 '" << a.name << "' (" << a.how << ")";
  }
  for (const auto& c : columns) {
    if (!seen.insert("column|" + c.name).second) continue;
    ++column_names;
    const ErrorColumnOf got = error_column_of(c.name);
    EXPECT_EQ(reading_of(got), c.want.reading) << "column '" << c.name << "' (" << c.how << ")";
  }
  // The grammar was made whole.
  EXPECT_GT(axis_names, 2000);
  EXPECT_GT(column_names, 2000);
  std::printf("[ grammar  ] %d CTYPE1 names, %d error-column names\n", axis_names, column_names);

  if (const char* path = std::getenv("VESK_NAME_GRAMMAR")) {
    std::ofstream rows(path);
    rows << "# Names made by the grammar of tests/input/name_grammar_test.cpp\n";
    std::set<std::string> written;
    for (const auto& a : axes)
      if (written.insert("ctype|" + a.name).second)
        rows << "ctype | " << a.name << " | " << a.want.axis << " | " << a.want.scale << " | " << a.how << "\n";
    for (const auto& c : columns)
      if (written.insert("column|" + c.name).second)
        rows << "column | " << c.name << " | " << c.want.reading << " | " << c.want.holds << " | " << c.how
             << "\n";
    EXPECT_TRUE(rows.good()) << path;
  }
}

}  // namespace
}  // namespace vesk

#include "input/name_words.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <string_view>

#include "platform/format.h"

namespace vesk {

namespace {

bool small(char c) { return c >= 'a' && c <= 'z'; }
bool capital(char c) { return c >= 'A' && c <= 'Z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool letter(char c) { return small(c) || capital(c); }

// Words of the wavelength and of its sampling that "log" or "ln" may be
// joined to ("loglam", "wavelog", "awavlog", "logangstrom", "loglinear"),
// and the words of the wavelength scale, which join it the same way
// ("logair", "vaclog").
const char* const kAxisWords[] = {"wave",   "awav",     "wav",       "wavelength", "wavelen",
                                  "lambda", "lamb",     "lam",       "lbd",        "wl",
                                  "angstrom", "angstroms", "linear", "lin",
                                  "air",    "vac",      "vacuum"};

// Cuts `w` whole into words each of which is "log", "ln" or one of `parts`,
// trying the longer word first at each place; false (and `out` as it was)
// when no such cut exists.
template <typename Parts>
bool cut_whole(std::string_view w, const Parts& parts, std::vector<std::string>& out) {
  if (w.empty()) return true;
  std::vector<std::string_view> here;
  for (const std::string_view p : parts)
    if (w.starts_with(p)) here.push_back(p);
  std::sort(here.begin(), here.end(), [](auto a, auto b) { return a.size() > b.size(); });
  for (const std::string_view p : here) {
    out.emplace_back(p);
    if (cut_whole(w.substr(p.size()), parts, out)) return true;
    out.pop_back();
  }
  return false;
}

// A word of letters as the rules read it: one that joins "log" or "ln" to
// words of kAxisWords, in any order ("logair", "airlog", "lnlambda",
// "logairwave"), is those words, and so is one of kAxisWords alone joined
// right after "log10" (`after_log10`: "LOG10WAVEAIR").
void push_word(std::vector<std::string>& words, const std::string& w, bool after_log10) {
  static const std::vector<std::string_view> parts = [] {
    std::vector<std::string_view> p = {"log", "ln"};
    for (const char* a : kAxisWords) p.emplace_back(a);
    return p;
  }();
  std::vector<std::string> cut;
  if (w.size() > 3 && cut_whole(w, parts, cut) && cut.size() > 1)
    for (const auto& c : cut)
      if (after_log10 || c == "log" || c == "ln") {
        words.insert(words.end(), cut.begin(), cut.end());
        return;
      }
  words.push_back(w);
}

// Whether a word says the axis is logarithmic: "log" ("log10" is "log" and
// "10"), "logarithmic", "logarithm", or the natural logarithm "ln", which is
// the same sampling. "log" inside another word ("catalog", "analog",
// "logical") says nothing.
bool says_log(const std::string& w) {
  return w == "log" || w == "ln" || w == "logarithmic" || w == "logarithm";
}

// The place of the first word that does not say log ("LOG10-WAVE" and
// "LOGARITHMIC FREQ": 2 and 1).
std::size_t after_log_words(const std::vector<std::string>& words) {
  std::size_t lead = 0;
  while (lead < words.size() &&
         (says_log(words[lead]) || (words[lead] == "10" && lead > 0 && words[lead - 1] == "log")))
    ++lead;
  return lead;
}

// The operator a name holds: "/", "^", "*" or "+", or a function of
// arithmetic applied to something in brackets ("sqrt(", "log(", "exp(", ...;
// a name in brackets, "var(flux)", is no function); "" when none.
std::string operator_in(const std::string& name) {
  for (const char op : {'/', '^', '*', '+'})
    if (name.find(op) != std::string::npos) return std::string(1, op);
  static const char* const functions[] = {"sqrt", "exp", "log", "log10", "ln", "pow", "square", "sqr"};
  const std::string n = fmt::lower_case(name);
  for (std::size_t open = n.find('('); open != std::string::npos; open = n.find('(', open + 1)) {
    std::size_t end = open;
    while (end > 0 && n[end - 1] == ' ') --end;
    std::size_t start = end;
    while (start > 0 && std::isalnum(static_cast<unsigned char>(n[start - 1]))) --start;
    const std::string word = n.substr(start, end - start);
    for (const char* fn : functions)
      if (word == fn) return word + "(";
  }
  return "";
}

// What the words of a name say the column holds, the strongest first: a
// kind named (inverse variances, variances, 1-sigma errors), an error of
// no named kind (Generic: "err", "noise", taken as 1-sigma errors), or
// nothing.
enum class Said { Ivar, Var, Sigma, Generic, Nothing };

const char* const kVarWords[] = {"var", "variance", "variances"};
// Words that say the error in whose name they stand is squared ("sigma_sq",
// "ERR_SQUARED", "error squared", "SigmaSq", "sq_err", "err_flux_sq"): an
// error or a standard deviation squared is a variance. "square" is no such word, and
// "sqrt" is the function of arithmetic.
const char* const kSquaredWords[] = {"sq", "sqr", "squared"};
// Words of a length or an angle, which a square makes an area of: a squared
// word right beside one of them ("sigma_sq_arcsec", "err_arcsec_sq",
// "SigmaSqDeg": square arcseconds, square degrees) or right after "per"
// ("err_per_sq_arcsec") stands in a unit, and squares no error. A length
// takes one square: written with its power ("arcsec2", "ARCSEC-2") it is an
// area already, and of two squared words beside it one squares the error
// ("sigma_sq_arcsec2", "err_sq_arcsec_sq"). "per" is no such word, nor is
// a word that names an area already (fiber, spaxel, beam, sr):
// "ERR_SQ_PER_PIX" and "ERR_SQ_FIBER" are errors squared.
const char* const kLengthWords[] = {"arcsec", "arcsecond", "arcseconds", "asec",   "arcmin",  "arcminute",
                                    "arcminutes", "amin", "deg",        "degree", "degrees", "pix",
                                    "pixel",  "pixels",    "px",         "cm",     "mm",      "km",
                                    "um",     "nm",        "micron",     "microns", "ang",    "angstrom",
                                    "angstroms", "pc",     "kpc",        "mpc"};
// The square root, written as a word beside an error word ("sqrt_var",
// "SqrtIvar"): the function of arithmetic, as "sqrt(var)" is.
const char* const kRootWord = "sqrt";
// Words that name a weight ("WHT", "weights"): alone they say nothing of
// the kind, and the reader takes such a column as inverse variances.
const char* const kWeightWords[] = {"weight", "weights", "wht", "wt"};
// Words that name a map or an image, which a weight beside them is
// ("weight map", "WHT MAP": an imaging weight map holds inverse variances).
const char* const kMapWords[] = {"map", "maps", "image", "images", "img"};
const char* const kSigmaWords[] = {"sigma", "sig", "std", "stdev", "stddev"};
const char* const kGenericWords[] = {"error", "errors", "err",  "noise", "uncertainty", "uncertainties",
                                     "unc",   "fluxerr", "fluxerror", "e", "eflux"};

template <std::size_t N>
bool in(const std::string& w, const char* const (&list)[N]) {
  for (const char* x : list)
    if (w == x) return true;
  return false;
}

Said said_by_word(const std::string& w) {
  if (w == "inv") return Said::Ivar;
  for (const char* part : {"ivar", "invvar", "inverse"})
    if (w.starts_with(part) || w.ends_with(part)) return Said::Ivar;
  if (in(w, kVarWords)) return Said::Var;
  if (in(w, kSigmaWords)) return Said::Sigma;
  if (in(w, kGenericWords)) return Said::Generic;
  return Said::Nothing;
}

// A word of letters joined from a flux word and the words above ("FLUXVAR",
// "errflux", "fluxsigma", "fluxinversevariance", "sigmasq", "sqrtvar") is
// read as those words; the single letter "e" joins none.
std::vector<std::string> column_words(const std::string& w) {
  static const std::vector<std::string_view> parts = [] {
    std::vector<std::string_view> p = {"flux", "spec", "spectrum", "ivar", "invvar", "inverse", "inv"};
    for (const char* x : kVarWords) p.emplace_back(x);
    for (const char* x : kSquaredWords) p.emplace_back(x);
    p.emplace_back(kRootWord);
    for (const char* x : kSigmaWords) p.emplace_back(x);
    for (const char* x : kGenericWords)
      if (std::string_view(x) != "e") p.emplace_back(x);
    return p;
  }();
  // A word a rule reads whole is one of the parts, which the cut tries
  // first; one that begins or ends with "ivar" is cut too where it can be
  // ("sqrtivar"), and is read whole where it cannot ("ivarx").
  std::vector<std::string> cut;
  if (cut_whole(w, parts, cut) && cut.size() > 1) return cut;
  if (said_by_word(w) != Said::Nothing) return {w};
  // "e" before a flux word: "espec" as "eflux" is.
  for (const char* flux : {"flux", "spec", "spectrum"})
    if (w == std::string("e") + flux) return {"e", flux};
  return {w};
}

std::vector<std::string> words_and_gaps(const std::string& name, std::vector<std::string>* gaps);

// The words of `text` as the column rules read them, each joined word cut
// (column_words), in order; in `gaps` when given, what stands before each
// (words_and_gaps; "" before the further words cut from one).
std::vector<std::string> column_words_of(const std::string& text, std::vector<std::string>* gaps = nullptr) {
  std::vector<std::string> seps;
  const std::vector<std::string> words = words_and_gaps(text, &seps);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    bool first = true;
    for (auto& w : column_words(words[i])) {
      if (gaps) gaps->push_back(first ? seps[i] : std::string());
      first = false;
      out.push_back(std::move(w));
    }
  }
  return out;
}

// The strongest kind the words of a name say.
Said said_by_words(const std::vector<std::string>& words) {
  Said said = Said::Nothing;
  for (const auto& w : words) said = std::min(said, said_by_word(w));
  return said;
}

// Whether `text` has words and every one says squared: "[sq]", "(squared)".
bool only_squared(const std::string& text) {
  const std::vector<std::string> words = column_words_of(text);
  return !words.empty() &&
         std::all_of(words.begin(), words.end(), [](const std::string& w) { return in(w, kSquaredWords); });
}

// Whether a word of the name takes the square root of the error word beside
// it ("sqrt_var", "SQRT IVAR", "err_sqrt").
bool says_root(const std::vector<std::string>& words) {
  auto error_at = [&](std::size_t i) { return i < words.size() && said_by_word(words[i]) != Said::Nothing; };
  for (std::size_t i = 0; i < words.size(); ++i)
    if (words[i] == kRootWord && ((i > 0 && error_at(i - 1)) || error_at(i + 1))) return true;
  return false;
}

// Whether `word`, after the separators `gap`, is the power 2 of the word
// before it: "2" written right after it or after "-" ("arcsec2", "ARCSEC-2";
// not "arcsec_2"; "arcsec^2" makes a name an expression).
bool squares_the_word_before(const std::string& word, const std::string& gap) {
  return word == "2" && (gap.empty() || gap == "-");
}

// Whether a word of the name says squared and stands in no unit. A squared
// word squares a length or an angle right beside it that has no square yet
// (the one before it first); a length written with its power has its square
// ("arcsec2"), as has one another squared word squares. Beside a length
// that has its square, or neither beside a length nor right after "per", a
// squared word in the name of an error or a standard deviation squares it,
// beside the error word or not ("sigma_sq", "sq_err", "err_flux_sq",
// "ERR_SQ_PER_PIX", "sigma_sq_arcsec2", "err_sq_arcsec_sq"; not
// "sigma_sq_arcsec", "err_arcsec_sq", "err_per_sq_arcsec", "err_per_sq").
bool says_squared(const std::vector<std::string>& words, const std::vector<std::string>& gaps) {
  const std::size_t n = words.size();
  auto length_at = [&](std::size_t i) { return i < n && in(words[i], kLengthWords); };
  std::vector<bool> square(n, false);  // a length's square is said
  for (std::size_t i = 0; i + 1 < n; ++i)
    square[i] = length_at(i) && squares_the_word_before(words[i + 1], gaps[i + 1]);
  for (std::size_t i = 0; i < n; ++i) {
    if (!in(words[i], kSquaredWords)) continue;
    if (i > 0 && length_at(i - 1) && !square[i - 1]) {
      square[i - 1] = true;
      continue;
    }
    if (length_at(i + 1) && !square[i + 1]) {
      square[i + 1] = true;
      continue;
    }
    if ((i > 0 && length_at(i - 1)) || length_at(i + 1)) return true;
    if (i > 0 && words[i - 1] == "per") continue;
    return true;
  }
  return false;
}

// Whether `text`, a group in brackets, names a weight: it has a word that
// names a weight and every other word names one or a map ("weight", "WHT",
// "weight map"; not "wt mean", "weightless").
bool names_weight(const std::string& text) {
  const std::vector<std::string> words = words_of(text);
  return std::any_of(words.begin(), words.end(), [](const std::string& w) { return in(w, kWeightWords); }) &&
         std::all_of(words.begin(), words.end(),
                     [](const std::string& w) { return in(w, kWeightWords) || in(w, kMapWords); });
}

// The letters before a "2" that stands right after an error word and may
// mean squared ("sigma2", "ERR2", "FluxErr2"; not "sigma_2", "sigma22");
// "" when there is none.
std::string squared_in(const std::string& name) {
  for (std::size_t at = 0; at < name.size(); ++at) {
    if (name[at] != '2' || at == 0 || !letter(name[at - 1])) continue;
    if (at + 1 < name.size() && digit(name[at + 1])) continue;
    std::size_t start = at;
    while (start > 0 && letter(name[start - 1])) --start;
    const std::string run = name.substr(start, at - start);
    const std::vector<std::string> words = words_of(run);
    if (words.empty()) continue;
    const std::vector<std::string> last = column_words(words.back());
    const std::string& w = last.back();
    const Said said = said_by_word(w);
    if (w != "e" && (said == Said::Sigma || said == Said::Generic)) return run;
  }
  return "";
}

ErrorColumn kind_of(Said said) {
  switch (said) {
    case Said::Ivar: return ErrorColumn::InverseVariance;
    case Said::Var: return ErrorColumn::Variance;
    case Said::Sigma:
    case Said::Generic: return ErrorColumn::Sigma;
    case Said::Nothing: break;
  }
  return ErrorColumn::Unnamed;
}

// A name read by its words alone: an expression when it holds an operator
// or a square root beside an error word, a "2" that may mean squared, else
// the kind its words say; an error or a standard deviation with a word that
// says it is squared is a variance.
struct Reading {
  ErrorColumnOf of;
  Said said = Said::Nothing;
};

Reading by_words(const std::string& name) {
  const std::string op = operator_in(name);
  if (!op.empty()) return {{ErrorColumn::Expression, op}, Said::Nothing};
  std::vector<std::string> gaps;
  const std::vector<std::string> words = column_words_of(name, &gaps);
  if (says_root(words)) return {{ErrorColumn::Expression, kRootWord}, Said::Nothing};
  const std::string squared = squared_in(name);
  if (!squared.empty()) return {{ErrorColumn::Squared, squared}, Said::Nothing};
  const Said said = said_by_words(words);
  if ((said == Said::Sigma || said == Said::Generic) && says_squared(words, gaps))
    return {{ErrorColumn::Variance, ""}, Said::Var};
  return {{kind_of(said), ""}, said};
}

// Whether every word of `text` is a number or a word of a unit
// ("erg/s/cm2/A", "10^-17 erg/s/cm^2/A", "cm^4 s^2 A^2 / erg^2").
bool unit_only(const std::string& text) {
  static const char* const units[] = {
      "erg",  "ergs",   "s",      "sec",      "cm",    "m",      "mm",     "um",     "nm",
      "a",    "aa",     "ang",    "angstrom", "angstroms", "hz", "w",      "j",      "jy",
      "mjy",  "ujy",    "njy",    "counts",   "count", "cts",    "ct",     "adu",    "dn",
      "e",    "electron", "electrons", "photon", "photons", "ph", "sr",    "arcsec", "pix",
      "pixel", "pixels", "g",     "kg",       "micron", "microns", "ev",   "kev"};
  for (const auto& w : words_of(text)) {
    if (digit(w[0])) continue;
    if (!in(w, units)) return false;
  }
  return true;
}

// The place of the bracket that opens the group closing `t`, or npos when
// `t` does not end with a closed group of brackets.
std::size_t opening_of_last_group(std::string_view t) {
  if (t.empty()) return std::string_view::npos;
  const char close = t.back();
  const char open = close == ')' ? '(' : close == ']' ? '[' : close == '}' ? '{' : 0;
  if (!open) return std::string_view::npos;
  int depth = 0;
  for (std::size_t at = t.size(); at-- > 0;) {
    if (t[at] == close) ++depth;
    if (t[at] == open && --depth == 0) return at;
  }
  return std::string_view::npos;
}

}  // namespace

namespace {

// The words of `name` (words_of) and, in `gaps` when given, what stands
// before each in the name: the characters between it and the word before
// ("" where it follows that word without a separator, as "2" does in
// "arcsec2", and for each further word cut from one run of letters).
std::vector<std::string> words_and_gaps(const std::string& name, std::vector<std::string>* gaps) {
  std::vector<std::string> words;
  std::string word;
  std::string between, gap;  // the separators read since the last word; those before `word`
  bool letters = false;  // the word is made of letters (else of digits)
  // Where the last "log10" written without a separator ends, in words.
  std::size_t log10_end = std::string::npos;
  bool glued = false;  // the word being read follows the last one without a separator
  auto flush = [&] {
    if (word.empty()) return;
    const std::size_t n = words.size();
    const bool after_log10 = glued && log10_end == n;
    if (letters) push_word(words, word, after_log10);
    else words.push_back(word);
    if (gaps) {
      gaps->push_back(gap);
      gaps->resize(words.size());
    }
    if (!letters && word == "10" && glued && n > 0 && words[n - 1] == "log") log10_end = words.size();
    word.clear();
    glued = true;
  };
  for (std::size_t at = 0; at < name.size(); ++at) {
    const char c = name[at];
    if (!letter(c) && !digit(c)) {
      flush();
      glued = false;
      between += c;
      continue;
    }
    if (!word.empty() && !letters && (c == 'e' || c == 'E')) {
      // A number's exponent: "1e17", "1E-17".
      std::size_t next = at + 1;
      if (next < name.size() && (name[next] == '+' || name[next] == '-')) ++next;
      if (next < name.size() && digit(name[next])) {
        word += name.substr(at, next - at);
        word[word.size() - (next - at)] = 'e';
        at = next - 1;
        continue;
      }
    }
    // Digits end a word of letters and letters one of digits, and a capital
    // after a small letter begins a word.
    if (!word.empty() && (letters != letter(c) || (capital(c) && small(name[at - 1])))) flush();
    if (word.empty()) {
      letters = letter(c);
      gap.swap(between);
      between.clear();
    }
    word += capital(c) ? static_cast<char>(c - 'A' + 'a') : c;
  }
  flush();
  return words;
}

}  // namespace

std::vector<std::string> words_of(const std::string& name) { return words_and_gaps(name, nullptr); }

AxisOf axis_of(const std::string& ctype) {
  std::string t = fmt::lower_case(fmt::trim(ctype));
  while (!t.empty() && (t.back() == '-' || t.back() == ' ')) t.pop_back();
  // The standard's form: a type of up to four letters padded with "-" to
  // four, "-", and a code of three.
  std::string type = t;
  if (t.size() == 8 && t[4] == '-' && t.find('-', 5) == std::string::npos) type = t.substr(0, t.find('-'));
  const std::vector<std::string> words = words_of(ctype);
  // The name's letters and digits alone ("Wave number" is "wavenumber"), and
  // the same after the words that say log before it ("LOG-FREQ",
  // "LOGARITHMIC FREQ" and "log10(freq)" are frequencies).
  std::string letters;
  for (const auto& w : words) letters += w;
  std::string after_log;
  const std::size_t lead = after_log_words(words);
  for (std::size_t i = lead; i < words.size(); ++i) after_log += words[i];
  // "log" or "ln" joined to a word it is not read apart from ("LOGFREQ").
  for (const char* log : {"log", "ln"})
    if (after_log.starts_with(log)) {
      after_log.erase(0, std::string_view(log).size());
      break;
    }
  auto starts = [&](std::initializer_list<const char*> stems) {
    for (const char* w : stems)
      if (letters.starts_with(w) || after_log.starts_with(w)) return true;
    return false;
  };
  if (starts({"freq", "ener", "wavn", "wavenum", "vrad", "vopt", "zopt", "velo", "beta", "felo",
              "redshift"}))
    return {Axis::Other, "a frequency, energy, wavenumber or velocity axis"};
  if (starts({"pix"})) return {Axis::Other, "a pixel axis"};
  for (const char* c : {"ra", "dec", "glon", "glat", "elon", "elat", "slon", "slat", "hpln", "hplt"})
    if (type == c) return {Axis::Other, "a celestial axis"};
  // The algorithm code, the last word of a name of two words or more: -TAB,
  // -GRI, -GRA, or a conversion X2Y of two of F, W, V, A, which the digit
  // makes three words ("WAVE-F2W" is "wave", "f", "2", "w").
  const std::size_t n = words.size();
  const std::string code = n >= 2 ? words.back() : std::string();
  auto one_of_fwva = [](const std::string& w) {
    return w.size() == 1 && std::string("fwva").find(w[0]) != std::string::npos;
  };
  const bool converted = n >= 4 && words[n - 2] == "2" && one_of_fwva(words[n - 3]) &&
                         one_of_fwva(words[n - 1]) && words[n - 3] != words[n - 1];
  if (converted || code == "tab" || code == "gri" || code == "gra")
    return {Axis::Other, "a tabulated or non-linear axis"};
  for (const auto& w : words)
    if (says_log(w)) return {Axis::Log, ""};
  return {Axis::Linear, ""};
}

// A word "vacuum" or "vac" says vacuum and a word "air" says air (a name
// with both says neither); otherwise the wavelength word that leads the
// name, wherever it stands among the words that say log, says the scale
// by the FITS convention: "wave" vacuum and "awav" air (WAVE, WAVE-LOG,
// wave_log, WAVELOG, LOGWAVE, LOG10-WAVE, AWAV-LOG, LOGAWAV), but not when
// it is half of "Wave length".
Scale ctype_scale(const std::string& ctype) {
  const std::vector<std::string> words = words_of(ctype);
  bool vac = false, air = false;
  for (const auto& w : words) {
    if (w == "vacuum" || w == "vac") vac = true;
    if (w == "air") air = true;
  }
  if (vac != air) return vac ? Scale::Vacuum : Scale::Air;
  if (vac) return Scale::Neither;
  const std::size_t lead = after_log_words(words);
  if (lead == words.size()) return Scale::Neither;
  const bool length = lead + 1 < words.size() && (words[lead + 1] == "length" || words[lead + 1] == "len");
  if (words[lead] == "wave" && !length) return Scale::Vacuum;
  if (words[lead] == "awav") return Scale::Air;
  return Scale::Neither;
}

namespace {

// A mark after the name ("ERR*") says nothing of what the column holds. In
// brackets after the name, a unit or a note ("error [erg/s/cm2/A]") says
// nothing either, but words that name a kind do: after a name that names
// a kind the same kind is that kind ("IVAR (ivar)"), another is refused
// ("ivar (sigma)"), an expression is the name's ("IVAR (1/sigma^2)"); after
// a generic error word ("error (variance)", "ERR (ivar)") the kind in the
// brackets is read, and an expression ("noise [sigma^2]") is refused.
// Brackets that only say squared make an error or a standard deviation a
// variance ("sigma (sq)", "ERR [squared]"); brackets that hold a weight,
// alone or with a word of a map, after a generic error word ("ERR (weight)",
// "error [weights]", "ERR (weight map)"; not "err (wt mean)", a weighted
// statistic's error) are read as a column named for a weight is, as inverse
// variances by the reader's default, and further brackets are read against
// inverse variances.
// Where the name says nothing, the brackets are read with it, as a name's
// words are ("abs(err)" is an error, "sqrt(var)" an expression).
Reading read_column(const std::string& name) {
  std::string t = fmt::trim(name);
  while (!t.empty() && (t.back() == '*' || t.back() == ' ')) t.pop_back();
  bool named = false;
  for (const char c : t) named = named || letter(c);
  if (!named) return by_words(name);
  const std::size_t open = opening_of_last_group(t);
  if (open == std::string::npos) return by_words(t);
  const std::string head = fmt::trim(t.substr(0, open));
  if (head.empty()) return by_words(t);
  const Reading before = read_column(head);
  if (before.of.kind == ErrorColumn::Unnamed && before.said == Said::Nothing) return by_words(t);
  if (before.said == Said::Nothing) return before;  // refused already
  const std::string inside = t.substr(open + 1, t.size() - open - 2);
  const std::string op = operator_in(inside);
  if (!op.empty()) {
    if (before.said == Said::Generic && !unit_only(inside))
      return {{ErrorColumn::Expression, op}, Said::Nothing};
    return before;
  }
  const Reading within = by_words(inside);
  if (within.of.kind == ErrorColumn::Squared) return within;
  if ((before.said == Said::Sigma || before.said == Said::Generic) && only_squared(inside))
    return {{ErrorColumn::Variance, ""}, Said::Var};
  if (before.said == Said::Generic && within.said == Said::Nothing && names_weight(inside)) {
    ErrorColumnOf weight{ErrorColumn::Unnamed, ""};
    weight.weight = true;
    return {weight, Said::Ivar};
  }
  if (within.said == Said::Generic || within.said == Said::Nothing || within.said == before.said)
    return before;
  if (before.said == Said::Generic) return within;
  ErrorColumnOf two{ErrorColumn::TwoKinds, ""};
  two.name_says = kind_of(before.said);
  two.brackets_say = within.of.kind;
  return {two, Said::Nothing};
}

}  // namespace

ErrorColumnOf error_column_of(const std::string& name) { return read_column(name).of; }

}  // namespace vesk

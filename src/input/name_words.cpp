#include "input/name_words.h"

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
// joined to ("loglam", "wavelog", "awavlog", "logangstrom", "loglinear").
const char* const kAxisWords[] = {"wave",   "awav",     "wav",       "wavelength", "wavelen",
                                  "lambda", "lamb",     "lam",       "lbd",        "wl",
                                  "angstrom", "angstroms", "linear", "lin"};

// A word of letters as the rules read it: one that joins "log" or "ln" to a
// word of kAxisWords, in either order, is the two words.
void push_word(std::vector<std::string>& words, const std::string& w) {
  for (const std::string base : {"log", "ln"})
    for (const std::string other : kAxisWords) {
      if (w == base + other) {
        words.push_back(base);
        words.push_back(other);
        return;
      }
      if (w == other + base) {
        words.push_back(other);
        words.push_back(base);
        return;
      }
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

// A name read by its words alone: an expression when it holds an operator,
// else inverse variances when it says inverse (the word "inv", or a word
// that starts or ends with "ivar", "invvar" or "inverse"), variances when it
// says variance, 1-sigma errors when it says error, or nothing known.
ErrorColumnOf by_words(const std::string& name) {
  const std::string op = operator_in(name);
  if (!op.empty()) return {ErrorColumn::Expression, op};
  const std::vector<std::string> words = words_of(name);
  for (const auto& w : words) {
    if (w == "inv") return {ErrorColumn::InverseVariance, ""};
    for (const char* part : {"ivar", "invvar", "inverse"})
      if (w.starts_with(part) || w.ends_with(part)) return {ErrorColumn::InverseVariance, ""};
  }
  static const char* const variance[] = {"var", "variance", "variances"};
  static const char* const sigma[] = {"error", "errors", "err", "sigma", "noise", "uncertainty",
                                      "uncertainties", "unc", "std", "stdev", "stddev", "fluxerr",
                                      "fluxerror", "e", "eflux"};
  ErrorColumn kind = ErrorColumn::Unnamed;
  for (const auto& word : words) {
    for (const char* w : variance)
      if (word == w) return {ErrorColumn::Variance, ""};
    for (const char* w : sigma)
      if (word == w) kind = ErrorColumn::Sigma;
  }
  return {kind, ""};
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

std::vector<std::string> words_of(const std::string& name) {
  std::vector<std::string> words;
  std::string word;
  bool letters = false;  // the word is made of letters (else of digits)
  auto flush = [&] {
    if (word.empty()) return;
    if (letters) push_word(words, word);
    else words.push_back(word);
    word.clear();
  };
  for (std::size_t at = 0; at < name.size(); ++at) {
    const char c = name[at];
    if (!letter(c) && !digit(c)) {
      flush();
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
    if (word.empty()) letters = letter(c);
    word += capital(c) ? static_cast<char>(c - 'A' + 'a') : c;
  }
  flush();
  return words;
}

AxisOf axis_of(const std::string& ctype) {
  std::string t = fmt::lower_case(fmt::trim(ctype));
  while (!t.empty() && (t.back() == '-' || t.back() == ' ')) t.pop_back();
  // The standard's form: a type of up to four letters padded with "-" to
  // four, "-", and a code of three.
  std::string type = t;
  if (t.size() == 8 && t[4] == '-' && t.find('-', 5) == std::string::npos) type = t.substr(0, t.find('-'));
  const std::vector<std::string> words = words_of(ctype);
  // The name's letters and digits alone ("Wave number" is "wavenumber"), and
  // the same after a leading "log", "log10" or "ln" ("LOG-FREQ" is a
  // frequency).
  std::string letters;
  for (const auto& w : words) letters += w;
  std::string after_log = letters;
  if (after_log.starts_with("log10")) after_log.erase(0, 5);
  else if (after_log.starts_with("log")) after_log.erase(0, 3);
  else if (after_log.starts_with("ln")) after_log.erase(0, 2);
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
// with both says neither); otherwise a first word "wave" says vacuum and
// "awav" air, the FITS convention (WAVE, WAVE-LOG, wave_log, WAVELOG,
// AWAV-LOG, AWAVLOG), but not when it is half of "Wave length".
Scale ctype_scale(const std::string& ctype) {
  const std::vector<std::string> words = words_of(ctype);
  bool vac = false, air = false;
  for (const auto& w : words) {
    if (w == "vacuum" || w == "vac") vac = true;
    if (w == "air") air = true;
  }
  if (vac != air) return vac ? Scale::Vacuum : Scale::Air;
  if (vac || words.empty()) return Scale::Neither;
  const bool length = words.size() > 1 && (words[1] == "length" || words[1] == "len");
  if (words.front() == "wave" && !length) return Scale::Vacuum;
  if (words.front() == "awav") return Scale::Air;
  return Scale::Neither;
}

// A mark after the name ("ERR*") and a unit or a note in brackets after it
// ("error [erg/s/cm2/A]", "IVAR (1/sigma^2)") say nothing of what the column
// holds: the name before them is read. Where that name says nothing, the
// brackets are read with it, as a name's words are ("abs(err)" is an error,
// "sqrt(var)" an expression).
ErrorColumnOf error_column_of(const std::string& name) {
  std::string t = fmt::trim(name);
  while (!t.empty() && (t.back() == '*' || t.back() == ' ')) t.pop_back();
  bool named = false;
  for (const char c : t) named = named || letter(c);
  if (!named) return by_words(name);
  const std::size_t open = opening_of_last_group(t);
  if (open != std::string::npos) {
    const std::string head = fmt::trim(t.substr(0, open));
    if (!head.empty()) {
      const ErrorColumnOf before = error_column_of(head);
      if (before.kind != ErrorColumn::Unnamed) return before;
    }
  }
  return by_words(t);
}

}  // namespace vesk

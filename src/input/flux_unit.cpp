#include "input/flux_unit.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/fits.h"

namespace vesk {

namespace {

// The numeric factor at the start of `text`; `rest` gets what follows it.
bool leading_factor(const std::string& text, double& factor, std::string& rest_out) {
  std::size_t p = text.find_first_not_of(' ');
  if (p == std::string::npos) return false;
  const char c = text[p];
  // Only a plain decimal number counts ("inf", "nan" and hexadecimal do not).
  if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
  const char* start = text.c_str() + p;
  char* end = nullptr;
  double v = std::strtod(start, &end);
  if (end == start) return false;
  std::string rest(end);
  // A power of ten written as 10**k, 10**(k), 10^k or 10^(k).
  std::size_t op = 0;
  if (rest.rfind("**", 0) == 0) op = 2;
  else if (rest.rfind("^", 0) == 0) op = 1;
  if (op > 0) {
    if (v != 10.0) return false;
    std::string e = rest.substr(op);
    const bool paren = !e.empty() && e[0] == '(';
    if (paren) e.erase(0, 1);
    char* eend = nullptr;
    const long k = std::strtol(e.c_str(), &eend, 10);
    if (eend == e.c_str() || (paren && *eend != ')')) return false;
    v = std::pow(10.0, static_cast<double>(k));
    rest = paren ? std::string(eend + 1) : std::string(eend);
  }
  if (!(v > 0.0) || !std::isfinite(v)) return false;
  factor = v;
  rest_out = rest;
  return true;
}

// Powers of energy, time, length and angle (a solid angle is an angle
// squared) of a unit, and its size in erg, s, cm (and radians); and the power
// of the detector's element (a pixel or a spaxel), which has no size.
struct Dim {
  int energy = 0, time = 0, length = 0, angle = 0;
  double scale = 1.0;
  int element = 0;
  void times(const Dim& d, int power) {
    energy += d.energy * power;
    time += d.time * power;
    length += d.length * power;
    angle += d.angle * power;
    element += d.element * power;
    scale *= std::pow(d.scale, power);
  }
};

bool named_unit(const std::string& name, Dim& d) {
  struct Named {
    const char* name;
    Dim dim;
  };
  static const Named units[] = {
      {"erg", {1, 0, 0, 0, 1.0}},      {"ergs", {1, 0, 0, 0, 1.0}},   {"j", {1, 0, 0, 0, 1e7}},
      {"joule", {1, 0, 0, 0, 1e7}},    {"w", {1, -1, 0, 0, 1e7}},     {"watt", {1, -1, 0, 0, 1e7}},
      {"s", {0, 1, 0, 0, 1.0}},        {"sec", {0, 1, 0, 0, 1.0}},    {"second", {0, 1, 0, 0, 1.0}},
      {"cm", {0, 0, 1, 0, 1.0}},       {"m", {0, 0, 1, 0, 1e2}},      {"mm", {0, 0, 1, 0, 1e-1}},
      {"um", {0, 0, 1, 0, 1e-4}},      {"micron", {0, 0, 1, 0, 1e-4}}, {"nm", {0, 0, 1, 0, 1e-7}},
      {"a", {0, 0, 1, 0, 1e-8}},       {"aa", {0, 0, 1, 0, 1e-8}},    {"ang", {0, 0, 1, 0, 1e-8}},
      {"angstrom", {0, 0, 1, 0, 1e-8}}, {"angstroms", {0, 0, 1, 0, 1e-8}}, {"\x01", {0, 0, 1, 0, 1e-8}},
      // A frequency, and the Jansky (1e-23 erg/s/cm^2/Hz) with its usual
      // prefixes (the text is read in lower case: "MJy" counts as "mJy").
      {"hz", {0, -1, 0, 0, 1.0}},      {"jy", {1, 0, -2, 0, 1e-23}},  {"jansky", {1, 0, -2, 0, 1e-23}},
      {"mjy", {1, 0, -2, 0, 1e-26}}, {"ujy", {1, 0, -2, 0, 1e-29}}, {"njy", {1, 0, -2, 0, 1e-32}},
      // Angles, for a surface brightness ("MJy/sr", "Jy/beam",
      // "erg/s/cm2/A/arcsec2"): per solid angle, no flux VESK takes.
      {"sr", {0, 0, 0, 2, 1.0}},     {"steradian", {0, 0, 0, 2, 1.0}},  {"beam", {0, 0, 0, 2, 1.0}},
      {"arcsec", {0, 0, 0, 1, 4.84813681109536e-6}}, {"arcmin", {0, 0, 0, 1, 2.90888208665722e-4}},
      {"deg", {0, 0, 0, 1, 1.74532925199433e-2}},
      // An element of the detector ("Jy/pixel", "mJy/spaxel"): a flux per
      // frequency per pixel is still one per frequency.
      {"pixel", {0, 0, 0, 0, 1.0, 1}},  {"pixels", {0, 0, 0, 0, 1.0, 1}},  {"pix", {0, 0, 0, 0, 1.0, 1}},
      {"spaxel", {0, 0, 0, 0, 1.0, 1}}, {"spaxels", {0, 0, 0, 0, 1.0, 1}}};
  for (const Named& u : units)
    if (name == u.name) {
      d = u.dim;
      return true;
    }
  return false;
}

// A product of units: factors apart by blanks, "*" or "."; "/" divides by the
// factor (or parenthesised group) after it; each may carry a power ("cm2",
// "cm-2", "cm^2", "cm**(-2)").
class UnitParser {
 public:
  explicit UnitParser(std::string t) : s_(std::move(t)) {}
  bool parse(Dim& d) { return product(d) && pos_ == s_.size(); }

 private:
  std::string s_;
  std::size_t pos_ = 0;

  void blanks() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '*' || s_[pos_] == '.')) {
      if (s_.compare(pos_, 2, "**") == 0) return;
      ++pos_;
    }
  }
  bool power(int& p) {
    p = 1;
    std::size_t at = pos_;
    if (s_.compare(at, 2, "**") == 0) at += 2;
    else if (at < s_.size() && s_[at] == '^') at += 1;
    const bool op = at != pos_;
    const bool paren = at < s_.size() && s_[at] == '(';
    if (paren) ++at;
    std::size_t digits = at;
    if (digits < s_.size() && (s_[digits] == '-' || s_[digits] == '+')) ++digits;
    const std::size_t first = digits;
    while (digits < s_.size() && s_[digits] >= '0' && s_[digits] <= '9') ++digits;
    if (digits == first) return !op;  // no power: 1 (an operator without one is wrong)
    p = std::atoi(s_.substr(at, digits - at).c_str());
    if (paren) {
      if (digits >= s_.size() || s_[digits] != ')') return false;
      ++digits;
    }
    pos_ = digits;
    return true;
  }
  bool factor(Dim& d) {
    Dim f;
    if (pos_ < s_.size() && s_[pos_] == '(') {
      ++pos_;
      if (!product(f) || pos_ >= s_.size() || s_[pos_] != ')') return false;
      ++pos_;
    } else {
      const std::size_t start = pos_;
      while (pos_ < s_.size() && ((s_[pos_] >= 'a' && s_[pos_] <= 'z') || s_[pos_] == '\x01')) ++pos_;
      if (pos_ == start || !named_unit(s_.substr(start, pos_ - start), f)) return false;
    }
    int p = 1;
    if (!power(p)) return false;
    d.times(f, p);
    return true;
  }
  bool product(Dim& d) {
    blanks();
    if (pos_ >= s_.size() || s_[pos_] == ')') return false;
    while (pos_ < s_.size() && s_[pos_] != ')') {
      int sign = 1;
      if (s_[pos_] == '/') {
        sign = -1;
        ++pos_;
        blanks();
      }
      Dim f;
      if (!factor(f)) return false;
      d.times(f, sign);
      blanks();
    }
    return true;
  }
};

// Lower case, with the Angstrom sign and superscript powers written out.
std::string plain_unit(const std::string& text) {
  static const std::pair<const char*, const char*> spelled[] = {
      {"\xe2\x84\xab", "\x01"}, {"\xc3\x85", "\x01"}, {"\xc3\xa5", "\x01"}, {"\xe2\x81\xbb", "-"},
      {"\xc2\xb9", "1"},       {"\xc2\xb2", "2"},       {"\xc2\xb3", "3"},
      {"\xc2\xb5", "u"},       {"\xce\xbc", "u"}};
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    bool done = false;
    for (const auto& [from, to] : spelled) {
      const std::size_t n = std::char_traits<char>::length(from);
      if (text.compare(i, n, from) == 0) {
        out += to;
        i += n;
        done = true;
        break;
      }
    }
    if (done) continue;
    const char c = text[i++];
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

}  // namespace

bool unit_factor(const std::string& text, double& factor) {
  std::string rest;
  return leading_factor(text, factor, rest);
}

namespace {

// The factor and the physical unit of a BUNIT text; false when the text is
// no product of units VESK knows, or a factor alone.
bool unit_dims(const std::string& text, double& factor, Dim& d) {
  factor = 1.0;
  std::string rest = text;
  if (!leading_factor(text, factor, rest)) {
    factor = 1.0;
    rest = text;
  }
  std::string plain = plain_unit(rest);
  if (plain.find_first_not_of(' ') == std::string::npos) return false;  // a factor alone
  // The older survey files write their unit with the powers of cm and s
  // swapped ("1E-17 erg/cm/s^2/Ang"); they mean erg/s/cm^2/A like the later
  // ones.
  std::string packed;
  for (char c : plain)
    if (c != ' ') packed += c;
  if (packed == "erg/cm/s^2/ang") plain = "erg/s/cm^2/ang";
  return UnitParser(plain).parse(d);
}

}  // namespace

bool flux_unit_of(const std::string& text, double& unit) {
  double factor = 1.0;
  Dim d;
  if (!unit_dims(text, factor, d) || d.energy != 1 || d.time != -1 || d.length != -3 || d.angle != 0 ||
      d.element != 0)
    return false;
  // 1 erg/s/cm^2/A is 1e8 erg/s/cm^3.
  const double v = factor * d.scale * 1e-8;
  if (!(v > 0.0) || !std::isfinite(v)) return false;
  unit = v;
  return true;
}

bool flux_per_frequency(const std::string& text) {
  double factor = 1.0;
  Dim d;
  // Per solid angle or not ("MJy/sr"), per pixel or not ("Jy/pixel"): no
  // scale makes it a flux per wavelength.
  return unit_dims(text, factor, d) && d.energy == 1 && d.time == 0 && d.length == -2;
}

StatedUnit fits_flux_unit(const std::string& file) {
  StatedUnit u;
  fits::File f;
  if (!f.open_readonly(file)) {
    fits::error_stack();
    return u;
  }
  std::string value;
  bool found = f.read_key("BUNIT", value);
  if (!found) {
    f.clear_status();
    int type = 0;
    found = f.move_rel(1, &type) && f.read_key("BUNIT", value);
  }
  f.close();
  fits::error_stack();
  if (!found) return u;
  const std::size_t b = value.find_first_not_of(' ');
  const std::size_t e = value.find_last_not_of(' ');
  u.stated = true;
  u.text = b == std::string::npos ? std::string() : value.substr(b, e - b + 1);
  u.has_factor = unit_factor(u.text, u.factor);
  if (!u.has_factor) u.factor = 1.0;
  u.understood = flux_unit_of(u.text, u.unit);
  if (!u.understood) u.unit = 1.0;
  u.per_frequency = flux_per_frequency(u.text);
  return u;
}

}  // namespace vesk

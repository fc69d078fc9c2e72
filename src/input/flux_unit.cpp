#include "input/flux_unit.h"

#include <cmath>
#include <cstdlib>

#include "platform/fits.h"

namespace vesk {

bool unit_factor(const std::string& text, double& factor) {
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
  }
  if (!(v > 0.0) || !std::isfinite(v)) return false;
  factor = v;
  return true;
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
  return u;
}

}  // namespace vesk

// Small helpers shared by the input routines (not part of the interface).
#pragma once

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "platform/format.h"
#include "toolkit/report/problem.h"

namespace vesk::input_detail {

// One screen line indented by four blanks.
using fmt::say;

// "... label: " + value written with `field`, left-adjusted and trimmed.
inline void say_value(std::string_view label, std::string_view field, const fmt::Arg& v) {
  fmt::print("(4x,a,a)", {label, fmt::fmt_trim(field, v)});
}

// Characters of a UTF-8 text.
inline std::size_t utf8_length(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// A reason padded with '@' to 38 characters; longer reasons stay whole.
inline std::string reason(std::string_view s) {
  return utf8_length(s) >= 38 ? std::string(s) : fmt::pad_at(s);
}

// Problem report with reasons padded to 38 characters with '@'.
inline void report(const std::string& log, std::initializer_list<std::string_view> reasons,
                   bool empty_line_first = true) {
  std::vector<std::string> r;
  for (auto s : reasons) r.push_back(reason(s));
  problem_report(log, r, empty_line_first);
}

inline void report_screen(std::initializer_list<std::string_view> reasons,
                          bool empty_line_first = true) {
  std::vector<std::string> r;
  for (auto s : reasons) r.push_back(reason(s));
  problem_screen(r, empty_line_first);
}

// Order of the finite wavelengths lambda[0 .. n-1] (values that are not
// numbers are passed over; the intake drops those points): the first must be
// positive, and each must lie above its finite predecessor (strict) or not
// below it.
enum class LambdaOrder { Ok, NotPositive, NotIncreasing };
inline LambdaOrder lambda_order(const double* lambda, int n, bool strict) {
  bool have = false;
  double last = 0.0;
  for (int i = 0; i < n; ++i) {
    const double l = lambda[i];
    if (!std::isfinite(l)) continue;
    if (!have && !(l > 0.0)) return LambdaOrder::NotPositive;
    if (have && (strict ? !(last < l) : last > l)) return LambdaOrder::NotIncreasing;
    have = true;
    last = l;
  }
  return LambdaOrder::Ok;
}

}  // namespace vesk::input_detail

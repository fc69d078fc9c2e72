/*
 * Writes help and banner text to standard output and lays it out by columns, counting UTF-8
 * characters rather than bytes so that padding lines up.
 */
#include "config/textout.h"

#include <cstdio>

namespace vesk::textout {

void line(std::string_view s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fputc('\n', stdout);
}

void part(std::string_view s) { std::fwrite(s.data(), 1, s.size(), stdout); }

std::string blanks(std::size_t n) { return std::string(n, ' '); }

// Reserves three bytes per note, the UTF-8 length of ♪.
std::string notes(std::size_t n) {
  std::string s;
  s.reserve(3 * n);
  for (std::size_t i = 0; i < n; ++i) s += "♪";
  return s;
}

std::size_t columns(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;  // count every byte that starts a character
  return n;
}

// A text already width columns or wider is returned whole, never cut.
std::string pad_cols(std::string_view s, std::size_t width) {
  std::string r(s);
  std::size_t c = columns(s);
  if (c < width) r.append(width - c, ' ');
  return r;
}

// Only ' ' counts as a blank; tabs and line ends stay.
std::string trim_blanks(std::string_view s) {
  std::size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  std::size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}

std::string rtrim_blanks(std::string_view s) {
  std::size_t e = s.find_last_not_of(' ');
  if (e == std::string_view::npos) return {};
  return std::string(s.substr(0, e + 1));
}

}  // namespace vesk::textout

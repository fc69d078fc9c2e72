#include "config/names.h"

#include <unistd.h>

#include <algorithm>

#include "platform/files.h"

namespace vesk::names {

std::string ltrim(std::string_view s) {
  std::size_t b = s.find_first_not_of(' ');
  return b == std::string_view::npos ? std::string() : std::string(s.substr(b));
}

std::string rtrim(std::string_view s) {
  std::size_t e = s.find_last_not_of(' ');
  return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

std::string trim(std::string_view s) { return rtrim(ltrim(s)); }

std::string first_word(std::string_view s) {
  std::string t = ltrim(s);
  std::size_t b = t.find(' ');
  return b == std::string::npos ? t : t.substr(0, b);
}

std::string complete_dir(std::string_view d) {
  std::string t = trim(d);
  if (t.empty()) return "./";
  if (t.back() != '/') t += '/';
  return t;
}

std::string joined(std::string_view dir, std::string_view file) { return trim(dir) + rtrim(ltrim(file)); }

void split_last_slash(std::string_view value, std::string& dir, std::string& file) {
  std::string t = trim(value);
  std::size_t p = t.rfind('/');
  if (p == std::string::npos) {
    dir = "./";
    file = t;
  } else {
    dir = t.substr(0, p + 1);   // "/" itself for a name at the root
    file = t.substr(p + 1);
  }
}

bool exists(const std::string& name) { return !name.empty() && files::exists(name); }
bool is_dir(const std::string& name) { return !name.empty() && files::is_directory(name); }
bool is_file(const std::string& name) { return exists(name) && !files::is_directory(name); }

bool can_open_as_file(const std::string& name) {
  if (name.empty()) return false;
  if (exists(name)) return !files::is_directory(name);
  if (name.back() == '/') return false;
  std::string dir, file;
  split_last_slash(name, dir, file);
  if (file.empty()) return false;
  return is_dir(dir) && ::access(dir.c_str(), W_OK | X_OK) == 0;
}

// Integer read with "(i15)": the first 15 characters, blanks ignored, an
// optional sign and digits; a blank field reads as 0.
bool read_i15(std::string_view text, int& value) {
  std::string_view f = text.substr(0, std::min<std::size_t>(15, text.size()));
  std::string digits;
  for (char c : f)
    if (c != ' ') digits += c;
  if (digits.empty()) {
    value = 0;
    return true;
  }
  std::size_t i = 0;
  bool neg = false;
  if (digits[0] == '+' || digits[0] == '-') {
    neg = digits[0] == '-';
    i = 1;
  }
  if (i >= digits.size()) return false;
  long long v = 0;
  for (; i < digits.size(); ++i) {
    if (digits[i] < '0' || digits[i] > '9') return false;
    v = v * 10 + (digits[i] - '0');
    if (v > 2147483647LL) return false;
  }
  value = static_cast<int>(neg ? -v : v);
  return true;
}

}  // namespace vesk::names

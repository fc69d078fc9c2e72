/*
 * Helpers for names given on the command line: trimming that treats only the space character as
 * blank, building and splitting directory and file names, and file-system queries through the
 * platform files layer and POSIX access(). printable renders text for messages by keeping
 * printable ASCII and well-formed UTF-8 and escaping every other byte, and read_i15 parses a
 * fixed-width integer field. The functions share no state; the name helpers build on the trimming
 * ones.
 */
#include "config/names.h"

#include <unistd.h>

#include <algorithm>

#include "platform/files.h"

namespace vesk::names {

std::string ltrim(std::string_view s) {
  // Only ' ' counts as blank; tabs and other whitespace are kept. An empty or all-blank input
  // gives an empty string.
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
  // Example: "  ab cd" gives "ab"; with no blank after the word the whole left-trimmed text is
  // returned.
  return b == std::string::npos ? t : t.substr(0, b);
}

std::string complete_dir(std::string_view d) {
  std::string t = trim(d);
  if (t.empty()) return "./";
  if (t.back() != '/') t += '/';
  return t;
}

// No separator is added, so joined("a", "b") gives "ab"; pass a directory completed by
// complete_dir when one is needed.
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
  // An existing entry decides alone: a plain file qualifies, a directory does not.
  if (exists(name)) return !files::is_directory(name);
  if (name.back() == '/') return false;
  std::string dir, file;
  split_last_slash(name, dir, file);
  if (file.empty()) return false;
  // Otherwise the file part must be non-empty and its directory must exist and permit writing and
  // search; a name without "/" checks "./".
  return is_dir(dir) && ::access(dir.c_str(), W_OK | X_OK) == 0;
}

namespace {

// Bytes of the UTF-8 character that starts at s[i]; 0 when none starts there.
std::size_t utf8_length(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t n = 0;
  unsigned min = 0;
  // min is the smallest code point that needs n bytes, so overlong encodings fail below; lead
  // bytes 0x80 to 0xc1 and 0xf5 to 0xff start no character.
  if (b >= 0xc2 && b <= 0xdf) n = 2, min = 0x80;
  else if (b >= 0xe0 && b <= 0xef) n = 3, min = 0x800;
  else if (b >= 0xf0 && b <= 0xf4) n = 4, min = 0x10000;
  else return 0;
  if (i + n > s.size()) return 0;
  // 0x7f >> n keeps the payload bits of the lead byte: mask 0x1f for n = 2, 0x0f for n = 3, 0x07
  // for n = 4.
  unsigned cp = b & (0x7f >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3f);
  }
  // Rejects overlong forms, values past the Unicode range and the surrogate block, none of which
  // UTF-8 may encode.
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return n;
}

}  // namespace

std::string printable(std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7f) {
      out += s[i++];
    } else if (c == '\t') {
      out += "\\t", ++i;
    } else if (c == '\r') {
      out += "\\r", ++i;
    } else if (const std::size_t n = c >= 0x80 ? utf8_length(s, i) : 0; n > 0) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out += "\\x";
      // High nibble then low nibble in lower case: byte 0x01 gives \x01 and 0xff gives \xff.
      out += hex[c >> 4];
      out += hex[c & 15];
      ++i;
    }
  }
  return out;
}

// Integer read with "(i15)": the first 15 characters, blanks ignored, an
// optional sign and digits; a blank field reads as 0.
bool read_i15(std::string_view text, int& value) {
  std::string_view f = text.substr(0, std::min<std::size_t>(15, text.size()));
  std::string digits;
  // Blanks anywhere in the field are dropped, so " 1 2" reads as 12 and "- 5" as -5.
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
  // A lone sign with no digits is rejected.
  if (i >= digits.size()) return false;
  long long v = 0;
  for (; i < digits.size(); ++i) {
    if (digits[i] < '0' || digits[i] > '9') return false;
    v = v * 10 + (digits[i] - '0');
    // Checked after every digit, so v never grows far past the int range; "-2147483648" is
    // rejected because its magnitude exceeds 2147483647.
    if (v > 2147483647LL) return false;
  }
  value = static_cast<int>(neg ? -v : v);
  return true;
}

}  // namespace vesk::names

/*
 * Builds time stamps from the platform clock and edits blank-padded texts in place without
 * changing their length. fdate and fdate_stamp both format the current local time through
 * fdate_text, and only fdate pads the result to kTextLen.
 */
#include "toolkit/basic/text.h"

#include <cstdio>

namespace vesk {

std::string fdate_text(const clock::LocalTime& t) {
  // 96 bytes hold seven int fields and their separators even at their widest values.
  char buf[96];
  std::snprintf(buf, sizeof buf, "%d/%d/%d -- %d:%d:%d:%d", t.year, t.month, t.day, t.hour, t.minute, t.second,
                t.millisecond);
  return buf;
}

void fdate(std::string& stamp) {
  stamp = fdate_text(clock::local_now());
  stamp.resize(kTextLen, ' ');
}

std::string fdate_stamp() { return fdate_text(clock::local_now()); }

void strip(std::string& string, std::string_view set) {
  if (set.empty()) return;
  std::size_t len = string.size(), out = 0;
  for (std::size_t i = 0; i < len; ++i) {
    if (set.find(string[i]) == std::string_view::npos) string[out++] = string[i];
  }
  // Blanks fill the tail freed by removed characters; e.g. "a,b," with set "," becomes "ab  ".
  for (std::size_t i = out; i < len; ++i) string[i] = ' ';
}

void substitute(std::string& string, std::string_view set, std::string_view unset) {
  const std::size_t n = std::min(set.size(), unset.size());
  if (n == 0) return;
  for (char& c : string) {
    // Scanning the whole set for each character lets a replacement be replaced again by a later
    // set entry.
    for (std::size_t j = 0; j < n; ++j)
      if (set[j] == c) c = unset[j];
  }
}

}  // namespace vesk

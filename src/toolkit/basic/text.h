// Time stamp and text utilities on blank-padded texts.
#pragma once

#include <string>
#include <string_view>

#include "platform/clock.h"

namespace vesk {

// Length of the stamp text and of the system's names.
inline constexpr std::size_t kTextLen = 300;

// The current local date and time as a 300-character text: year "/" month
// "/" day " -- " hour ":" minute ":" second ":" millisecond, numbers without
// leading zeros, then blanks.
void fdate(std::string& stamp);

// The same stamp without its trailing blanks (what log entries print after
// "VESK - ").
std::string fdate_stamp();

// The stamp of a given time, without padding (fdate uses it on the clock's
// local time).
std::string fdate_text(const clock::LocalTime& t);

// Removes every character of `set` (blanks included when the set holds them)
// from `string`; the rest closes up to the left and the freed places at the
// end become blanks, so the text keeps its length.
void strip(std::string& string, std::string_view set);

// Each character of `string` that equals set[i] becomes unset[i], scanning
// the set in order so that replacements chain ("a" with set "ab" and unset
// "bc" becomes "c"). Positions of `set` beyond the end of `unset` are ignored.
void substitute(std::string& string, std::string_view set, std::string_view unset);

}  // namespace vesk

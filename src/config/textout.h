// Plain text output of the help screens and the banner (no numbers).
#pragma once

#include <string>
#include <string_view>

namespace vesk::textout {

// The system's name spelled out in full (58 characters).
inline constexpr std::string_view kFullName = "Versatile Evolutionary Synthesis of Spectra and Kinematics";

// Writes one line and a line feed to standard output.
void line(std::string_view s);
// Writes text without a line feed.
void part(std::string_view s);

std::string blanks(std::size_t n);
std::string notes(std::size_t n);           // n note characters
std::size_t columns(std::string_view s);    // UTF-8 aware column count
std::string pad_cols(std::string_view s, std::size_t width);  // blank-pad to width columns
std::string trim_blanks(std::string_view s);
std::string rtrim_blanks(std::string_view s);

}  // namespace vesk::textout

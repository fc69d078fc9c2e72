// Texts of the plots' labels and rows, and the copy of a plot drawn under a
// short name. Every number goes through the formatting layer.
#pragma once

#include <string>
#include <string_view>

namespace vesk::plottext {

// Separator between a row's label and its value: "\(2726) " (8 characters).
inline constexpr std::string_view kSep = "\\(2726) ";
// Joins a best value and its deviation: " \(2233) " (9 characters).
inline constexpr std::string_view kPm = " \\(2233) ";

// v written with the field description `fmt` (for example "(f10.3)"); when v
// is 0 or positive a "+" replaces the leading blanks. Trimmed.
std::string signed_field(double v, std::string_view fmt);
// v written with `fmt`, trimmed, no sign added.
std::string field(double v, std::string_view fmt);

// Row value text: first value with fmt1 (with "+" when 0 or positive, if
// `plus`), " \(2233) ", second value with fmt2, then the unit.
std::string value_text(double first, std::string_view fmt1, double second,
                       std::string_view fmt2, std::string_view unit, bool plus = true);

// Number as a power-of-ten label with 5 digits (convert2p10), trimmed.
std::string p10(double v);

// Y label of the spectrum panel for the flux v that one normalised unit
// stands for.
std::string flux_ylabel(double v);

// Copies `from` to `to` line by line with the trailing blanks of every line
// removed (an empty line becomes one blank). False when a file cannot be
// opened or written.
bool copy_trimmed_lines(const std::string& from, const std::string& to);

// Makes the plot the library drew under the temporary name `drawn` the final
// file `file`: renamed (copy false) or copied line by line without trailing
// blanks (copy true), only when the drawing is complete (it ends with the
// PostScript end-of-file comment). The temporary file is removed in any case.
// False, after a message, when the final file could not be made.
bool commit_eps(const std::string& drawn, const std::string& file, bool copy);

}  // namespace vesk::plottext

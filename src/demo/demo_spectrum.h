// The demonstration spectrum: 6001 constant records (3200..9200 A in 1 A
// steps; wavelength, flux, error, flag) of a de-redshifted star-forming
// galaxy, generated once by tools/demo_spectrum.py.
#pragma once

#include <string>

namespace vesk::demo {

inline constexpr int kDemoSpectrumRecords = 6001;
inline constexpr const char* kDemoSpectrumFile = "0267.51608.173.7xt";

// The records in file order, each without its line end.
const char* const* demo_spectrum_records();

// The whole file: every record followed by a line feed.
std::string demo_spectrum_text();

}  // namespace vesk::demo

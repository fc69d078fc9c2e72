// The welcome banner.
#pragma once

#include <string>

namespace vesk {

// Prints the 42-line welcome banner with the version text (its first `length`
// characters, trimmed) to standard output.
void screen(const std::string& version, int length);

}  // namespace vesk

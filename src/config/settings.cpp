/*
 * Looks up command-line arguments by 1-based position, giving "NONE" outside the range.
 */
#include "config/settings.h"

namespace vesk {

const std::string& CommandLine::param(int k) const {
  static const std::string kNone = "NONE";
  if (k < 1 || k > static_cast<int>(getparam.size())) return kNone;
  return getparam[static_cast<std::size_t>(k - 1)];
}

}  // namespace vesk

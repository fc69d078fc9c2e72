// Current time stamp for the notes and log lines this subsystem writes.
#pragma once

#include <string>

namespace vesk::cfg {

// The current time stamp (the toolkit's fdate text) without trailing blanks.
std::string stamp_now();

}  // namespace vesk::cfg

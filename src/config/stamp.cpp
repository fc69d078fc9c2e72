/*
 * Hands out the current time stamp by passing on the toolkit's fdate_stamp text.
 */
#include "config/stamp.h"

#include "toolkit/basic/text.h"

namespace vesk::cfg {

std::string stamp_now() { return fdate_stamp(); }

}  // namespace vesk::cfg

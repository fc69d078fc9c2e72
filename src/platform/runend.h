// Ending the whole run from deep inside a stage: throw RunEnd{status}; only
// the main program catches it, after every lock guard on the way has released
// its lock. Status: 0 normal end or help keyword, 2 command-line error, 1 any
// other condition that ends the run.
#pragma once

namespace vesk {

struct RunEnd {
  int status;
};

}  // namespace vesk

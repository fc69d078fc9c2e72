/*
 * Prints a notice that the driver is not built and returns exit status 1, ignoring its arguments.
 */
#include "driver/vesk.h"

#include <cstdio>

namespace vesk {

int vesk(int, char**) {
  std::puts("VESK: driver not built yet");
  return 1;
}

}  // namespace vesk

// Clocks: local calendar time with milliseconds, processor time, and a
// monotonic wall-clock tick counter.
#pragma once

#include <cstdint>

namespace vesk::clock {

struct LocalTime {
  int year, month, day, hour, minute, second, millisecond;
};

LocalTime local_now();
double cpu_seconds();            // processor time of the process
std::int64_t wall_ticks();       // monotonic tick count
std::int64_t wall_rate();        // ticks per second

}  // namespace vesk::clock

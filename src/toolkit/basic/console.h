// Console progress bar, wall-clock and processor timers, and plot labels with
// a power-of-ten exponent.
#pragma once

#include <cstdint>
#include <string>

namespace vesk {

// Redraws one line: four blanks, one star per `step` percent of
// current/total (at most 100), the percentage as f7.2, " %" and a carriage
// return (no line feed). A step of 0 or below becomes 2, also in the caller's
// variable. A total of 0 or below counts as 0 %.
void progressbar(int total, int current, double& step);

// mode 0: starts the timer (rate in ticks per second, start = current count);
// any other mode reads it (now = current count) and mode 1 prints the
// "[SystemClock]" block with "Elapsed time: <seconds> [s]" (-999.0 seconds
// when the rate is below 1).
void systemclock(std::int64_t& start, std::int64_t& now, std::int64_t& rate, int mode = 0);

// The elapsed seconds of a timer, (now - start) / rate in single precision,
// -999.0 when the rate is below 1.
float elapsed_seconds(std::int64_t start, std::int64_t now, std::int64_t rate);

// Processor time: start_timer reads it; endingtimer reports the time spent
// since t_start (only with verbose 1).
void start_timer(double& t_start, int verbose = 0);
void endingtimer(double t_start, int verbose = 0);

// Writes `a` as a plot label into `b` (300 characters, blank-padded): p
// significant digits and, for exponents other than 0 and 1,
// "x10\u<e-1>\d". A p outside 1 .. 24 becomes 5, also in the caller's
// variable.
void convert2p10(double a, std::string& b, int& p, int verbose = 0);

}  // namespace vesk

/*
 * Console helpers that write straight to standard output: a self-overwriting progress line, a
 * wall-clock timer kept in three caller-owned counters, a processor-time timer, and a formatter
 * that turns a number into a plot label with a power-of-ten exponent. systemclock must first be
 * called with mode 0 to set start and rate. Later calls read now and get seconds through
 * elapsed_seconds. start_timer likewise sets the t_start that endingtimer later subtracts.
 */
#include "toolkit/basic/console.h"

#include <cmath>
#include <cstdio>

#include "platform/clock.h"
#include "platform/format.h"

namespace vesk {

void progressbar(int total, int current, double& step) {
  if (!(step > 0.0)) step = 2.0;
  double percent = 0.0;
  // The division is done in float, so the percentage carries single-precision rounding; e.g. 1 of
  // 3 gives about 33.33.
  if (total > 0) percent = static_cast<double>(static_cast<float>(current) / static_cast<float>(total)) * 100.0;
  // With the default step 2, a share of 50 % gives 25 stars.
  double nstars = percent / step;
  // Clamp before converting: at most 100 stars, none for a negative share.
  int stars = (nstars >= 100.0) ? 100 : (nstars > 0.0 ? static_cast<int>(nstars) : 0);
  std::string bar(static_cast<std::size_t>(stars), '*');
  std::string text = fmt::format("(4x,a,f7.2,a)", {bar, percent, " %\r"});
  // Written with fwrite and flushed at once, because the line ends in a carriage return rather
  // than a line feed and would otherwise stay in the buffer.
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

float elapsed_seconds(std::int64_t start, std::int64_t now, std::int64_t rate) {
  // A rate below 1 returns the -999 marker instead of dividing.
  if (rate < 1) return -999.0f;
  return static_cast<float>(now - start) / static_cast<float>(rate);
}

void systemclock(std::int64_t& start, std::int64_t& now, std::int64_t& rate, int mode) {
  // Mode 0 only sets rate and start; now is left untouched.
  if (mode == 0) {
    rate = clock::wall_rate();
    start = clock::wall_ticks();
    return;
  }
  // Every mode other than 0 refreshes now, but only mode 1 prints.
  now = clock::wall_ticks();
  if (mode == 1) {
    float secs = elapsed_seconds(start, now, rate);
    std::puts("");
    fmt::print("(4x,a)", {"[SystemClock]"});
    fmt::print("(4x,a,a)", {"Elapsed time: ", fmt::fmt_trim("(f25.5)", secs) + " [s]"});
    fmt::print("(4x,a)", {"[SystemClock]"});
  }
}

void start_timer(double& t_start, int verbose) {
  t_start = clock::cpu_seconds();
  if (verbose == 1) {
    fmt::print("(4x,a)", {"[Start_Timer]"});
    fmt::print("(4x,a)", {"... Starting: " + fmt::fmt_trim("(f15.4)", t_start) + " s"});
    fmt::print("(4x,a)", {"[Start_Timer]"});
  }
}

void endingtimer(double t_start, int verbose) {
  // Without verbose 1 the processor clock is not even read.
  if (verbose != 1) return;
  double spent = clock::cpu_seconds() - t_start;
  fmt::print("(4x,a)", {"[EndingTimer]"});
  fmt::print("(4x,a)", {"... Telapsed: " + fmt::fmt_trim("(f15.4)", spent) + " s"});
  fmt::print("(4x,a)", {"[EndingTimer]"});
}

void convert2p10(double a, std::string& b, int& p, int verbose) {
  if (p < 1 || p > 24) p = 5;
  const std::string efmt = "(e30." + std::to_string(p) + ")";
  // Only the magnitude is formatted; the sign is put back on the label afterwards.
  std::string field = fmt::trim(fmt::format(efmt, {std::fabs(a)}));
  std::string label;
  std::size_t epos = field.find('E');
  // Splits a field such as 0.12345E+03 into the digits 12345 and the exponent 3. The leading "0."
  // check keeps other field shapes out of this branch.
  if (epos != std::string::npos && field.size() > 2 && field.compare(0, 2, "0.") == 0) {
    std::string digits = field.substr(2, epos - 2);
    int e = std::stoi(field.substr(epos + 1));
    if (e != 0 && e != 1) {
      label = digits.substr(0, 1) + "." + digits.substr(1) + "x10\\u" + std::to_string(e - 1) + "\\d";
    } else if (e == 0) {
      // Mantissa below 1 (0.1 <= |a| < 1 after rounding, or zero).
      label = "0." + digits;
    } else {
      // One digit before the point; this also holds when |a| just below 1
      // rounds up to 1 (0.9996 with three digits gives 1.00).
      label = digits.substr(0, 1) + "." + digits.substr(1);
    }
  } else {
    label = field;  // Infinity, NaN, or a three-digit exponent without its letter
  }
  if (a < 0.0) label.insert(0, 1, '-');
  b = label;
  // b is padded with blanks to the fixed 300-character text length.
  b.resize(300, ' ');
  if (verbose == 1) {
    fmt::print("(4x,a)", {"[Convert2P10]"});
    fmt::print("(4x,a)", {"... a: " + fmt::trim(fmt::format(efmt, {a}))});
    fmt::print("(4x,a)", {"... b: " + label});
    fmt::print("(4x,a)", {"... p: " + std::to_string(p)});
    fmt::print("(4x,a)", {"[Convert2P10]"});
  }
}

}  // namespace vesk

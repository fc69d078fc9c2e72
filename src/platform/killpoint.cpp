/*
 * Environment-driven test hooks: kill_point stops the process at the armed arrival of a named
 * point, and lock_wait_minute gives the length of a lock-wait minute.
 */
#include "platform/killpoint.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vesk {

void kill_point(const char* point) {
  static const std::string armed = [] {
    const char* v = std::getenv("VESK_TEST_KILL");
    return std::string(v ? v : "");
  }();
  if (armed.empty()) return;
  static int reached = 0;
  const std::size_t colon = armed.find(':');
  const std::string name = armed.substr(0, colon);
  if (name != point) return;
  // With no count the first arrival fires; atoi stops at a later colon, and a count of 0 or less
  // is never reached.
  const int at = colon == std::string::npos ? 1 : std::atoi(armed.c_str() + colon + 1);
  if (++reached != at) return;
  // SIGKILL skips stdio flushing, so buffered output is written first.
  std::fflush(stdout);
  // "<point>:<n>:TERM" sends the signal a job's time limit sends instead.
  const bool term = armed.size() > 5 && armed.compare(armed.size() - 5, 5, ":TERM") == 0;
  ::kill(::getpid(), term ? SIGTERM : SIGKILL);
}

double lock_wait_minute() {
  static const double seconds = [] {
    const char* v = std::getenv("VESK_TEST_LOCK_MINUTE");
    const double s = v ? std::atof(v) : 0.0;
    return s > 0.0 ? s : 60.0;
  }();
  return seconds;
}

}  // namespace vesk

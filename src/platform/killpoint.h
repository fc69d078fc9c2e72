// Points of a run at which the tests stop the process as a lost node or a
// killed job would (SIGKILL, so nothing is cleaned up). Only the environment
// variable VESK_TEST_KILL, which the test suite sets, arms a point: its value
// is "<point>" or "<point>:<n>" (the n-th time the point is reached), and
// "<point>:<n>:TERM" stops the process with SIGTERM instead.
#pragma once

namespace vesk {

void kill_point(const char* point);

// Seconds in each of the minutes a run waits for a sample-table lock of
// another host: 60, unless the test suite shortens them with the variable
// VESK_TEST_LOCK_MINUTE (a positive number of seconds).
double lock_wait_minute();

}  // namespace vesk

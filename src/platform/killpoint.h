// Points of a run at which the tests stop the process as a lost node or a
// killed job would (SIGKILL, so nothing is cleaned up). Only the environment
// variable VESK_TEST_KILL, which the test suite sets, arms a point: its value
// is "<point>" or "<point>:<n>" (the n-th time the point is reached), and
// "<point>:<n>:TERM" stops the process with SIGTERM instead.
#pragma once

namespace vesk {

void kill_point(const char* point);

}  // namespace vesk

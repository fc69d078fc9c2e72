// Shared helpers of the command-line and configuration tests.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "platform/runend.h"

namespace vesk::test {

struct Outcome {
  bool ended = false;   // RunEnd thrown
  int status = -1;      // its status
  std::string out;      // standard output
};

inline Outcome run_shell(const std::vector<std::string>& args, CommandLine& cl, RunSettings& rs,
                         const std::string& stamp = "2024/1/2 -- 3:4:5:678") {
  Outcome o;
  testing::internal::CaptureStdout();
  try {
    shellscript(args, stamp, VersionInfo{}, cl, rs);
  } catch (const RunEnd& e) {
    o.ended = true;
    o.status = e.status;
  }
  o.out = testing::internal::GetCapturedStdout();
  return o;
}

inline std::vector<std::string> split_lines(const std::string& s) {
  std::vector<std::string> v;
  std::istringstream in(s);
  std::string l;
  while (std::getline(in, l)) v.push_back(l);
  return v;
}

// Columns of a UTF-8 line (every character counts one).
inline std::size_t cols(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

inline bool contains(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
}

}  // namespace vesk::test

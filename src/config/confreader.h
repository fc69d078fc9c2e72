// Record-by-record reading of the configuration files.
#pragma once

#include <cmath>
#include <istream>
#include <string>
#include <type_traits>

#include "platform/freeread.h"

namespace vesk::cfg {

// Reads the file record by record. The first end of file met leaves the
// value unchanged; any later read, or a value that does not fit, fails.
class ConfReader {
 public:
  explicit ConfReader(std::istream& in) : rd_(in) {}

  bool skip(int n) {
    for (int i = 0; i < n; ++i)
      if (!status(rd_.skip_record())) return false;
    return true;
  }
  // One whole line as text (blank lines included).
  bool text(std::string& v) {
    std::string tmp;
    io::ReadStatus st = rd_.read_line(tmp);
    if (st == io::ReadStatus::Ok) {
      std::size_t e = tmp.find_last_not_of(' ');
      v = e == std::string::npos ? std::string() : tmp.substr(0, e + 1);
      return true;
    }
    return status(st);
  }
  template <class T>
  bool value(T& v) {
    T tmp = v;
    io::ReadStatus st = rd_.read({&tmp});
    if (st == io::ReadStatus::Ok) {
      if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(tmp)) return false;  // no setting can work with NaN or Inf
      }
      v = tmp;
      return true;
    }
    return status(st);
  }

 private:
  bool status(io::ReadStatus st) {
    if (st == io::ReadStatus::Ok) return true;
    if (st == io::ReadStatus::End && !eof_met_) {
      eof_met_ = true;
      return true;
    }
    return false;
  }
  io::ListReader rd_;
  bool eof_met_ = false;
};

}  // namespace vesk::cfg

// Record-by-record reading of the configuration files.
#pragma once

#include <cmath>
#include <istream>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/format.h"
#include "platform/freeread.h"

namespace vesk::cfg {

// Reads the file record by record. The first end of file met leaves the
// value unchanged; any later read, or a value that does not fit, fails.
// After a failure, failure() names the line, the setting and what stands
// there; after a value read at that first end of file, value_missing() is
// true.
class ConfReader {
 public:
  explicit ConfReader(std::istream& in) : rd_(buf_) {
    if (in) {
      std::ostringstream all;
      all << in.rdbuf();
      std::istringstream split(all.str());
      for (std::string l; std::getline(split, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines_.push_back(l);
      }
      buf_.str(all.str());
    }
  }

  bool skip(int n) {
    for (int i = 0; i < n; ++i) {
      ++due_;
      if (!status(rd_.skip_record(), "")) return false;
    }
    return true;
  }
  // One whole line as text (blank lines included).
  bool text(std::string& v, std::string_view key = "") {
    ++due_;
    std::string tmp;
    io::ReadStatus st = rd_.read_line(tmp);
    if (st == io::ReadStatus::Ok) {
      std::size_t e = tmp.find_last_not_of(' ');
      v = e == std::string::npos ? std::string() : tmp.substr(0, e + 1);
      return true;
    }
    return status(st, key);
  }
  // One value of the setting `key` (its name in the file, for the reports).
  template <class T>
  bool value(T& v, std::string_view key = "") {
    ++due_;
    key_ = key;
    missing_ = false;
    T tmp = v;
    io::ReadStatus st = rd_.read({&tmp});
    if (st == io::ReadStatus::Ok) {
      if constexpr (std::is_arithmetic_v<T>) {
        // The value is the whole first word of its line: free-format reading
        // would take "+4020,500" (a decimal comma) as 4020 and "/" as no value.
        if (!whole_first_word<T>(rd_.record_number())) {
          fail_at(key, rd_.record_number());
          return false;
        }
      }
      if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(tmp)) {  // no setting can work with NaN or Inf
          fail_at(key, rd_.record_number());
          return false;
        }
      }
      v = tmp;
      return true;
    }
    return status(st, key);
  }

  // "line 57 [Nindivid]: abc" for the read that failed.
  const std::string& failure() const { return failure_; }
  // The last value read met the end of the file and kept its value.
  bool value_missing() const { return missing_; }
  // Lines of the file.
  int lines() const { return static_cast<int>(lines_.size()); }
  // The report of a file of `total` lines cut short at the last value read
  // (value_missing()), which takes its default: e.g. "[Read_Config]
  // conf-file is cut short", "... file ends at line 89 of 90", "... line 90
  // [N_chunks]: default 50 taken".
  std::vector<std::string> cut_short(const std::string& tag, const std::string& what, int total,
                                     const std::string& default_value) const {
    return {fmt::pad_at(tag + " " + what + " is cut short "),
            tag + " file ends at line " + std::to_string(lines()) + " of " + std::to_string(total),
            tag + " " + where(key_, due_) + ": default " + default_value + " taken"};
  }

 private:
  bool status(io::ReadStatus st, std::string_view key) {
    if (st == io::ReadStatus::Ok) return true;
    if (st == io::ReadStatus::End && !eof_met_) {
      eof_met_ = true;
      missing_ = !key.empty();
      return true;
    }
    if (st == io::ReadStatus::End || rd_.end_met()) {
      // A setting names its own line; a line without one, the first line missing.
      failure_ = where(key, key.empty() ? lines() + 1 : due_) + ": missing, the file ends at line " +
                 std::to_string(lines());
    } else {
      fail_at(key, rd_.record_number());
    }
    return false;
  }
  template <class T>
  bool whole_first_word(long line) const {
    if (line < 1 || line > lines()) return true;
    const auto fields = io::number_fields(lines_[static_cast<std::size_t>(line - 1)]);
    if (fields.empty()) return false;
    double d = 0.0;
    int i = 0;
    if constexpr (std::is_integral_v<T>) return io::whole_int(fields.front(), i);
    else return io::whole_real(fields.front(), d);
  }
  void fail_at(std::string_view key, long line) {
    std::string what;
    if (line >= 1 && line <= lines()) {
      // The first word of the line: what the read took as the value.
      const std::string& l = lines_[static_cast<std::size_t>(line - 1)];
      const std::size_t b = l.find_first_not_of(" \t");
      if (b != std::string::npos) what = l.substr(b, l.find_first_of(" \t", b) - b);
      if (what.size() > 40) what = what.substr(0, 40) + "...";
    }
    failure_ = where(key, line) + ": " + what;
    // A blank value line above makes the values come from further down.
    if (line != due_) failure_ += " (due on line " + std::to_string(due_) + ")";
  }
  static std::string where(std::string_view key, long line) {
    std::string s = "line " + std::to_string(line);
    if (!key.empty()) s += " [" + std::string(key) + "]";
    return s;
  }

  std::istringstream buf_;
  io::ListReader rd_;
  std::vector<std::string> lines_;
  long due_ = 0;  // the line the current read is due on
  std::string key_;  // the setting of the last value read
  bool eof_met_ = false;
  bool missing_ = false;
  std::string failure_;
};

}  // namespace vesk::cfg

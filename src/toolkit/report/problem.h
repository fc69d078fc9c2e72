// Problem reports: a fixed-width header line and reason lines on standard
// output (the screen copy) and the same lines followed by "VESK - " + time
// stamp appended to a log (the run's problem log or the spectrum's log).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vesk {

inline constexpr std::string_view kProblemFit = "[PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@";
inline constexpr std::string_view kProblemBas = "[PROBLEM_BAS] @@@@@@@@@@@@@@@@@@@@@@@@";

// Screen copy ((4x,a) per line, an empty line first when asked) then the log
// entry. Lines are written as given: callers pad reasons to 38 characters with
// fmt::pad_at. An empty log name writes the screen copy only.
void problem_report(const std::string& log, const std::vector<std::string>& reasons,
                    bool empty_line_first = true, std::string_view header = kProblemFit);

// Only the screen copy.
void problem_screen(const std::vector<std::string>& reasons, bool empty_line_first = true,
                    std::string_view header = kProblemFit);

// The first reason of the last report shown on the screen since
// forget_last_problem(), or "" when none was: a driver that learns later that
// a spectrum failed names the reason with it.
const std::string& last_problem();
void forget_last_problem();

// Only the log entry (header, reasons, stamp line).
void problem_log(const std::string& log, const std::vector<std::string>& reasons,
                 std::string_view header = kProblemFit);

}  // namespace vesk

#include "toolkit/report/problem.h"

#include <cstdio>

#include "platform/files.h"
#include "platform/format.h"
#include "toolkit/basic/text.h"

namespace vesk {

namespace {
std::string g_last_problem;
}  // namespace

const std::string& last_problem() { return g_last_problem; }
void forget_last_problem() { g_last_problem.clear(); }

void problem_screen(const std::vector<std::string>& reasons, bool empty_line_first, std::string_view header) {
  std::string out;
  if (empty_line_first) out += '\n';
  out += "    ";
  out += header;
  out += '\n';
  for (const std::string& r : reasons) {
    out += "    ";
    out += r;
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  if (!reasons.empty()) g_last_problem = fmt::trim(reasons.front());
}

void problem_log(const std::string& log, const std::vector<std::string>& reasons, std::string_view header) {
  std::string name = fmt::rtrim(log);
  if (name.empty()) return;
  std::string entry = "    ";
  entry += header;
  entry += '\n';
  for (const std::string& r : reasons) {
    entry += "    ";
    entry += r;
    entry += '\n';
  }
  entry += "    VESK - ";
  entry += fdate_stamp();
  entry += '\n';
  // One append of the whole entry: the log is opened, written at its end and
  // closed. A log that cannot be written is told on the error stream; the
  // screen copy has already been written.
  if (!files::append_text(name, entry)) std::fprintf(stderr, "    VESK: cannot write to the log %s\n", name.c_str());
}

void problem_report(const std::string& log, const std::vector<std::string>& reasons, bool empty_line_first,
                    std::string_view header) {
  problem_screen(reasons, empty_line_first, header);
  problem_log(log, reasons, header);
}

}  // namespace vesk

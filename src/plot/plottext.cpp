/*
 * Builds the text of plot labels and value rows by passing every number through the fmt layer, and
 * turns an EPS drawing into the final plot file. value_text joins signed_field or field output
 * with kPm and the unit. flux_ylabel rewrites an E-format number as a mantissa times a power of
 * ten. commit_eps accepts a drawing only if it ends with "%%EOF". It then either renames it or
 * copies it with copy_trimmed_lines into a temporary name that is committed, and it calls
 * files::remove on the drawn file in every case.
 */
#include "plot/plottext.h"

#include "platform/files.h"

#include <fstream>

#include "platform/format.h"
#include "platform/freeread.h"
#include "toolkit/basic/console.h"

namespace vesk::plottext {

std::string field(double v, std::string_view fmt) { return fmt::fmt_trim(fmt, v); }

std::string signed_field(double v, std::string_view fmt) {
  std::string a = fmt::fmt_trim(fmt, v);
  // The test is v >= 0.0, so 0 and -0.0 both get the "+".
  if (v >= 0.0) a = "+" + a;
  return a;
}

std::string value_text(double first, std::string_view fmt1, double second,
                       std::string_view fmt2, std::string_view unit, bool plus) {
  std::string t = plus ? signed_field(first, fmt1) : field(first, fmt1);
  t += kPm;
  t += field(second, fmt2);
  t += unit;
  return t;
}

std::string p10(double v) {
  std::string b;
  int digits = 5;
  convert2p10(v, b, digits, 0);
  return fmt::trim(b);
}

std::string flux_ylabel(double v) {
  static const std::string prefix = "F\\d\\gl\\u [erg s\\u-1\\d cm\\u-2\\d \\A\\u-1\\d] \\(2235) ";
  const std::string w1aux = fmt::trim(fmt::fmt_e(v, 15, 5));
  const std::size_t p = w1aux.rfind('E');
  // A text with no 'E' in it is used unchanged after the prefix.
  if (p == std::string::npos) return prefix + w1aux;
  double mant = 0.0;
  int expo = 0;
  if (!io::parse_real(w1aux.substr(0, p), mant) || !io::parse_int(w1aux.substr(p + 1), expo))
    return prefix + w1aux;
  const std::string m = fmt::fmt_trim("(f15.5)", mant * 10.0);
  expo -= 1;
  // With a final exponent of 0 the power-of-ten part is left out, so "0.10000E+01" gives just
  // "1.00000".
  if (expo == 0) return prefix + m;
  return prefix + m + "x10\\u" + fmt::fmt_trim("(i15)", expo) + "\\d";
}

bool copy_trimmed_lines(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return false;
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  std::string line;
  while (std::getline(in, line)) {
    // Only ' ' counts as a blank. A '\r' at the end of a line is kept, so a CRLF line keeps its
    // trailing spaces.
    std::size_t last = line.find_last_not_of(' ');
    if (last == std::string::npos) {
      // An empty or all-blank line is written as a single space.
      out << ' ' << '\n';
    } else {
      out.write(line.data(), static_cast<std::streamsize>(last + 1));
      out << '\n';
    }
  }
  out.flush();
  // Flushing first makes the result reflect any write error.
  return static_cast<bool>(out);
}

bool commit_eps(const std::string& drawn, const std::string& file, bool copy) {
  std::string text;
  bool ok = files::read_all(drawn, text);
  // Trailing newlines, carriage returns and blanks are dropped so that the "%%EOF" check looks at
  // the last real characters. A failed read leaves ok false.
  while (ok && !text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  ok = ok && text.size() >= 5 && text.compare(text.size() - 5, 5, "%%EOF") == 0;
  std::string why = ok ? std::string() : "the drawing is incomplete";
  if (ok && !copy) {
    ok = files::commit(drawn, file, &why);
  } else if (ok) {
    const std::string temp = files::temp_name(file);
    // The copy goes to a temporary name beside the final file and is committed from there. Any
    // failure removes that temporary file.
    ok = copy_trimmed_lines(drawn, temp) && files::commit(temp, file, &why);
    if (!ok) files::remove(temp);
    if (!ok && why.empty()) why = "it could not be copied";
  }
  // The drawn file is removed whether the rename, the copy or the check succeeded or failed.
  files::remove(drawn);
  if (!ok) fmt::print("(4x,a,a)", {"... Problem writing EPS file: ", file + " (" + why + ")"});
  return ok;
}

}  // namespace vesk::plottext

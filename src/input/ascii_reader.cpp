#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <sstream>

#include "input/internal.h"
#include "input/spectrum_readers.h"
#include "platform/freeread.h"

namespace vesk {

using input_detail::say;

void ObservedSpectrum::allocate() {
  g_lambda.assign(kCapacity, 0.0);
  g_fluxes.assign(kCapacity, 0.0);
  g_errors.assign(kCapacity, 0.0);
  g_masked.assign(kCapacity, 0.0);
  NOL_gals = 0;
}

void ObservedSpectrum::release() {
  std::vector<double>().swap(g_lambda);
  std::vector<double>().swap(g_fluxes);
  std::vector<double>().swap(g_errors);
  std::vector<double>().swap(g_masked);
}

int ObservedSpectrum::count_points() const {
  int c = 0;
  for (double v : g_lambda)
    if (v > 0.0) ++c;
  return c;
}

namespace {

// A tab separates values as a blank does (spreadsheets and numpy.savetxt
// with delimiter='\t' write such columns).
bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string left_adjust(const std::string& s) {
  std::size_t p = 0;
  while (p < s.size() && is_blank(s[p])) ++p;
  return s.substr(p);
}

// A record as the reader sees it: at most 300 characters, no line-end CR.
std::string record_text(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > 300) line.resize(300);
  return line;
}

int count_columns(const std::string& rec) {
  const std::string s = left_adjust(rec);
  int n = 1;
  for (std::size_t i = 0; i + 1 < s.size(); ++i)
    if (is_blank(s[i]) && !is_blank(s[i + 1])) ++n;
  return n;
}

void oops_block(std::string_view text) {
  const std::string line = "Oops " + std::string(67, '?');
  say(line);
  say(text);
  say(line);
}

}  // namespace

void read_obspec(ObservedSpectrum& obs, const std::string& arq_gals, const std::string& arq_logs,
                 int& IsErroOn, int& IsFlagOn, int& IsKeepOn, int verbose) {
  constexpr int kMax = ObservedSpectrum::kCapacity;
  if (static_cast<int>(obs.g_lambda.size()) < kMax) obs.allocate();
  std::fill(obs.g_lambda.begin(), obs.g_lambda.end(), -999.0);
  std::fill(obs.g_fluxes.begin(), obs.g_fluxes.end(), 0.0);
  std::fill(obs.g_errors.begin(), obs.g_errors.end(), 0.0);
  std::fill(obs.g_masked.begin(), obs.g_masked.end(), 0.0);
  obs.NOL_gals = 0;

  auto fail = [&](std::initializer_list<std::string_view> reasons) {
    input_detail::report(arq_logs, reasons);
    IsKeepOn = 0;
  };

  if (verbose == 1) {
    fmt::print("(a)", {""});
    say("[Read_OBSpec]");
    fmt::print("(4x,a,a)", {"... arq_gals: ", fmt::trim(arq_gals)});
  }

  // Heading records, then the first data record.
  std::ifstream in(arq_gals);
  if (!in) {
    fail({"[Read_OBSpec] arq_gals> does not exist"});
    return;
  }
  std::string line, first;
  int nhead = 0;
  bool have_data = false;
  while (std::getline(in, line)) {
    const std::string rec = left_adjust(record_text(line));
    if (!rec.empty() && rec[0] == '#') {
      ++nhead;
      continue;
    }
    first = rec;
    have_data = true;
    break;
  }
  if (!have_data) {
    fail({"[Read_OBSpec] arq_gals> does not exist"});
    return;
  }
  in.close();

  const int Ncolumns = count_columns(first);
  if (verbose == 1) fmt::print("(4x,a,a)", {"... Ncolumns: ", fmt::fmt_trim("(i8)", Ncolumns)});
  if (Ncolumns == 1) {
    fail({"[Read_OBSpec] Less than 2 columns read"});
    return;
  }
  if (IsErroOn == 1) {
    if (IsFlagOn == 1 && Ncolumns <= 3) {
      oops_block("... FFlagged: No flag column read");
      IsFlagOn = 0;
    }
    if (Ncolumns == 2) {
      oops_block("... Error_Fl: No error column read");
      IsErroOn = 0;
    }
  }

  // Data records, one point each. Values go to the buffers only when the
  // whole record was read, so no half-read point is left behind. A record
  // that cannot be read refuses the file: cutting the spectrum there would
  // silently lose the rest of it. Blank records and "#" records between the
  // data are passed over. Values written as NaN or Inf are kept: the intake
  // drops those points and counts them.
  const int nval = std::min(Ncolumns, 4);
  std::ifstream din(arq_gals);
  long lineno = 0;
  for (int k = 0; k < nhead && std::getline(din, line); ++k) ++lineno;
  int nol = 0;
  while (nol < kMax && std::getline(din, line)) {
    ++lineno;
    const std::string rec = record_text(line);
    const std::string trimmed = left_adjust(rec);
    if (nol > 0 && (trimmed.find_first_not_of(" \t") == std::string::npos || trimmed[0] == '#'))
      continue;
    // One number per column: a field that is not wholly one ("21,328", a
    // decimal comma) refuses the file instead of being read as two values
    // that shift the columns after it. A "/" ends the values of a record, as
    // in free-format reading: one that comes before the record's last value
    // would leave the values after it unread.
    const std::size_t slash = rec.find('/');
    const std::vector<std::string_view> fields =
        io::number_fields(std::string_view(rec).substr(0, std::min(slash, rec.size())));
    double v[4] = {0, 0, 0, 0};
    std::string why;  // what is wrong with the line, when it can be told
    bool ok = rec.find('\0') == std::string::npos;  // a NUL byte is no part of a number
    const int nfield = std::min(nval, static_cast<int>(fields.size()));
    for (int c = 0; ok && c < nfield; ++c) {
      const std::string_view field = fields[static_cast<std::size_t>(c)];
      if (!io::whole_real(field, v[c])) {
        ok = false;
        why = "[Read_OBSpec] Column " + fmt::fmt_trim("(i10)", c + 1) + ": " + std::string(field.substr(0, 40)) +
              " is not a number";
      }
    }
    if (ok && nfield < nval) {
      ok = false;
      if (slash != std::string::npos) why = "[Read_OBSpec] A / cuts its values short";
    }
    if (!ok) {
      const std::string where = "[Read_OBSpec] Line: " + fmt::fmt_trim("(i10)", lineno);
      if (why.empty())
        fail({"[Read_OBSpec] Line cannot be read @@@@@", where});
      else
        fail({"[Read_OBSpec] Line cannot be read @@@@@", where, why});
      return;
    }
    const double w = v[0], f = v[1], e = v[2], m = v[3];
    obs.g_lambda[nol] = w;
    obs.g_fluxes[nol] = f;
    if (nval >= 3) obs.g_errors[nol] = e;
    // A flag that is not a number still flags the point.
    if (nval >= 4) obs.g_masked[nol] = std::isfinite(m) ? m : 1.0;
    ++nol;
  }
  // Every slot filled with more records to come: a file of 20000 or more points is too long.
  const bool filled = nol >= kMax;
  din.close();
  obs.NOL_gals = nol;

  if (filled) {
    fail({"[Read_OBSpec] Numb_max > Maximum @@@@@"});
    return;
  }
  if (nol <= 50) {
    fail({"[Read_OBSpec] # of λ's is not suffient for a fit",
          "[Read_OBSpec] NOL_gals: " + fmt::fmt_trim("(i5)", nol)});
    return;
  }
  // Order among the finite wavelengths (points that are not numbers leave
  // the spectrum at intake).
  switch (input_detail::lambda_order(obs.g_lambda.data(), nol, false)) {
    case input_detail::LambdaOrder::NotPositive:
      fail({"[Read_OBSpec] λ must be positive @@@@@"});
      return;
    case input_detail::LambdaOrder::NotIncreasing:
      fail({"[Read_OBSpec] λ is not incresing order"});
      return;
    case input_detail::LambdaOrder::Ok:
      break;
  }

  // An error column without a single positive error carries no errors.
  if (IsErroOn == 1 && Ncolumns > 2) {
    bool anypos = false;
    for (int j = 0; j < nol && !anypos; ++j) anypos = obs.g_errors[j] > 0.0;
    if (!anypos) {
      oops_block("... Error_Fl: No positive error read");
      IsErroOn = 0;
    }
  }

  if (verbose == 1 && IsErroOn == 1 && Ncolumns > 2)
    say("... Error_Fl: Error_Fl spectrum furnished by user");
  if (verbose == 1 && IsFlagOn == 1 && Ncolumns > 3)
    say("... FFlagged: FFlagged wave regions given by user");
  if (IsErroOn == 0 || Ncolumns == 2) {
    if (verbose == 1) say("... Error_Fl: Error_Fl needs to evaluated by VESK");
    std::fill(obs.g_errors.begin(), obs.g_errors.end(), -999.0);
  }
  if (IsFlagOn == 0 || Ncolumns <= 3) {
    if (verbose == 1) say("... FFlagged: FFlagged has been set values = to 0");
    std::fill(obs.g_masked.begin(), obs.g_masked.end(), 0.0);
  }
  if (verbose == 1) say("[Read_OBSpec]");
  IsKeepOn = 1;
}

}  // namespace vesk

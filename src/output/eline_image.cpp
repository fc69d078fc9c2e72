// The emission-line image "_EL.fits": the whole emission-line table (51 lines
// x 3 blocks x 7 quantities) as three rows of 1071 values (values, errors,
// predicted values), with keys naming every line and its columns.
#include <algorithm>
#include <string>
#include <vector>

#include "output/fits_common.h"
#include "output/results.h"
#include "platform/format.h"

namespace vesk::output {

using detail::key_i;
using detail::key_r;
using detail::key_s;

namespace {

// Key of line i: "EL_____1" .. "EL_____9", "EL____10" .. "EL____51".
std::string line_key(int i) {
  return (i < 10 ? "EL_____" : "EL____") + fmt::fmt_trim("(i5)", i);
}

// Name (first 25 characters) and column range "0001--0021", each in 25.
std::string line_value(const std::string& em_line, int i) {
  const std::string range = fmt::format("(i4.4,a,i4.4)", {21 * (i - 1) + 1, "--", 21 * i});
  return fmt::pad(em_line, 25) + fmt::pad(range, 25);
}

}  // namespace

int export_emls(const ResultInputs& in, const std::string& name) {
  if (!detail::image_inputs_usable(in, name, false, true)) return -1;
  const ConfigRecord& cr = in.cr;
  const StatsRecord& st = in.st;
  const LineFitResults& el = in.lines;
  constexpr long N1 = kLineTable, N2 = 3;

  fits::File f;
  detail::begin_image(f, in, name, N1, N2, "EL__FITS", "Fitted Emission-Lines!");
  key_i(f, "NE_lines", kNumLines);
  key_i(f, "N_params", kLineVals);
  key_i(f, "Totlines", kLineTable);
  detail::switch_keys(f, cr);
  key_i(f, "Converge", in.fs.Converge);
  key_i(f, "Flag_BPT", el.Flag_BPT);
  detail::norm_keys(f, in, "Norm. flux");
  key_r(f, "logBN2Ha", in.pass.logBN2Ha);
  key_r(f, "errBN2Ha", in.pass.errBN2Ha);
  key_r(f, "logBO3Hb", in.pass.logBO3Hb);
  key_r(f, "errBO3Hb", in.pass.errBO3Hb);
  key_r(f, "Telectro", in.cr.Telectro);
  key_r(f, "Delectro", in.cr.Delectro);
  key_r(f, "Gextinct", st.Gextinct);
  key_r(f, "GextBdev", st.GextBdev);
  key_r(f, "Gnebular", st.Gnebular);
  key_r(f, "GnebBdev", st.GnebBdev);
  key_s(f, "OrderPar", "| Lambda | Amplitude | Sigma | Vel. | shift | Flux | EW |");
  key_s(f, "OrderNum", "|      1 |         2 |     3 |    4 |     5 |    6 |  7 |");
  key_s(f, "Row_Num1", "Observed  values");
  key_s(f, "Row_Num2", "Observed  errors");
  key_s(f, "Row_Num3", "Predicted values");
  key_s(f, "Block__1", "Best values X 07");
  key_s(f, "Block__2", "Mean values X 07");
  key_s(f, "Block__3", "Median val. X 07");
  for (int i = 1; i <= kNumLines; ++i) {
    key_s(f, line_key(i).c_str(), line_value(el.em_lines[i - 1], i));
  }
  detail::axis_keys(f, 1.0, 1.0, detail::kIndexAxis);

  // Rows: values, errors, and the predicted table, which no stage fills (0).
  std::vector<float> elsments(static_cast<std::size_t>(N1), 0.0f);
  for (long k = 0; k < N1; ++k) elsments[k] = detail::to_single(el.paramfit[k]);
  detail::write_row(f, N1, N2, 1, elsments);
  for (long k = 0; k < N1; ++k) elsments[k] = detail::to_single(el.paramerr[k]);
  detail::write_row(f, N1, N2, 2, elsments);
  std::fill(elsments.begin(), elsments.end(), 0.0f);
  detail::write_row(f, N1, N2, 3, elsments);
  return detail::end_image(f);
}

}  // namespace vesk::output

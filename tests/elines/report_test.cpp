// Exact layout of the final line report and the renaming of em_lines.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "elines/elines.h"

namespace vesk {
namespace {

// Right-justifies s in a field of width w and cuts it to its first w characters when it is too
// long, so rj("FIT", 8) is five spaces followed by "FIT".
std::string rj(const std::string& s, std::size_t w) {
  return s.size() >= w ? s.substr(0, w) : std::string(w - s.size(), ' ') + s;
}

// Splits the captured output on newlines and drops the newline characters. A leading newline gives
// an empty first element, which out[0] relies on.
std::vector<std::string> lines_of(const std::string& out) {
  std::vector<std::string> v;
  std::istringstream is(out);
  for (std::string l; std::getline(is, l);) v.push_back(l);
  return v;
}

TEST(FinalReport, ExactLayoutAndRenamedLines) {
  LineFitContext ctx;
  fill_line_list(ctx);
  // Halpha: a fitted line with values that fit and values that do not.
  ctx.res.phys(41) = 1;
  for (int b = 1; b <= 3; ++b)
    for (int q = 1; q <= 7; ++q) {
      ctx.res.pf(41, b, q) = 0.5 * q + b;
      ctx.res.pe(41, b, q) = 0.01 * q;
    }
  ctx.res.pf(41, 1, 1) = 6563.12345;
  ctx.res.pf(41, 1, 6) = 1.0e7;   // too wide for f12.4
  ctx.res.pf(41, 1, 7) = -1.0e6;  // too wide as well
  ctx.res.pf(41, 2, 5) = -0.00004;
  ctx.res.phys(40) = 0;

  testing::internal::CaptureStdout();
  final_line_report(ctx);
  const std::vector<std::string> out = lines_of(testing::internal::GetCapturedStdout());
  // One blank line, the header and a leading separator come first. Then each of the 51 lines gives
  // three value rows and a closing separator: 2 + 204 + 1 = 207 lines.
  ASSERT_EQ(out.size(), 2u + 51u * 4u + 1u);
  EXPECT_EQ(out[0], "");

  // A 12-character name field and three 8-character integer columns make the 36 characters that
  // continuation rows fill with spaces.
  std::string hdr = "    Em_Lines" + rj("FIT", 8) + rj("Flag", 8) + rj("ORDER", 8);
  const char* q[7][2] = {{"Lambda", "lbd Error"}, {"Amplitude", "Amp Error"},
                         {"Sigma", "Sig Error"},  {"Velocity", "Vel Error"},
                         {"Y-shift", "Y Error"},  {"Fluxes", "Flx Error"},
                         {"EW", "EW Error"}};
  // Each quantity takes 12 + 5 + 12 = 29 characters, the stride used in the offsets below.
  for (auto& p : q) hdr += rj(p[0], 12) + "     " + rj(p[1], 12);
  EXPECT_EQ(out[1], hdr);

  const std::string sep = "    " + std::string(240, '-');
  EXPECT_EQ(out[2], sep);
  EXPECT_EQ(out.back(), sep);

  // Line 1, never fitted: -999 flag and -999.0000 everywhere.
  std::string triple = rj("-999.0000", 12) + "  +/-" + rj("-999.0000", 12);
  std::string row1 = "    [NeV]   " + rj("-999", 8) + rj("0", 8) + rj("100", 8);
  std::string row2 = std::string(36, ' ');
  for (int k = 0; k < 7; ++k) {
    row1 += triple;
    row2 += triple;
  }
  EXPECT_EQ(out[3], row1);
  EXPECT_EQ(out[4], row2);
  EXPECT_EQ(out[5], row2);
  EXPECT_EQ(out[6], sep);

  // Halpha (line 41) starts at 2 + 40 * 4 + 1.
  const std::size_t h = 2 + 40 * 4 + 1;
  // The FIT column shows phys(41) = 1. Lambda 6563.12345 rounds to four decimals, and its error is
  // 0.01 * 1. Amplitude is 0.5 * 2 + 1 = 2.0, with error 0.02.
  std::string ha1 = "    Halpha  " + rj("1", 8) + rj("0", 8) + rj("0", 8) +
                    rj("6563.1235", 12) + "  +/-" + rj("0.0100", 12) + rj("2.0000", 12) + "  +/-" +
                    rj("0.0200", 12);
  EXPECT_EQ(out[h].substr(0, ha1.size()), ha1);
  // Offset 36 + 5 * 29 = 181 is the Fluxes column. Its 1.0e7 overflows the 12-character field and
  // prints as asterisks, while the error 0.01 * 6 = 0.06 still prints.
  EXPECT_EQ(out[h].substr(36 + 5 * 29, 29), std::string(12, '*') + "  +/-" + rj("0.0600", 12));
  EXPECT_EQ(out[h].substr(36 + 6 * 29, 12), std::string(12, '*'));
  EXPECT_EQ(out[h].size(), 36u + 7u * 29u);
  // The second row's Y-shift, -0.00004, rounds to zero but keeps its minus sign.
  EXPECT_EQ(out[h + 1].substr(36 + 4 * 29, 12), rj("-0.0000", 12));
  EXPECT_EQ(out[h - 4].substr(0, 20), "    [NII]          0");

  // Names gain their rest wavelength.
  EXPECT_EQ(ctx.res.em_lines[40].substr(0, 20), "Halpha   6562.80000 ");
  EXPECT_EQ(ctx.res.em_lines[10].substr(0, 20), "Hepsilon 3970.10000 ");
  EXPECT_EQ(ctx.res.em_lines[3].substr(0, 20), "H12      3750.20000 ");
  for (const auto& s : ctx.res.em_lines) EXPECT_EQ(s.size(), 300u);
}

}  // namespace
}  // namespace vesk

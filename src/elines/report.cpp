// Final line report of a verbose line fit: every list line with its flags and
// the seven quantities of its three blocks with their errors; the names gain
// their rest wavelength on the way.
#include <cstdio>
#include <string>
#include <vector>

#include "elines/elines.h"
#include "platform/format.h"

namespace vesk {

namespace {
// The text is written as it is, with no printf interpretation of its characters, followed by a
// newline.
void put_line(const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fputc('\n', stdout);
}
}  // namespace

// The header holds four label columns, then for each of the seven quantities its name, a blank and
// its error label. Each line's block-1 row starts after 4 + 8 + 3×8 = 36 columns of name and
// flags, which is why the block-2 and block-3 rows are indented by 36 so they fall under it. After
// printing, each name is replaced by its first eight characters, a blank and its wavelength.
void final_line_report(LineFitContext& ctx) {
  std::vector<fmt::Arg> hdr = {"Em_Lines", "FIT", "Flag", "ORDER"};
  static const char* const kQ[7][2] = {{"Lambda", "lbd Error"},   {"Amplitude", "Amp Error"},
                                       {"Sigma", "Sig Error"},    {"Velocity", "Vel Error"},
                                       {"Y-shift", "Y Error"},    {"Fluxes", "Flx Error"},
                                       {"EW", "EW Error"}};
  for (const auto& q : kQ) {
    hdr.emplace_back(q[0]);
    hdr.emplace_back("");
    hdr.emplace_back(q[1]);
  }
  fmt::print("(a)", {""});
  put_line(fmt::format("(4x,a8,3(a8),24(a12,2x,a3,a12))", hdr));

  const std::string sep = fmt::format("(4x,12a)", {"--------------------", "--------------------",
                                                   "--------------------", "--------------------",
                                                   "--------------------", "--------------------",
                                                   "--------------------", "--------------------",
                                                   "--------------------", "--------------------",
                                                   "--------------------", "--------------------"});
  for (int L = 1; L <= kNumLines; ++L) {
    put_line(sep);
    std::string& name = ctx.res.em_lines[L - 1];
    if (name.size() < kNameLen) name.resize(kNameLen, ' ');
    const std::string n8 = name.substr(0, 8);
    std::vector<fmt::Arg> row = {n8, ctx.res.phys(L), ctx.par_flag[L - 1], ctx.hierarchy[L - 1]};
    for (int q = 1; q <= 7; ++q) {
      row.emplace_back(ctx.res.pf(L, 1, q));
      row.emplace_back("+/-");
      row.emplace_back(ctx.res.pe(L, 1, q));
    }
    put_line(fmt::format("(4x,a8,3(i8),50(f12.4,2x,a,f12.4))", row));
    for (int b = 2; b <= 3; ++b) {
      std::vector<fmt::Arg> rb;
      for (int q = 1; q <= 7; ++q) {
        rb.emplace_back(ctx.res.pf(L, b, q));
        rb.emplace_back("+/-");
        rb.emplace_back(ctx.res.pe(L, b, q));
      }
      put_line(fmt::format("(36x,50(f12.4,2x,a,f12.4))", rb));
    }
    // The rewrite keeps the first eight characters of the name, so a later call builds the same
    // eight-character prefix again.
    std::string renamed = n8 + " " + fmt::fmt_trim("(f25.5)", ctx.lbd(L));
    renamed.resize(kNameLen, ' ');
    name = std::move(renamed);
  }
  put_line(sep);
}

}  // namespace vesk

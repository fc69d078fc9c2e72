// The embedded demonstration spectrum against every stated property of the
// file: layout, digits, flags and their runs, zero-error and smooth stretches,
// ranges, continuum and error medians, emission peaks and quoted records.
#include "demo/demo_spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/freeread.h"
#include "support/testenv.h"

namespace {

using vesk::demo::demo_spectrum_records;
using vesk::demo::kDemoSpectrumRecords;

struct Row {
  int lam = 0;
  std::string text, flux, error, flag;  // the record and its column texts
  double f = 0, e = 0;
  int g = 0;
  bool data = false;
};

std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> w;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    std::size_t j = i;
    while (j < s.size() && s[j] != ' ') ++j;
    if (j > i) w.push_back(s.substr(i, j - i));
    i = j;
  }
  return w;
}

const std::vector<Row>& rows() {
  static const std::vector<Row> r = [] {
    std::vector<Row> out;
    const char* const* rec = demo_spectrum_records();
    for (int n = 0; n < kDemoSpectrumRecords; ++n) {
      Row row;
      row.text = rec[n];
      row.lam = 3200 + n;
      const auto w = split(row.text);
      if (w.size() == 4) {
        row.flux = w[1];
        row.error = w[2];
        row.flag = w[3];
        row.f = std::strtod(w[1].c_str(), nullptr);
        row.e = std::strtod(w[2].c_str(), nullptr);
        row.g = std::atoi(w[3].c_str());
      }
      row.data = row.lam >= 3504 && row.lam <= 8517;
      out.push_back(row);
    }
    return out;
  }();
  return r;
}

const Row& at(int lam) { return rows().at(static_cast<std::size_t>(lam - 3200)); }

int decimals(const std::string& t) {
  const auto p = t.find('.');
  return p == std::string::npos ? -1 : static_cast<int>(t.size() - p - 1);
}

int significant(const std::string& t) {
  std::string d;
  for (char c : t)
    if (c >= '0' && c <= '9') d += c;
  const auto nz = d.find_first_not_of('0');
  return nz == std::string::npos ? 0 : static_cast<int>(d.size() - nz);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

bool nine_digit_stretch(int lam) {
  return (lam >= 3504 && lam <= 3611) || (lam >= 8451 && lam <= 8517);
}

// Flag runs other than 0, as listed for the file.
const std::vector<std::array<int, 3>> kRuns = {
    {99, 3200, 3503}, {12, 3504, 3504}, {1, 3720, 3734}, {1, 4855, 4867}, {1, 5000, 5014},
    {10, 5148, 5149}, {17, 5150, 5153}, {10, 5154, 5154}, {17, 5155, 5156}, {10, 5157, 5159},
    {1, 6536, 6591}, {10, 6687, 6695}, {1, 6705, 6718}, {4, 6719, 6724}, {1, 6725, 6738},
    {10, 6757, 6760}, {10, 6780, 6784}, {10, 7124, 7133}, {10, 7157, 7162}, {10, 7198, 7202},
    {10, 7223, 7229}, {10, 7253, 7259}, {10, 7287, 7291}, {10, 7308, 7312}, {10, 7356, 7360},
    {10, 7381, 7387}, {10, 7649, 7652}, {10, 7663, 7669}, {10, 7706, 7717}, {10, 7756, 7762},
    {10, 7786, 7790}, {10, 7818, 7825}, {10, 7962, 7979}, {10, 7991, 8009}, {10, 8091, 8101},
    {10, 8106, 8113}, {10, 8151, 8158}, {10, 8161, 8165}, {10, 8206, 8212}, {10, 8223, 8227},
    {10, 8236, 8245}, {10, 8272, 8279}, {10, 8314, 8319}, {12, 8490, 8517}, {99, 8518, 9200},
};

int listed_flag(int lam) {
  for (const auto& r : kRuns)
    if (lam >= r[1] && lam <= r[2]) return r[0];
  return 0;
}

TEST(DemoSpectrum, FileSizeLinesAndCharacters) {
  std::string text = vesk::demo::demo_spectrum_text();
  EXPECT_EQ(text.size(), 187255u);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6001);
  EXPECT_EQ(text.find_first_not_of(" 0123456789.-\n"), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(at(3200).text, "3200.  0.  0. 99");
  EXPECT_EQ(at(9200).text, "9200.  0.  0. 99");
}

TEST(DemoSpectrum, RecordFormsColumnsAndBlanks) {
  int empty = 0, data = 0;
  for (const Row& r : rows()) {
    SCOPED_TRACE(r.text);
    char lam[8];
    std::snprintf(lam, sizeof lam, "%d.", r.lam);
    ASSERT_EQ(r.text.substr(0, 5), lam);
    if (!r.data) {
      ++empty;
      EXPECT_EQ(r.text, std::string(lam) + "  0.  0. 99");
      continue;
    }
    ++data;
    ASSERT_EQ(r.text.size(), 33u);
    ASSERT_FALSE(r.flag.empty());
    // The flux's first digit stands in column 8, a minus sign in column 7.
    EXPECT_EQ(r.text[5], ' ');
    EXPECT_TRUE(r.text[6] == ' ' || (r.text[6] == '-' && r.f < 0));
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(r.text[7])));
    const std::string body = (r.f < 0 ? std::string(lam) + " " : std::string(lam) + "  ") +
                             r.flux + "  " + r.error + " " + r.flag;
    ASSERT_EQ(r.text.substr(0, body.size()), body);
    const std::size_t trailing = 33 - body.size();
    // One or two digits before the point; no exponent or plus sign.
    const std::string fa = r.flux[0] == '-' ? r.flux.substr(1) : r.flux;
    EXPECT_TRUE(fa.find('.') == 1 || fa.find('.') == 2);
    EXPECT_TRUE(r.error.find('.') == 1 || r.error.find('.') == 2);
    if (r.g == 12 || r.lam == 5674 || r.lam == 6210) {
      EXPECT_EQ(trailing, 0u);
    } else if (r.error == "0.") {
      EXPECT_TRUE(trailing == 10 || trailing == 11 || (r.lam == 5697 && trailing == 13));
    } else {
      EXPECT_GE(trailing, 1u);
      EXPECT_LE(trailing, 5u);
    }
    // Digits.
    if (nine_digit_stretch(r.lam)) {
      EXPECT_EQ(significant(r.flux), 9);
      EXPECT_EQ(decimals(r.error), 9);
    } else {
      EXPECT_LE(significant(r.flux), 9);
      EXPECT_GE(decimals(r.flux), 4);
      EXPECT_LE(decimals(r.flux), 8);
      if (r.error != "0.") {
        EXPECT_LE(significant(r.error), 9);
        EXPECT_GE(decimals(r.error), 5);
        EXPECT_LE(decimals(r.error), 10);
      }
    }
  }
  EXPECT_EQ(empty, 987);
  EXPECT_EQ(data, 5014);
}

TEST(DemoSpectrum, FlagsAndRuns) {
  std::map<int, int> count;
  int runs = 0, zero_runs = 0, prev = -1;
  for (const Row& r : rows()) {
    EXPECT_EQ(r.g, listed_flag(r.lam)) << r.lam;
    ++count[r.g];
    if (r.g != prev) {
      ++runs;
      zero_runs += (r.g == 0);
    }
    prev = r.g;
  }
  EXPECT_EQ(runs, 81);
  EXPECT_EQ(zero_runs, 36);
  const std::map<int, int> expected = {{0, 4617}, {1, 127}, {4, 6},   {10, 229},
                                       {12, 29},  {17, 6},  {99, 987}};
  EXPECT_EQ(count, expected);
}

TEST(DemoSpectrum, QuotedRecordsVerbatim) {
  const std::vector<std::pair<int, std::string>> quoted = {
      {1, "3200.  0.  0. 99"},
      {304, "3503.  0.  0. 99"},
      {305, "3504.  2.98422050  0.000000000 12"},
      {306, "3505.  3.74631476  4.957417960 0 "},
      {1951, "5150.  24.0138855  4.19436169 17 "},
      {1953, "5152. -21.064209  23.9539032 17  "},
      {2475, "5674.  22.5937939  0.0767248943 0"},
      {2476, "5675.  22.5897598  0. 0          "},
      {2498, "5697.  22.5014  0. 0             "},
      {3010, "6209.  20.5321407  0. 0          "},
      {3011, "6210.  20.5284119  0.0166017264 0"},
      {3520, "6719.  23.3585873  1.33765256 4  "},
      {3963, "7162.  15.0212927  1.91689897 10 "},
      {3965, "7164.  16.5725498  1.37530267 0  "},
      {5291, "8490.  16.4335308  1.790257690 12"},
      {5318, "8517.  16.4368076  0.000000000 12"},
      {5319, "8518.  0.  0. 99"},
      {6001, "9200.  0.  0. 99"},
      // The emission peaks.
      {3728 - 3199, "3728.  39.1031532  3.22582126 1  "},
      {4861 - 3199, "4861.  31.1751862  1.61435461 1  "},
      {5007 - 3199, "5007.  25.7421246  1.52029634 1  "},
      {6563 - 3199, "6563.  74.5453796  1.9818424 1   "},
      {6716 - 3199, "6716.  29.554987  1.33284736 1   "},
      {6730 - 3199, "6730.  25.7480755  1.53621042 1  "},
  };
  for (const auto& [line, text] : quoted)
    EXPECT_EQ(demo_spectrum_records()[line - 1], text) << "line " << line;
  EXPECT_EQ(at(8491).f, 16.4336567);
  EXPECT_EQ(at(8491).error, "0.689883232");
  EXPECT_EQ(at(6211).flux, "20.5246849");
  EXPECT_EQ(at(5628).flux, "28.0430832");
  EXPECT_EQ(at(5672).error, "14.2535553");
}

TEST(DemoSpectrum, ZeroErrorsAndSmoothStretches) {
  std::vector<int> zero;
  for (const Row& r : rows())
    if (r.data && r.e == 0) zero.push_back(r.lam);
  std::vector<int> expected = {3504};
  for (int l = 5675; l <= 6209; ++l) expected.push_back(l);
  for (int l = 8492; l <= 8517; ++l) expected.push_back(l);
  EXPECT_EQ(zero, expected);
  for (int l = 5675; l <= 6209; ++l) EXPECT_EQ(at(l).error, "0.") << l;
  for (int l : {3504, 8492, 8517}) EXPECT_EQ(at(l).error, "0.000000000");
  // The fall of 5674..6211.
  for (int l = 5674; l < 6211; ++l) {
    const double d = at(l).f - at(l + 1).f;
    EXPECT_GE(d, 0.0036 - 1e-9) << l;
    EXPECT_LE(d, 0.0041 + 1e-9) << l;
  }
  // The straight rise of 8492..8517 (and its step from 8491).
  EXPECT_EQ(at(8492).f, 16.4337807);
  std::vector<double> steps;
  for (int l = 8491; l < 8517; ++l) {
    const double d = at(l + 1).f - at(l).f;
    EXPECT_GE(d, 0.00006) << l;
    EXPECT_LE(d, 0.00013) << l;
    if (l >= 8492) steps.push_back(d);
  }
  const auto [mn, mx] = std::minmax_element(steps.begin(), steps.end());
  EXPECT_LT(*mx - *mn, 1e-5) << "a straight line";
  EXPECT_EQ(at(8490).f, 16.4335308);
}

TEST(DemoSpectrum, Ranges) {
  const Row* fmin = nullptr;
  const Row* fmax = nullptr;
  const Row* f0min = nullptr;
  const Row* f0max = nullptr;
  const Row* e0max = nullptr;
  std::vector<const Row*> pos;
  int negatives = 0;
  for (const Row& r : rows()) {
    if (!r.data) continue;
    negatives += (r.f < 0);
    if (!fmin || r.f < fmin->f) fmin = &r;
    if (!fmax || r.f > fmax->f) fmax = &r;
    if (r.g == 0) {
      if (!f0min || r.f < f0min->f) f0min = &r;
      if (!f0max || r.f > f0max->f) f0max = &r;
      if (!e0max || r.e > e0max->e) e0max = &r;
    }
    if (r.e > 0) pos.push_back(&r);
  }
  EXPECT_EQ(negatives, 1);
  EXPECT_EQ(fmin->lam, 5152);
  EXPECT_EQ(fmin->f, -21.064209);
  EXPECT_EQ(fmax->lam, 6563);
  EXPECT_EQ(fmax->f, 74.5453796);
  EXPECT_EQ(f0min->lam, 3505);
  EXPECT_EQ(f0min->f, 3.74631476);
  EXPECT_EQ(f0max->lam, 5628);
  EXPECT_EQ(f0max->f, 28.0430832);
  EXPECT_EQ(e0max->lam, 5672);
  EXPECT_EQ(e0max->e, 14.2535553);
  std::sort(pos.begin(), pos.end(), [](const Row* a, const Row* b) { return a->e < b->e; });
  ASSERT_GE(pos.size(), 5u);
  EXPECT_EQ(pos[0]->lam, 6210);
  EXPECT_EQ(pos[0]->e, 0.0166017264);
  EXPECT_EQ(pos[1]->lam, 5674);
  EXPECT_EQ(pos[1]->e, 0.0767248943);
  const std::set<int> top = {pos[pos.size() - 1]->lam, pos[pos.size() - 2]->lam,
                             pos[pos.size() - 3]->lam};
  EXPECT_EQ(top, (std::set<int>{5152, 5153, 5154}));
  EXPECT_EQ(pos.back()->lam, 5152);
  EXPECT_EQ(pos.back()->e, 23.9539032);
  // The errors rise from about 2.2 at 5560 to the flag-0 maximum at 5672.
  EXPECT_NEAR(at(5560).e, 2.2, 0.3);
  EXPECT_GT(at(5640).e, at(5580).e);
  EXPECT_GT(at(5672).e, at(5640).e);
}

TEST(DemoSpectrum, ContinuumAndErrorMedians) {
  struct Win {
    int lo, hi;
    double flux, error;
  };
  const std::vector<Win> windows = {
      {3505, 3600, 14.03, 3.84}, {3700, 3800, 14.71, 2.56}, {4000, 4100, 19.61, 1.98},
      {4400, 4500, 19.29, 1.58}, {5000, 5100, 19.52, 1.43}, {5500, 5600, 19.61, 2.23},
      {6300, 6400, 19.30, 1.10}, {6800, 6900, 18.68, 1.08}, {7500, 7600, 18.09, 1.33},
      {8000, 8100, 17.08, 1.79}, {8400, 8489, 15.62, 2.22},
  };
  for (const Win& w : windows) {
    std::vector<double> f, e;
    for (int l = w.lo; l <= w.hi; ++l)
      if (at(l).g == 0 && at(l).e > 0) {
        f.push_back(at(l).f);
        e.push_back(at(l).e);
      }
    // Medians as stated, to their two decimals.
    EXPECT_NEAR(median(f), w.flux, 0.005) << w.lo;
    EXPECT_NEAR(median(e), w.error, 0.005) << w.lo;
  }
  std::vector<double> e10, e0;
  for (int l = 7100; l <= 8320; ++l) {
    if (at(l).g == 10) e10.push_back(at(l).e);
    if (at(l).g == 0) e0.push_back(at(l).e);
  }
  EXPECT_NEAR(median(e10), 2.75, 0.005);
  EXPECT_NEAR(median(e0), 1.48, 0.005);
}

TEST(DemoSpectrum, EmissionPeaks) {
  const std::vector<std::array<int, 3>> peaks = {{3720, 3734, 3728}, {4855, 4867, 4861},
                                                 {5000, 5014, 5007}, {6536, 6591, 6563},
                                                 {6705, 6718, 6716}, {6725, 6738, 6730}};
  for (const auto& p : peaks) {
    for (int l = p[0]; l <= p[1]; ++l) {
      if (l == p[2]) continue;
      EXPECT_LT(at(l).f, at(p[2]).f) << l;
    }
    // A real line: well above the continuum on either side of its run.
    EXPECT_GT(at(p[2]).f, at(p[0] - 1).f + 3.0);
    EXPECT_GT(at(p[2]).f, at(p[1] + 1).f + 3.0);
  }
  EXPECT_GT(at(6583).f, at(6582).f);
  EXPECT_GT(at(6583).f, at(6584).f);
  EXPECT_GT(at(6583).f, at(6570).f + 5.0);
  // The flag-4 run lies between the two [S II] peaks, below both.
  for (int l = 6719; l <= 6724; ++l) EXPECT_LT(at(l).f, at(6730).f);
}

TEST(DemoSpectrum, EveryRecordReadsFreeFormatAsFourNumbers) {
  for (const Row& r : rows()) {
    double w = 0, f = 0, e = 0, g = 0;
    std::string msg;
    ASSERT_EQ(vesk::io::read_text(r.text, {&w, &f, &e, &g}, &msg), vesk::io::ReadStatus::Ok)
        << r.text << ": " << msg;
    EXPECT_EQ(w, r.lam);
    EXPECT_EQ(f, r.data ? r.f : 0.0);
    EXPECT_EQ(e, r.data ? r.e : 0.0);
    EXPECT_EQ(g, r.data ? r.g : 99);
  }
}

TEST(DemoSpectrum, GeneratorReproducesTheEmbeddedTable) {
  if (std::system("python3 -c 'import sys' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3 not available to rerun tools/demo_spectrum.py";
  vesk::test::TempDir dir;
  const std::string tool = vesk::test::source_path("tools/demo_spectrum.py");
  ASSERT_EQ(std::system(("python3 '" + tool + "' --cpp regenerated.cpp --txt regenerated.txt")
                            .c_str()),
            0);
  EXPECT_EQ(vesk::test::read_file("regenerated.cpp"),
            vesk::test::read_file(vesk::test::source_path("src/demo/demo_spectrum_data.cpp")));
  EXPECT_EQ(vesk::test::read_file("regenerated.txt"), vesk::demo::demo_spectrum_text());
}

}  // namespace

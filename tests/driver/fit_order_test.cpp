// A spectrum's fit does not depend on the spectra its process fitted before
// it: each report of a list is the one the spectrum gets when it is the first
// (here the only) spectrum its run fits.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/run_helpers.h"
#include "support/testenv.h"

namespace vesk::test {
namespace {

// A report without its line of clocks.
std::string without_times(const std::string& report) {
  std::istringstream in(report);
  std::string kept, line;
  while (std::getline(in, line))
    if (!contains(line, "[idt_all, wdt_TotTime")) kept += line + "\n";
  return kept;
}

// The first line on which two texts differ, with its number; "" when they agree.
std::string first_difference(const std::string& a, const std::string& b) {
  std::istringstream ia(a), ib(b);
  std::string la, lb;
  for (int n = 1;; ++n) {
    const bool ga = static_cast<bool>(std::getline(ia, la)), gb = static_cast<bool>(std::getline(ib, lb));
    if (!ga && !gb) return "";
    if (ga != gb || la != lb)
      return "line " + std::to_string(n) + ":\n  in the list: " + (ga ? la : "(end)") +
             "\n  alone:       " + (gb ? lb : "(end)");
  }
}

// Fits a list of the shared spectra (copied into the working directory) in
// one run, then fits each entry after the first again, by the same command
// once its report is removed: that run finds every other entry done, so the
// entry is the first spectrum it fits, with the seed the list gives it. Each
// report is the same but for its clocks.
void expect_each_fitted_as_alone(const std::vector<std::string>& spectra,
                                 const std::vector<std::string>& options) {
  std::string list;
  for (const std::string& s : spectra) {
    std::filesystem::copy_file(data_path("spectra/" + s), s);
    list += s + "\n";
  }
  std::ofstream("list.txt") << list;
  std::vector<std::string> args = {"-l", "list.txt"};
  args.insert(args.end(), options.begin(), options.end());
  const RunResult all = run_vesk(args);
  ASSERT_EQ(all.status, 0) << all.out;
  for (std::size_t k = 1; k < spectra.size(); ++k) {
    const std::string report = spectra[k] + ".VESK.ascii";
    const std::string listed = read_file(report);
    ASSERT_TRUE(contains(listed, "## Synthesis Results - Best model ##")) << report << "\n" << all.out;
    std::filesystem::remove(report);
    const RunResult alone = run_vesk(args);
    ASSERT_EQ(alone.status, 0) << alone.out;
    ASSERT_TRUE(contains(alone.out, "    ... N_fitted: 1\n    ... N__done_: " +
                                        std::to_string(spectra.size() - 1) + "\n"))
        << alone.out;
    EXPECT_EQ(first_difference(without_times(listed), without_times(read_file(report))), "")
        << spectra[k] << " after " << spectra[k - 1];
  }
}

// The passive galaxy's emission lines give a density of about 1200 cm^-3, the
// star-forming galaxies' below 100: the nebular lines and continuum each
// spectrum is fitted with are made from its own gas conditions, also when the
// density changes back (the third entry). With the learning switch off
// (AI_learn 0) the fit refits the lines before its first engine run, drawing
// on the random numbers the spectrum's own pass left.
class FitOrderLearning : public ::testing::TestWithParam<int> {};

TEST_P(FitOrderLearning, EachSpectrumHasTheNebularModelOfItsOwnGas) {
  TempDir dir;
  const std::string base = small_bc03_base();
  if (base.empty() || data_path("spectra/0414.51901.393.cxt").empty())
    GTEST_SKIP() << "shared test material not found";
  short_configuration(3, false);
  std::string conf = read_file("VESK.config");
  set_key(conf, "AI_learn", std::to_string(GetParam()));
  std::ofstream("VESK.config") << conf;
  expect_each_fitted_as_alone(
      {"spec-0266-51602-0001.fits", "spec-1045-52725-0628.fits", "0414.51901.393.cxt"},
      {"-b", base, "-v", "-1000", "11000", "50", "-u", "1e-17"});
}

INSTANTIATE_TEST_SUITE_P(FitOrder, FitOrderLearning, ::testing::Values(1, 0));

// A base of 500 elements is clustered into 10 working columns from start
// centres drawn at random: the draw does not depend on the random numbers the
// redshift and line fits of the spectrum that read the base took before it.
TEST(FitOrder, TheClustersOfALargeBaseDoNotDependOnTheSpectrumThatReadIt) {
  TempDir dir;
  if (data_path("spectra/0414.51901.393.cxt").empty()) GTEST_SKIP() << "shared test material not found";
  // Power laws of slopes -3 .. 2 with a bump that moves with the element, from
  // 100 to 9000 A in 20 A steps: 500 elements, none a copy of another.
  const int n = 500;
  std::ostringstream list;
  list << n << "   [N_base]\n";
  for (int k = 0; k < n; ++k) {
    const std::string name = "el" + std::to_string(k) + ".spec";
    std::ostringstream spec;
    const double slope = -3.0 + 5.0 * k / (n - 1);
    for (double l = 100.0; l <= 9000.0; l += 20.0)
      spec << l << " " << std::pow(l / 5000.0, slope) * (1.0 + 0.3 * std::exp(-0.5 * std::pow((l - 3933.0 - k) / 20.0, 2)))
           << "\n";
    std::ofstream(name) << spec.str();
    list << name << " " << 0.001 * std::pow(10.0, 4.1 * k / (n - 1)) << "e9 0.02 el" << k << " 1.0 0 0.0\n";
  }
  std::ofstream("Base.large") << list.str();
  short_configuration(3, false);  // 10 clusters
  expect_each_fitted_as_alone({"spec-1045-52725-0628.fits", "0414.51901.393.cxt"},
                              {"-b", "Base.large", "-s", "3700", "6700", "2", "-v", "-1000", "11000",
                               "50", "-u", "1e-17"});
}

}  // namespace
}  // namespace vesk::test

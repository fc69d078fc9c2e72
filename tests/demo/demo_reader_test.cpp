// The demonstration spectrum through the main program's ASCII spectrum reader,
// and the bundled toy example base through the base reader.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "demo/demo_spectrum.h"
#include "input/base_library.h"
#include "input/spectrum_readers.h"
#include "support/testenv.h"

namespace {

TEST(DemoSpectrumReader, AsciiReaderTakesTheWholeFile) {
  vesk::test::TempDir dir;
  dir.write(vesk::demo::kDemoSpectrumFile, vesk::demo::demo_spectrum_text());
  vesk::ObservedSpectrum obs;
  int IsErroOn = 1, IsFlagOn = 1, IsKeepOn = 0;
  vesk::read_obspec(obs, vesk::demo::kDemoSpectrumFile, "demo.LOG", IsErroOn, IsFlagOn, IsKeepOn);
  ASSERT_EQ(IsKeepOn, 1);
  EXPECT_EQ(IsErroOn, 1);
  EXPECT_EQ(IsFlagOn, 1);
  ASSERT_EQ(obs.count_points(), 6001);
  int good_zero_error = 0, flagged12 = 0, flagged12_zero = 0, empty = 0;
  for (int i = 0; i < 6001; ++i) {
    EXPECT_EQ(obs.g_lambda[i], 3200.0 + i);
    const int lam = 3200 + i;
    if (lam >= 5675 && lam <= 6209) {
      good_zero_error += (obs.g_masked[i] == 0 && obs.g_errors[i] == 0);
    }
    if (obs.g_masked[i] == 12) {
      ++flagged12;
      flagged12_zero += (obs.g_errors[i] == 0);
    }
    if (obs.g_masked[i] == 99) {
      empty += (obs.g_fluxes[i] == 0 && obs.g_errors[i] == 0);
    }
  }
  EXPECT_EQ(good_zero_error, 535);
  EXPECT_EQ(flagged12, 29);
  EXPECT_EQ(flagged12_zero, 27);
  EXPECT_EQ(empty, 987);
  EXPECT_EQ(obs.g_fluxes[5152 - 3200], -21.064209);
}

TEST(ExampleBase, ReadsWholeAndCoversTheSyntheses) {
  vesk::test::TempDir dir;
  const std::string base_dir = vesk::test::source_path("examples/base") + "/";
  // The default synthesis grid and that of the walkthrough's command.
  for (const auto& [lo, hi] : {std::pair{2750.0, 9750.0}, std::pair{3150.0, 9450.0}}) {
    vesk::BaseLibrary base;
    std::string arq_base = base_dir + "Base.TOY.N";
    int IsQHcOn = 1, IsKeepOn = 1;
    vesk::read_baspec(base, lo, hi, arq_base, base_dir, "VESK_test.LOG", IsQHcOn, IsKeepOn);
    ASSERT_EQ(IsKeepOn, 1);
    EXPECT_EQ(base.Num_base, 10);
    EXPECT_EQ(base.Num_ages, 5);
    EXPECT_EQ(base.Num_mets, 2);
    ASSERT_EQ(IsQHcOn, 1) << "the spectra start below 100 A";
    for (int i = 0; i < base.Num_base; ++i) {
      EXPECT_GT(base.mst_base[i], 0.0);
      EXPECT_LE(base.mst_base[i], 1.0);
    }
    // Only the young elements ionise: 1 Myr far above 10 Gyr.
    ASSERT_GE(base.qhc_base.size(), 10u);
    EXPECT_GT(base.qhc_base[0], 0.0);
    EXPECT_GT(base.qhc_base[0], 1e6 * base.qhc_base[4]);
  }
}

}  // namespace

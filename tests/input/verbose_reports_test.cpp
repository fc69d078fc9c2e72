// Every routine's verbose report runs through the formatting layer without
// refusing a field, and shows its frame.
#include <gtest/gtest.h>

#include <sstream>

#include "input/base_library.h"
#include "input/mask_file.h"
#include "input/prepare.h"
#include "input/spectrum_readers.h"
#include "input/window_flux.h"
#include "support/testenv.h"

namespace vesk {
namespace {

TEST(VerboseReports, ReadersPrintTheirFrames) {
  test::TempDir tmp;
  std::ostringstream spec, ssp;
  spec << "# h\n";
  for (int i = 0; i < 60; ++i) spec << 4000 + i << " 1.0 0.1 0\n";
  tmp.write("s.txt", spec.str());
  for (int i = 0; i < 200; ++i) ssp << 50 + 50 * i << " 1.0\n";
  tmp.write("a.spec", ssp.str());
  tmp.write("base", "2\na.spec 1e9 0.02 c1 1.0 0 0\na.spec 2e9 0.02 c2 0.5 0 0\n");
  tmp.write("mask", "1\n4000 4010 1\n");

  testing::internal::CaptureStdout();
  ObservedSpectrum obs;
  int erro = 1, flag = 1, keep = 0;
  read_obspec(obs, "s.txt", "log", erro, flag, keep, 1);
  EXPECT_EQ(keep, 1);
  MaskWindows mw;
  std::string arq = "mask";
  read_maspec(mw, tmp.path() + "/", arq, "prob", keep, 1);
  EXPECT_EQ(keep, 1);
  BaseLibrary b;
  std::string list = "base";
  int qhc = 1;
  read_baspec(b, 3000, 8000, list, tmp.path() + "/", "prob", qhc, keep, 1);
  EXPECT_EQ(keep, 1);
  qhc = 0;
  read_baspec(b, 3000, 8000, list, tmp.path() + "/", "prob", qhc, keep, 1);
  EXPECT_EQ(keep, 1);
  const std::string out = testing::internal::GetCapturedStdout();
  for (const char* s : {"[Read_OBSpec]", "... Ncolumns: 4", "[Read_MASpec]", "... Num_mask: 1",
                        "[Read_BASpec]", "QHc_base", "... Num_ages: 2", "... Num_mets: 1"})
    EXPECT_NE(out.find(s), std::string::npos) << s;
}

TEST(VerboseReports, PreparationPrintsItsFrames) {
  std::vector<double> x, f, s, z, w;
  for (int i = 0; i < 600; ++i) {
    x.push_back(3800 + i);
    f.push_back(1.0 + 0.01 * (i % 5));
    s.push_back(1.0);
    z.push_back(0.0);
    w.push_back(100.0);
  }
  testing::internal::CaptureStdout();
  double lbd = 4020, gn = 0, sg = 0, r = 0;
  int isort = 0, keep = 1;
  normalispec(x, f, s, z, 600, 4000, 4040, 3900, 4300, lbd, gn, sg, isort, keep, 1);
  statsrenorm(x, f, 4020, r, 600, keep, 1);
  std::vector<double> e;
  double lo = 4000, hi = 4040, sn = 0;
  uniform_err(x, f, w, e, lo, hi, sn, 600, "", keep, 1);
  std::vector<double> err(600, 0.1), g1(600, 0.1), mask(600, 0.0);
  MaskSpectroState st;
  st.grlambda = x;
  st.grfluxes = f;
  st.grerrors = err;
  st.g1errors = g1;
  st.grsmooth = s;
  st.grmasked = mask;
  st.VerbAll = 1;
  st.IsErroOn = 1;
  st.counterr = 600;
  for (int mode : {2, 7, 3, 4, 55, 6}) maskspectro(mode, st, keep);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(keep, 1);
  for (const char* t : {"[NormaliSpec]", "[Norm_Window]", "[StatsReNorm]", "[Uniform_Err]",
                        "[MaskSpectro]", "... MaskFlag: 55", "... lamb_min: "})
    EXPECT_NE(out.find(t), std::string::npos) << t;
}

}  // namespace
}  // namespace vesk

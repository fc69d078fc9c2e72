// The pass sequence seen from outside: which files a list run reads on which
// pass, and the mask-file windows in the results of every pass.
#include <gtest/gtest.h>

#include <fitsio.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/run_helpers.h"
#include "support/testenv.h"

namespace vesk::test {
namespace {

// A small base of six smooth spectra (black bodies of falling temperature with
// absorption lines), 2000 .. 12000 A in 2 A steps: quick to read and to fit.
std::string tiny_base() {
  const double temps[6] = {20000, 12000, 9000, 7000, 5500, 4500};
  const double depth[6] = {0.5, 0.45, 0.4, 0.3, 0.2, 0.15};
  const double ages[6] = {1e7, 5e7, 2e8, 1e9, 4e9, 1.2e10};
  const double lines[8] = {3933.7, 3968.5, 4101.7, 4340.5, 4861.3, 5175.0, 5895.0, 6562.8};
  std::ostringstream list;
  list << "6\n";
  for (int k = 0; k < 6; ++k) {
    const std::string name = "s" + std::to_string(k) + ".spec";
    std::ofstream f(name);
    f << "# smooth test spectrum\n";
    for (double l = 2000.0; l <= 12000.0; l += 2.0) {
      const double x = l * 1e-8;
      double v = 1e-20 / (std::pow(x, 5) * (std::exp(1.4388 / (x * temps[k])) - 1.0));
      for (double c : lines) v *= 1.0 - depth[k] * std::exp(-0.5 * std::pow((l - c) / 5.0, 2));
      f << l << " " << v << "\n";
    }
    list << name << " " << ages[k] << " 0.02 c" << k << " 0.8 0 0.0\n";
  }
  std::ofstream("Base.tiny") << list.str();
  return "Base.tiny";
}

// A rest-frame spectrum 3500 .. 6499 A with emission lines and a little noise.
void write_spectrum(const std::string& name, unsigned seed) {
  std::ofstream(name) << "# lambda flux error flag\n"
                      << emission_spectrum(seed, {{3727.3, 3.0}, {4861.3, 2.0}, {4958.9, 1.0}, {5006.8, 3.0}});
}

// Rows `row` (1-based) of a result image, with the wavelength of each column.
bool image_row(const std::string& file, int row, std::vector<double>& lam, std::vector<double>& v) {
  fitsfile* f = nullptr;
  int status = 0, naxis = 0;
  long naxes[2] = {0, 0};
  double crval = 0, cdelt = 0, crpix = 0;
  fits_open_file(&f, file.c_str(), READONLY, &status);
  fits_get_img_dim(f, &naxis, &status);
  fits_get_img_size(f, 2, naxes, &status);
  fits_read_key(f, TDOUBLE, "CRVAL1", &crval, nullptr, &status);
  fits_read_key(f, TDOUBLE, "CDELT1", &cdelt, nullptr, &status);
  fits_read_key(f, TDOUBLE, "CRPIX1", &crpix, nullptr, &status);
  v.assign(static_cast<std::size_t>(naxes[0]), 0.0);
  long first[2] = {1, row};
  if (status == 0) fits_read_pix(f, TDOUBLE, first, naxes[0], nullptr, v.data(), nullptr, &status);
  int close_status = 0;
  if (f) fits_close_file(f, &close_status);
  lam.resize(v.size());
  for (std::size_t j = 0; j < v.size(); ++j) lam[j] = crval + (static_cast<double>(j) + 1.0 - crpix) * cdelt;
  return status == 0 && naxes[0] > 0;
}

// A list run of three spectra with a mask file: the main configuration, the
// plot configuration, the mask file and the base library are read on the
// first pass only (the pass that loads the base); the mask window marks its
// pixels with code 8 and error 0 on every pass, also those that did not read it.
TEST(PassSequence, FilesReadUntilTheBaseIsLoadedWindowsMarkedOnEveryPass) {
  TempDir dir;
  const std::string base = tiny_base();
  for (int k = 1; k <= 3; ++k) write_spectrum("g" + std::to_string(k) + ".txt", 100u + k);
  dir.write("list.txt", "g1.txt\ng2.txt\ng3.txt\n");
  dir.write("mask.txt", "1\n5570 5590 1.0 a sky line\n");
  RunResult r = run_vesk({"-l", "list.txt", "-b", base, "-s", "4000", "6000", "4", "-mdir",
                          "mask.txt", "./", "-verbose", "10"});
  ASSERT_EQ(r.status, 0) << r.out.substr(r.out.size() > 4000 ? r.out.size() - 4000 : 0);
  const std::size_t pass2 = r.out.find("    ... i_models: 2\n");
  ASSERT_NE(pass2, std::string::npos);
  // Each reading routine frames its report with two lines: one read each.
  for (const char* frame : {"\n    [ReadFConfig] ----- \n", "\n    [ReadPLOTcon]\n",
                            "\n    [Read_MASpec]\n", "\n    [Read_BASpec]\n"}) {
    EXPECT_EQ(count(r.out, frame), 2u) << frame;
    EXPECT_EQ(count(r.out.substr(pass2), frame), 0u) << frame;
  }
  // The labels of the reads follow them on the first pass only.
  for (const char* label : {"    g prime) Read config plot\n", "    f) Read & rebin base spectra\n"}) {
    EXPECT_EQ(count(r.out, label), 1u) << label;
    EXPECT_LT(r.out.find(label), pass2) << label;
  }
  for (const char* spec : {"g1.txt", "g2.txt", "g3.txt"}) {
    std::vector<double> lam, mask, err;
    ASSERT_TRUE(image_row(std::string(spec) + ".VESK_1D.fits", 3, lam, mask)) << spec;
    ASSERT_TRUE(image_row(std::string(spec) + ".VESK_1D.fits", 2, lam, err)) << spec;
    int inside = 0;
    for (std::size_t j = 0; j < lam.size(); ++j) {
      if (lam[j] >= 5570.0 - 1e-6 && lam[j] <= 5590.0 + 1e-6) {
        ++inside;
        EXPECT_EQ(mask[j], 8.0) << spec << " " << lam[j];
        EXPECT_EQ(err[j], 0.0) << spec << " " << lam[j];
      } else {
        EXPECT_NE(mask[j], 8.0) << spec << " " << lam[j];
      }
    }
    EXPECT_EQ(inside, 6) << spec;  // 5570, 5574, .., 5590 on the 4 A grid from 4000 A
  }
}

// A base that cannot be read fails every pass, and every pass reads the
// configuration files and tries the base again.
TEST(PassSequence, UnreadableBaseIsTriedOnEveryPass) {
  TempDir dir;
  std::ofstream("short.spec") << "# toy\n3000 1.0\n3500 1.0\n4000 1.0\n";
  std::ofstream("Base.early") << "1\nshort.spec 1.0e9 0.02 early 1.0 0 0.0\n";
  write_spectrum("g1.txt", 7);
  write_spectrum("g2.txt", 8);
  dir.write("list.txt", "g1.txt\ng2.txt\n");
  RunResult r = run_vesk({"-l", "list.txt", "-b", "Base.early", "-verbose", "10"});
  EXPECT_EQ(r.status, 1) << "failed spectra" << r.out;
  for (const char* frame : {"\n    [ReadFConfig] ----- \n", "\n    [ReadPLOTcon]\n"})
    EXPECT_EQ(count(r.out, frame), 4u) << frame;
  // Each attempt opens the base report and fails inside it.
  EXPECT_EQ(count(r.out, "\n    [Read_BASpec]\n"), 2u);
  EXPECT_EQ(count(r.out, "    g prime) Read config plot\n"), 2u);
  EXPECT_EQ(count(r.out, "    f) Read & rebin base spectra\n"), 0u);
  EXPECT_FALSE(std::ifstream("g1.txt.VESK_1D.fits").good());
  EXPECT_FALSE(std::ifstream("g2.txt.VESK_1D.fits").good());
}

// A spectrum whose continuum is negative everywhere (its emission lines give
// the redshift) has no normalisation level: the
// pass fails with the normalisation report on screen and in the spectrum log,
// and no later step runs. The next spectrum of the list runs normally up to
// the same base step; a spectrum that failed before the normalisation gets no
// such report.
TEST(PassSequence, NormalisationFailureReport) {
  TempDir dir;
  std::ofstream("short.spec") << "# toy\n3000 1.0\n3500 1.0\n4000 1.0\n";
  std::ofstream("Base.early") << "1\nshort.spec 1.0e9 0.02 early 1.0 0 0.0\n";
  {
    std::ofstream out("neg.txt");
    const double em[][2] = {{3727.3, 3.0}, {4861.3, 2.0}, {4958.9, 1.0},
                            {5006.8, 3.0}, {6562.8, 6.0}, {6583.4, 2.0}};
    for (int i = 0; i < 3000; ++i) {
      double f = -2.0 + 0.3 * std::sin(i / 50.0);
      for (auto& e : em) f += e[1] * std::exp(-0.5 * std::pow((3500.0 + i - e[0]) / 2.0, 2));
      out << 3500 + i << " " << f << " 0.02 0\n";
    }
  }
  write_spectrum("good.txt", 3);
  {
    std::ofstream out("few.txt");
    for (int i = 0; i < 30; ++i) out << 3500 + i << " 1.0 0.02 0\n";
  }
  dir.write("list.txt", "neg.txt\ngood.txt\nfew.txt\n");
  RunResult r = run_vesk({"-l", "list.txt", "-b", "Base.early", "-verbose", "10"});
  EXPECT_EQ(r.status, 1) << "failed spectra" << r.out;
  const std::string report = "\n\n    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n"
                             "    [MainVESKv1b- Error in galsnorm @@@@@@\n"
                             "    ... galsnorm: -999.00000\n";
  EXPECT_EQ(count(r.out, report), 1u) << r.out;
  const std::string log = read_file("neg.txt.VESK.LOG");
  EXPECT_TRUE(log.starts_with(report.substr(2) + "    VESK - ")) << log;
  const std::size_t pass2 = r.out.find("    ... i_models: 2\n");
  ASSERT_NE(pass2, std::string::npos);
  const std::string first = r.out.substr(0, pass2);
  EXPECT_LT(first.find(report), std::string::npos);
  EXPECT_EQ(first.find("c) READ observed spectrum"), std::string::npos) << "no later step";
  EXPECT_EQ(first.find("[Read_BASpec]"), std::string::npos) << "no later step";
  const std::string rest = r.out.substr(pass2);
  EXPECT_NE(rest.find("c) READ observed spectrum"), std::string::npos);
  EXPECT_NE(rest.find("[Read_BASpec]"), std::string::npos);
  EXPECT_EQ(read_file("good.txt.VESK.LOG").find("galsnorm"), std::string::npos);
  EXPECT_NE(read_file("few.txt.VESK.LOG").find("[PROBLEM_FIT]"), std::string::npos);
  EXPECT_EQ(read_file("few.txt.VESK.LOG").find("galsnorm"), std::string::npos);
}

}  // namespace
}  // namespace vesk::test

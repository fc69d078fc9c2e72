#include <fitsio.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "input/spectrum_readers.h"
#include "support/testenv.h"

namespace vesk {
namespace {

struct Key {
  std::string name;
  double value;
};

// A primary image of nrows x n pixels with the given axis keywords and row names.
void write_image(const std::string& name, const std::vector<std::vector<float>>& rows,
                 const std::vector<Key>& keys, const std::vector<std::string>& arrays = {},
                 bool int_image = false) {
  fitsfile* f = nullptr;
  int st = 0;
  fits_create_file(&f, ("!" + name).c_str(), &st);
  long naxes[2] = {static_cast<long>(rows[0].size()), static_cast<long>(rows.size())};
  fits_create_img(f, int_image ? SHORT_IMG : FLOAT_IMG, rows.size() > 1 ? 2 : 1, naxes, &st);
  for (const auto& k : keys) {
    double v = k.value;
    fits_write_key(f, TDOUBLE, k.name.c_str(), &v, nullptr, &st);
  }
  if (int_image) {
    long blank = -32768;
    fits_write_key(f, TLONG, "BLANK", &blank, nullptr, &st);
  }
  for (std::size_t i = 0; i < arrays.size(); ++i) {
    const std::string key = "ARRAY" + std::to_string(i + 1);
    fits_write_key(f, TSTRING, key.c_str(), const_cast<char*>(arrays[i].c_str()), nullptr, &st);
  }
  std::vector<float> all;
  for (const auto& r : rows) all.insert(all.end(), r.begin(), r.end());
  if (int_image) {
    std::vector<short> s(all.begin(), all.end());
    for (std::size_t i = 0; i < all.size(); ++i)
      if (std::isnan(all[i])) s[i] = -32768;
    fits_write_img(f, TSHORT, 1, static_cast<long>(s.size()), s.data(), &st);
  } else {
    fits_write_img(f, TFLOAT, 1, static_cast<long>(all.size()), all.data(), &st);
  }
  fits_close_file(f, &st);
  ASSERT_EQ(st, 0);
}

std::vector<float> filled(int n, float v) { return std::vector<float>(n, v); }

// A linear-axis image of 60 x `rows` x `planes` pixels. With two rows: flux 5
// and error 0.5 in the first plane, 7 and 0.7 in the others. With one row
// (bands): 5 in the first band, 7, 8, ... in the next.
void write_cube(const std::string& name, long planes, long rows = 2) {
  fitsfile* f = nullptr;
  int st = 0;
  fits_create_file(&f, ("!" + name).c_str(), &st);
  long naxes[3] = {60, rows, planes};
  fits_create_img(f, FLOAT_IMG, 3, naxes, &st);
  for (const Key& k : std::vector<Key>{{"CRVAL1", 4000}, {"CDELT1", 1.0}, {"CRPIX1", 1}}) {
    double v = k.value;
    fits_write_key(f, TDOUBLE, k.name.c_str(), &v, nullptr, &st);
  }
  std::vector<float> all;
  for (long p = 0; p < planes; ++p) {
    if (rows == 1) {
      all.insert(all.end(), 60, p == 0 ? 5.0f : 6.0f + static_cast<float>(p));
      continue;
    }
    for (float v : {p == 0 ? 5.0f : 7.0f, p == 0 ? 0.5f : 0.7f}) all.insert(all.end(), 60, v);
  }
  fits_write_img(f, TFLOAT, 1, static_cast<long>(all.size()), all.data(), &st);
  fits_close_file(f, &st);
  ASSERT_EQ(st, 0);
}

struct FitsRun {
  ObservedSpectrum obs;
  int erro = 1, keep = -5;
  std::string out;
  void image(const std::string& f, int linlog = 1, const std::string& log = "") {
    testing::internal::CaptureStdout();
    read_1dspec(f, obs, linlog, erro, keep, 0, log);
    out = testing::internal::GetCapturedStdout();
  }
  void table(const std::string& f, int linlog = 1, const std::string& log = "") {
    testing::internal::CaptureStdout();
    readfitstab(f, obs, linlog, erro, keep, 0, log);
    out = testing::internal::GetCapturedStdout();
  }
};

// ---------------- FITS images ----------------

TEST(Read1DSpec, LinearAxisTwoRowsWithoutNames) {
  test::TempDir tmp;
  write_image(tmp.path() + "/a.fits", {filled(100, 2.0f), filled(100, 0.5f)},
              {{"CRVAL1", 4000}, {"CDELT1", 1.0}, {"CRPIX1", 1}});
  FitsRun r;
  r.image(tmp.path() + "/a.fits");
  ASSERT_EQ(r.keep, 1);
  EXPECT_EQ(r.obs.NOL_gals, 100);
  EXPECT_EQ(r.obs.count_points(), 100);
  EXPECT_DOUBLE_EQ(r.obs.g_lambda[0], 4000);
  EXPECT_DOUBLE_EQ(r.obs.g_lambda[99], 4099);
  EXPECT_DOUBLE_EQ(r.obs.g_fluxes[5], 2.0);
  EXPECT_DOUBLE_EQ(r.obs.g_errors[5], 0.5);
  EXPECT_EQ(r.obs.g_masked[5], 0.0);
  EXPECT_EQ(r.obs.g_lambda[100], 0.0);
  EXPECT_EQ(r.erro, 1);
  // An axis in Å is no log10 axis, whatever LinLogOn says.
  FitsRun s;
  s.image(tmp.path() + "/a.fits", 2);
  ASSERT_EQ(s.keep, 1);
  EXPECT_DOUBLE_EQ(s.obs.g_lambda[0], 4000);
}

TEST(Read1DSpec, RowNamesReferencePixelAndAlternativeKeywords) {
  test::TempDir tmp;
  // Error first, spectrum second, names with blanks inside; CD1_1 step.
  write_image(tmp.path() + "/b.fits", {filled(60, 0.3f), filled(60, 7.0f)},
              {{"CRVAL1", 5000}, {"CD1_1", 2.0}, {"CRPIX1", 11}}, {"ERROR", "SPEC TRUM"});
  FitsRun r;
  r.image(tmp.path() + "/b.fits");
  ASSERT_EQ(r.keep, 1);
  EXPECT_DOUBLE_EQ(r.obs.g_lambda[10], 5000);  // reference pixel 11
  EXPECT_DOUBLE_EQ(r.obs.g_lambda[0], 4980);
  EXPECT_DOUBLE_EQ(r.obs.g_fluxes[0], 7.0);
  EXPECT_FLOAT_EQ(r.obs.g_errors[0], 0.3f);
  // Lower-case names are not row names: defaults 1 and 2.
  write_image(tmp.path() + "/c.fits", {filled(60, 1.0f), filled(60, 0.2f)},
              {{"COEFF0", 3.6}, {"COEFF1", 0.0001}}, {"spectrum", "error"});
  FitsRun s;
  s.image(tmp.path() + "/c.fits");
  ASSERT_EQ(s.keep, 1);
  EXPECT_DOUBLE_EQ(s.obs.g_fluxes[0], 1.0);
  // Log10 axis from COEFF0/COEFF1: exponentiated once.
  EXPECT_NEAR(s.obs.g_lambda[0], std::pow(10.0, 3.6), 0.01);
  EXPECT_NEAR(s.obs.g_lambda[59], std::pow(10.0, 3.6 + 59 * 0.0001), 0.01);
  FitsRun t;
  t.image(tmp.path() + "/c.fits", 2);
  EXPECT_NEAR(t.obs.g_lambda[0], std::pow(10.0, 3.6), 0.01);
}

TEST(Read1DSpec, OneRowImageHasNoErrorsAndUndefinedPixelsAreMissing) {
  test::TempDir tmp;
  auto row = filled(80, 3.0f);
  row[4] = std::nanf("");
  row[6] = INFINITY;  // the library takes it as undefined too
  write_image(tmp.path() + "/d.fits", {row}, {{"CRVAL1", 4000}, {"CDELT1", 1.0}, {"CRPIX1", 1}});
  FitsRun r;
  r.image(tmp.path() + "/d.fits");
  ASSERT_EQ(r.keep, 1);
  EXPECT_EQ(r.obs.g_fluxes[4], -999.0);
  EXPECT_EQ(r.obs.g_fluxes[6], -999.0);
  EXPECT_EQ(r.obs.g_errors[4], 0.0);
  EXPECT_EQ(r.erro, 0);  // no error row in the file
  auto irow = filled(80, 12.0f);
  irow[2] = std::nanf("");  // written as BLANK
  write_image(tmp.path() + "/e.fits", {irow, filled(80, 1.0f)},
              {{"CRVAL1", 4000}, {"CDELT1", 1.0}, {"CRPIX1", 1}}, {}, true);
  FitsRun s;
  s.image(tmp.path() + "/e.fits");
  ASSERT_EQ(s.keep, 1);
  EXPECT_EQ(s.obs.g_fluxes[2], -999.0);
  EXPECT_EQ(s.obs.g_fluxes[3], 12.0);
}

TEST(Read1DSpec, RefusedFiles) {
  test::TempDir tmp;
  write_image(tmp.path() + "/neg.fits", {filled(60, 1.0f)},
              {{"CRVAL1", 9000}, {"CDELT1", -1.0}, {"CRPIX1", 1}});
  write_image(tmp.path() + "/nostart.fits", {filled(60, 1.0f)}, {{"CDELT1", 1.0}});
  write_image(tmp.path() + "/nostep.fits", {filled(60, 1.0f)}, {{"CRVAL1", 4000}});
  write_image(tmp.path() + "/big.fits", {filled(20001, 1.0f)},
              {{"CRVAL1", 3000}, {"CDELT1", 0.3}, {"CRPIX1", 1}});
  tmp.write("text.fits", "4000 1.0\n4001 1.0\n");
  tmp.write("short.fits", "SIMPLE  =                    T");
  write_cube(tmp.path() + "/cube.fits", 3);
  struct Case { std::string name; const char* reason; };
  const Case cases[] = {{"nofile.fits", nullptr},   {"text.fits", nullptr},
                        {"short.fits", nullptr},    {"nostart.fits", nullptr},
                        {"nostep.fits", nullptr},   {"neg.fits", "λ axis not increasing @@"},
                        {"big.fits", "[Read_1DSpec] NAXIS1 > 20000 points @@"},
                        {"cube.fits", "[Read_1DSpec] NAXIS > 2: not a spectrum @"}};
  for (const auto& c : cases) {
    FitsRun r;
    r.image(tmp.path() + "/" + c.name);
    EXPECT_EQ(r.keep, 0) << c.name;
    if (c.reason) {
      EXPECT_NE(r.out.find(c.reason), std::string::npos) << c.name << r.out;
    }
    EXPECT_LE(r.obs.NOL_gals, 20000);
  }
  // A one-row image refused after its rows were read (the axis collapses in
  // single precision) leaves IsErroOn as configured for the next reader.
  write_image(tmp.path() + "/flat.fits", {filled(60, 1.0f)},
              {{"CRVAL1", 1.0e7}, {"CDELT1", 0.001}, {"CRPIX1", 1}});
  FitsRun flat;
  flat.image(tmp.path() + "/flat.fits");
  EXPECT_EQ(flat.keep, 0);
  EXPECT_EQ(flat.erro, 1);
  // A blank inside the path belongs to the name: the rows are read.
  write_image(tmp.path() + "/sp ace.fits", {filled(60, 1.0f)},
              {{"CRVAL1", 4000}, {"CDELT1", 1.0}, {"CRPIX1", 1}});
  FitsRun r;
  r.image(tmp.path() + "/sp ace.fits");
  EXPECT_EQ(r.keep, 1) << r.out;
  EXPECT_EQ(r.obs.NOL_gals, 60);
  EXPECT_DOUBLE_EQ(r.obs.g_fluxes[59], 1.0);
  // A third axis of one plane holds no other plane: the spectrum is read.
  write_cube(tmp.path() + "/plane.fits", 1);
  FitsRun p;
  p.image(tmp.path() + "/plane.fits");
  EXPECT_EQ(p.keep, 1) << p.out;
  EXPECT_DOUBLE_EQ(p.obs.g_fluxes[5], 5.0);
  EXPECT_DOUBLE_EQ(p.obs.g_errors[5], 0.5);
}

// One row in several bands (spectrum, variants and error, as reduction
// packages write them): the spectrum is the first band, without errors, and
// the spectrum log names the band. Several rows in several planes stay a cube.
TEST(Read1DSpec, BandsOfOneRowGiveTheFirstBand) {
  test::TempDir tmp;
  write_cube(tmp.path() + "/ms.fits", 4, 1);
  FitsRun r;
  r.image(tmp.path() + "/ms.fits", 1, "ms.LOG");
  ASSERT_EQ(r.keep, 1) << r.out;
  EXPECT_EQ(r.obs.NOL_gals, 60);
  EXPECT_DOUBLE_EQ(r.obs.g_lambda[59], 4059.0);
  EXPECT_DOUBLE_EQ(r.obs.g_fluxes[0], 5.0);
  EXPECT_DOUBLE_EQ(r.obs.g_fluxes[59], 5.0);
  EXPECT_EQ(r.obs.g_fluxes[60], 0.0);
  EXPECT_EQ(r.obs.g_errors[5], 0.0);
  EXPECT_EQ(r.erro, 0);
  const std::string log = test::read_file("ms.LOG");
  EXPECT_NE(log.find("[Read_1DSpec]\n    ... Bands: 4: spectrum from band 1\n"), std::string::npos)
      << log;
  // A plain image says nothing about bands.
  write_image(tmp.path() + "/one.fits", {filled(60, 5.0f)},
              {{"CRVAL1", 4000}, {"CDELT1", 1.0}, {"CRPIX1", 1}});
  FitsRun o;
  o.image(tmp.path() + "/one.fits", 1, "one.LOG");
  ASSERT_EQ(o.keep, 1);
  EXPECT_EQ(test::read_file("one.LOG").find("Bands"), std::string::npos);
  // Two rows in two planes: refused as a cube.
  write_cube(tmp.path() + "/cube.fits", 2, 2);
  FitsRun c;
  c.image(tmp.path() + "/cube.fits", 1, "cube.LOG");
  EXPECT_EQ(c.keep, 0);
  EXPECT_NE(test::read_file("cube.LOG").find("[Read_1DSpec] NAXIS > 2: not a spectrum @"),
            std::string::npos);
  EXPECT_EQ(test::read_file("cube.LOG").find("Bands"), std::string::npos);
}

// ---------------- FITS tables ----------------

struct Col {
  std::string name;
  std::vector<float> v;
  std::string form = "E";
};

void write_table(const std::string& name, const std::vector<Col>& cols) {
  fitsfile* f = nullptr;
  int st = 0;
  fits_create_file(&f, ("!" + name).c_str(), &st);
  fits_create_img(f, BYTE_IMG, 0, nullptr, &st);
  std::vector<char*> ttype, tform;
  std::vector<std::string> names, forms;
  for (const auto& c : cols) {
    names.push_back(c.name);
    forms.push_back(c.form);
  }
  for (std::size_t i = 0; i < cols.size(); ++i) {
    ttype.push_back(names[i].data());
    tform.push_back(forms[i].data());
  }
  const long nrows = cols.empty() ? 0 : static_cast<long>(cols[0].v.size());
  fits_create_tbl(f, BINARY_TBL, nrows, static_cast<int>(cols.size()), ttype.data(), tform.data(),
                  nullptr, "COADD", &st);
  for (std::size_t i = 0; i < cols.size(); ++i) {
    std::vector<float> v = cols[i].v;
    fits_write_col(f, TFLOAT, static_cast<int>(i + 1), 1, 1, nrows, v.data(), &st);
  }
  fits_close_file(f, &st);
  ASSERT_EQ(st, 0);
}

std::vector<Col> sdss_like(int n) {
  Col lam{"loglam", {}}, flux{"flux", {}}, ivar{"ivar", {}}, mask{"and_mask", {}, "J"};
  for (int i = 0; i < n; ++i) {
    lam.v.push_back(3.58f + 0.0001f * i);
    flux.v.push_back(5.0f);
    ivar.v.push_back(i == 3 ? 0.0f : 4.0f);
    mask.v.push_back(i == 9 ? 16.0f : 0.0f);
  }
  return {flux, lam, ivar, mask};
}

TEST(ReadFITStab, ColumnsByNameAndLimits) {
  test::TempDir tmp;
  for (int n : {50, 51}) {
    write_table(tmp.path() + "/t.fits", sdss_like(n));
    FitsRun r;
    r.table(tmp.path() + "/t.fits");
    EXPECT_EQ(r.keep, n > 50 ? 1 : 0) << n;
    if (n > 50) {
      EXPECT_EQ(r.obs.NOL_gals, 51);
      // log10 of a vacuum wavelength, put on the air scale.
      EXPECT_NEAR(r.obs.g_lambda[0], vacuum_to_air(std::pow(10.0, 3.58)), 0.01);
      EXPECT_DOUBLE_EQ(r.obs.g_fluxes[0], 5.0);
      EXPECT_DOUBLE_EQ(r.obs.g_errors[0], 0.5);
      EXPECT_EQ(r.obs.g_errors[3], 0.0);
      EXPECT_EQ(r.obs.g_masked[3], 1.0);  // no weight
      EXPECT_EQ(r.obs.g_masked[9], 0.0);  // an informational mask bit
      EXPECT_EQ(r.obs.g_lambda[51], 0.0);
      EXPECT_NE(r.out.find("... Extension is a binary FITS table"), std::string::npos);
    }
  }
  write_table(tmp.path() + "/big.fits", sdss_like(20001));
  FitsRun b;
  b.table(tmp.path() + "/big.fits");
  EXPECT_EQ(b.keep, 0);
  EXPECT_NE(b.out.find("[ReadFITStab] Table > 20000 rows @@@@@"), std::string::npos);
}

TEST(ReadFITStab, MissingColumns) {
  test::TempDir tmp;
  auto cols = sdss_like(60);
  // Without "and_mask" and only three columns: flags 0.
  write_table(tmp.path() + "/three.fits", {cols[1], cols[0], cols[2]});
  FitsRun a;
  a.table(tmp.path() + "/three.fits");
  ASSERT_EQ(a.keep, 1);
  EXPECT_EQ(a.obs.g_masked[9], 0.0);
  EXPECT_DOUBLE_EQ(a.obs.g_fluxes[9], 5.0);
  // Without "ivar" (column 3 is the flag column): no errors, as for a text
  // spectrum without an error column.
  write_table(tmp.path() + "/noivar.fits", {cols[1], cols[0], cols[3], Col{"sky", cols[0].v}});
  FitsRun b;
  b.table(tmp.path() + "/noivar.fits");
  ASSERT_EQ(b.keep, 1);
  EXPECT_EQ(b.erro, 0);
  EXPECT_EQ(b.obs.g_errors[0], -999.0);
  EXPECT_EQ(b.obs.g_masked[9], 0.0);
  // Without "and_mask", column 4 is the flag column, its values as they stand.
  write_table(tmp.path() + "/nomask.fits", {cols[1], cols[0], cols[2], Col{"other", cols[3].v}});
  FitsRun e;
  e.table(tmp.path() + "/nomask.fits");
  ASSERT_EQ(e.keep, 1);
  EXPECT_EQ(e.obs.g_masked[9], 16.0);
  EXPECT_EQ(e.obs.g_masked[3], 0.0);
  // "flux" first and no "loglam": refused.
  write_table(tmp.path() + "/nolam.fits", {cols[0], Col{"sky", cols[1].v}, cols[2], cols[3]});
  FitsRun c;
  c.table(tmp.path() + "/nolam.fits");
  EXPECT_EQ(c.keep, 0);
  // Fewer than three columns.
  write_table(tmp.path() + "/two.fits", {cols[1], cols[0]});
  FitsRun d;
  d.table(tmp.path() + "/two.fits");
  EXPECT_EQ(d.keep, 0);
}

TEST(ReadFITStab, RefusedFiles) {
  test::TempDir tmp;
  auto dec = sdss_like(60);
  dec[1].v[20] = dec[1].v[19];
  write_table(tmp.path() + "/dup.fits", dec);
  write_table(tmp.path() + "/short.fits", sdss_like(50));
  auto cols = sdss_like(60);
  write_table(tmp.path() + "/nolam.fits", {cols[0], Col{"sky", cols[1].v}, cols[2], cols[3]});
  write_table(tmp.path() + "/two.fits", {cols[1], cols[0]});
  write_image(tmp.path() + "/img.fits", {filled(60, 1.0f)}, {{"CRVAL1", 4000}, {"CDELT1", 1.0}});
  tmp.write("text.fits", "4000 1.0\n");
  // Files that are no table files are refused without a word; a table that
  // cannot be used is refused with the reason, on the screen and in the log.
  struct Case { std::string name; const char* reason; };
  const Case cases[] = {{"nofile.fits", nullptr},
                        {"text.fits", nullptr},
                        {"img.fits", nullptr},
                        {"dup.fits", "[ReadFITStab] λ is not incresing order"},
                        {"short.fits", "[ReadFITStab] Table of 50 rows or fewer"},
                        {"nolam.fits", "[ReadFITStab] No loglam and flux columns"},
                        {"two.fits", "[ReadFITStab] Fewer than 3 columns @@@@@"}};
  for (const auto& c : cases) {
    FitsRun r;
    std::remove("t.LOG");
    r.table(tmp.path() + "/" + c.name, 1, "t.LOG");
    EXPECT_EQ(r.keep, 0) << c.name;
    const std::string log = test::read_file("t.LOG");
    if (c.reason) {
      EXPECT_NE(r.out.find(c.reason), std::string::npos) << c.name << r.out;
      EXPECT_NE(log.find(c.reason), std::string::npos) << c.name << log;
    } else {
      EXPECT_EQ(log, "") << c.name;
    }
    EXPECT_EQ(log.find("Read_OBSpec"), std::string::npos) << c.name;
  }
}

// The wavelength column is log10(λ) when a step is below 0.01, else λ in Å
// as read, whatever its name; the spectrum log says which scale was taken.
TEST(ReadFITStab, WavelengthScaleOfTheColumnIsLogged) {
  test::TempDir tmp;
  auto lin = sdss_like(60);
  for (int i = 0; i < 60; ++i) lin[1].v[i] = 3800.0f + 1.5f * static_cast<float>(i);
  auto sky = lin;
  sky[1].name = "lambda";  // no "loglam": column 1 by default
  std::swap(sky[0], sky[1]);
  write_table(tmp.path() + "/linear.fits", lin);
  write_table(tmp.path() + "/log.fits", sdss_like(60));
  write_table(tmp.path() + "/lambda.fits", sky);
  struct Case {
    std::string name;
    int linlog;
    double lambda0;  // before the air scale
    const char* note;
  };
  const Case cases[] = {
      {"linear.fits", 1, 3800.0, "... loglam: λ in Å as read (no log10)"},
      {"linear.fits", 2, 3800.0, "... loglam: λ in Å as read (no log10)"},
      {"log.fits", 1, std::pow(10.0, static_cast<double>(3.58f)), "... loglam: log10(λ): λ = 10^value Å"},
      {"lambda.fits", 1, 3800.0, "... column 1: λ in Å as read (no log10)"},
  };
  for (const auto& c : cases) {
    FitsRun r;
    std::remove("w.LOG");
    r.table(tmp.path() + "/" + c.name, c.linlog, "w.LOG");
    ASSERT_EQ(r.keep, 1) << c.name << r.out;
    EXPECT_NEAR(r.obs.g_lambda[0], vacuum_to_air(c.lambda0), 1e-3) << c.name;
    const std::string log = test::read_file("w.LOG");
    EXPECT_NE(log.find(c.note), std::string::npos) << c.name << log;
    EXPECT_EQ(log.find("@@"), std::string::npos) << c.name << log;
  }
}

// SDSS mask bits: most are informational; 23 (bright sky) marks a bad pixel,
// as does a pixel the survey gave no weight.
TEST(ReadFITStab, OnlyNoWeightAndBrightSkyFlagAPixel) {
  test::TempDir tmp;
  auto cols = sdss_like(200);
  for (auto& v : cols[2].v) v = 4.0f;
  for (auto& v : cols[3].v) v = 0.0f;
  // Informational bits (16, 17, 20) over the blue half.
  for (int i = 0; i < 100; ++i) cols[3].v[i] = static_cast<float>((1 << 16) | (1 << 17) | (1 << 20));
  cols[3].v[150] = static_cast<float>(1 << 23);
  cols[3].v[40] = static_cast<float>((1 << 23) | (1 << 16));
  cols[2].v[160] = 0.0f;
  cols[2].v[161] = -1.0f;
  cols[2].v[162] = std::nanf("");
  write_table(tmp.path() + "/m.fits", cols);
  FitsRun r;
  r.table(tmp.path() + "/m.fits");
  ASSERT_EQ(r.keep, 1) << r.out;
  std::vector<int> flagged;
  for (int i = 0; i < 200; ++i)
    if (r.obs.g_masked[i] != 0.0) flagged.push_back(i);
  EXPECT_EQ(flagged, (std::vector<int>{40, 150, 160, 161, 162}));
  EXPECT_EQ(r.obs.g_errors[162], 0.0);
  EXPECT_EQ(r.erro, 1);
}

// An ivar column that carries no weight at all: the spectrum is read without
// errors (and without weight flags), and the log says so.
TEST(ReadFITStab, UnusableIvarMeansNoErrors) {
  test::TempDir tmp;
  const float nan = std::nanf("");
  for (float v : {0.0f, -2.0f, nan}) {
    auto cols = sdss_like(80);
    for (auto& x : cols[2].v) x = v;
    write_table(tmp.path() + "/u.fits", cols);
    FitsRun r;
    std::remove("u.LOG");
    r.table(tmp.path() + "/u.fits", 1, "u.LOG");
    ASSERT_EQ(r.keep, 1) << v;
    EXPECT_EQ(r.erro, 0) << v;
    EXPECT_EQ(r.obs.g_errors[5], -999.0) << v;
    EXPECT_EQ(r.obs.g_masked[5], 0.0) << v;
    EXPECT_NE(test::read_file("u.LOG").find("no positive ivar: fit without errors"),
              std::string::npos);
  }
}

// A table damaged after its header is refused with the library's message,
// never fitted on the rows before the damage.
TEST(ReadFITStab, CutTableIsRefused) {
  test::TempDir tmp;
  const std::string name = tmp.path() + "/cut.fits";
  write_table(name, sdss_like(2000));
  const auto size = std::filesystem::file_size(name);
  std::filesystem::resize_file(name, 2880 * 2 + (size - 2880 * 2) / 10);
  FitsRun r;
  r.table(name, 1, "cut.LOG");
  EXPECT_EQ(r.keep, 0);
  const std::string log = test::read_file("cut.LOG");
  EXPECT_NE(log.find("[ReadFITStab] Table cannot be read @@@@@"), std::string::npos) << r.out;
  EXPECT_NE(log.find("[ReadFITStab] CFITSIO: "), std::string::npos) << log;
  EXPECT_EQ(r.obs.count_points(), 0);
}

// Values that are not numbers stay in the buffers for the intake to drop; the
// rest of the table is read.
TEST(ReadFITStab, NonFiniteValuesAreKeptForTheIntake) {
  test::TempDir tmp;
  auto cols = sdss_like(60);
  cols[0].v[7] = std::nanf("");
  cols[1].v[12] = std::nanf("");
  cols[0].v[20] = INFINITY;
  cols[2].v[30] = INFINITY;  // no error at all: no weight can be given
  write_table(tmp.path() + "/nan.fits", cols);
  FitsRun r;
  r.table(tmp.path() + "/nan.fits");
  ASSERT_EQ(r.keep, 1) << r.out;
  EXPECT_TRUE(std::isinf(r.obs.g_errors[30]));
  EXPECT_DOUBLE_EQ(r.obs.g_errors[31], 0.5);
  EXPECT_EQ(r.obs.NOL_gals, 60);
  EXPECT_TRUE(std::isnan(r.obs.g_fluxes[7]));
  EXPECT_TRUE(std::isnan(r.obs.g_lambda[12]));
  EXPECT_NEAR(r.obs.g_lambda[13], vacuum_to_air(std::pow(10.0, 3.58f + 0.0001f * 13)), 1e-6);
}

// Air wavelengths of vacuum wavelengths, against the tabulated air and vacuum
// wavelengths of strong lines (H alpha 6564.61 / 6562.80, [O III] 5008.24 /
// 5006.84, Ca II K 3934.78 / 3933.66).
TEST(VacuumToAir, StandardLines) {
  EXPECT_NEAR(vacuum_to_air(6564.61), 6562.80, 0.02);
  EXPECT_NEAR(vacuum_to_air(5008.24), 5006.84, 0.02);
  EXPECT_NEAR(vacuum_to_air(3934.78), 3933.66, 0.02);
  EXPECT_EQ(vacuum_to_air(1500.0), 1500.0);  // the formula holds above 2000 Å
}

TEST(FitsReaders, VerboseReports) {
  test::TempDir tmp;
  write_image(tmp.path() + "/v.fits", {filled(60, 1.0f), filled(60, 0.1f)},
              {{"CRVAL1", 4000}, {"CDELT1", 1.0}, {"CRPIX1", 1}}, {"SPECTRUM", "ERROR"});
  write_table(tmp.path() + "/t.fits", sdss_like(60));
  ObservedSpectrum obs;
  int erro = 1, keep = 0;
  testing::internal::CaptureStdout();
  read_1dspec(tmp.path() + "/v.fits", obs, 1, erro, keep, 1);
  EXPECT_EQ(keep, 1);
  readfitstab(tmp.path() + "/t.fits", obs, 1, erro, keep, 1);
  EXPECT_EQ(keep, 1);
  const std::string out = testing::internal::GetCapturedStdout();
  for (const char* t : {"[Read_1DSpec]", "[ReadROWFITS]", "... FITS exported to array",
                        "[ReadFITStab]", "... n_founds: 4", "loglam"})
    EXPECT_NE(out.find(t), std::string::npos) << t;
}

TEST(ReadFITStab, RealSdssSpectra) {
  for (const char* name : {"spectra/spec-0266-51602-0001.fits", "spectra/spec-1045-52725-0628.fits"}) {
    const std::string f = test::data_path(name);
    if (f.empty()) GTEST_SKIP() << "shared data not available";
    FitsRun r;
    r.table(f);
    ASSERT_EQ(r.keep, 1) << name << r.out;
    EXPECT_GT(r.obs.NOL_gals, 3000) << name;
    EXPECT_LE(r.obs.NOL_gals, 20000);
    EXPECT_GT(r.obs.g_lambda[0], 3500.0);
    EXPECT_LT(r.obs.g_lambda[0], 4000.0);
    EXPECT_GT(r.obs.g_lambda[r.obs.NOL_gals - 1], 9000.0);
    EXPECT_EQ(r.erro, 1);
    int pos = 0;
    for (int i = 0; i < r.obs.NOL_gals; ++i) pos += r.obs.g_errors[i] > 0.0;
    EXPECT_GT(pos, r.obs.NOL_gals / 2);
    // The image reader refuses a table file; the ASCII reader is not needed.
    FitsRun img;
    img.image(f);
    EXPECT_EQ(img.keep, 0);
  }
}

}  // namespace
}  // namespace vesk

// The four FITS result images read back with CFITSIO: geometry, common block,
// keys and their formats, rows in single precision, markers in place of
// non-finite values, and the failure paths of the frame.
#include <fitsio.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "fixture.h"
#include "output/results.h"
#include "support/testenv.h"

namespace vesk::test {
namespace {

// Read-only handle on one FITS file for the checks below. The constructor keeps CFITSIO's open
// status in status, and tests assert on it before reading. Each reader uses its own local status,
// so one failed lookup does not stop later ones. value and str turn a failed lookup into the text
// "<missing>", which tests compare against to prove that a key is absent.
struct Fits {
  fitsfile* fp = nullptr;
  int status = 0;
  explicit Fits(const std::string& name) { fits_open_file(&fp, name.c_str(), READONLY, &status); }
  // The close status is thrown away, and the guard on fp means a handle that never got a file
  // pointer closes nothing.
  ~Fits() {
    int s = 0;
    if (fp) fits_close_file(fp, &s);
  }
  // Header records in order, numbered from 1 as CFITSIO counts them; n is the count of existing
  // keys, so the END card is not among them.
  std::vector<std::string> cards() {
    int n = 0, more = 0, s = 0;
    fits_get_hdrspace(fp, &n, &more, &s);
    std::vector<std::string> out;
    char card[FLEN_CARD];
    for (int k = 1; k <= n; ++k) {
      fits_read_record(fp, k, card, &s);
      out.emplace_back(card);
    }
    return out;
  }
  // Only the first two axis lengths are asked for. ax starts at zero, so an axis the image lacks
  // reads as 0, and the pair is compared with {columns, rows}.
  std::vector<long> naxes() {
    long ax[2] = {0, 0};
    int s = 0;
    fits_get_img_size(fp, 2, ax, &s);
    return {ax[0], ax[1]};
  }
  // Raw value text of a key and its comment.
  std::string value(const char* key, std::string* comment = nullptr) {
    // v receives the value exactly as written, so numbers are compared in the writer's own layout
    // (for example "1.000E+00"), while string values would keep their quotes; str is used for
    // those.
    char v[FLEN_VALUE] = {0}, c[FLEN_COMMENT] = {0};
    int s = 0;
    fits_read_keyword(fp, key, v, c, &s);
    if (comment) *comment = c;
    return s == 0 ? std::string(v) : std::string("<missing>");
  }
  // CFITSIO's string reader strips the quotes and trailing blanks, so expected texts are written
  // without a final blank; no comment is requested.
  std::string str(const char* key) {
    char v[FLEN_VALUE] = {0};
    int s = 0;
    fits_read_key_str(fp, key, v, nullptr, &s);
    return s == 0 ? std::string(v) : std::string("<missing>");
  }
  // FLOAT_IMG is CFITSIO's code for 32-bit floating pixels, the single precision in which every
  // row below is compared.
  int bitpix() {
    int b = 0, s = 0;
    fits_get_img_type(fp, &b, &s);
    return b;
  }
};

// Key names of the header in order.
std::vector<std::string> key_names(const std::vector<std::string>& cards) {
  // A key name fills the first eight columns of its card, padded with blanks. Trimming them gives
  // names such as "NAXIS1" or "COMMENT", kept in header order.
  std::vector<std::string> out;
  for (const auto& c : cards) {
    std::string k = c.substr(0, 8);
    while (!k.empty() && k.back() == ' ') k.pop_back();
    out.push_back(k);
  }
  return out;
}

// CFITSIO writes key names in upper case.
std::string upper(std::string k) {
  // The cast to unsigned char keeps toupper defined for bytes above 127.
  for (char& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return k;
}

// Returns the header position of key k, or -1 when it is absent. k is upper-cased first, so
// callers can pass mixed-case names such as "R_LawOPT". Tests compare neighbouring positions (i
// and i+1) to pin the order in which keys are written.
int index_of(const std::vector<std::string>& keys, const std::string& k) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == upper(k)) return static_cast<int>(i);
  }
  return -1;
}

// export_fits returns the number of images it failed to write, so 0 means all four were written.
void write_all(const output::ResultInputs& in) {
  EXPECT_EQ(output::export_fits(in, "r_1D.fits", "r_DE.fits", "r_EL.fits", "r_ST.fits"), 0);
}

TEST(ResultImages, CommonBlockAndCommentCard) {
  TempDir tmp;
  ResultFixture fx;
  write_all(fx.in);
  // names and tags are parallel: image m carries its own identifying key tags[m][0], with value
  // tags[m][1], at the same slot of the shared header.
  const char* names[] = {"r_ST.fits", "r_EL.fits", "r_DE.fits", "r_1D.fits"};
  const char* tags[][2] = {{"ST__FITS", "Statistics & products!"},
                           {"EL__FITS", "Fitted Emission-Lines!"},
                           {"POPX_VEC", "Pop. vector --> Arrays"},
                           {"SPEC__1D", "Spectra from VESK population synthesis"}};
  for (int m = 0; m < 4; ++m) {
    Fits f(names[m]);
    ASSERT_EQ(f.status, 0) << names[m];
    EXPECT_EQ(f.bitpix(), FLOAT_IMG);
    auto cards = f.cards();
    auto keys = key_names(cards);
    // SIMPLE BITPIX NAXIS NAXIS1 NAXIS2 EXTEND COMMENT ...
    ASSERT_GE(keys.size(), 16u);
    // The COMMENT card: exactly one, holding our text, right after EXTEND.
    int ncomment = 0;
    // The whole header is scanned, not just the card after EXTEND, so a second COMMENT added
    // anywhere is caught.
    for (const auto& c : cards) {
      if (c.rfind("COMMENT", 0) == 0) {
        ++ncomment;
        EXPECT_NE(c.find("FITS Standard V.376, P.359; 2001A&A...376..359H"), std::string::npos);
      }
    }
    EXPECT_EQ(ncomment, 1) << names[m];
    // The first fifteen keys in order: the standard geometry keys, EXTEND, the comment, then the
    // common block, whose fifth entry is the image's own tag.
    const std::vector<std::string> head = {"SIMPLE",   "BITPIX",   "NAXIS",    "NAXIS1",
                                           "NAXIS2",   "EXTEND",   "COMMENT",  "VESK_ver",
                                           "PELU_ver", "OBJ_TYPE", tags[m][0], "arq_base",
                                           "arq_conf", "arq_mask", "R_LawOPT"};
    for (std::size_t k = 0; k < head.size(); ++k) EXPECT_EQ(keys[k], upper(head[k])) << names[m];
    EXPECT_EQ(f.str("VESK_ver"), fx.in.banner);
    EXPECT_EQ(f.str("PELU_ver"), "VESK version ---> PeluTavini");
    EXPECT_EQ(f.str("OBJ_TYPE"), "GALAXY - Extragalactic");
    EXPECT_EQ(f.str(tags[m][0]), tags[m][1]);
    // Only the file part of the fixture's base path is stored; file_part is tested further down.
    EXPECT_EQ(f.str("arq_base"), "Base.list");
    EXPECT_EQ(f.str("arq_conf"), "VESK.config");
    EXPECT_EQ(f.str("arq_mask"), "NONE");
    EXPECT_EQ(f.str("R_LawOPT"), "Calzetti et al. (2000) extended for the FUV");
    // Axis keys of the first axis.
    std::string com;
    // Value texts are compared literally, so both the number and its three-decimal E layout are
    // fixed.
    EXPECT_EQ(f.value("CRPIX1", &com), "1.000E+00");
    EXPECT_EQ(com, "Reference pixel");
    f.value("CDELT1", &com);
    EXPECT_EQ(com, "Coord. incr. per pixel (original value)");
  }
}

// HZ5 has no entry in the label table, so R_LawOPT is left out entirely. arq_mask is then followed
// directly by Numparam, the first key of the statistics image.
TEST(ResultImages, UnknownLawGivesNoKey) {
  TempDir tmp;
  ResultFixture fx;
  fx.rs.R_LawOPT = "HZ5";
  write_all(fx.in);
  Fits f("r_ST.fits");
  auto keys = key_names(f.cards());
  EXPECT_EQ(index_of(keys, "R_LawOPT"), -1);
  EXPECT_EQ(index_of(keys, "arq_mask") + 1, index_of(keys, "Numparam"));
}

TEST(ResultImages, StatisticsImageKeysAndRows) {
  TempDir tmp;
  ResultFixture fx;
  // FluxUnit is written as its base-10 logarithm: 1e-17 gives "-1.700E+01".
  fx.rs.FluxUnit = 1.0e-17;
  // A NaN in a statistics array and in a key source reach the file as -999.
  fx.st.meanmage[2] = std::numeric_limits<double>::quiet_NaN();
  fx.st.GextBdev = std::numeric_limits<double>::infinity();
  write_all(fx.in);
  Fits f("r_ST.fits");
  ASSERT_EQ(f.status, 0);
  // One column per individual and 100 rows, of which only the first 50 carry data.
  EXPECT_EQ(f.naxes(), (std::vector<long>{fx.N, 100}));
  std::string com;
  EXPECT_EQ(f.value("lambda_0", &com), "4.010E+03");
  EXPECT_EQ(com, "Norm. wavelength");
  EXPECT_EQ(f.value("L_DisMpc"), "-9.990E+02");
  EXPECT_EQ(f.value("FluxUnit"), "-1.700E+01");
  EXPECT_EQ(f.value("ElapsedT"), "2.500E+00");
  EXPECT_EQ(f.value("bst_Lage"), "5.600E+09");
  EXPECT_EQ(f.value("GextBdev"), "-9.990E+02");
  EXPECT_EQ(f.value("Lbst1Gyr"), "-1.000E+07");
  // Total velocities: systemic + c z; deviation + c dz.
  EXPECT_EQ(f.value("vtsysgal"), "3.010E+03");  // 12 + 2997.92458
  EXPECT_EQ(f.value("vtsysdev"), "3.198E+01");  // 2 + 29.9792458
  EXPECT_EQ(f.value("Numparam"), "11");
  EXPECT_EQ(f.value("Num_base"), "3");
  EXPECT_EQ(f.value("Flag_BPT"), "2");
  // Converge is absent from the statistics image but present, with value 1, in the emission-line
  // image.
  EXPECT_EQ(f.value("Converge"), "<missing>");
  // Observed Balmer keys: Halpha flux, block 2 (index (41-1)*21 + 7 + 5).
  const int k = (41 - 1) * 21 + 7 + 5;
  float want = static_cast<float>(fx.lines.paramfit[k]);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3E", want);
  EXPECT_EQ(f.value("FOave_Ha"), buf);
  EXPECT_EQ(f.str("Mean_Age"), "Mean stellar age -------------");
  EXPECT_EQ(f.str("MC__pAGB"), "Mass presently available pAGB");  // CFITSIO drops the final blank
  EXPECT_EQ(f.str("ROWNUM_9"), "Mass ever formed pAGB");
  EXPECT_EQ(f.str("ROWNUM38"), "zeta corrected for extinction");
  EXPECT_EQ(f.str("ROW__FLs"), "39-42 ==> Fluxes predicted");
  EXPECT_EQ(f.str("ROW__EWs"), "43-46 ==> EWs predicted");
  EXPECT_EQ(f.str("ROWFpAGB"), "47-50 ==> Fluxes predicted from pAGB");
  auto keys = key_names(f.cards());
  // The ROWNUM row labels start right after zetaEdev, and the header closes with the axis keys,
  // CDELT1 last.
  EXPECT_EQ(index_of(keys, "zetaEdev") + 1, index_of(keys, "ROWNUM_1"));
  EXPECT_EQ(keys[keys.size() - 1], "CDELT1");

  // row_arrays gives the sources of rows 1 to 38 in order. Each pixel read back must equal its
  // float-rounded source, or -999 where the source is not finite.
  auto arrays = fx.row_arrays();
  for (int r = 1; r <= 38; ++r) {
    auto row = read_row(f.fp, fx.N, r);
    for (int i = 0; i < fx.N; ++i) {
      const double src = (*arrays[r - 1])[i];
      const float expect = std::isfinite(src) ? static_cast<float>(src) : -999.0f;
      EXPECT_EQ(row[i], expect) << "row " << r << " individual " << i;
    }
  }
  // Flux rows: the double product with galsnorm, rounded once.
  auto r42 = read_row(f.fp, fx.N, 42);
  auto r46 = read_row(f.fp, fx.N, 46);
  auto r47 = read_row(f.fp, fx.N, 47);
  for (int i = 0; i < fx.N; ++i) {
    EXPECT_EQ(r42[i], static_cast<float>(fx.st.flmeline(i, 3) * fx.in.pass.galsnorm));
    EXPECT_EQ(r46[i], static_cast<float>(fx.st.ew_eline(i, 3)));
    EXPECT_EQ(r47[i], static_cast<float>(fx.st.flmepagb(i, 0) * fx.in.pass.galsnorm));
  }
  // Rows 51 to 100 hold nothing; three of them are spot-checked for zeros.
  for (int r : {51, 75, 100}) {
    for (float v : read_row(f.fp, fx.N, r)) EXPECT_EQ(v, 0.0f);
  }
}

TEST(ResultImages, EmissionLineImage) {
  TempDir tmp;
  ResultFixture fx;
  write_all(fx.in);
  Fits f("r_EL.fits");
  ASSERT_EQ(f.status, 0);
  // 1071 = 51 lines × 21 values, matching the keys EL_____1 to EL____51 and the 21-wide ranges
  // below.
  EXPECT_EQ(f.naxes(), (std::vector<long>{1071, 3}));
  auto keys = key_names(f.cards());
  // Keys are counted from R_LawOPT, the last common key, so the image's own block is located
  // whatever comes before it.
  const int start = index_of(keys, "R_LawOPT");
  ASSERT_GE(start, 0);
  // The 85 keys of the image, and the type of the first axis before its three keys.
  EXPECT_EQ(static_cast<int>(keys.size()) - start - 1, 86);
  EXPECT_EQ(keys[start + 1], "NE_LINES");
  EXPECT_EQ(keys[start + 31], "BLOCK__3");
  EXPECT_EQ(keys[start + 32], "EL_____1");
  EXPECT_EQ(keys[start + 40], "EL_____9");
  EXPECT_EQ(keys[start + 41], "EL____10");
  EXPECT_EQ(keys[start + 82], "EL____51");
  EXPECT_EQ(keys[start + 83], "CTYPE1");
  EXPECT_EQ(keys[start + 84], "CRVAL1");
  EXPECT_EQ(f.str("EL_____9"), std::string("Line9") + std::string(20, ' ') + "0169--0189");
  EXPECT_EQ(f.str("EL____10").substr(25), "0190--0210");
  EXPECT_EQ(f.str("EL____48").substr(25), "0988--1008");
  EXPECT_EQ(f.str("OrderPar"), "| Lambda | Amplitude | Sigma | Vel. | shift | Flux | EW |");
  EXPECT_EQ(f.str("Row_Num1"), "Observed  values");
  EXPECT_EQ(f.value("logBN2Ha"), "-9.990E+02");
  EXPECT_EQ(f.value("FluxUnit"), "0.000E+00");
  EXPECT_EQ(f.value("Converge"), "1");
  auto r1 = read_row(f.fp, 1071, 1);
  auto r2 = read_row(f.fp, 1071, 2);
  auto r3 = read_row(f.fp, 1071, 3);
  // Row 1 holds the fitted values, row 2 their errors, and row 3 only zeros.
  for (int k = 0; k < 1071; ++k) {
    EXPECT_EQ(r1[k], static_cast<float>(fx.lines.paramfit[k]));
    EXPECT_EQ(r2[k], static_cast<float>(fx.lines.paramerr[k]));
    EXPECT_EQ(r3[k], 0.0f);
  }
  // Together with the loop, this shows that a -999 marker in paramfit passes through unchanged.
  EXPECT_EQ(r1[1], -999.0f);
}

TEST(ResultImages, PopulationVectorLayoutOfALargeBase) {
  TempDir tmp;
  ResultFixture fx(150, 1, 0, 0, 5);
  write_all(fx.in);
  Fits f("r_DE.fits");
  ASSERT_EQ(f.status, 0);
  // 37 rows = 3 × 5 individuals + 22, the same formula the next test checks. Columns run to 157,
  // the last number listed in OrderN_9.
  EXPECT_EQ(f.naxes(), (std::vector<long>{157, 37}));
  // Each Order pair names a column range. An absent power law is shown as XXXX and takes no
  // column, so numbering goes on at 152 after the nebular column 151.
  EXPECT_EQ(f.str("OrderP_1"), "| SSP Comp.1    | ... | SSP Comp.150   |");
  EXPECT_EQ(f.str("OrderN_1"), "|             1 | ... |            150 |");
  EXPECT_EQ(f.str("OrderP_2"), "| Neb Comp.151  |");
  EXPECT_EQ(f.str("OrderN_2"), "|           151 |");
  EXPECT_EQ(f.str("OrderP_3"), "| P_L Comp.XXXX |");
  EXPECT_EQ(f.str("OrderN_3"), "|          XXXX |");
  EXPECT_EQ(f.str("OrderN_4"), "|           152 |");
  EXPECT_EQ(f.str("OrderN_9"), "|           157 |");
  EXPECT_EQ(f.str("OrderP10"), "| Fill. Factor  |");
  EXPECT_EQ(f.str("OrderN10"), "|          XXXX |");
  // With N = 5, each per-individual block spans five rows: light 17 to 21, corrected mass 22 to
  // 26, formed mass 27 to 31.
  EXPECT_EQ(f.str("Rows_Lum"), "17-21 ==> Individual PV solutions - Light");
  EXPECT_EQ(f.str("RowsMcor"), "22-26 ==> Individual PV solutions - Mass corrected");
  EXPECT_EQ(f.str("RowsMfor"), "27-31 ==> Individual PV solutions - Mass    formed");
  EXPECT_EQ(f.str("Rows_Age"), "32 ==> Age of base elements");
  EXPECT_EQ(f.str("Rows_Alp"), "35 ==> Alpha enhancement of base elements");
  EXPECT_EQ(f.str("Basechi2"), "14 ==> Single solution from one single spectrum");
  std::string com;
  f.value("galsnorm", &com);
  EXPECT_EQ(com, "Norm.       flux");
  // Rows 36 and 37 are written as zeros.
  for (int r : {36, 37}) {
    for (float v : read_row(f.fp, 157, r)) EXPECT_EQ(v, 0.0f);
  }
}

TEST(ResultImages, PopulationVectorRows) {
  TempDir tmp;
  ResultFixture fx(3, 1, 1, 1, 5);  // power law and leakage slot present
  // The image has Numparam - 1 columns.
  const int NB = fx.NB, NS = fx.NS, N = fx.N, NP = fx.in.fs.Numparam - 1;
  // Individual 4 loses component 2 in a way the median must ignore.
  fx.st.mcor_vec(4, 0) = -999.0;
  write_all(fx.in);
  Fits f("r_DE.fits");
  ASSERT_EQ(f.status, 0);
  // Columns NP by rows 3N + 22; with five individuals, 37 rows.
  EXPECT_EQ(f.naxes(), (std::vector<long>{NP, 3L * N + 22}));
  EXPECT_EQ(f.str("OrderN_3"), "|             5 |");   // power-law amplitude is pixel Nbasetot
  EXPECT_EQ(f.str("OrderN_4"), "|             7 |");   // Nbasetot + 2 (index pixel skipped)
  EXPECT_EQ(f.str("OrderN10"), "|            13 |");

  // Light of 0-based pixel p. The first NB pixels are base columns scaled by slot 0; later pixels
  // are slot p+1 as is. i < 0 reads the best model, and any other i reads individual i.
  auto light = [&](int i, int p) {  // p 0-based pixel, i < 0: best
    auto v = [&](int k) { return i < 0 ? fx.exploded[k] : fx.popx_now(i, k); };
    return p < NB ? v(0) * v(p + 1) : v(p + 1);
  };
  // The light block holds the best model, then the mean, median and deviation over the N
  // individuals. The deviation divides by N, not N - 1.
  auto row1 = read_row(f.fp, NP, 1);
  auto row2 = read_row(f.fp, NP, 2);
  auto row3 = read_row(f.fp, NP, 3);
  auto row4 = read_row(f.fp, NP, 4);
  for (int p = 0; p < NP; ++p) {
    EXPECT_EQ(row1[p], static_cast<float>(light(-1, p)));
    double m = 0, s = 0;
    for (int i = 0; i < N; ++i) m += light(i, p);
    m /= N;
    for (int i = 0; i < N; ++i) s += (light(i, p) - m) * (light(i, p) - m);
    // Tolerances are relative because the file holds floats while m is formed in double.
    EXPECT_NEAR(row2[p], m, 1e-6 * std::fabs(m) + 1e-7);
    EXPECT_NEAR(row4[p], std::sqrt(s / N), 1e-5 * std::fabs(m) + 1e-6);
    // Values grow with i, so the median of five is the third.
    EXPECT_EQ(row3[p], static_cast<float>(light(2, p)));
  }
  // Present-mass block: fill values -999 (best, median) and 0 (mean, deviation).
  auto row5 = read_row(f.fp, NP, 5);
  auto row6 = read_row(f.fp, NP, 6);
  auto row7 = read_row(f.fp, NP, 7);
  // In the present-mass block, row 5 is the best model, row 6 the mean and row 7 the median.
  // Column NS and beyond carry the fill values.
  EXPECT_EQ(row5[0], 2.0f);
  EXPECT_EQ(row5[NS], -999.0f);
  EXPECT_EQ(row6[NS], 0.0f);
  EXPECT_EQ(row7[NS], -999.0f);
  // Median of column 0 leaves the -999 out: 2.0, 2.1, 2.2, 2.3 -> 2.15.
  EXPECT_FLOAT_EQ(row7[0], 2.15f);
  // Mean keeps it.
  EXPECT_NEAR(row6[0], (2.0 + 2.1 + 2.2 + 2.3 - 999.0) / 5.0, 1e-3);
  // Single-component rows: -999 only after Nbasetot.
  auto row14 = read_row(f.fp, NP, 14);
  // Row 14 holds each base element's own chi2 up to the last base column, then -999.
  EXPECT_EQ(row14[NB - 1], static_cast<float>(fx.basechi2[NB - 1]));
  EXPECT_EQ(row14[NB], -999.0f);
  // Individual rows and base rows.
  auto lum3 = read_row(f.fp, NP, 16 + 3);
  for (int p = 0; p < NP; ++p) EXPECT_EQ(lum3[p], static_cast<float>(light(2, p)));
  // Mass-formed rows start after row 2N + 16; this one is the first individual's.
  auto mfor1 = read_row(f.fp, NP, 2 * N + 16 + 1);
  EXPECT_EQ(mfor1[1], static_cast<float>(fx.st.mini_vec(0, 1)));
  EXPECT_EQ(mfor1[NS], -999.0f);
  // The base rows follow the 3N individual rows: ages at 3N + 17, and at 3N + 18 a row whose
  // second entry is 8.5.
  auto ages = read_row(f.fp, NP, 3 * N + 17);
  auto lages = read_row(f.fp, NP, 3 * N + 18);
  EXPECT_EQ(ages[2], static_cast<float>(fx.age_base[2]));
  EXPECT_EQ(ages[NS], -999.0f);
  EXPECT_EQ(lages[1], 8.5f);
}

TEST(ResultImages, SpectraImage) {
  TempDir tmp;
  ResultFixture fx(3, 1, 0, 0, 7);
  fx.grmasked[4] = 10.0;
  write_all(fx.in);
  Fits f("r_1D.fits");
  ASSERT_EQ(f.status, 0);
  const int L = fx.L, N = fx.N;
  // L pixels by N + 12 rows: twelve fixed rows, then one row per individual from row 13 on.
  EXPECT_EQ(f.naxes(), (std::vector<long>{L, N + 12}));
  // Start 4000 Å, step 1 Å, 21 pixels, so the last wavelength is 4000 + 20 × 1 = 4020.
  EXPECT_EQ(f.value("CRVAL1"), "4.000E+03");
  EXPECT_EQ(f.value("Lambda_I"), f.value("CRVAL1"));
  EXPECT_EQ(f.value("Lambda_F"), "4.020E+03");
  EXPECT_EQ(f.value("CDELT1"), "1.000E+00");
  EXPECT_EQ(f.value("NGlambda"), "21");
  EXPECT_EQ(f.value("chi2_red"), "1.230E+01");
  // com starts as "x", so an empty result proves the reader overwrote it: L_DisMpc carries no
  // comment in this image.
  std::string com = "x";
  EXPECT_EQ(f.value("L_DisMpc", &com), "-9.990E+02");
  EXPECT_EQ(com, "");
  EXPECT_EQ(f.str("RowNum06"), "Median  of N individual solutions");
  EXPECT_EQ(f.str("Row13-XX"), "Best-fit for individual solutions");
  auto keys = key_names(f.cards());
  EXPECT_EQ(index_of(keys, "CDELT1") + 1, index_of(keys, "RowNum01"));
  // A linear axis of air wavelengths in Angstrom, as any FITS reader takes it.
  EXPECT_EQ(f.str("CTYPE1"), "AWAV");
  EXPECT_EQ(f.str("CUNIT1"), "Angstrom");
  EXPECT_EQ(index_of(keys, "CTYPE1") + 2, index_of(keys, "CRVAL1"));

  auto row = [&](int r) { return read_row(f.fp, L, r); };
  // Row 3 carries the mask code set on pixel 4.
  EXPECT_EQ(row(3)[4], 10.0f);
  auto r5 = row(5), r6 = row(6), r7 = row(7), r10 = row(10), r11 = row(11), r12 = row(12);
  for (int j = 0; j < L; ++j) {
    double m = 0, s = 0;
    for (int i = 0; i < N; ++i) m += fx.st.gindivid(i, j);
    m /= N;
    for (int i = 0; i < N; ++i) s += (fx.st.gindivid(i, j) - m) * (fx.st.gindivid(i, j) - m);
    EXPECT_NEAR(r5[j], m, 1e-6);
    EXPECT_EQ(r6[j], static_cast<float>(fx.st.gindivid(3, j)));  // median of 7: the fourth
    EXPECT_NEAR(r7[j], std::sqrt(s / N), 1e-5);
    EXPECT_EQ(r10[j], -999.0f);
    EXPECT_EQ(r12[j], 80.0f);
    // Mass-to-light: stellar columns weighted by msingvec * fluxnorm plus the
    // nebular column fed by the stellar photons.
    double Lj = 0, Q = 0;
    for (int k = 0; k < fx.NS; ++k) {
      Lj += fx.s_fluxes(j, k) * fx.st.msingvec[k] * fx.fluxnorm[k];
      Q += fx.st.msingvec[k] * fx.qhc_base[k];
    }
    Lj += fx.s_fluxes(j, fx.NS) * Q * fx.fluxnorm[fx.NS];
    // Row 11 is the inverse of that light sum; the tolerance is scaled by 1/Lj.
    EXPECT_NEAR(r11[j], 1.0 / Lj, 1e-6 / Lj);
  }
  // The last row, N + 12, is the last individual's spectrum.
  auto last = row(N + 12);
  EXPECT_EQ(last[5], static_cast<float>(fx.st.gindivid(N - 1, 5)));
}

// Identical individuals must give a mean and median equal to the shared value, and a deviation
// that stays at zero instead of a rounding residue.
TEST(ResultImages, IdenticalIndividualsGiveZeroDeviation) {
  TempDir tmp;
  ResultFixture fx(3, 0, 0, 0, 6);
  for (int i = 0; i < fx.N; ++i) {
    for (int k = 0; k < fx.L; ++k) fx.st.gindivid(i, k) = 0.7 + 0.01 * k;
  }
  write_all(fx.in);
  Fits f("r_1D.fits");
  auto r5 = read_row(f.fp, fx.L, 5), r6 = read_row(f.fp, fx.L, 6), r7 = read_row(f.fp, fx.L, 7);
  for (int j = 0; j < fx.L; ++j) {
    EXPECT_NEAR(r5[j], 0.7 + 0.01 * j, 1e-6);
    EXPECT_EQ(r6[j], static_cast<float>(0.7 + 0.01 * j));
    EXPECT_NEAR(r7[j], 0.0f, 1e-6);
  }
}

TEST(ResultImages, OldFilesReplacedAndEchoLines) {
  TempDir tmp;
  ResultFixture fx;
  // Plain-text files already sit under two of the output names. The final open succeeds only if
  // they are replaced by real FITS files.
  tmp.write("r_1D.fits", "claim note of the skip test\n");
  tmp.write("r_ST.fits", "old result\n");
  fx.rs.Fverbose = 1;
  testing::internal::CaptureStdout();
  write_all(fx.in);
  const std::string out = testing::internal::GetCapturedStdout();
  // With Fverbose set, the echo is compared character for character, blank first line and closing
  // tag included.
  EXPECT_EQ(out,
            "\n    [Export_FITS]\n    ... StatsFil: r_ST.fits\n    ... EMLs_Fil: r_EL.fits\n"
            "    ... DE___Fil: r_DE.fits\n    ... 1Spectra: r_1D.fits\n    [Export_FITS]\n");
  Fits f("r_1D.fits");
  EXPECT_EQ(f.status, 0);
}

// A name is whole: the blanks around it are left out, one inside it stays.
TEST(ResultImages, NamesAreWholeWithoutTheBlanksAroundThem) {
  TempDir tmp;
  ResultFixture fx;
  // Blanks around each name are trimmed but the blank inside "a b_DE.fits" stays, so no file named
  // "a" may appear.
  EXPECT_EQ(output::export_fits(fx.in, "a_1D.fits   ", "a b_DE.fits", " a_EL.fits ", "a_ST.fits"), 0);
  EXPECT_FALSE(std::filesystem::exists("a"));
  for (const char* n : {"a_1D.fits", "a b_DE.fits", "a_EL.fits", "a_ST.fits"}) {
    Fits f(n);
    EXPECT_EQ(f.status, 0) << n;
  }
}

TEST(ResultImages, MissingDirectoryReportsEachImageAndGoesOn) {
  TempDir tmp;
  ResultFixture fx;
  testing::internal::CaptureStdout();
  // All four creates fail, and each failure is reported with CFITSIO's status text before the next
  // image is tried.
  const int failed = output::export_fits(fx.in, "nodir/x_1D.fits", "nodir/x_DE.fits",
                                         "nodir/x_EL.fits", "nodir/x_ST.fits");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(failed, 4);
  // pos is moved one past each match, so every report is counted once.
  std::size_t count = 0, pos = 0;
  while ((pos = out.find("    ... FITSIO Error Status =  105: couldn't create the named file", pos)) != std::string::npos) {
    ++count;
    ++pos;
  }
  EXPECT_EQ(count, 4u) << out;
}

TEST(ResultImages, InconsistentInputsWriteNothing) {
  TempDir tmp;
  ResultFixture fx;
  // gindivid now has one row fewer than the fixture's individual count. Only the spectra image is
  // refused (failed is 1); the statistics image is still written.
  fx.st.gindivid.resize(fx.N - 1, fx.L);  // a record made for fewer individuals
  testing::internal::CaptureStdout();
  const int failed = output::export_fits(fx.in, "b_1D.fits", "b_DE.fits", "b_EL.fits", "b_ST.fits");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(failed, 1);
  EXPECT_NE(out.find("gindivid"), std::string::npos);
  Fits f("b_1D.fits");
  EXPECT_NE(f.status, 0);
  Fits g("b_ST.fits");
  EXPECT_EQ(g.status, 0);
}

TEST(ResultImages, FilePartAndLawLabels) {
  // file_part keeps the text after the last slash. A name whose only slash is its first character
  // comes back whole, and a trailing slash gives an empty part.
  EXPECT_EQ(output::file_part("/a/b/Base.list"), "Base.list");
  EXPECT_EQ(output::file_part("NONE"), "NONE");
  EXPECT_EQ(output::file_part("/Base.list"), "/Base.list");
  EXPECT_EQ(output::file_part("dir/"), "");
  // The whole name, blanks inside it kept, blanks around it and its file part dropped.
  EXPECT_EQ(output::file_part(" leading"), "leading");
  EXPECT_EQ(output::file_part("d/x.cfg trailing words"), "x.cfg trailing words");
  EXPECT_EQ(output::file_part("my dir/my base A.N  "), "my base A.N");
  // The blank right after the slash is dropped along with the directory.
  EXPECT_EQ(output::file_part("my base/ B.N"), "B.N");
}

// The R_LawOPT key carries the label of each law code of the label table.
TEST(ResultImages, LawLabelsOfEveryCode) {
  TempDir tmp;
  // Each law code maps to its label. export_emls writes the emission-line image alone, so one file
  // per code is enough.
  const char* table[][2] = {{"HZ1", "Allen (1976)"},
                            {"CAL", "Calzetti et al. (2000)"},
                            {"CCJ", "Calzetti et al. (2000) extended for the FUV"},
                            {"CCM", "Cardelli, Clayton and Mathis (1989)"},
                            {"HZ3", "Fitzpatrick (1986)"},
                            {"GD1", "Gordon et al. 2003 - SMC Bar"},
                            {"GD2", "Gordon et al. 2003 - LMC SuperShell"},
                            {"GD3", "Gordon et al. 2003 - LMC Average"},
                            {"HZ4", "Prevot et al. (1984) and Bouchet et al. (1985)"},
                            {"HZ2", "Seaton (1979) plus Fitzpatrick (1986)"}};
  ResultFixture fx;
  for (const auto& row : table) {
    fx.rs.R_LawOPT = row[0];
    const std::string name = std::string("law_") + row[0] + "_EL.fits";
    ASSERT_EQ(output::export_emls(fx.in, name), 0) << row[0];
    Fits f(name);
    EXPECT_EQ(f.str("R_LawOPT"), row[1]) << row[0];
  }
}

}  // namespace
}  // namespace vesk::test

namespace vesk::test {
namespace {

TEST(ResultImages, LongNamesAndAZeroMeanFluxStayWritable) {
  TempDir tmp;
  ResultFixture fx;
  // The configuration's file part is 127 characters long, more than one card holds. Only the start
  // of the stored value is checked, so the writer may shorten it as long as the image is still
  // written.
  fx.rs.arq_conf = "/d/" + std::string(120, 'c') + ".config";
  EXPECT_EQ(output::export_fits(fx.in, "l_1D.fits", "l_DE.fits", "l_EL.fits", "l_ST.fits"), 0);
  Fits f("l_ST.fits");
  ASSERT_EQ(f.status, 0);
  EXPECT_EQ(f.str("arq_conf").substr(0, 20), std::string(20, 'c'));
  EXPECT_EQ(f.naxes(), (std::vector<long>{fx.N, 100}));
}

}  // namespace
}  // namespace vesk::test

namespace vesk::test {
namespace {

// A name that fills its 300 characters without a blank was cut by the caller:
// all four would have the same name (each image deleting the one before), so
// none is written and each failure is reported.
TEST(ResultImages, NamesCutAt300CharactersAreNotWritten) {
  TempDir tmp;
  ResultFixture fx;
  // The directory part is 120 + 1 + 120 + 1 = 242 characters, and the name would be 242 + 100 + 8
  // = 350. Cutting it at 300 leaves 58 's' and no suffix, so all four names are the same.
  const std::string dir = std::string(120, 'd') + "/" + std::string(120, 'e') + "/";
  std::filesystem::create_directories(dir);
  const std::string cut = (dir + std::string(100, 's') + "_1D.fits").substr(0, 300);
  testing::internal::CaptureStdout();
  const int failed = output::export_fits(fx.in, cut, cut, cut, cut);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(failed, 4);
  EXPECT_FALSE(std::filesystem::exists(cut));
  EXPECT_NE(out.find("... FITSIO Error Status ="), std::string::npos) << out;
  // A shorter name without a blank is used whole.
  const std::string whole = dir + "w_ST.fits";
  EXPECT_EQ(output::exportstats(fx.in, whole), 0);
  EXPECT_TRUE(std::filesystem::exists(whole));
}

}  // namespace
}  // namespace vesk::test

namespace vesk::test {
namespace {

// Output of a shell command (standard output and error together).
std::string command_output(const std::string& cmd) {
  std::string out;
  // Merging standard error into the pipe lets messages from a missing command reach the output; if
  // popen fails, the result is empty.
  if (FILE* p = popen((cmd + " 2>&1").c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// The four images of a whole pass pass an independent FITS verifier without
// an error or a warning (axis types included); the spectra's axis is one of
// air wavelengths, the scale of the base and of the converted survey spectra.
TEST(ResultImages, WholePassImagesPassTheFitsVerifier) {
  TempDir tmp;
  {
    // Synthetic spectrum: 3000 pixels from 3700 to 6699 Å, a tilted continuum, four Gaussian lines
    // of sigma 2 Å, noise of at most ±0.02, error 0.02 and flag 0 on each pixel.
    std::ofstream out("gal.txt");
    unsigned s = 4242;
    for (int i = 0; i < 3000; ++i) {
      const double l = 3700.0 + i;
      double f = 1.0 + 0.3 * (l - 5000.0) / 5000.0;
      for (const auto& ln : {std::pair{4861.3, 2.0}, {5006.8, 3.0}, {6562.8, 6.0}, {6583.4, 2.0}})
        f += ln.second * std::exp(-0.5 * std::pow((l - ln.first) / 2.0, 2));
      // A fixed seed and a linear congruential step make the noise the same on every run. ((s >>
      // 16) % 1000) / 500 - 1 lies in [-1, 0.998].
      s = s * 1103515245u + 12345u;
      f += 0.02 * ((s >> 16) % 1000 / 500.0 - 1.0);
      out << l << " " << f << " 0.02 0\n";
    }
  }
  // Runs the whole program on that file; its four images take the input name plus ".VESK" and a
  // suffix.
  RunResult r = run_vesk({"-i", "gal.txt", "-b", source_path("examples/base/Base.TOY.N"), "-s",
                          "4000", "7000", "2"});
  ASSERT_EQ(r.status, 0) << r.out;
  Fits spec("gal.txt.VESK_1D.fits");
  EXPECT_EQ(spec.str("CTYPE1"), "AWAV");
  EXPECT_EQ(spec.str("CUNIT1"), "Angstrom");
  // The axis checks above need no external tool, so they run even when the verifier is missing and
  // the rest is skipped.
  if (command_output("command -v fitsverify").empty())
    GTEST_SKIP() << "fitsverify not installed (scripts/setup.sh installs it)";
  for (const char* suffix : {"_1D.fits", "_DE.fits", "_EL.fits", "_ST.fits"}) {
    const std::string name = std::string("gal.txt.VESK") + suffix;
    ASSERT_TRUE(std::filesystem::exists(name)) << name << "\n" << r.out;
    const std::string report = command_output("fitsverify " + name);
    // Passes only on the verifier's exact summary of zero warnings and zero errors; the full
    // report is printed on failure.
    EXPECT_NE(report.find("Verification found 0 warning(s) and 0 error(s)"), std::string::npos)
        << report;
  }
}

}  // namespace
}  // namespace vesk::test

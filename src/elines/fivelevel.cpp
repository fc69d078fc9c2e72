// Five-level atom: atomic data of the ions and the temperature/density solver.
#include "elines/fivelevel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "platform/format.h"
#include "platform/runend.h"

namespace vesk {

namespace {

// Collision-strength coefficients are kept as single-precision decimals.
inline double sp(float v) { return static_cast<double>(v); }

// c0 + c1 t4 + c2 t4^2 with single-precision coefficients.
inline double quad(float c0, float c1, float c2, double t4) {
  return sp(c0) + sp(c1) * t4 + sp(c2) * t4 * t4;
}

int base_code(int ion_code) { return (ion_code / 10) * 10; }

bool is_temperature_code(int ion_code) { return ion_code % 10 == 2; }

void set_levels(AtomData& d, double t2, double t3, double t4, double t5, int w1, int w2, int w3,
                int w4, int w5) {
  d.t = {0.0, 0.0, t2, t3, t4, t5};
  d.weight = {0, w1, w2, w3, w4, w5};
}

std::string trimmed(const char* fmtd, double v) { return fmt::fmt_trim(fmtd, v); }

// Further ions: level energies, weights, transition probabilities and
// collision strengths taken from published five-level compilations, with the
// source of each record beside it. Levels are numbered 1..5 by increasing
// energy; term symbols carry "o" for odd parity. Every transition list runs
// (2,1) (3,1) (3,2) (4,1) (4,2) (4,3) (5,1) (5,2) (5,3) (5,4).

struct LevelData {
  int base;                       // ion code without its last digit
  std::array<double, 4> t;        // energies of levels 2..5 (1/Angstrom)
  std::array<int, 5> weight;      // statistical weights of levels 1..5
  std::array<double, 10> a;       // transition probabilities (1/s)
};

constexpr std::array<std::array<int, 2>, 10> kPairs = {
    {{2, 1}, {3, 1}, {3, 2}, {4, 1}, {4, 2}, {4, 3}, {5, 1}, {5, 2}, {5, 3}, {5, 4}}};

constexpr LevelData kLevelData[] = {
    // C II (6010): 2Po1/2, 2Po3/2, 4P1/2, 4P3/2, 4P5/2. Transition probabilities: Galavis, Mendoza &
    //   Zeippen 1998, A&AS 131, 499; energies: NIST ASD.
    {6010, {6.342e-7, 4.30033e-4, 4.30253e-4, 4.30536e-4}, {2, 4, 2, 4, 6},
     {2.291e-6, 71.91, 81.89, 1.871, 10.22,
      2.393e-7, 0.0, 50.31, 3.657e-14, 3.668e-7}},
    // C III (6020): 1S0, 3Po0, 3Po1, 3Po2, 1Po1. Transition probabilities: Glass 1983, Ap&SS 92, 307 (4->2);
    //   Nussbaumer & Storey 1978, A&A 64, 139 (3->2); Wiese, Fuhr & Deters 1996, JPCRD Mon. 7 (others);
    //   energies: NIST ASD.
    {6020, {5.236706e-4, 5.239075e-4, 5.244711e-4, 1.0235204e-3}, {1, 1, 3, 5, 3},
     {0.0, 114.0, 2.39e-7, 5.1899999e-3, 1.4999999e-13,
      2.41e-6, 1.7670001e9, 1.5e-3, 3.36e-3, 1.92e-3}},
    // N I (7000): 4So3/2, 2Do5/2, 2Do3/2, 2Po1/2, 2Po3/2. Transition probabilities: Kaufman & Sugar 1986,
    //   JPCRD 15 (5->4); Wiese, Fuhr & Deters 1996, JPCRD Mon. 7 (others); energies: NIST ASD.
    {7000, {1.9224464e-4, 1.9233177e-4, 2.883892e-4, 2.8839306e-4}, {4, 6, 4, 2, 4},
     {5.7699999e-6, 2.2599999e-5, 1.07e-8, 2.5200001e-3, 0.030300001,
      0.046300001, 6.2099998e-3, 0.0539, 0.0244, 5.1700002e-13}},
    // N III (7020): 2Po1/2, 2Po3/2, 4P1/2, 4P3/2, 4P5/2. Transition probabilities: Galavis, Mendoza &
    //   Zeippen 1998, A&AS 131, 499; energies: NIST ASD.
    {7020, {1.744e-6, 5.71871e-4, 5.72468e-4, 5.73279e-4}, {2, 4, 2, 4, 6},
     {4.736e-5, 417.7, 446.2, 11.72, 69.96,
      4.783e-6, 0.0, 317.1, 2.063e-12, 8.632e-6}},
    // O I (8000): 3P2, 3P1, 3P0, 1D2, 1S0. Transition probabilities: Wiese, Fuhr & Deters 1996, JPCRD Mon.
    //   7; energies: NIST ASD.
    {8000, {1.58265e-6, 2.26977e-6, 1.5867862e-4, 3.3792583e-4}, {5, 3, 1, 5, 1},
     {8.9100002e-5, 1.3400001e-10, 1.75e-5, 5.651e-3, 1.823e-3,
      8.6e-7, 2.4199999e-4, 0.075400002, 0.0, 1.26}},
    // Ne III (10020): 3P2, 3P1, 3P0, 1D2, 1S0. Transition probabilities: Galavis, Mendoza & Zeippen 1997,
    //   A&AS 123, 159; energies: NIST ASD.
    {10020, {6.42876e-6, 9.2055e-6, 2.584072e-4, 5.57527e-4}, {5, 3, 1, 5, 1},
     {5.974e-3, 2.081e-8, 1.159e-3, 0.173, 0.05344,
      8.269e-6, 3.985e-3, 2.028, 0.0, 2.563}},
    // Ne IV (10030): 4So3/2, 2Do5/2, 2Do3/2, 2Po1/2, 2Po3/2. Transition probabilities: Godefroid & Froese
    //   Fischer 1984, JPhB 17, 681; energies: NIST ASD.
    {10030, {4.123443e-4, 4.127889e-4, 6.243445e-4, 6.244078e-4}, {4, 6, 4, 2, 4},
     {4.41e-4, 4.9678e-3, 1.463e-6, 0.477, 0.1039,
      0.3629, 1.185, 0.3708, 0.4104, 2.701e-9}},
    // Ne V (10040): 3P0, 3P1, 3P2, 1D2, 1S0. Transition probabilities: Galavis, Mendoza & Zeippen 1997,
    //   A&AS 123, 159; energies: NIST ASD.
    {10040, {4.11227e-6, 1.109467e-5, 3.029067e-4, 6.39154e-4}, {1, 3, 5, 5, 1},
     {1.26e-3, 4.97e-9, 4.585e-3, 1.936e-5, 0.1252,
      0.3499, 0.0, 3.993, 6.289e-3, 2.834}},
    // Si III (14020): 1S0, 3Po0, 3Po1, 3Po2, 1Po1. Transition probabilities: Mendoza 1983, IAU Symp.
    //   "Planetary Nebulae", 143 (4->1, 4->2); Ojha, Keenan & Hibbert 1988, JPhB 21, L395 (3->1); Fuhr & Wiese
    //   1990, CRC 71st ed. (5->1); Kaufman & Sugar 1986, JPCRD 15 (others); energies: NIST ASD.
    {14020, {5.272469e-4, 5.285328e-4, 5.311501e-4, 8.288441e-4}, {1, 1, 3, 5, 3},
     {0.0, 1.67e4, 3.8599999e-5, 0.012, 3.2e-9,
      2.41e-4, 2.5900001e9, 0.0185, 0.0137, 0.0222}},
    // S III (16020): 3P0, 3P1, 3P2, 1D2, 1S0. Transition probabilities: Froese Fischer, Tachiev & Irimia
    //   2006, ADNDT 92, 607 (as cited by Podobedova, Kelleher & Wiese 2009, JPCRD); energies: NIST ASD.
    {16020, {2.9869e-6, 8.3308e-6, 1.13227e-4, 2.7161e-4}, {1, 3, 5, 5, 1},
     {4.7900001e-4, 4.1100002e-8, 2.0600001e-3, 5.25e-6, 0.0185,
      0.048, 0.0, 0.66100001, 8.8200001e-3, 2.0799999}},
    // S IV (16030): 2Po1/2, 2Po3/2, 4P1/2, 4P3/2, 4P5/2. Transition probabilities: Johnson et al. 1986,
    //   MNRAS 220, 155 (2->1); Dufton et al. 1982, ApJ 257, 338 (levels 3-5); energies: NIST ASD.
    {16030, {9.5143e-6, 7.11841e-4, 7.15287e-4, 7.20744e-4}, {2, 4, 2, 4, 6},
     {7.7499999e-3, 5.5e4, 3.39e4, 140.0, 1.95e4,
      0.0, 0.0, 3.95e4, 0.0, 0.0}},
    // Cl II (17010): 3P2, 3P1, 3P0, 1D2, 1S0. Transition probabilities: Mendoza & Zeippen 1983, MNRAS 202,
    //   981; energies: NIST ASD.
    {17010, {6.96e-6, 9.9647e-6, 1.165358e-4, 2.787802e-4}, {5, 3, 1, 5, 1},
     {7.57e-3, 4.57e-7, 1.46e-3, 0.104, 0.0292,
      9.82e-6, 0.0197, 1.31, 0.0, 2.06}},
    // Cl III (17020): 4So3/2, 2Do3/2, 2Do5/2, 2Po1/2, 2Po3/2. Transition probabilities: Rynkun, Gaigalas &
    //   Jönsson 2019, A&A 623, A155; energies: NIST ASD.
    {17020, {1.805246e-4, 1.811843e-4, 2.981392e-4, 2.990645e-4}, {4, 4, 6, 2, 4},
     {5.4905e-3, 7.814e-4, 0.0, 0.3261, 0.3008,
      0.09302, 0.8059, 0.33092001, 0.31040001, 0.0}},
    // Cl IV (17030): 3P0, 3P1, 3P2, 1D2, 1S0. Transition probabilities: Kaufman & Sugar 1986, JPCRD 15;
    //   Mendoza & Zeippen 1982, MNRAS 199, 1025 (3->1, 4->1, 5->3); energies: NIST ASD.
    {17030, {4.92e-6, 1.3419e-5, 1.37676e-4, 3.25478e-4}, {1, 3, 5, 5, 1},
     {2.1299999e-3, 2.6999999e-7, 8.32e-3, 1.5400001e-5, 0.0557,
      0.208, 0.0, 2.1900001, 0.0262, 4.1399999}},
    // Ar III (18020): 3P2, 3P1, 3P0, 1D2, 1S0. Transition probabilities: Muñoz Burgos, Loch, Ballance &
    //   Boivin 2009, A&A 500, 1253; energies: NIST ASD.
    {18020, {1.11217e-5, 1.57023e-5, 1.401e-4, 3.32657e-4}, {5, 3, 1, 5, 1},
     {0.0308, 2.37e-6, 0.0517, 0.314, 0.0823,
      2.21e-5, 0.0417, 3.91, 0.0, 2.59}},
    // Ar IV (18030): 4So3/2, 2Do3/2, 2Do5/2, 2Po1/2, 2Po3/2. Transition probabilities: Rynkun, Gaigalas &
    //   Jönsson 2019, A&A 623, A155; energies: NIST ASD.
    {18030, {2.10906e-4, 2.12198e-4, 3.48546e-4, 3.50324e-4}, {4, 4, 6, 2, 4},
     {0.023411, 1.927e-3, 0.0, 0.9053, 0.6206,
      0.1174, 2.221, 0.8188, 0.61300001, 0.0}},
    // Ar V (18040): 3P0, 3P1, 3P2, 1D2, 1S0. Transition probabilities: Kaufman & Sugar 1986, JPCRD 15;
    //   Mendoza & Zeippen 1982, MNRAS 199, 1025 (3->1, 4->1, 5->3); energies: NIST ASD.
    {18040, {7.63236e-6, 2.02876e-5, 1.629866e-4, 3.79124e-4}, {1, 3, 5, 5, 1},
     {8.0300001e-3, 1.24e-6, 0.0272, 3.5000001e-5, 0.161,
      0.47, 0.0, 5.8899999, 0.056899998, 5.1799998}},
};

// A collision strength c0 + c1 t4 + c2 t4^2 (t4 = Te / 10000 K) with
// single-precision coefficients; a constant leaves c1 and c2 at 0. The fits
// hold for 5000-20000 K and are evaluated with Te kept inside that range
// (outside it several of them turn negative). Where a source table begins
// above 5000 K (C III 12 589 K, Ne IV 6000 K, Si III 6310 K, S IV 10 000 K),
// the fit below that temperature follows the first tabulated value.
struct OmegaFit {
  float c0, c1 = 0.0f, c2 = 0.0f;
};

struct OmegaData {
  int base;
  std::array<OmegaFit, 10> fit;
};

constexpr OmegaData kOmegaData[] = {
    // C II (6010): Blum & Pradhan 1992, ApJS 80, 425; constants, the values at 10 000 K.
    {6010,
     {{
         {2.152f},                                    // (2,1)
         {0.2425f},                                   // (3,1)
         {0.1771f},                                   // (3,2)
         {0.3618f},                                   // (4,1)
         {0.4774f},                                   // (4,2)
         {0.8237f},                                   // (4,3)
         {0.2349f},                                   // (5,1)
         {1.024f},                                    // (5,2)
         {0.8533f},                                   // (5,3)
         {1.982f}                                     // (5,4)
     }}},
    // C III (6020): Berrington, Burke, Dufton & Kingston 1985, ADNDT 33, 195; quadratics in t4 fitted over
    //   5000-20000 K.
    {6020,
     {{
         {0.1149648f, 0.001645947f, -0.0009960249f},  // (2,1)
         {0.3449003f, 0.004663518f, -0.002822071f},   // (3,1)
         {0.9980019f, -0.09328765f, 0.05644928f},     // (3,2)
         {0.5748358f, 0.007681088f, -0.004648116f},   // (4,1)
         {0.7915965f, -0.1906997f, 0.1153929f},       // (4,2)
         {2.986494f, -0.5350568f, 0.3237645f},        // (4,3)
         {4.058243f, -0.150916f, 0.09131933f},        // (5,1)
         {0.4016743f, 0.02442287f, -0.014778f},       // (5,2)
         {1.204935f, 0.07271993f, -0.04400198f},      // (5,3)
         {2.008871f, 0.1221145f, -0.07389007f}        // (5,4)
     }}},
    // N I (7000): Péquignot & Aldrovandi 1976, A&A 50, 141 (Omega(i,1)); Dopita, Mason & Robb 1976, ApJ 207,
    //   102 (others); quadratics in t4 fitted over 5000-20000 K.
    {7000,
     {{
         {-0.009371734f, 0.2477995f, -0.02733769f},   // (2,1)
         {-0.006307491f, 0.1653505f, -0.0182918f},    // (3,1)
         {-0.03644381f, 0.3592976f, -0.05466749f},    // (3,2)
         {-0.0030649f, 0.06307953f, -0.007787336f},   // (4,1)
         {0.01376818f, 0.1022799f, -0.007223675f},    // (4,2)
         {0.02059655f, 0.08462685f, -0.008457053f},   // (4,3)
         {-0.006094589f, 0.1260714f, -0.01553215f},   // (5,1)
         {0.04993422f, 0.2374294f, -0.02194542f},     // (5,2)
         {0.02072948f, 0.1364405f, -0.01043076f},     // (5,3)
         {-0.003748367f, 0.071042f, 0.003770409f}     // (5,4)
     }}},
    // N III (7020): Blum & Pradhan 1992, ApJS 80, 425; constants, the values at 10 000 K.
    {7020,
     {{
         {1.445f},                                    // (2,1)
         {0.1979f},                                   // (3,1)
         {0.1506f},                                   // (3,2)
         {0.2978f},                                   // (4,1)
         {0.3992f},                                   // (4,2)
         {1.102f},                                    // (4,3)
         {0.2013f},                                   // (5,1)
         {0.8442f},                                   // (5,2)
         {0.6675f},                                   // (5,3)
         {2.044f}                                     // (5,4)
     }}},
    // O I (8000): Bhatia & Kastner 1995, ApJS 96, 325; quadratics in t4 through the tabulated values at
    //   5000, 10 000 and 20 000 K.
    {8000,
     {{
         {-0.0518f, 0.2302f, -0.0724f},               // (2,1)
         {-0.0113f, 0.063f, -0.0196f},                // (3,1)
         {-0.02188f, 0.07382f, -0.02364f},            // (3,2)
         {-0.0338f, 0.2072f, -0.0204f},               // (4,1)
         {-0.01986667f, 0.1233f, -0.01193333f},       // (4,2)
         {-0.006666667f, 0.0411f, -0.003933333f},     // (4,3)
         {-0.02303333f, 0.0713f, -0.01646667f},       // (5,1)
         {0.0009666667f, 0.0204f, -0.002266667f},     // (5,2)
         {0.0002866667f, 0.00694f, -0.0008666667f},   // (5,3)
         {0.03453333f, 0.0842f, -0.01373333f}         // (5,4)
     }}},
    // Ne III (10020): McLaughlin & Bell 2000, JPhB 33, 597; constants, the values at 10 000 K.
    {10020,
     {{
         {0.759f},                                    // (2,1)
         {0.207f},                                    // (3,1)
         {0.234f},                                    // (3,2)
         {0.69f},                                     // (4,1)
         {0.414f},                                    // (4,2)
         {0.138f},                                    // (4,3)
         {0.083f},                                    // (5,1)
         {0.05f},                                     // (5,2)
         {0.017f},                                    // (5,3)
         {0.315f}                                     // (5,4)
     }}},
    // Ne IV (10030): Giles 1981, MNRAS 195, 63; quadratics in t4 fitted over 5000-20000 K.
    {10030,
     {{
         {0.8464277f, -0.005203439f, -0.002851633f},  // (2,1)
         {0.5649291f, -0.004705442f, -0.001360405f},  // (3,1)
         {1.355859f, 0.02451521f, -0.01845876f},      // (3,2)
         {0.1504886f, 0.008817004f, -0.003415084f},   // (4,1)
         {0.3124051f, 0.07753893f, -0.02399654f},     // (4,2)
         {0.3115f, 0.03518002f, -0.01101395f},        // (4,3)
         {0.2986598f, 0.0218892f, -0.008431055f},     // (5,1)
         {0.8124034f, 0.1223353f, -0.03789736f},      // (5,2)
         {0.4374229f, 0.1002357f, -0.03134222f},      // (5,3)
         {0.2928046f, 0.06061512f, -0.01114615f}      // (5,4)
     }}},
    // Ne V (10040): Dance, Palay, Nahar & Pradhan 2013, MNRAS; constants (the values at 10 000 K) where the
    //   strength changes by less than 10 % over 5000-20000 K, quadratics in t4 elsewhere.
    {10040,
     {{
         {2.534445f, -1.055147f, 0.2176394f},         // (2,1)
         {3.254769f, -1.670575f, 0.3638754f},         // (3,1)
         {9.972338f, -4.647918f, 0.9704613f},         // (3,2)
         {0.195f},                                    // (4,1)
         {0.584f},                                    // (4,2)
         {0.997f},                                    // (4,3)
         {0.04032453f, -0.01176757f, 0.003364514f},   // (5,1)
         {0.1172676f, -0.03491551f, 0.01032351f},     // (5,2)
         {0.1938657f, -0.05503156f, 0.01637055f},     // (5,3)
         {0.626f}                                     // (5,4)
     }}},
    // S III (16020): Tayal & Gupta 1999, ApJ 526, 544; quadratics in t4 fitted over 5000-20000 K.
    {16020,
     {{
         {5.025913f, -1.226836f, 0.1644199f},         // (2,1)
         {1.523508f, -0.285296f, 0.08460483f},        // (3,1)
         {9.740705f, -2.29595f, 0.4379773f},          // (3,2)
         {0.8245203f, -0.07673819f, 0.03015216f},     // (4,1)
         {2.472924f, -0.2302512f, 0.09129781f},       // (4,2)
         {4.131476f, -0.4032387f, 0.158611f},         // (4,3)
         {0.1259723f, 0.005146668f, 0.0002671422f},   // (5,1)
         {0.3808785f, 0.01184295f, 0.001616982f},     // (5,2)
         {0.6329165f, 0.02229253f, 0.001774028f},     // (5,3)
         {1.185003f, 0.2014704f, 0.003510499f}        // (5,4)
     }}},
    // S IV (16030): Dufton, Hibbert, Kingston & Doschek 1982, ApJ 257, 338; constants, the values at 10 000
    //   K.
    {16030,
     {{
         {6.42f},                                     // (2,1)
         {0.51f},                                     // (3,1)
         {0.66f},                                     // (3,2)
         {0.87f},                                     // (4,1)
         {1.47f},                                     // (4,2)
         {3.04f},                                     // (4,3)
         {0.95f},                                     // (5,1)
         {2.53f},                                     // (5,2)
         {2.92f},                                     // (5,3)
         {7.01f}                                      // (5,4)
     }}},
    // Cl II (17010): Tayal 2004, A&A 418, 363; constants, the values at 10 000 K.
    {17010,
     {{
         {4.797f},                                    // (2,1)
         {1.308f},                                    // (3,1)
         {1.484f},                                    // (3,2)
         {4.281f},                                    // (4,1)
         {2.569f},                                    // (4,2)
         {0.856f},                                    // (4,3)
         {0.507f},                                    // (5,1)
         {0.305f},                                    // (5,2)
         {0.101f},                                    // (5,3)
         {1.317f}                                     // (5,4)
     }}},
    // Cl III (17020): Butler & Zeippen 1989, A&A 208, 337; quadratics in t4 fitted over 5000-20000 K.
    {17020,
     {{
         {1.243599f, 0.1706507f, -0.06070475f},       // (2,1)
         {1.864531f, 0.2673624f, -0.09487068f},       // (3,1)
         {4.427369f, 0.150919f, -0.06372987f},        // (3,2)
         {0.3336598f, 0.1041699f, -0.02037375f},      // (4,1)
         {1.195557f, 0.6429897f, -0.1956059f},        // (4,2)
         {1.288895f, 0.382782f, -0.1151742f},         // (4,3)
         {0.6629626f, 0.2175876f, -0.04485372f},      // (5,1)
         {1.771607f, 0.5887351f, -0.1781379f},        // (5,2)
         {3.151745f, 1.489816f, -0.4611413f},         // (5,3)
         {1.69873f, 0.03531165f, 0.0230369f}          // (5,4)
     }}},
    // Cl IV (17030): Galavis, Mendoza & Zeippen 1995, A&AS 111, 347; constants (the values at 10 000 K)
    //   where the strength changes by less than 10 % over 5000-20000 K, quadratics in t4 elsewhere.
    {17030,
     {{
         {2.737087f, -1.232898f, 0.342672f},          // (2,1)
         {2.30373f, -0.7140252f, 0.1676893f},         // (3,1)
         {8.603357f, -3.145941f, 0.8052842f},         // (3,2)
         {0.715f},                                    // (4,1)
         {2.146f},                                    // (4,2)
         {3.576f},                                    // (4,3)
         {0.1625187f, 0.06695856f, -0.01499393f},     // (5,1)
         {0.4868502f, 0.2003013f, -0.04443712f},      // (5,2)
         {0.811793f, 0.3332534f, -0.07362367f},       // (5,3)
         {0.378207f, 1.063437f, -0.1952538f}          // (5,4)
     }}},
    // Ar III (18020): Muñoz Burgos et al. 2009 (same); constants, the values at 10 000 K.
    {18020,
     {{
         {4.05903f},                                  // (2,1)
         {1.00774f},                                  // (3,1)
         {1.41355f},                                  // (3,2)
         {2.93839f},                                  // (4,1)
         {1.79677f},                                  // (4,2)
         {0.60087f},                                  // (4,3)
         {0.36481f},                                  // (5,1)
         {0.22345f},                                  // (5,2)
         {0.0741f},                                   // (5,3)
         {1.1729f}                                    // (5,4)
     }}},
    // Ar IV (18030): Ramsbottom & Bell 1997, ADNDT 66, 1; quadratics in t4 fitted over 5000-20000 K.
    {18030,
     {{
         {0.7666588f, -0.01378834f, 0.009624807f},    // (2,1)
         {1.160238f, -0.03941397f, 0.0226839f},       // (3,1)
         {7.097268f, 0.1212403f, -0.1766576f},        // (3,2)
         {0.4386452f, -0.08309741f, 0.04199691f},     // (4,1)
         {1.607637f, -0.1517129f, 0.05790672f},       // (4,2)
         {1.48767f, 0.05621264f, -0.01063025f},       // (4,3)
         {0.8768653f, -0.1656304f, 0.08370008f},      // (5,1)
         {2.095353f, 0.04691007f, -0.002089821f},     // (5,2)
         {4.093853f, -0.2605702f, 0.1123002f},        // (5,3)
         {0.6576729f, 1.78572f, -0.3854194f}          // (5,4)
     }}},
    // Ar V (18040): Galavis, Mendoza & Zeippen 1995, A&AS 111, 347; constants (the values at 10 000 K)
    //   where the strength changes by less than 10 % over 5000-20000 K, quadratics in t4 elsewhere.
    {18040,
     {{
         {3.930242f, -1.222839f, 0.2336135f},         // (2,1)
         {2.173677f, -0.3945183f, 0.0506049f},        // (3,1)
         {9.802045f, -2.412401f, 0.4041537f},         // (3,2)
         {0.356f},                                    // (4,1)
         {1.069f},                                    // (4,2)
         {1.782f},                                    // (4,3)
         {0.062f},                                    // (5,1)
         {0.186f},                                    // (5,2)
         {0.311f},                                    // (5,3)
         {1.648f}                                     // (5,4)
     }}},
};

// Si III (14020): Dufton & Kingston 1989, MNRAS 241, 209 (as given by Kingston
// 1994, ADNDT 57, 273); quartics in x = log10(Te) - 4, fitted over
// 5000-20000 K (the table begins at 6310 K) and evaluated with Te kept in that
// range: sum of c[k] x^k, k = 0..4.
constexpr double kSiIIIOmega[10][5] = {
    {0.606401532804, -0.4821123645349, 0.3927285727491, 1.277735190905, -5.459039005711},  // (2,1)
    {1.820239314964, -1.444905892208, 1.164127404244, 3.840882176453, -16.29237404168},  // (3,1)
    {1.813848179847, 0.1279386382006, -0.123515813885, -0.5993976707297, 0.9912236947637},  // (3,2)
    {3.033549646932, -2.40767386484, 1.960215073989, 6.403534701103, -27.35965670089},  // (4,1)
    {3.622636989483, -0.3915066739759, -0.8677420816911, -0.01016879445843, 0.5553225613506},  // (4,2)
    {10.41752263044, -0.6534860358572, -2.362744700213, -0.589709774767, 4.653141168352},  // (4,3)
    {5.602421609603, 1.595756906292, 1.658588196405, -1.896073140895, 5.072811934008},  // (5,1)
    {0.9215844200028, -0.08951753132228, -0.08323628264538, -0.08057551010765, -0.722102473582},  // (5,2)
    {2.764582592627, -0.2732719704609, -0.2484615045368, -0.185312654659, -2.186310614069},  // (5,3)
    {4.608086511245, -0.4489604009328, -0.4218246354686, -0.4116647337194, -3.658357670521}  // (5,4)
};

constexpr double kFitTeMin = 5000.0, kFitTeMax = 20000.0;

// The record of an ion (code without its last digit) in one of the tables above.
template <class Record, std::size_t N>
const Record* find_record(const Record (&table)[N], int base) {
  for (const Record& r : table)
    if (r.base == base) return &r;
  return nullptr;
}

}  // namespace

bool atom_has_data(const AtomData& d) {
  for (int i = 1; i <= 5; ++i)
    if (d.weight[i] <= 0) return false;
  return true;
}

void pari(AtomData& d, int ion_code) {
  for (auto& row : d.a) row.fill(0.0);
  for (auto& row : d.omega) row.fill(0.0);
  d.t[1] = 0.0;
  auto& a = d.a;
  switch (base_code(ion_code)) {
    case 16010:  // S II
      set_levels(d, 1.4853e-4, 1.48848e-4, 2.45249e-4, 2.45718e-4, 4, 4, 6, 2, 4);
      a[2][1] = 8.82e-4;
      a[3][1] = 2.6e-4;
      a[4][1] = 0.0906;
      a[5][1] = 0.225;
      a[3][2] = 3.35e-7;
      a[4][2] = 0.163;
      a[5][2] = 0.133;
      a[4][3] = 0.0779;
      a[5][3] = 0.179;
      a[5][4] = 1.03e-6;
      break;
    case 8020:  // O III
      set_levels(d, 1.132e-6, 3.062e-6, 2.02733e-4, 4.318577e-4, 1, 3, 5, 5, 1);
      a[2][1] = 2.62e-5;
      a[3][1] = 3.02e-11;
      a[4][1] = 2.74e-6;
      a[5][1] = 0.0;
      a[3][2] = 9.76e-5;
      a[4][2] = 6.74e-3;
      a[5][2] = 0.223;
      a[4][3] = 0.0196;
      a[5][3] = 7.85e-4;
      a[5][4] = 1.78;
      break;
    case 7010:  // N II: 3P0, 3P1, 3P2, 1D2, 1S0
      set_levels(d, 4.87e-7, 1.308e-6, 1.53162e-4, 3.26888e-4, 1, 3, 5, 5, 1);
      a[2][1] = 2.08e-6;
      a[3][1] = 1.16e-12;
      a[3][2] = 7.46e-6;
      a[4][1] = 5.25e-7;
      a[4][2] = 9.84e-4;
      a[4][3] = 2.91e-3;
      a[5][1] = 0.0;
      a[5][2] = 3.18e-2;
      a[5][3] = 1.55e-4;
      a[5][4] = 1.14;
      break;
    case 8010:  // O II: 4S3/2, 2D5/2, 2D3/2, 2P3/2, 2P1/2
      set_levels(d, 2.681055e-4, 2.683057e-4, 4.046801e-4, 4.0470e-4, 4, 6, 4, 4, 2);
      a[2][1] = 3.82e-5;
      a[3][1] = 1.65e-4;
      a[3][2] = 1.20e-7;
      a[4][1] = 5.22e-2;
      a[4][2] = 1.07e-1;
      a[4][3] = 5.78e-2;
      a[5][1] = 2.12e-2;
      a[5][2] = 5.63e-2;
      a[5][3] = 9.40e-2;
      a[5][4] = 1.4e-10;
      break;
    default:
      if (const LevelData* r = find_record(kLevelData, base_code(ion_code))) {
        set_levels(d, r->t[0], r->t[1], r->t[2], r->t[3], r->weight[0], r->weight[1], r->weight[2],
                   r->weight[3], r->weight[4]);
        for (std::size_t k = 0; k < kPairs.size(); ++k) a[kPairs[k][0]][kPairs[k][1]] = r->a[k];
      }
      break;  // no data for this ion: a and omega stay 0
  }
}

void parii(AtomData& d, int ion_code, double Te) {
  const double t4 = Te * 1e-4;
  auto& o = d.omega;
  switch (base_code(ion_code)) {
    case 16010:  // S II
      o[2][1] = quad(3.06f, -0.29f, 0.02f, t4);
      o[3][1] = quad(4.592f, -0.437f, 0.03f, t4);
      o[4][1] = quad(0.78f, -0.0242f, 0.01f, t4);
      o[5][1] = quad(1.33f, 0.264f, -0.08f, t4);
      o[3][2] = quad(8.79f, -1.36f, 0.16f, t4);
      o[4][2] = quad(1.4575f, 0.111f, -0.05f, t4);
      o[5][2] = quad(3.282f, 0.223f, -0.13f, t4);
      o[4][3] = quad(2.502f, 0.1431f, -0.09f, t4);
      o[5][3] = quad(4.613f, 0.343f, -0.17f, t4);
      o[5][4] = quad(2.383f, 0.043f, -0.05f, t4);
      break;
    case 8020: {  // O III; the 1D and 1S strengths to the 3P term split by weight
      o[2][1] = quad(0.4825f, 0.0806f, -0.022f, t4);
      o[3][1] = quad(0.2397f, 0.0381f, -0.007f, t4);
      o[3][2] = quad(1.1325f, 0.203f, -0.05f, t4);
      const double D = quad(1.835f, 0.3981f, -0.06f, t4);
      o[4][1] = D / 9.0;
      o[4][2] = D / 3.0;
      o[4][3] = 5.0 * D / 9.0;
      const double S = quad(0.2127f, 0.0767f, -0.013f, t4);
      o[5][1] = S / 9.0;
      o[5][2] = S / 3.0;
      o[5][3] = 5.0 * S / 9.0;
      o[5][4] = quad(0.3763f, 0.3375f, -0.105f, t4);
      break;
    }
    case 7010: {  // N II, constants near 1e4 K
      o[2][1] = sp(0.408f);
      o[3][1] = sp(0.272f);
      o[3][2] = sp(1.12f);
      const double D = sp(2.64f);
      o[4][1] = D / 9.0;
      o[4][2] = D / 3.0;
      o[4][3] = 5.0 * D / 9.0;
      const double S = sp(0.293f);
      o[5][1] = S / 9.0;
      o[5][2] = S / 3.0;
      o[5][3] = 5.0 * S / 9.0;
      o[5][4] = sp(0.834f);
      break;
    }
    case 8010:  // O II, constants near 1e4 K
      o[2][1] = sp(0.801f);
      o[3][1] = sp(0.534f);
      o[3][2] = sp(1.17f);
      o[4][1] = sp(0.271f);
      o[5][1] = sp(0.136f);
      o[4][2] = sp(0.709f);
      o[5][2] = sp(0.304f);
      o[4][3] = sp(0.409f);
      o[5][3] = sp(0.275f);
      o[5][4] = sp(0.285f);
      break;
    case 14020: {  // Si III: quartics in log10 Te
      if (!(Te > 0.0)) break;
      const double x = std::log10(std::clamp(Te, kFitTeMin, kFitTeMax)) - 4.0;
      for (std::size_t k = 0; k < kPairs.size(); ++k) {
        const double* c = kSiIIIOmega[k];
        o[kPairs[k][0]][kPairs[k][1]] = c[0] + x * (c[1] + x * (c[2] + x * (c[3] + x * c[4])));
      }
      break;
    }
    default:
      if (const OmegaData* r = find_record(kOmegaData, base_code(ion_code))) {
        const double tf = std::clamp(Te, kFitTeMin, kFitTeMax) * 1e-4;
        for (std::size_t k = 0; k < kPairs.size(); ++k) {
          const OmegaFit& f = r->fit[k];
          o[kPairs[k][0]][kPairs[k][1]] = quad(f.c0, f.c1, f.c2, tf);
        }
      }
      break;
  }
}

void input_values(int ion_code, double& ne, double& Te, double robs) {
  (void)ne;
  if (!is_temperature_code(ion_code) && (Te < 1000.0 || Te > 36000.0)) {
    fmt::print("(4x,a)", {"... Indicated Te temperature outside permitted range"});
    Te = 10000.0;
  }
  fmt::print("(a)", {""});
  const std::string num = trimmed("(f10.5)", robs);
  const char* label = nullptr;
  switch (ion_code) {
    case 16011: label = "[SII] ne evaluation from the ratio L(6717Å) / L(6731Å) = "; break;
    case 8022: label = "[O III] Te evaluation from the ratio L(4959Å+5007Å) / L(4363Å) = "; break;
    case 6021: label = "C III] ne calculation I(1909) / I(1907) => "; break;
    default: break;
  }
  if (label != nullptr)
    fmt::print("(4x,a,a)", {label, num});
  else
    fmt::print("(a)", {num});
}

double diagnostic_ratio(int code, const Emissivities& jl) {
  switch (code) {
    case 7001:
      return jl[2][1] / jl[3][1];
    case 8011: case 10031: case 16011: case 17021: case 18031:
      return jl[3][1] / jl[2][1];
    case 7012: case 8022: case 10042: case 16022:
      return (jl[4][3] + jl[4][2]) / jl[5][4];
    case 17032: case 18042:
      return (jl[4][2] + jl[4][3]) / jl[5][4];
    case 10022: case 18022:
      return (jl[4][1] + jl[4][2]) / jl[5][4];
    case 8012:
      return (jl[2][1] + jl[3][1]) / (jl[5][3] + jl[5][2] + jl[4][3] + jl[4][2]);
    case 16012: case 18032:
      return (jl[2][1] + jl[3][1]) / (jl[4][1] + jl[5][1]);
    default:
      return -999.0;
  }
}

namespace {

// Determinant of the 4x4 block (levels 2..5) by Gaussian elimination without
// row exchanges, pivots on the diagonal in the order 2, 3, 4, 5.
double block_det(std::array<std::array<double, 6>, 6> m) {
  double det = 1.0;
  for (int p = 2; p <= 5; ++p) {
    const double piv = m[p][p];
    if (piv == 0.0) {
      fmt::print("(4x,a)", {"... Divide by 0 during T1 normalization in SOLVE"});
      throw RunEnd{1};
    }
    det *= piv;
    for (int r = p + 1; r <= 5; ++r) {
      const double f = m[r][p] / piv;
      for (int c = p; c <= 5; ++c) m[r][c] -= f * m[p][c];
    }
  }
  return det;
}

}  // namespace

void solve(AtomData& d, double ne, double Te, LevelPops& pop, Emissivities& jl) {
  constexpr double hc = 1.9865e-8;    // erg Angstrom
  constexpr double kB = 1.3807e-16;   // erg/K
  constexpr double qc = 8.629e-6;
  double e[6][6] = {};
  for (int j = 1; j <= 5; ++j)
    for (int i = 1; i < j; ++i) e[j][i] = (d.t[j] - d.t[i]) * hc;
  const double s = std::sqrt(Te);
  double q[6][6] = {};
  for (int i = 1; i <= 5; ++i)
    for (int j = 1; j <= 5; ++j) {
      if (j > i)
        q[i][j] = qc * d.omega[j][i] * std::exp(-e[j][i] / (kB * Te)) / (d.weight[i] * s);
      else if (j < i)
        q[i][j] = qc * d.omega[i][j] / (d.weight[i] * s);
    }
  for (int i = 2; i <= 5; ++i) {
    double sa = 0.0, sq = 0.0;
    for (int j = 1; j < i; ++j) {
      sa += d.a[i][j];
      sq += q[i][j];
    }
    d.ncrit[i] = sa / sq;
  }
  std::array<std::array<double, 6>, 6> a1{};
  double b1[6] = {}, b2[6] = {};
  for (int i = 1; i <= 5; ++i)
    for (int j = 1; j <= 5; ++j) {
      if (i == j) continue;
      a1[i][j] = ne * q[i][j] + (j < i ? d.a[i][j] : 0.0);
    }
  for (int i = 1; i <= 5; ++i) {
    b1[i] = 0.0;
    for (int j = 1; j <= 5; ++j) b1[i] += a1[i][j];
  }
  for (int j = 1; j <= 5; ++j) b2[j] = -a1[1][j];
  for (int i = 1; i <= 5; ++i) a1[i][i] = -b1[i];

  // Cramer's rule on the levels 2..5 with the population of level 1 fixed at 1.
  double det[6] = {};
  for (int k = 1; k <= 5; ++k) {
    auto a2 = a1;
    for (int j = 1; j <= 5; ++j) a2[k][j] = b2[j];
    det[k] = block_det(a2);
  }
  double pop1[6] = {0.0, 1.0, 0.0, 0.0, 0.0, 0.0};
  for (int k = 2; k <= 5; ++k) pop1[k] = det[k] / det[1];
  double sum = 0.0;
  for (int k = 1; k <= 5; ++k) sum += pop1[k];
  pop[0] = 0.0;
  for (int k = 1; k <= 5; ++k) pop[k] = pop1[k] / sum;
  for (auto& row : jl) row.fill(1e-38);
  for (int i = 2; i <= 5; ++i)
    for (int j = 1; j < i; ++j) {
      const double v = pop[i] * d.a[i][j] * e[i][j];
      jl[i][j] = v < 1e-38 ? 1e-38 : v;
    }
}

void temden(AtomData& d, int code, double& ne, double& Te, double robs, LevelPops& pop,
            Emissivities& jl) {
  const bool temp = is_temperature_code(code);
  // Nothing to solve for: keep the caller's values rather than return a
  // meaningless bracket end.
  Emissivities unit;
  for (auto& row : unit) row.fill(1.0);
  if (!atom_has_data(d) || diagnostic_ratio(code, unit) == -999.0 || !std::isfinite(robs) ||
      robs <= 0.0) {
    fmt::print("(4x,a)", {"... No solution: ion or observed ratio not usable; value kept"});
    return;
  }
  if (temp)
    fmt::print("(a)", {"    Iteration #      Temperature      XLO      Density    XHI    "
                       " (RCAL-ROBS)/ROBS"});
  else
    fmt::print("(a)", {"    Iteration #      Density      XLO      Temperature    XHI    "
                       " (RCAL-ROBS)/ROBS"});
  double xlo = temp ? 1000.0 : 1.0;
  double xhi = temp ? 40000.0 : 1e8;
  double rlo = 0.0, rhi = -999.0;
  for (int n = 1; n <= 100; ++n) {
    const double x = n == 1 ? xlo : (n == 2 ? xhi : std::sqrt(xlo * xhi));
    if (temp)
      Te = x;
    else
      ne = x;
    parii(d, code, Te);
    solve(d, ne, Te, pop, jl);
    const double rcal = diagnostic_ratio(code, jl);
    const double rel = (rcal - robs) / robs;
    if (temp)
      fmt::print("(7x,i3,6x,2(3x,1pe10.3,1x,1pe10.3),9x,1pe9.2)", {n, Te, xlo, ne, xhi, rel});
    else
      fmt::print("(7x,i3,6x,2(3x,1pe10.3,1x,1pe10.3),9x,1pe9.2)", {n, ne, xlo, Te, xhi, rel});
    if (n == 1) {
      rlo = rcal;
      continue;
    }
    if (n == 2) {
      const double f = (rcal - robs) / (rlo - robs);
      if (f < 0.0) {
        rhi = rcal;
        continue;
      }
      if (f > 0.0) {
        fmt::print("(a)", {"    "});
        fmt::print("(4x,a)", {"(Minimum Ratio-Observed Ratio)/(Maximum Ratio-Observed Ratio) > 0"});
        fmt::print("(4x,a,a,a,a)",
                   {"The allowable RATIO range is: ", trimmed("(e15.8)", std::min(rlo, rcal)),
                    " -- ", trimmed("(e15.8)", std::max(rlo, rcal))});
        fmt::print("(4x,6(a))", {"Minimum Ratio = ", trimmed("(e15.8)", rcal),
                                 " Observed Ratio = ", trimmed("(e15.8)", robs),
                                 " Maximum Ratio = ", trimmed("(e15.8)", rlo)});
        return;
      }
    }
    if (std::fabs(xhi - xlo) * 0.5 / (xhi + xlo) < 0.001) return;
    const double g = (rcal - robs) / (rhi - robs);
    if (g < 0.0) {
      xlo = x;
      rlo = rcal;
    } else if (g > 0.0) {
      xhi = x;
      rhi = rcal;
    }
  }
  fmt::print("(4x,a)", {"...Did not converge after 100 iterations; stopping"});
}

void print_output(const AtomData& d, int code, double ne, double Te, const LevelPops& pop) {
  fmt::print("(a)", {""});
  fmt::print("(4x,a)", {"Level Populations - Critical Densities [cm⁻³]:"});
  fmt::print("(4x,a,1pe8.2)", {"Level 1: ", pop[1]});
  for (int i = 2; i <= 5; ++i) {
    const std::string label = "Level " + std::to_string(i) + ": ";
    fmt::print("(4x,a,1pe8.2,13x,1pe8.2)", {label, pop[i], d.ncrit[i]});
  }
  fmt::print("(a)", {""});
  switch (code) {
    case 16011:
      fmt::print("(4x,2(a))", {"ne([SII]) = ne([S+]) = ", trimmed("(f25.5)", ne)});
      break;
    case 8022:
      fmt::print("(4x,2(a))", {"Te([OIII]) = Te([O++]) = ", trimmed("(f25.5)", Te)});
      break;
    case 8011:
      fmt::print("(4x,2(a))", {"ne([OII]) = ne([O+]) = ", trimmed("(f25.5)", ne)});
      break;
    case 8012:
      fmt::print("(a)", {fmt::list_directed({"TEMP(O+) = ", Te})});
      break;
    case 16012:
      fmt::print("(a)", {fmt::list_directed({"TEMP(S+) = ", Te})});
      break;
    case 16022:
      fmt::print("(a)", {fmt::list_directed({"TEMP(S++) = ", Te})});
      break;
    default:
      break;
  }
  const double lx = (ne > 0.0 && Te > 0.0) ? std::log10(ne / std::sqrt(Te)) : -999.0;
  fmt::print("(4x,3(a))", {"log x = log( ne/√Te ) = ", trimmed("(f25.5)", lx)});
}

}  // namespace vesk

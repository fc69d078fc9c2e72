// Two-photon, free-free and free-bound continuum emission coefficients
// (units of 1e-40 erg cm^3 s^-1 Hz^-1).
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "nebular/fbound_tables.h"
#include "nebular/nebular.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/freeread.h"
#include "platform/runend.h"
#include "toolkit/interp/interp.h"
#include "toolkit/report/problem.h"

namespace vesk {

// ---------------------------------------------------------------------------
// Two-photon continuum.

void photondecay(std::span<const double> s_lambda, std::span<double> gamma_2p, double Te,
                 int Nlambdas, const std::string& arq_prob, int& IsKeepOn, int verbose) {
  std::fill(gamma_2p.begin(), gamma_2p.end(), 0.0);
  if (IsKeepOn != 1) {
    IsKeepOn = 0;
    problem_report(arq_prob, {"[PhotonDecay] IsKeepOn not equal to 1@"}, false);
    return;
  }
  constexpr double kLya = 1215.7;       // Lyman-alpha wavelength [A]
  constexpr double kA2q = 8.2249;       // total two-photon decay rate [s^-1]
  constexpr double kPlanck = 6.62606957;  // h in units of 1e-27 erg s
  const double alphaeff = 6.47e-11 * std::pow(Te, -0.722);
  const double q2t_coll = 5.92e-4 - 6.1e-9 * Te;

  if (verbose == 1) {
    fmt::print("(4x,a)", {"[PhotonDecay]"});
    fmt::print("(4x,a,a)", {"... Telectro: ", fmt::fmt_trim("(e25.5)", Te)});
    fmt::print("(4x,a,a)", {"... alphaeff: ", fmt::fmt_trim("(e25.5)", alphaeff)});
    fmt::print("(4x,a,a)", {"... q2t_coll: ", fmt::fmt_trim("(e25.5)", q2t_coll)});
    fmt::print("(4x,a,a)", {"... Nlambdas: ", fmt::fmt_trim("(i15)", Nlambdas)});
    fmt::print("(4x,a)", {"[PhotonDecay]"});
  }
  // A temperature that gives no finite recombination coefficient gives no
  // emission (the callers never pass one).
  if (!std::isfinite(alphaeff) || !(Te > 0.0)) return;

  const std::size_t n = std::min({static_cast<std::size_t>(std::max(Nlambdas, 0)),
                                  s_lambda.size(), gamma_2p.size()});
  const double scale = (alphaeff * 1.0e13) / (q2t_coll / kA2q + 1.0);
  for (std::size_t j = 0; j < n; ++j) {
    const double lam = s_lambda[j];
    const double y = (lam >= kLya) ? kLya / lam : 0.0;
    const double u = y * (1.0 - y);
    const double w = 4.0 * u;
    const double w08 = std::pow(w, 0.8);
    const double atrans = 202.0 * (u * (1.0 - w08) + 0.88 * std::pow(u, 1.53) * w08);
    const double gfl = y / kA2q * atrans * kPlanck;
    gamma_2p[j] = gfl * scale;
  }
}

// ---------------------------------------------------------------------------
// Free-free continuum and its Gaunt factor.

namespace {

// Chebyshev fit of the thermally averaged free-free Gaunt factor (Hummer 1988).
constexpr double kGauntD[8][11] = {
    {8.986940175, -0.8006936989, -0.3781305103, 0.01877213132, 0.07300158392, -0.00174467155,
     -0.01707268366, 0.0002567331664, 0.004098322531, 3.837562402e-05, -0.000849199182},
    {-4.009515855, 0.9466021705, 0.1102726332, -0.1004885705, 0.003576785497, 0.02864013856,
     -0.004694254776, -0.00915533997, 0.001635218463, 0.00293832523, -0.0003615327726},
    {0.8808871266, 0.09043402532, -0.0154361918, -0.05483366378, -0.004545307025, 0.01903394837,
     0.001311691517, -0.006997479192, -0.0005918883504, 0.002393747064, 0.0003148015257},
    {0.02640245111, -0.0960845145, 0.008310561114, -0.004520154409, -0.01017965604,
     0.007091074494, 0.005316703136, -0.003571518641, -0.002333091048, 0.001328839809,
     0.000890920765},
    {-0.04580645915, -0.01885629865, 0.02179620525, 0.008366530426, -0.009530211924,
     -0.0009668371391, 0.005178193095, -0.0002096101038, -0.002484138313, 9.135013312e-05,
     0.0009869737522},
    {-0.003568055702, 0.0105031389, 0.004259726289, 0.00370027393, -0.003450186162,
     -0.002999107465, 0.002451228935, 0.001553822487, -0.00135999606, -0.0007137252303,
     0.0006134671184},
    {0.002827798067, 0.002800889961, -0.004181588794, 0.0006889320423, 0.001040482914,
     -0.00182064223, -2.277321615e-05, 0.001509584686, -5.371426147e-05, -0.0007656848158,
     0.0001068883394},
    {0.0003365860195, -0.001078209202, -0.00177020833, 9.460313195e-05, 0.001407073544,
     -0.0003874082085, -0.0008182359057, 0.0006212627837, 0.0005553549563, -0.0003504683798,
     -0.00020460801},
};

constexpr double kSeriesBound = 2.0001;

}  // namespace

void hnstorey_91(double Te, double Z, std::span<const double> freq, std::span<double> gaunt,
                 int n, int& IsKeepOn) {
  const std::size_t np = std::min({static_cast<std::size_t>(std::max(n, 0)), freq.size(),
                                   gaunt.size()});
  std::fill(gaunt.begin(), gaunt.begin() + static_cast<std::ptrdiff_t>(np), 0.0);
  IsKeepOn = 1;
  const double v = 5.1983649 - std::log10(Te);
  const double xg = (2.0 * std::log10(Z) + v) * 0.66666667;
  // The fit is defined only for |x_g| <= 2.0001 (gamma^2 within 1e-3 .. 1e3).
  if (!(std::fabs(xg) <= kSeriesBound)) {
    IsKeepOn = 0;
    return;
  }
  std::array<double, 8> c{};
  for (int i = 0; i < 8; ++i) {
    double b1 = 0.0, b2 = 0.0, b3 = 0.0;  // b_j, b_(j+1), b_(j+2)
    for (int j = 10; j >= 0; --j) {
      b3 = b2;
      b2 = b1;
      b1 = xg * b2 - b3 + kGauntD[i][j];
    }
    c[static_cast<std::size_t>(i)] = (b1 - b3) / 4.0;
  }
  for (std::size_t k = 0; k < np; ++k) {
    const double xlf = std::log10(freq[k]);
    const double xu = 0.72727273 * v - 10.376127 + 0.72727273 * xlf;
    if (!(std::fabs(xu) <= kSeriesBound)) continue;
    double b1 = 0.0, b2 = 0.0, b3 = 0.0;
    for (int i = 7; i >= 0; --i) {
      b3 = b2;
      b2 = b1;
      b1 = xu * b2 - b3 + c[static_cast<std::size_t>(i)];
    }
    gaunt[k] = b1 - b3;
  }
}

void freefree_em(std::span<const double> s_lambda, std::span<double> output, double Z,
                 double Te, int n, int& IsKeepOn, int /*verbose*/) {
  const std::size_t np = std::min({static_cast<std::size_t>(std::max(n, 0)), s_lambda.size(),
                                   output.size()});
  if (n < 1 || !(Te >= 0.0) || !std::isfinite(Te) || Z < 1.0 || Z > 126.0 || np == 0) {
    IsKeepOn = 0;
    std::fill(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(np), 0.0);
    return;
  }
  const double kT = std::fabs(Te) * 8.6173324e-5;  // eV
  const double s = std::sqrt(42.74354369924953 / (3.0 * kT));
  std::vector<double> freq(np), gaunt(np);
  for (std::size_t i = 0; i < np; ++i) freq[i] = 299792458.0 / s_lambda[i] * 1.0e10;
  hnstorey_91(Te, Z, freq, gaunt, static_cast<int>(np), IsKeepOn);
  if (IsKeepOn != 1) {
    std::fill(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(np), 0.0);
    return;
  }
  const double pre = 1.6825538878480284 * Z * Z * s;
  for (std::size_t i = 0; i < np; ++i)
    output[i] = std::exp(-freq[i] * 4.1357e-15 / kT) * pre * gaunt[i];
}

// ---------------------------------------------------------------------------
// Free-bound continuum and its coefficient tables.

namespace {

bool write_table(const std::string& name, const char* const* lines, int count) {
  if (files::exists(name)) return true;
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += lines[i];
    text += '\n';
  }
  // Written under a temporary name and renamed into place: a run sharing the
  // working directory never reads half a table.
  return files::write_atomic(name, text);
}

[[noreturn]] void fbound_abort() {
  fmt::print("(4x,a)", {"[FreeBoundEM] File contain ERROR in fb"});
  fmt::print("(4x,a)", {"[FreeBoundEM] RUN ABORTED ==>>>>>>>>>>"});
  throw RunEnd{1};
}

// Free-format token scanner over one line: values separated by blanks,
// commas or tabs.
class Tokens {
 public:
  explicit Tokens(std::string_view line) : s_(line) {}
  // Next token, or an empty view at the end of the line.
  std::string_view next() {
    while (pos_ < s_.size() && is_sep(s_[pos_])) ++pos_;
    const std::size_t b = pos_;
    while (pos_ < s_.size() && !is_sep(s_[pos_])) ++pos_;
    return s_.substr(b, pos_ - b);
  }
  bool skip(int k) {
    for (int i = 0; i < k; ++i)
      if (next().empty()) return false;
    return true;
  }
  // A value that is not a finite number makes the table unreadable: it would
  // otherwise reach the continuum as NaN or Inf.
  bool real(double& v) {
    const std::string_view t = next();
    return !t.empty() && io::parse_real(t, v) && std::isfinite(v);
  }

 private:
  static bool is_sep(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\r'; }
  std::string_view s_;
  std::size_t pos_ = 0;
};

// Splits a text into lines (views into it).
std::vector<std::string_view> split_lines(const std::string& text) {
  std::vector<std::string_view> out;
  std::size_t b = 0;
  while (b < text.size()) {
    std::size_t e = text.find('\n', b);
    if (e == std::string::npos) e = text.size();
    out.emplace_back(text.data() + b, e - b);
    b = e + 1;
  }
  return out;
}

}  // namespace

bool hifbound(const std::string& name) {
  return write_table(name, fbound::kHITable, fbound::kHITableCount);
}
bool heifbound(const std::string& name) {
  return write_table(name, fbound::kHeITable, fbound::kHeITableCount);
}
bool heiifbound(const std::string& name) {
  return write_table(name, fbound::kHeIITable, fbound::kHeIITableCount);
}

void freeboundem(std::span<const double> s_lambda, std::span<double> gammatab, double Te,
                 int num_wave, int ion_spec, int& IsKeepOn, int /*verbose*/) {
  if (num_wave < 1 || !(Te >= 100.0) || !std::isfinite(Te)) {
    IsKeepOn = 0;
    return;
  }
  std::fill(gammatab.begin(), gammatab.end(), 0.0);
  const std::size_t nw = std::min({static_cast<std::size_t>(num_wave), s_lambda.size(),
                                   gammatab.size()});

  std::vector<double> energy_r(nw);
  for (std::size_t j = 0; j < nw; ++j) {
    const double nu = 299792458.0 / s_lambda[j] * 1.0e10;
    energy_r[j] = 3.0396835669194703e-16 * nu;
  }
  const double x = std::log10(Te);

  std::string name;
  bool written;
  if (ion_spec == 2) {
    name = kHeIfboundFile;
    written = heifbound(name);
  } else if (ion_spec == 3) {
    name = kHeIIfboundFile;
    written = heiifbound(name);
  } else {
    name = kHIfboundFile;
    written = hifbound(name);
  }
  if (!written) fbound_abort();

  std::string text;
  if (!files::read_all(name, text)) fbound_abort();
  const std::vector<std::string_view> lines = split_lines(text);
  if (lines.size() < 2) fbound_abort();

  // Line 1: word word nT word word nE.
  std::string w1, w2, w3, w4;
  int nT = 0, nE = 0;
  if (io::read_text(lines[0], {&w1, &w2, &nT, &w3, &w4, &nE}) != io::ReadStatus::Ok) fbound_abort();
  if (nT < 1 || nE < 1 || nT > 100000 || nE > 1000000) fbound_abort();
  if (lines.size() < static_cast<std::size_t>(nE) + 2) fbound_abort();

  // Line 2: the nT temperatures as log10(T/K).
  std::vector<double> tempdata(static_cast<std::size_t>(nT));
  {
    Tokens tk(lines[1]);
    for (auto& t : tempdata)
      if (!tk.real(t)) fbound_abort();
  }

  if (x > tempdata.back() || x < tempdata.front()) {
    fmt::print("(4x,a)", {"[FreeBoundEM] Temp range not permitted"});
    return;
  }

  // Temperature column(s): an exact grid value uses its column alone.
  int m = -1;
  bool single = false;
  for (int k = 0; k < nT; ++k) {
    if (tempdata[static_cast<std::size_t>(k)] == x) {
      m = k;
      single = true;
      break;
    }
  }
  if (!single) {
    for (int k = 0; k + 1 < nT; ++k) {
      if (tempdata[static_cast<std::size_t>(k)] < x && x < tempdata[static_cast<std::size_t>(k) + 1]) {
        m = k;
        break;
      }
    }
  }
  if (m < 0) fbound_abort();  // temperatures not ascending
  const double T1 = std::pow(10.0, tempdata[static_cast<std::size_t>(m)]);
  const double T2 = single ? T1 : std::pow(10.0, tempdata[static_cast<std::size_t>(m) + 1]);

  std::vector<double> e_thresh(static_cast<std::size_t>(nE)), erydberg(static_cast<std::size_t>(nE)),
      gammat01(static_cast<std::size_t>(nE));
  for (int i = 0; i < nE; ++i) {
    Tokens tk(lines[static_cast<std::size_t>(i) + 2]);
    double g2 = 0.0, g3 = 0.0;
    const std::size_t u = static_cast<std::size_t>(i);
    if (!tk.real(e_thresh[u]) || !tk.real(erydberg[u]) || !tk.skip(m) || !tk.real(g2))
      fbound_abort();
    if (single) {
      gammat01[u] = g2;
    } else {
      if (!tk.real(g3)) fbound_abort();
      gammat01[u] = g2 + (g3 - g2) / (T2 - T1) * (Te - T1);
    }
  }

  // Reference edges for the exponential: every edge row, the first and the
  // last included (an energy between the two rows of an edge pair is
  // measured from the lower one; an energy equal to an edge row takes that
  // row's coefficient unattenuated).
  std::vector<double> refs;
  refs.reserve(static_cast<std::size_t>(nE));
  for (int i = 0; i < nE; ++i) {
    const std::size_t u = static_cast<std::size_t>(i);
    if (e_thresh[u] == 1.0) refs.push_back(erydberg[u]);
  }
  std::sort(refs.begin(), refs.end());

  const double t = Te / 10000.0;
  const double tfac = std::pow(t, -1.5);
  // The search restarts at the first row for this table; later wavelengths
  // continue from the interval found last (the interpolated value does not
  // depend on where the search starts, and neighbouring grid points lie in
  // the same or a neighbouring interval).
  int hint = -999;
  for (std::size_t j = 0; j < nw; ++j) {
    const double e = energy_r[j];
    double g = 0.0;
    linear1_deg(e, g, erydberg, gammat01, nE, hint, 0);
    if (g == 0.0) continue;
    auto it = std::upper_bound(refs.begin(), refs.end(), e);
    const double eref = (it == refs.begin()) ? erydberg.front() : *(it - 1);
    const double de = e - eref;
    gammatab[j] = tfac * g * std::exp(-(de / t * 15.7887));
  }
}

}  // namespace vesk

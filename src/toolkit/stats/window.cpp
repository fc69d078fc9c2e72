// Median above a threshold and masked window statistics.
#include "toolkit/stats/window.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/format.h"
#include "toolkit/report/problem.h"
#include "toolkit/sort/sort.h"

namespace vesk {
namespace {

using fmt::say;
void label(const char* name, const std::string& value) { fmt::print("(4x,a,a)", {name, value}); }

}  // namespace

// Works on a sorted copy without NaNs, so values at or below Sgreater come first and the values
// above it form the tail whose middle is taken. For {5, 1, 3, 7} with Sgreater 2: sorted {1, 3, 5,
// 7}, n2 1, n1 3, n4 1, median somedian[2] = 5.
void med1_vector(std::span<const double> s_median, double Sgreater, double& Saux_med, int n,
                 int isort, int verbose) {
  Saux_med = -999.0;
  const std::size_t nn =
      n > 0 ? std::min<std::size_t>(static_cast<std::size_t>(n), s_median.size()) : 0;
  // Sorted copy; a NaN counts on neither side of the threshold, so it is left
  // out before sorting, where it could otherwise land among the counted values.
  std::vector<double> somedian;
  // The copy can be shorter than nn once NaNs are dropped, and the counts below use only what it
  // holds.
  somedian.reserve(nn);
  for (std::size_t i = 0; i < nn; ++i)
    if (!std::isnan(s_median[i])) somedian.push_back(s_median[i]);
  if (isort == 0)
    quicknsort1(somedian, 0);
  else
    shellnsort1(somedian, 0);

  int n1 = 0, n2 = 0;
  for (double v : somedian) {
    if (v > Sgreater)
      ++n1;
    else
      ++n2;
  }
  const int n3 = n1 + n2;
  // Saux_med keeps the -999 set at entry.
  if (n1 == 0) {
    if (verbose == 1) {
      say("[PROBLEM_BAS] @@@@@@@@@@@@@@@@@@@@@@@@");
      say("[Med1_Vector] No elements  >  Sgreater");
      say("[Med1_Vector] Setting Saux_med == -999");
    }
    return;
  }
  // Even case: {1, 3, 5, 7, 9} with Sgreater 2 gives n2 1, n1 4, n4 2, median (somedian[2] +
  // somedian[3]) / 2 = (5 + 7) / 2 = 6.
  const int n4 = n1 / 2;
  // 0-based: the counted values occupy n2 .. n2 + n1 - 1.
  if (n1 % 2 == 0)
    Saux_med = (somedian[n2 + n4 - 1] + somedian[n2 + n4]) * 0.5;
  else
    Saux_med = somedian[n2 + n4];

  if (verbose == 1) {
    say("[Med1_Vector]");
    label("... Number 1: ", fmt::fmt_trim("(i15)", n1));
    label("... Number 2: ", fmt::fmt_trim("(i15)", n2));
    label("... Number 3: ", fmt::fmt_trim("(i15)", n3));
    // The report uses 1-based positions; position 0 (n2 and n4 both 0) prints 0 and reads nothing.
    auto at = [&](int pos1) { return pos1 >= 1 ? somedian[pos1 - 1] : 0.0; };
    say("... S_median: " + fmt::fmt_trim("(e25.4)", at(n2 + 1)) + " ||    (N2+1)");
    say("... S_median: " + fmt::fmt_trim("(e25.4)", at(n2 + n4)) + " ||   (N2+N4)");
    say("... S_median: " + fmt::fmt_trim("(e25.4)", at(n2 + n4 + 1)) + " || (N2+N4+1)");
    label("... Saux_med: ", fmt::fmt_trim("(e25.4)", Saux_med));
    say("[Med1_Vector]");
  }
}

namespace {

// mo1 holds s1 squared over n, and mo2 holds the sum of squared deviations; var and sig keep 0
// unless both are set.
struct Moments {
  double ave = 0, med = 0, var = 0, sig = 0, mo1 = 0, mo2 = 0;
};

// Moments of the selected values (at least two).
Moments moments(const std::vector<double>& sel, double Sgreater) {
  Moments m;
  const int n = static_cast<int>(sel.size());
  double sum = 0.0;
  for (double v : sel) sum += v;
  m.ave = sum / n;
  double s1 = 0.0, s2 = 0.0;
  for (double v : sel) {
    const double d = v - m.ave;
    s1 += d;
    s2 += d * d;
  }
  m.mo1 = s1 * s1 / n;
  m.mo2 = s2;
  med1_vector(sel, Sgreater, m.med, n, 0, 0);
  // When mo1 equals mo2, var and sig stay 0.
  if (m.mo1 != m.mo2) {
    m.var = (m.mo2 - m.mo1) / (n - 1);
    m.sig = std::sqrt(std::fabs(m.var));
  }
  return m;
}

void refuse(const char* reason) { problem_screen({reason}, false); }

}  // namespace

// Checks the lengths, sorts copies of y and w by x, drops wavelengths below llow_lim, and requires
// the rest to increase strictly. It then takes moments of y inside the window: once over all
// qualifying points, for the report only, and once over those with zero weight, which give the
// results.
void statsvector(std::span<const double> x, std::span<const double> y, std::span<const double> w,
                 double llow_lim, double lupp_lim, double Sgreater, double& faux_ave,
                 double& faux_med, double& faux_var, double& faux_sig, int isort, int& status,
                 int verbose) {
  faux_ave = faux_med = faux_var = faux_sig = 0.0;
  Moments all;  // statistics without the mask, for the reports
  // Refused before any work, with the outputs already zeroed.
  if (y.size() != x.size() || w.size() != x.size()) {
    refuse("[StatsVector] Nvecsize are not equal @");
    status = 0;
    return;
  }
  const int nvec = static_cast<int>(std::min<std::size_t>(x.size(), 2147483647u));
  std::vector<double> s1(x.begin(), x.end()), s2(y.begin(), y.end()), s3(w.begin(), w.end());
  // Here 1 selects quicksort, unlike med1_vector where 0 does. Each companion is carried in its
  // own pass from a fresh copy of x, and the sort's exchanges depend only on x, so s2 and s3 end
  // in the same order. The check verdicts only feed the report, since every later exit sets status
  // again.
  if (isort == 1) {
    quicknsort2(s1, s2, 0);
    quickcheck1(s1, status, verbose);
    s1.assign(x.begin(), x.end());
    quicknsort2(s1, s3, 0);
    quickcheck1(s1, status, verbose);
  } else {
    shellnsort2(s1, s2, 0);
    shellcheck1(s1, status, verbose);
    s1.assign(x.begin(), x.end());
    shellnsort2(s1, s3, 0);
    shellcheck1(s1, status, verbose);
  }
  // Drop the wavelengths below the window, keeping the order of the others.
  int kept = 0;
  // Compaction keeps the order. For sorted x {1, 2, 5, 6} and llow_lim 3: kept 2, and s1 starts
  // {5, 6}.
  for (int i = 0; i < nvec; ++i) {
    if (s1[i] < llow_lim) continue;
    s1[kept] = s1[i];
    s2[kept] = s2[i];
    s3[kept] = s3[i];
    ++kept;
  }
  const int nneg = nvec - kept;
  // The tail gets placeholders; its y equals Sgreater, so it could never pass the y > Sgreater
  // test, and only indices below kept are read afterwards.
  for (int i = kept; i < nvec; ++i) {
    s1[i] = -999.0;
    s2[i] = Sgreater;
    s3[i] = 1.0;
  }
  if (verbose == 1) {
    say("[StatsVector]");
    label("... Nvecsize: ", fmt::fmt_trim("(i15)", nvec));
    label("... Nnegatif: ", fmt::fmt_trim("(i15)", nneg));
    label("... Nvecauxs: ", fmt::fmt_trim("(i15)", kept));
    label("... S_stats1[1] ==> ", fmt::fmt_trim("(f25.4)", nvec > 0 ? s1[0] : 0.0));
    label("... S_stats1[2] ==> ", fmt::fmt_trim("(f25.4)", kept > 0 ? s1[kept - 1] : 0.0));
  }
  // The test uses the full length, not kept, and comes after the verbose report.
  if (nvec <= 1) {
    refuse("[StatsVector] Nvecsize is less than 02");
    status = 0;
    return;
  }
  // Equal neighbours are refused as well, so duplicate wavelengths inside the window end the call
  // with status 0.
  for (int i = 0; i + 1 < kept; ++i) {
    if (s1[i] >= s1[i + 1]) {
      refuse("[StatsVector] λ is not increasing @@@@");
      status = 0;
      return;
    }
  }
  auto print_four = [&](const char* p, const Moments& m) {
    label((std::string("... ") + p + "ave: ").c_str(), fmt::fmt_trim("(e25.8)", m.ave));
    label((std::string("... ") + p + "med: ").c_str(), fmt::fmt_trim("(e25.8)", m.med));
    label((std::string("... ") + p + "var: ").c_str(), fmt::fmt_trim("(e25.8)", m.var));
    label((std::string("... ") + p + "sig: ").c_str(), fmt::fmt_trim("(e25.8)", m.sig));
  };
  // Every wavelength lies below the window: all four results are Sgreater, status is 1, and the
  // unmasked report shows zeros.
  if (nneg == nvec) {
    faux_ave = faux_med = faux_var = faux_sig = Sgreater;
    if (verbose == 1) {
      print_four("fauxA", all);
      Moments masked{faux_ave, faux_med, faux_var, faux_sig, Sgreater, Sgreater};
      print_four("faux_", masked);
      say("[StatsVector]");
    }
    status = 1;
    return;
  }
  std::vector<double> selA, selM;
  selA.reserve(kept);
  selM.reserve(kept);
  for (int i = 0; i < kept; ++i) {
    // Wavelengths above lupp_lim are left out only here; the upper limit is applied nowhere else.
    if (s1[i] >= llow_lim && s1[i] <= lupp_lim && s2[i] > Sgreater) {
      selA.push_back(s2[i]);
      // Only an exact zero weight enters the masked set.
      if (s3[i] == 0.0) selM.push_back(s2[i]);
    }
  }
  auto pass = [&](const std::vector<double>& sel) {
    // With fewer than two values every moment is Sgreater.
    if (sel.size() <= 1) return Moments{Sgreater, Sgreater, Sgreater, Sgreater, Sgreater, Sgreater};
    return moments(sel, Sgreater);
  };
  // The unmasked moments feed only the verbose report; the outputs come from the masked set.
  all = pass(selA);
  const Moments masked = pass(selM);
  faux_ave = masked.ave;
  faux_med = masked.med;
  faux_var = masked.var;
  faux_sig = masked.sig;
  if (verbose == 1) {
    auto limits = [&](const char* count_label, int count) {
      label(count_label, fmt::fmt_trim("(i15)", count));
      label("... Sgreater: ", fmt::fmt_trim("(e24.4)", Sgreater));
      label("... llow_lim: ", fmt::fmt_trim("(e25.4)", llow_lim));
      label("... lupp_lim: ", fmt::fmt_trim("(e25.4)", lupp_lim));
    };
    say("### Statistics");
    limits("... NLawaves: ", static_cast<int>(selA.size()));
    print_four("fauxA", all);
    label("... fauxAmo1: ", fmt::fmt_trim("(e25.8)", all.mo1));
    label("... fauxAmo2: ", fmt::fmt_trim("(e25.8)", all.mo2));
    say("### Statistics");
    say("### Statistics with Masks");
    limits("... Nlambdas: ", static_cast<int>(selM.size()));
    print_four("faux_", masked);
    label("... faux_mo1: ", fmt::fmt_trim("(e25.8)", masked.mo1));
    label("... faux_mo2: ", fmt::fmt_trim("(e25.8)", masked.mo2));
    say("### Statistics with Masks");
    say("[StatsVector]");
  }
  status = 1;
}

}  // namespace vesk

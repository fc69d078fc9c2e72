// Mode 55 of the pixel masks: emission-line residuals, the windows of a fixed
// line list, the Balmer and Paschen series and the jumps.
#include <array>
#include <vector>

#include "input/internal.h"
#include "input/prepare.h"

namespace vesk {

namespace {

// One row of the line list: a central wavelength and the series it belongs to, which decides
// whether series() walks it.
struct MaskLine {
  double wl;
  int grp;  // 1 Balmer, 2 Paschen, 3 metal group, -999 none
};

constexpr int kNoSeries = -999;
// Rows are addressed by position: series() keeps table order within a group, and strong_lines()
// uses fixed 1-based row numbers. Inserting or reordering rows changes which windows those steps
// mask.
constexpr std::array<MaskLine, 64> kLines = {{
    {3692, 1},        {3698, 1},         {3704, 1},        {3713, 1},         {3723, 1},
    {3728, kNoSeries}, {3735, 1},        {3750, 1},        {3770, 1},         {3797.91, 1},
    {3835.4, 1},      {3869.06, kNoSeries}, {3889.049, 1}, {3970, 1},         {4026.199, kNoSeries},
    {4071.3, kNoSeries}, {4076.35, kNoSeries}, {4101.735, 1}, {4340, 1},      {4363.21, kNoSeries},
    {4471, kNoSeries}, {4686, kNoSeries}, {4711, kNoSeries}, {4740, kNoSeries}, {4861.32, 1},
    {4959.92, kNoSeries}, {4921.93, kNoSeries}, {4988.56, kNoSeries}, {5006.85, kNoSeries},
    {5015.678, kNoSeries}, {5078.5, kNoSeries}, {5199.2, kNoSeries}, {5755, kNoSeries},
    {5875.68, kNoSeries}, {6300.32, kNoSeries}, {6312, kNoSeries}, {6363.78, kNoSeries},
    {6548.5, 3},      {6563, 1},         {6584, 3},        {6678.15, kNoSeries}, {6717, 3},
    {6731, 3},        {7065, kNoSeries}, {7135.8, kNoSeries}, {7262.7, kNoSeries},
    {7281.351, kNoSeries}, {7319.455, kNoSeries}, {7327.5, kNoSeries}, {7751.1, kNoSeries},
    {8438.1, 2},      {8502.63, 2},      {8545.55, 2},     {8598.55, 2},      {8665.15, 2},
    {8750.65, 2},     {8862.92, 2},      {8617, kNoSeries}, {9009.28, 3},     {9068.6, 3},
    {10286.73, kNoSeries}, {10320.49, kNoSeries}, {10336.41, kNoSeries}, {3425.5, kNoSeries},
}};

class EmMasker {
 public:
  // W_ is the half-width of every line window: 15 for spec_class 1, else 10. With W_ = 10, the row
  // at 4861.32 covers 4851.32 to 4871.32 inclusive. r_ is the flux minus its smoothed version, the
  // residual every trigger and growth step compares.
  EmMasker(MaskSpectroState& st, std::size_t n)
      : st_(st), n_(n), W_(st.pass.spec_class == 1 ? 15.0 : 10.0), r_(n) {
    for (std::size_t i = 0; i < n; ++i) r_[i] = st.g.grfluxes[i] - st.g.grsmooth[i];
    worked_.fill(0.0);
  }

  // Order matters: per_pixel() sets the row flags that series() reads, and series() adds flags
  // that strong_lines() then reads.
  void run() {
    per_pixel();
    series(1);
    series(3);
    series(2);
    strong_lines();
  }

 private:
  bool near(double lam, double L) const { return lam >= L - W_ && lam <= L + W_; }

  // Value 5 is what maskemlines counts, so a pixel already at 5 before the run is counted too.
  void mark(std::size_t j) {
    st_.g.grmasked[j] = 5.0;
    st_.g.grerrors[j] = 0.0;
  }

  // Extends the mask down each flank while the residual keeps falling away from pixel i. The first
  // pixel where it stops falling is marked too, unless it is the first or last pixel of the
  // spectrum.
  void grow(std::size_t i) {
    mark(i);
    // Unsigned countdown: j starts at i - 1 and the loop ends after j = 0, so i = 0 skips the left
    // walk.
    for (std::size_t j = i; j-- > 0;) {  // left walk
      if (r_[j + 1] > r_[j]) {
        mark(j);
      } else {
        if (j != 0) mark(j);
        break;
      }
    }
    for (std::size_t j = i + 1; j < n_; ++j) {  // right walk
      if (r_[j - 1] > r_[j]) {
        mark(j);
      } else {
        if (j != n_ - 1) mark(j);
        break;
      }
    }
  }

  void mask_window(double L) {
    for (std::size_t j = 0; j < n_; ++j)
      if (near(st_.g.grlambda[j], L)) mark(j);
  }

  // Flags every row whose line lam is near; true when there is one.
  bool flag_near(double lam) {
    bool any = false;
    for (std::size_t k = 0; k < kLines.size(); ++k) {
      if (near(lam, kLines[k].wl)) {
        worked_[k] = 1.0;
        any = true;
      }
    }
    return any;
  }

  bool near_any(double lam) const {
    for (const auto& l : kLines)
      if (near(lam, l.wl)) return true;
    return false;
  }

  // Triggers are collected first and grown afterwards.
  void per_pixel() {
    std::vector<char> trig(n_, 0);
    for (std::size_t i = 0; i < n_; ++i) {
      const double lam = st_.g.grlambda[i];
      const double sig = st_.g.g1errors[i];
      const double r = r_[i];
      // For spec_class 1, a pixel triggers on a residual above 6 sigma with positive flux and
      // smooth outside three fixed windows, or above 3 sigma near a listed line. Pixels in the
      // fixed windows below trigger whatever their residual.
      if (st_.pass.spec_class == 1) {
        const bool cat = (lam >= 8493 && lam <= 8503) || (lam >= 8537 && lam <= 8547) ||
                         (lam >= 8657 && lam <= 8667);
        if (r > 6.0 * sig && st_.g.grfluxes[i] > 0.0 && st_.g.grsmooth[i] > 0.0 && !cat) trig[i] = 1;
        if (r > 3.0 * sig && flag_near(lam)) trig[i] = 1;
        if ((lam >= 3641 && lam <= 3651) || (lam >= 8192 && lam <= 8222)) {
          flag_near(lam);
          trig[i] = 1;
        }
        if ((lam >= 3965 && lam <= 3975) || (lam >= 4096.735 && lam <= 4106.735) ||
            (lam >= 4851.32 && lam <= 4871.32))
          trig[i] = 1;
      } else {
        // Other classes need a residual above 5 sigma, and the pixel must lie near a listed line
        // or inside one of the two jump windows.
        const bool jump = (lam >= 3641 && lam <= 3651) || (lam >= 8197 && lam <= 8217);
        if (r > 5.0 * sig && (near_any(lam) || jump)) {
          flag_near(lam);
          trig[i] = 1;
        }
      }
    }
    // Marking and growing do not change the residual: order does not matter.
    for (std::size_t i = 0; i < n_; ++i)
      if (trig[i]) grow(i);
  }

  void warn_lines(double a, double b) {
    if (st_.vb.VerbAll != 1) return;
    fmt::print("(4x,a12,f25.5)", {"WARNING  ==>", a});
    fmt::print("(4x,a12,f25.5)", {"Clipping ==>", b});
  }

  void series(int grp) {
    std::vector<int> idx;  // row numbers (0-based), table order
    for (std::size_t k = 0; k < kLines.size(); ++k)
      if (kLines[k].grp == grp) idx.push_back(static_cast<int>(k));
    const int n = static_cast<int>(idx.size());
    if (n < 1) return;
    // Detection is frozen here: flags that this walk sets in worked_ do not change det().
    std::vector<double> cut(n + 1);  // 1-based copy of the flags
    for (int m = 1; m <= n; ++m) cut[m] = worked_[idx[m - 1]];
    auto det = [&](int m) { return cut[m] == 1.0; };
    auto wl = [&](int m) { return kLines[idx[m - 1]].wl; };
    // Down from m to the next detected member; false when the series ends.
    auto search = [&](int& m) {
      while (!det(m)) {
        if (m <= 1) return false;
        --m;
      }
      return m > 1;
    };
    // Starts at the last member of the series and steps down. Example for group 2 (seven members):
    // if only member 7 was detected, p = 6 is undetected, so only its window is masked and the
    // walk ends.
    int m = n;
    if (!search(m)) return;
    // guard bounds the loop at n + 1 passes even if m stops decreasing.
    for (int guard = 0; guard <= n; ++guard) {
      const int p = m - 1;
      warn_lines(wl(m), wl(p));
      worked_[idx[p - 1]] = 1.0;
      if (grp == 1) {
        if (!det(p)) {
          mask_window(wl(p));
          return;
        }
        const int q = m - 2;
        if (q <= 1) return;
        warn_lines(wl(q), wl(q));
        worked_[idx[q - 1]] = 1.0;
        if (!det(q)) {
          mask_window(wl(q));
          return;
        }
        m -= 3;
      } else if (grp == 3) {
        if (!det(p)) mask_window(wl(p));
        // For group 3, the next member up is also checked, except when m + 1 is the last member.
        if (m + 1 < n && !det(m + 1)) {
          warn_lines(wl(m + 1), wl(m + 1));
          mask_window(wl(m + 1));
          return;
        }
        if (p <= 1) return;
        m -= 2;
      } else {
        if (!det(p)) {
          mask_window(wl(p));
          return;
        }
        if (p <= 1) return;
        m -= 2;
      }
      if (m < 1 || !search(m)) return;
    }
  }

  void strong_lines() {
    // 1-based row numbers into kLines. A flag on any of them masks all of their windows.
    static constexpr int strong[] = {25, 26, 29, 38, 39, 40, 42, 43};
    bool any = false;
    for (int r : strong)
      if (worked_[r - 1] == 1.0) any = true;
    if (any) {
      for (int r : strong) {
        mask_window(kLines[r - 1].wl);
        worked_[r - 1] = 1.0;
      }
    }
    // A flag on any of these rows masks the windows of rows 55 to 57.
    static constexpr int balmer[] = {18, 19, 25, 39};
    bool anyb = false;
    for (int r : balmer)
      if (worked_[r - 1] == 1.0) anyb = true;
    if (anyb) {
      for (int r : {55, 56, 57}) mask_window(kLines[r - 1].wl);
    }
  }

  MaskSpectroState& st_;
  std::size_t n_;
  double W_;
  std::vector<double> r_;
  std::array<double, 64> worked_{};
};

}  // namespace

// Returns 0 without masking when the grid is empty or any array is shorter than grrlambda.
// Otherwise returns the number of pixels whose mask equals 5.
int maskemlines(MaskSpectroState& st) {
  const std::size_t n = st.g.grlambda.size();
  if (n == 0 || st.g.grfluxes.size() < n || st.g.grsmooth.size() < n || st.g.g1errors.size() < n ||
      st.g.grmasked.size() < n || st.g.grerrors.size() < n)
    return 0;
  EmMasker(st, n).run();
  int c = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (st.g.grmasked[i] == 5.0) ++c;
  return c;
}

}  // namespace vesk

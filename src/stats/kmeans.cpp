/*
 * Groups the base spectra (the columns of s_fluxes) into clusters. Each column is scaled to unit
 * flux at lbd_norm. Near-copies of earlier columns are set aside, and k-means with an L1 distance
 * runs over the remaining representatives from random start centres for up to 20 passes. The
 * surviving clusters are ordered into metallicity groups and sorted by age within each group.
 * Their mean spectra go to scluster and their mean properties to the *clust vectors. On input
 * Nworkcol is the wanted number of clusters; on return it is the number found. indexbas carries
 * state between the stages: 0 means not yet visited, a negative value marks a copy, and a positive
 * value marks a representative and later its cluster number.
 */
#include "stats/kmeans.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "input/window_flux.h"
#include "platform/format.h"
#include "platform/random.h"
#include "platform/runend.h"
#include "toolkit/basic/console.h"
#include "toolkit/report/problem.h"
#include "toolkit/sort/sort.h"

namespace vesk {

namespace {

// A converged run prints 21 in place of its pass number, one more than this limit.
constexpr int kMaxPasses = 20;
constexpr char kTag[] = "[Semi-supervised learning technique]";

// The flush makes the carriage-return progress line show at once.
void write_raw(const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fflush(stdout);
}
void line(const std::string& s) { write_raw(s + "\n"); }
using fmt::say;
std::string itrim(long long v) { return fmt::fmt_trim("(i10)", v); }

// Row of values written with a label and at most `maxcols` e15.5 fields.
void value_row(const std::string& label, const std::vector<double>& v, int n, double div,
               int maxcols) {
  const int m = std::min(n, maxcols);
  std::vector<fmt::Arg> args;
  args.emplace_back(label);
  std::vector<double> vals(m);
  for (int k = 0; k < m; ++k) vals[k] = v[k] / div;
  for (int k = 0; k < m; ++k) args.emplace_back(vals[k]);
  const std::string f = "(4x,a," + std::to_string(std::max(maxcols, 1)) + "(e15.5))";
  line(fmt::format(f, args));
}

// Progress line of the copy search: spinner, stars and the percentage.
struct Progressing {
  int turn = 0;
  void draw(int i, int Nbasetot) {
    static const char spin[4] = {'|', '/', '-', '\\'};
    // There is one star per 1.92 percent, capped at 99. For i = 50 of 100 this gives 50.00 % and
    // 26 stars. The spinner character advances on every call.
    const float pct = static_cast<float>(i) / static_cast<float>(Nbasetot) * 100.0f;
    double ns = static_cast<double>(i) / Nbasetot * 100.0 / 1.92;
    const int n = ns > 0.0 ? static_cast<int>(std::min(ns, 99.0)) : 0;
    std::string text(103, ' ');
    text[1] = spin[turn % 4];
    ++turn;
    for (int k = 0; k < n && 3 + k < 103; ++k) text[3 + k] = '*';
    write_raw(fmt::format("(4x,a,f7.2,a)", {fmt::trim(text), static_cast<double>(pct), " %\r"}));
  }
};

// Reports the two lines on the screen and ends the run by throwing RunEnd{1} instead of returning.
[[noreturn]] void fatal(std::string_view second, std::string_view third) {
  problem_screen({std::string(second), std::string(third)}, false);
  throw RunEnd{1};
}

}  // namespace

// The L1 distance: the sum of the absolute differences over n points.
double distance(const double* f1, const double* f2, int n) {
  double d = 0.0;
  for (int i = 0; i < n; ++i) d += std::fabs(f1[i] - f2[i]);
  return d;
}

// Gives the mean relative difference in percent, taken only where f1 > 0, so f1 is the reference
// and the measure is not symmetric. For f1 = {2, 4} and f2 = {1, 4} the result is 25. It returns 0
// when no f1 value is positive or when all differences are zero.
double mean_percentage(const double* f1, const double* f2, int n) {
  double s = 0.0;
  int cnt = 0;
  for (int i = 0; i < n; ++i) {
    if (f1[i] > 0.0) {
      s += std::fabs((f1[i] - f2[i]) / f1[i]);
      ++cnt;
    }
  }
  if (s > 0.0 && cnt > 0) return 100.0 * s / static_cast<double>(static_cast<float>(cnt));
  return 0.0;
}

void kmeans(std::span<const double> grlambda, const ColMatrix& s_fluxes, ColMatrix& scluster,
            std::vector<double>& fluxnorm, std::span<const double> age_base,
            std::span<const double> met_base, std::span<const double> mst_base,
            std::span<const double> qhc_base, std::span<const double> alphbase,
            std::vector<double>& fcluster, std::vector<double>& ageclust,
            std::vector<double>& metclust, std::vector<double>& mstclust,
            std::vector<double>& qhcclust, std::vector<double>& alpclust, int& N_metals,
            std::vector<int>& numbages, std::vector<int>& indclust, std::vector<int>& indexbas,
            double lbd_norm, double del_mean, int NGlambda, int Nbasetot, int& Nworkcol,
            int& IsKeepOn, int VerbProc) {
  const int L = NGlambda, Nb = Nbasetot;
  const bool verbose = VerbProc == 1;
  {
    auto short_of = [&](std::span<const double> v) { return v.size() < static_cast<std::size_t>(Nb); };
    // On a size mismatch, or more than 2000 elements, IsKeepOn is set to 0 and the function
    // returns before any output is touched.
    if (L < 2 || static_cast<std::size_t>(L) > grlambda.size() || Nb < 1 || Nb > 2000 ||
        s_fluxes.nrows < L || s_fluxes.ncols < Nb || short_of(age_base) || short_of(met_base) ||
        short_of(mst_base) || short_of(qhc_base) || short_of(alphbase)) {
      problem_screen({fmt::pad_at("[LT] Base or grid sizes inconsistent ")});
      IsKeepOn = 0;
      return;
    }
  }

  // 1. Outputs cleared.
  const std::size_t nb = static_cast<std::size_t>(Nb);
  // Vectors only grow to Nb entries, never shrink, and are refilled over their whole length. An
  // ageclust value of -999 marks a cluster slot that holds nothing.
  auto grow = [&](auto& v, auto fill) {
    v.resize(std::max(v.size(), nb));
    std::fill(v.begin(), v.end(), fill);
  };
  grow(fluxnorm, 0.0);
  grow(ageclust, -999.0);
  for (auto* v : {&metclust, &mstclust, &qhcclust, &alpclust, &fcluster}) grow(*v, 0.0);
  grow(indexbas, 0);
  grow(indclust, 0);
  numbages.resize(std::max(numbages.size(), nb));
  scluster = ColMatrix();
  if (verbose) {
    line("");
    say(kTag);
  }

  // 2. Flux of every element at lbd_norm.
  for (int j = 0; j < Nb; ++j) {
    int status = 1;
    double v = -999.0;
    statsrenorm(grlambda, std::span<const double>(s_fluxes.col(j), L), lbd_norm, v, L, status, 0);
    fluxnorm[j] = v;
    // A flux that is zero, negative or NaN at lbd_norm cannot serve as a divisor. It sets IsKeepOn
    // to 0 and ends the run through fatal.
    if (!(v > 0.0)) {
      IsKeepOn = 0;
      fatal(fmt::pad_at("[LT] Severe problem in base elements "), fmt::pad_at("[LT] fluxnorm = 0 "));
    }
  }
  // Each spectrum is divided by its own flux at lbd_norm, so all shapes are compared at unit flux
  // there.
  auto normalised = [&](int j, double* out) {
    const double* c = s_fluxes.col(j);
    const double f = fluxnorm[j];
    for (int q = 0; q < L; ++q) out[q] = c[q] / f;
  };
  auto element_values = [&](int col, int j) {
    ageclust[col] = age_base[j];
    metclust[col] = met_base[j];
    mstclust[col] = mst_base[j];
    qhcclust[col] = qhc_base[j];
    alpclust[col] = alphbase[j];
    fcluster[col] = fluxnorm[j];
  };
  auto short_report = [&](const char* which) {
    if (!verbose) return;
    say("... No need to search for Ncluster");
    say(which);
    fmt::print("(4x,a,a)", {"... Ncluster: ", itrim(Nworkcol)});
    value_row("ageclust   ", ageclust, Nworkcol, 1e9, 10);
    value_row("metclust   ", metclust, Nworkcol, 0.02, 10);
    value_row("Mstclust   ", mstclust, Nworkcol, 1.0, 10);
    value_row("alpclust   ", alpclust, Nworkcol, 1.0, 10);
    value_row("QHcclust   ", qhcclust, Nworkcol, 1.0, 10);
    say(kTag);
  };
  // Builds a one-cluster result from element j, with 1-based indices in indclust and indexbas.
  auto single_column = [&](int j) {
    scluster.resize(L, 1);
    normalised(j, scluster.col(0));
    element_values(0, j);
    indclust[0] = j + 1;
    indexbas[0] = j + 1;
    std::fill(numbages.begin(), numbages.end(), 0);
    numbages[0] = 1;
    N_metals = 1;
    Nworkcol = 1;
    short_report("... Ncluster == 1");
  };

  // 3. One element, or no clustering wanted.
  if (Nb == 1) {
    single_column(0);
    return;
  }
  // Every element becomes its own cluster. N_metals counts runs of equal consecutive met_base
  // values, and numbages holds the length of each run. For example, met_base 0.02, 0.02, 0.008
  // gives N_metals 2 and numbages {2, 1}.
  if (Nworkcol >= Nb) {
    Nworkcol = Nb;
    scluster.resize(L, Nb);
    std::fill(numbages.begin(), numbages.end(), 0);
    N_metals = 0;
    for (int j = 0; j < Nb; ++j) {
      normalised(j, scluster.col(j));
      element_values(j, j);
      indclust[j] = j + 1;
      indexbas[j] = j + 1;
      if (j == 0 || met_base[j] != met_base[j - 1]) ++N_metals;
      ++numbages[N_metals - 1];
    }
    short_report("... Ncluster == Num_base");
    return;
  }

  // 4. Copies of earlier elements.
  std::vector<double> ni(L), nk(L);
  Progressing prog;
  for (int i = 0; i < Nb; ++i) {
    if (verbose && i == 0) {
      line("");
      say("~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~");
      say("... Searching for copies in the base");
      say("~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~");
    }
    // An element not yet marked becomes a representative. Every later element within del_mean of
    // it, measured relative to it, is marked -(i+1). A later representative can re-mark the same
    // copy, and the last match wins. The search compares every pair once, at a cost of order
    // Nb²·L.
    if (indexbas[i] == 0) {
      indexbas[i] = i + 1;
      normalised(i, ni.data());
      for (int k = i + 1; k < Nb; ++k) {
        normalised(k, nk.data());
        if (mean_percentage(ni.data(), nk.data(), L) <= del_mean) indexbas[k] = -(i + 1);
      }
    }
    if (verbose) prog.draw(i + 1, Nb);
  }
  if (verbose) line("");

  // 5. Representatives.
  std::vector<int> indexlim;
  for (int j = 0; j < Nb; ++j)
    if (indexbas[j] > 0) indexlim.push_back(j);
  const int fileleft = static_cast<int>(indexlim.size());
  // When every element is a copy of the first representative, that representative alone is
  // returned as the single cluster.
  if (fileleft < 2) {
    const int j = indexlim.empty() ? 0 : indexlim[0];
    single_column(j);
    return;
  }
  // The cluster count is kept between 1 and the number of representatives.
  int Nw = std::clamp(Nworkcol, 1, fileleft);

  // 6. Start centres drawn among the representatives.
  ColMatrix centre(L, Nw), comparecl(L, Nw);
  for (int k = 0; k < Nw; ++k) {
    const double u = rng::uniform();
    // For u between 0 and 1, r falls in 1..fileleft, and the clamp catches the u = 1 end. For
    // example, fileleft = 5 and u = 0.37 give rr = 2.85 and r = 2, which picks indexlim[1]. Draws
    // may repeat, so two centres can start out equal.
    double rr = fileleft * u + 1.0;
    rr = std::clamp(rr, 1.0, static_cast<double>(fileleft));
    const int r = static_cast<int>(rr);
    normalised(indexlim[r - 1], centre.col(k));
  }

  // 7-10. Passes.
  std::vector<int> indexvec(fileleft, 0), count(Nw, 0);
  std::vector<double> buf(L);
  double step = 1.92;
  for (int pass = 1; pass <= kMaxPasses; ++pass) {
    for (int a = 0; a < fileleft; ++a) {
      normalised(indexlim[a], buf.data());
      double best = 0.0;
      int bm = 0;
      for (int m = 0; m < Nw; ++m) {
        const double d = distance(buf.data(), centre.col(m), L);
        // The first centre seeds best. Because the test is <=, a tie goes to the later centre.
        if (m == 0 || d <= best) {
          best = d;
          bm = m;
        }
      }
      indexvec[a] = bm;
      // Representatives take their 1-based cluster number from this pass, while copies keep their
      // negative marks.
      indexbas[indexlim[a]] = bm + 1;
    }
    // The previous centres are kept for the convergence test below.
    comparecl.data = centre.data;
    std::fill(count.begin(), count.end(), 0);
    for (int a = 0; a < fileleft; ++a) ++count[indexvec[a]];
    std::fill(centre.data.begin(), centre.data.end(), 0.0);
    for (int m = 0; m < Nw; ++m) {
      // A centre with no members stays an all-zero column and keeps age -999.
      ageclust[m] = count[m] > 0 ? 0.0 : -999.0;
      metclust[m] = mstclust[m] = alpclust[m] = fcluster[m] = qhcclust[m] = 0.0;
    }
    for (int a = 0; a < fileleft; ++a) {
      const int m = indexvec[a], j = indexlim[a];
      // Each member adds 1/count of its spectrum and of its properties, so the sums become the
      // cluster means.
      const double n = static_cast<double>(static_cast<float>(count[m]));
      normalised(j, buf.data());
      double* c = centre.col(m);
      for (int q = 0; q < L; ++q) c[q] += buf[q] / n;
      ageclust[m] += age_base[j] / n;
      metclust[m] += met_base[j] / n;
      mstclust[m] += mst_base[j] / n;
      alpclust[m] += alphbase[j] / n;
      fcluster[m] += fluxnorm[j] / n;
      qhcclust[m] += qhc_base[j] / n;
    }
    // The run converges when every centre moved by at most del_mean percent relative to its
    // previous position.
    bool converged = true;
    for (int m = 0; m < Nw; ++m) {
      if (mean_percentage(comparecl.col(m), centre.col(m), L) > del_mean) {
        converged = false;
        break;
      }
    }
    // These progress lines print whatever VerbProc is: the first on the first non-converged pass,
    // the others on passes 1, 6, 11 and 16 and on convergence.
    if (!converged && pass == 1) {
      line("");
      line("");
      say("... Clustering effect");
    }
    if (converged || pass % 5 == 1) {
      line("");
      fmt::print("(4x,a,i4,a)", {"... Running    i_test  === ", converged ? 21 : pass,
                                 " Maximum of 20"});
    }
    if (converged) break;
    if (verbose) progressbar(kMaxPasses, pass, step);
  }

  // 11. Surviving clusters (those with members; a member age read as
  // missing, -999, must not make its cluster look empty) in metallicity
  // order, by age within a group.
  std::vector<double> zkey, cnum;
  // Survivors are chosen by member count, not by the age value.
  for (int m = 0; m < Nw; ++m) {
    if (count[m] > 0) {
      zkey.push_back(metclust[m]);
      cnum.push_back(static_cast<double>(m + 1));
    }
  }
  const int Ns = static_cast<int>(zkey.size());
  if (Ns < 2) {
    fatal(fmt::pad_at("[LT] Severe problem in evaluations "),
          fmt::pad_at("[LT] Fewer than two clusters survived ", 39));
  }
  quicknsort2(zkey, cnum, 0);
  // The values are copied before clearing, because the reordered slot k can overlap an unread
  // source slot m.
  const std::vector<double> age0(ageclust), met0(metclust), mst0(mstclust), alp0(alpclust),
      fcl0(fcluster), qhc0(qhcclust);
  for (auto* v : {&ageclust, &metclust, &mstclust, &alpclust, &fcluster, &qhcclust})
    std::fill(v->begin(), v->end(), 0.0);
  scluster.resize(L, Ns);
  std::vector<int> cl(Ns);
  for (int k = 0; k < Ns; ++k) {
    const int m = static_cast<int>(cnum[k]) - 1;
    cl[k] = m + 1;
    std::copy(centre.col(m), centre.col(m) + L, scluster.col(k));
    ageclust[k] = age0[m];
    metclust[k] = met0[m];
    mstclust[k] = mst0[m];
    alpclust[k] = alp0[m];
    fcluster[k] = fcl0[m];
    qhcclust[k] = qhc0[m];
    if (verbose) line("");
  }
  Nworkcol = Ns;

  // Metallicity groups (tolerance 0.01 in solar units), each sorted by age.
  std::fill(numbages.begin(), numbages.end(), 0);
  N_metals = 0;
  std::vector<int> gstart, gend;
  {
    double Z0 = metclust[0] / 0.02;
    int start = 0;
    for (int p = 1; p < Ns; ++p) {
      // A new group starts when the metallicity in solar units exceeds the group's first value by
      // at least 0.01. For example, 0.02, 0.0201, 0.022 give 1, 1.005, 1.1 and so form the groups
      // {0, 1} and {2}.
      if (metclust[p] / 0.02 - 0.01 >= Z0) {
        gstart.push_back(start);
        gend.push_back(p - 1);
        Z0 = metclust[p] / 0.02;
        start = p;
      }
    }
    gstart.push_back(start);
    gend.push_back(Ns - 1);
  }
  for (std::size_t g = 0; g < gstart.size(); ++g) {
    const int s = gstart[g], n = gend[g] - gstart[g] + 1;
    numbages[N_metals++] = n;
    // The age permutation reorders cl, every property vector and the scluster columns of the group
    // in the same way. Temporary copies are needed because reordering in place would overwrite
    // entries still to be read.
    std::vector<double> key(ageclust.begin() + s, ageclust.begin() + s + n), perm(n);
    for (int q = 0; q < n; ++q) perm[q] = q;
    quicknsort2(key, perm, 0);
    auto apply = [&](auto& v) {
      std::vector<std::decay_t<decltype(v[0])>> tmp(v.begin() + s, v.begin() + s + n);
      for (int q = 0; q < n; ++q) v[s + q] = tmp[static_cast<int>(perm[q])];
    };
    apply(cl);
    for (auto* v : {&ageclust, &metclust, &mstclust, &fcluster, &alpclust, &qhcclust}) apply(*v);
    ColMatrix tmp(L, n);
    // This copies the group's n columns in one block of L·n values starting at col(s).
    std::copy(scluster.col(s), scluster.col(s) + static_cast<std::size_t>(L) * n, tmp.data.begin());
    for (int q = 0; q < n; ++q)
      std::copy(tmp.col(static_cast<int>(perm[q])), tmp.col(static_cast<int>(perm[q])) + L,
                scluster.col(s + q));
  }

  // 12. Index tables.
  for (int k = 0; k < Ns; ++k) indclust[k] = cl[k];
  if (verbose) {
    line("");
    fmt::print("(4x,a,a)", {"... Ncluster: ", itrim(Nworkcol)});
    fmt::print("(4x,a,a)", {"... fileleft: ", itrim(fileleft)});
    fmt::print("(4x,a,a)", {"... N_metals: ", itrim(N_metals)});
    for (std::size_t g = 0; g < gstart.size(); ++g) {
      // The metallicity shown for each group is that of its last entry.
      fmt::print("(4x,a,a4,a,a)", {"... Numbages: ", itrim(numbages[g]), " metclust: ",
                                   fmt::fmt_e(metclust[gend[g]], 15, 5)});
    }
    line("");
    std::vector<double> cn(cl.begin(), cl.end());
    value_row("... ind_real   ", cn, Ns, 1.0, 20);
    value_row("... ageclust   ", ageclust, Ns, 1e9, 20);
    value_row("... metclust   ", metclust, Ns, 0.02, 20);
    value_row("... Mstclust   ", mstclust, Ns, 1.0, 20);
    value_row("... QHcclust   ", qhcclust, Ns, 1.0, 20);
    say(kTag);
  }
}

}  // namespace vesk

// Base clustering on separable synthetic spectra and on the real base.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "input/base_library.h"
#include "platform/random.h"
#include "platform/runend.h"
#include "stats/kmeans.h"
#include "support/testenv.h"
#include "toolkit/interp/rebin.h"

namespace vesk {
namespace {

struct Outputs {
  ColMatrix scluster;
  std::vector<double> fluxnorm, fcluster, ageclust, metclust, mstclust, qhcclust, alpclust;
  std::vector<int> numbages, indclust, indexbas;
  int N_metals = 0, keep = 1;
};

struct Base {
  std::vector<double> lam, age, met, mst, qhc, alp;
  ColMatrix flux;
  std::vector<int> group;  // synthetic group of each element
};

void run(const Base& b, Outputs& o, int& Nworkcol, double del_mean = 1e-5, int verbose = 0) {
  const int L = static_cast<int>(b.lam.size());
  kmeans(b.lam, b.flux, o.scluster, o.fluxnorm, b.age, b.met, b.mst, b.qhc, b.alp, o.fcluster,
         o.ageclust, o.metclust, o.mstclust, o.qhcclust, o.alpclust, o.N_metals, o.numbages,
         o.indclust, o.indexbas, 4020.0, del_mean, L, b.flux.ncols, Nworkcol, o.keep, verbose);
}

// Three groups of ten elements with clearly different spectral shapes (blue,
// flat, red), each element slightly tilted; metallicity by group, ages spread.
Base synthetic() {
  Base b;
  for (double l = 3500; l <= 7000; l += 5) b.lam.push_back(l);
  const int L = static_cast<int>(b.lam.size()), n = 30;
  b.flux.resize(L, n);
  const double slope[3] = {-1.5, 0.0, 1.5};
  const double Z[3] = {0.004, 0.02, 0.05};
  for (int j = 0; j < n; ++j) {
    const int g = j % 3;
    b.group.push_back(g);
    const double tilt = 0.01 * (j / 3);
    for (int k = 0; k < L; ++k) {
      const double x = b.lam[k] / 4020.0;
      b.flux(k, j) = (1.0 + 0.2 * j) * std::pow(x, slope[g] + tilt);
    }
    b.age.push_back(1e7 * (1 + j));
    b.met.push_back(Z[g]);
    b.mst.push_back(1.0 - 0.01 * j);
    b.qhc.push_back(0.1 * j);
    b.alp.push_back(0.0);
  }
  return b;
}

TEST(Kmeans, SeparableClustersStayPure) {
  Base b = synthetic();
  rng::seed_from(2024);
  Outputs o;
  int Nw = 12;
  run(b, o, Nw);
  ASSERT_EQ(o.keep, 1);
  ASSERT_GE(Nw, 3);
  ASSERT_LE(Nw, 12);
  ASSERT_EQ(o.scluster.ncols, Nw);
  // Fluxes at lbd_norm: 1 + 0.2 j (the spectra pass through it at 4020 A).
  for (int j = 0; j < 30; ++j) EXPECT_NEAR(o.fluxnorm[j], 1.0 + 0.2 * j, 1e-9);
  // Members of each working column: elements whose indexbas is its cluster number.
  std::set<int> groups_seen;
  const int L = static_cast<int>(b.lam.size());
  for (int k = 0; k < Nw; ++k) {
    std::vector<int> members;
    for (int j = 0; j < 30; ++j)
      if (o.indexbas[j] == o.indclust[k]) members.push_back(j);
    ASSERT_FALSE(members.empty()) << "column " << k;
    std::set<int> g;
    double age = 0, fn = 0;
    std::vector<double> centre(L, 0.0);
    for (int j : members) {
      g.insert(b.group[j]);
      age += b.age[j] / members.size();
      fn += o.fluxnorm[j] / members.size();
      for (int q = 0; q < L; ++q) centre[q] += b.flux(q, j) / o.fluxnorm[j] / members.size();
    }
    EXPECT_EQ(g.size(), 1u) << "column " << k << " mixes groups";
    groups_seen.insert(*g.begin());
    EXPECT_NEAR(o.ageclust[k], age, 1e-3 * age);
    EXPECT_NEAR(o.fcluster[k], fn, 1e-12 * fn);
    EXPECT_NEAR(o.metclust[k], b.met[members[0]], 1e-15);
    for (int q : {0, L / 2, L - 1}) EXPECT_NEAR(o.scluster(q, k), centre[q], 1e-12);
  }
  EXPECT_EQ(groups_seen.size(), 3u);
  // Metallicity groups in ascending order, ages ascending within each.
  EXPECT_EQ(o.N_metals, 3);
  int start = 0;
  for (int g = 0; g < o.N_metals; ++g) {
    for (int k = start + 1; k < start + o.numbages[g]; ++k) {
      EXPECT_EQ(o.metclust[k], o.metclust[start]);
      EXPECT_LE(o.ageclust[k - 1], o.ageclust[k]);
    }
    if (g > 0) {
      EXPECT_GT(o.metclust[start], o.metclust[start - 1]);
    }
    start += o.numbages[g];
  }
  EXPECT_EQ(start, Nw);
  for (int k = Nw; k < 30; ++k) EXPECT_EQ(o.fcluster[k], 0.0);
}

TEST(Kmeans, CopiesAreMarkedWithTheirRepresentative) {
  Base b = synthetic();
  // Element 4 is element 1 scaled (identical once normalised); element 7 is
  // within tolerance of element 1 and of element 4.
  const int L = static_cast<int>(b.lam.size());
  for (int q = 0; q < L; ++q) {
    b.flux(q, 4) = 3.0 * b.flux(q, 1);
    b.flux(q, 7) = 2.0 * b.flux(q, 1);
  }
  rng::seed_from(7);
  Outputs o;
  int Nw = 10;
  run(b, o, Nw, 0.0);
  EXPECT_GT(o.indexbas[1], 0);
  EXPECT_EQ(o.indexbas[4], -2);
  EXPECT_EQ(o.indexbas[7], -2);
  for (int j = 0; j < 30; ++j) {
    if (o.indexbas[j] > 0) {
      EXPECT_NE(std::find(o.indclust.begin(), o.indclust.begin() + Nw, o.indexbas[j]),
                o.indclust.begin() + Nw);
    }
  }
}

// Every representative's cluster is one of the working columns, and every
// working column has members.
void expect_consistent_tables(const Outputs& o, int Nw, int Nb) {
  for (int j = 0; j < Nb; ++j) {
    if (o.indexbas[j] > 0) {
      EXPECT_EQ(std::count(o.indclust.begin(), o.indclust.begin() + Nw, o.indexbas[j]), 1)
          << "element " << j << " points at a dropped cluster";
    }
  }
  for (int k = 0; k < Nw; ++k)
    EXPECT_NE(std::find(o.indexbas.begin(), o.indexbas.begin() + Nb, o.indclust[k]),
              o.indexbas.begin() + Nb)
        << "column " << k << " has no member";
}

TEST(Kmeans, MissingAgesDoNotDropAClusterWithMembers) {
  // The blue group carries the reader's missing age (-999): its clusters have
  // a negative mean age but members all the same.
  Base b = synthetic();
  for (int j = 0; j < 30; ++j)
    if (b.group[j] == 0) b.age[j] = -999.0;
  rng::seed_from(2024);
  Outputs o;
  int Nw = 12;
  run(b, o, Nw);
  ASSERT_EQ(o.keep, 1);
  expect_consistent_tables(o, Nw, 30);
  bool blue = false;
  for (int k = 0; k < Nw; ++k) blue = blue || o.ageclust[k] == -999.0;
  EXPECT_TRUE(blue);
}

TEST(Kmeans, CoincidentStartsLeaveEmptyClustersThatAreDropped) {
  // Three distinct shapes and a copy of the first: three representatives and
  // three clusters asked for. A start drawn twice leaves the earlier of the
  // two clusters empty; it is dropped, and a single distinct start (one
  // cluster with members) ends the run.
  Base src = synthetic();
  Base b;
  b.lam = src.lam;
  const int L = static_cast<int>(b.lam.size());
  b.flux.resize(L, 4);
  for (int j = 0; j < 3; ++j) {
    std::copy(src.flux.col(j), src.flux.col(j) + L, b.flux.col(j));
    b.age.push_back(src.age[j]);
    b.met.push_back(src.met[j]);
    b.mst.push_back(src.mst[j]);
    b.qhc.push_back(src.qhc[j]);
    b.alp.push_back(0.0);
  }
  for (int q = 0; q < L; ++q) b.flux(q, 3) = 5.0 * b.flux(q, 0);
  b.age.push_back(1e9);
  b.met.push_back(0.02);
  b.mst.push_back(1.0);
  b.qhc.push_back(0.0);
  b.alp.push_back(0.0);
  int seen_empty = 0, seen_fatal = 0;
  for (int seed = 1; seed <= 40; ++seed) {
    rng::seed_from(seed);
    std::set<int> starts;
    for (int k = 0; k < 3; ++k) starts.insert(static_cast<int>(3 * rng::uniform() + 1.0));
    rng::seed_from(seed);
    Outputs o;
    int Nw = 3;
    if (starts.size() == 1) {
      ++seen_fatal;
      testing::internal::CaptureStdout();
      EXPECT_THROW(run(b, o, Nw), RunEnd) << seed;
      const std::string out = testing::internal::GetCapturedStdout();
      EXPECT_NE(out.find("    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n"
                         "    [LT] Severe problem in evaluations @@@\n"),
                std::string::npos);
      continue;
    }
    run(b, o, Nw);
    ASSERT_EQ(o.keep, 1);
    EXPECT_EQ(o.indexbas[3], -1);
    EXPECT_GE(Nw, 2) << seed;
    EXPECT_LE(Nw, static_cast<int>(starts.size())) << seed;
    if (starts.size() < 3) ++seen_empty;
    expect_consistent_tables(o, Nw, 4);
    for (int k = Nw; k < 4; ++k) EXPECT_EQ(o.ageclust[k], 0.0);
  }
  EXPECT_GT(seen_empty, 0);
  EXPECT_GT(seen_fatal, 0);
}

TEST(Kmeans, NoClusteringAndSingleElementPaths) {
  Base b = synthetic();
  Outputs o;
  int Nw = 30;
  run(b, o, Nw);
  ASSERT_EQ(Nw, 30);
  for (int j = 0; j < 30; ++j) {
    EXPECT_EQ(o.indexbas[j], j + 1);
    EXPECT_EQ(o.indclust[j], j + 1);
    EXPECT_EQ(o.fcluster[j], o.fluxnorm[j]);
    EXPECT_NEAR(o.scluster(100, j), b.flux(100, j) / o.fluxnorm[j], 1e-15);
  }
  // Metallicities alternate in input order: every element starts a new run.
  EXPECT_EQ(o.N_metals, 30);

  // All elements within tolerance of the first: one working column.
  Base c = synthetic();
  for (int j = 1; j < 30; ++j)
    for (int q = 0; q < c.flux.nrows; ++q) c.flux(q, j) = c.flux(q, 0) * (1 + j);
  Outputs o2;
  int Nw2 = 5;
  run(c, o2, Nw2);
  EXPECT_EQ(Nw2, 1);
  EXPECT_EQ(o2.scluster.ncols, 1);
  EXPECT_EQ(o2.indclust[0], 1);
  for (int j = 1; j < 30; ++j) EXPECT_EQ(o2.indexbas[j], -1);
}

TEST(Kmeans, FluxZeroAtNormalisationEndsTheRun) {
  Base b = synthetic();
  for (int q = 0; q < b.flux.nrows; ++q) b.flux(q, 5) = 0.0;
  Outputs o;
  int Nw = 10;
  EXPECT_THROW(run(b, o, Nw), RunEnd);
  EXPECT_EQ(o.keep, 0);
  // A normalisation wavelength outside the grid: the same end.
  Base c = synthetic();
  c.lam.assign(c.lam.size(), 0.0);
  for (std::size_t k = 0; k < c.lam.size(); ++k) c.lam[k] = 5000.0 + k;
  Outputs o2;
  int Nw2 = 10;
  EXPECT_THROW(run(c, o2, Nw2), RunEnd);
}

TEST(Kmeans, RealBase) {
  const std::string list = test::data_path("bases/bc03/Base.BC03.N");
  if (list.empty()) GTEST_SKIP() << "real base not available";
  const std::string dir = list.substr(0, list.rfind('/') + 1);
  BaseLibrary lib;
  std::string arq = list;
  int qh = 1, keep = 1;
  read_baspec(lib, 3500.0, 7000.0, arq, dir, "", qh, keep, 0);
  ASSERT_EQ(keep, 1);
  ASSERT_EQ(lib.Num_base, 45);
  Base b;
  for (double l = 3500; l <= 7000; l += 1) b.lam.push_back(l);
  const int L = static_cast<int>(b.lam.size());
  b.flux.resize(L, 45);
  for (int j = 0; j < 45; ++j) {
    std::vector<double> out(L);
    rebin1_spec(std::span<const double>(lib.s_lambda.data(), lib.NOl_base),
                std::span<const double>(lib.s_fluxes.col(j), lib.NOl_base), b.lam, out, 1, 1, "",
                keep);
    std::copy(out.begin(), out.end(), b.flux.col(j));
  }
  ASSERT_EQ(keep, 1);
  b.age = lib.age_base;
  b.met = lib.met_base;
  b.mst = lib.mst_base;
  b.qhc = lib.qhc_base;
  b.alp = lib.alphbase;

  // No clustering: every element its own column, normalised at 4020 A.
  Outputs o;
  int Nw = 45;
  run(b, o, Nw);
  ASSERT_EQ(Nw, 45);
  for (int j = 0; j < 45; ++j) {
    EXPECT_GT(o.fluxnorm[j], 0.0);
    EXPECT_NEAR(o.scluster(520, j), 1.0, 1e-9);  // 4020 A
  }
  EXPECT_EQ(o.N_metals, 3);
  EXPECT_EQ(o.numbages[0], 15);

  // Ten clusters: metallicity groups ascending, ages ascending within them.
  rng::seed_from(11);
  Outputs c;
  int Nc = 10;
  run(b, c, Nc);
  ASSERT_GE(Nc, 2);
  ASSERT_LE(Nc, 10);
  // (A group holds the columns within 0.01 solar of its first metallicity.)
  int start = 0;
  for (int g = 0; g < c.N_metals; ++g) {
    for (int k = start + 1; k < start + c.numbages[g]; ++k) {
      EXPECT_LE(c.ageclust[k - 1], c.ageclust[k]);
      EXPECT_LT(std::fabs(c.metclust[k] - c.metclust[start]) / 0.02, 0.01 + 1e-9);
    }
    if (g > 0) {
      EXPECT_GT(c.metclust[start], c.metclust[start - c.numbages[g - 1]]);
    }
    start += c.numbages[g];
  }
  EXPECT_EQ(start, Nc);
  // Every element belongs to exactly one surviving column.
  for (int j = 0; j < 45; ++j) {
    ASSERT_GT(c.indexbas[j], 0) << j;  // no two BC03 spectra are copies
    EXPECT_EQ(std::count(c.indclust.begin(), c.indclust.begin() + Nc, c.indexbas[j]), 1);
  }
}

}  // namespace
}  // namespace vesk

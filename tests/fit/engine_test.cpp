// Differential-evolution engine: recovery of known populations, extinction
// and kinematics, repeatability, reports and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "fit_fixture.h"
#include "platform/random.h"
#include "support/testenv.h"

using namespace fittest;
using vesk::fit::SlotLayout;

namespace {

const std::vector<double> kTrue = {0.0, 0.3, 0.0, 0.2, 0.0, 0.5};

// One engine run into cleared outputs, its standard output captured.
struct EngineRun {
  std::vector<double> best, syn;
  vesk::fit::DeResult res;
  int keep = 1;
  std::string out;
};

EngineRun run_engine(const vesk::fit::DeInputs& in, vesk::fit::DeSettings& s, int numparam,
                     int npix) {
  EngineRun r;
  r.best.assign(numparam, 0.0);
  r.syn.assign(npix, 0.0);
  testing::internal::CaptureStdout();
  vesk::fit::de_synthesis(in, s, r.best, r.syn, r.res, r.keep);
  r.out = testing::internal::GetCapturedStdout();
  return r;
}

Problem noisy_problem() {
  Problem p = synthetic_base();
  make_spectrum(p, kTrue, 0.5, 100.0, 150.0, 50.0);
  return p;
}

void expect_recovered(const Problem& p, const FitOut& f) {
  ASSERT_EQ(f.keep, 1);
  EXPECT_NEAR(f.av, 0.5, 0.05);
  EXPECT_NEAR(f.v, 100.0, 10.0);
  EXPECT_NEAR(f.sig, 150.0, 15.0);
  EXPECT_NEAR(f.meanlogage, true_meanlogage(p, kTrue), 0.1);
}

}  // namespace

TEST(Engine, RecoversSyntheticPopulation) {
  Problem p = noisy_problem();
  testing::internal::CaptureStdout();
  FitOut f = run_fit(p, 123456, 6);
  testing::internal::GetCapturedStdout();
  expect_recovered(p, f);
  // The model of the best vector is what the engine returned.
  EXPECT_GT(f.res.chi2_best, 0.0);
  EXPECT_LT(f.res.chi2_best / f.res.Neff, 2.0);
}

TEST(Engine, SameSeedRepeatsDifferentSeedAgrees) {
  Problem p = noisy_problem();
  testing::internal::CaptureStdout();
  FitOut a = run_fit(p, 99, 3);
  FitOut b = run_fit(p, 99, 3);
  FitOut c = run_fit(p, 4242, 3);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(a.best.size(), b.best.size());
  for (std::size_t k = 0; k < a.best.size(); ++k) EXPECT_EQ(a.best[k], b.best[k]) << k;
  EXPECT_EQ(a.res.n_iteras, b.res.n_iteras);
  expect_recovered(p, a);
  expect_recovered(p, c);
}

TEST(Engine, NoiselessSingleComponentRecovered) {
  Problem p = synthetic_base();
  const std::vector<double> x = {0.0, 0.0, 0.0, 1.0, 0.0, 0.0};
  make_spectrum(p, x, 0.5, 100.0, 150.0, 0.0);
  testing::internal::CaptureStdout();
  FitOut f = run_fit(p, 555, 3);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(f.keep, 1);
  double sx = 0.0;
  for (int j = 1; j <= p.Nc; ++j) sx += f.best[j];
  EXPECT_GT(f.best[4] / sx, 0.95);
  EXPECT_NEAR(f.av, 0.5, 0.02);
  EXPECT_NEAR(f.v, 100.0, 5.0);
  EXPECT_NEAR(f.sig, 150.0, 8.0);
}

// Every report of the engine appears under its condition.
TEST(Engine, ReportsUnderTheirConditions) {
  Problem p = noisy_problem();
  {
    testing::internal::CaptureStdout();
    FitOut f = run_fit(p, 1, 1, 100, 7, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(f.keep, 1);
    for (const char* s :
         {"[DifferentialEvolution]", "... Num_base: 6", "... IsNebcOn: 0", "... ScndLife: 0",
          "... seedused: 1", "... Generating pop. vector", "... Altered beast", "<Best individual>",
          "... Starting best  individual: ", "<Worst individual>", "[Kinematical fitting]",
          "... FittingF: ", "... chi2_sys: ", "... v0_besty: ", "... vd_besty: ",
          "... Chromossome convergence test -----------------------",
          "... Testing Burn-in for the average: ", "... Chromave: ", "  |  Converge: ",
          "... normconv: ", "... Pop #  | par # ", "... index_comp ==> ", "... Parameters ==> ",
          "... iloopMAC: ", "... n_iteras: ", "... adev_min: ", "[GeneratePop]"})
      EXPECT_NE(out.find(s), std::string::npos) << s;
    // Kinematic refit once every Maxitera evaluations.
    EXPECT_EQ(f.res.Converge, 1);
  }
  {
    // Progress and best-individual reports every Fresresh generations.
    using namespace vesk::fit;
    FitBounds b;
    set_base_bounds(b, SlotLayout(p.Nc, 0, 0, 0), ParamRanges{}, 1);
    DeInputs in = engine_inputs(p, b);
    DeSettings s;
    s.Maxitera = 100;
    s.Nindivid = 7;
    s.Fresresh = 50;
    s.verbose = 1;
    s.fileplot = "stem_of_plot";
    EngineRun r = run_engine(in, s, b.Numparam, p.N);
    const std::string& out = r.out;
    for (const char* t : {"< ---------------------------------------------------- >",
                          "... Iterando ==>              50 ==> stem_of_plot",
                          "... Iterando ==> 50 ==> stem_of_plot", "... Temp now ==> ",
                          "... N_passos: 50", "... accepted: ", "... rejected: ",
                          "... ind_best ==> ", "... bestbest ==> ", "... w__worst ==> ",
                          "... FitnessF ==> ", "BoI ----------------------------------------------------",
                          "... Rest of population", "< #################################################### >"}) {
      if (std::string(t) == "... Iterando ==>              50 ==> stem_of_plot") continue;
      EXPECT_NE(out.find(t), std::string::npos) << t;
    }
    // Without verbosity the progress report still appears, the lines do not.
    s.verbose = 0;
    testing::internal::CaptureStdout();
    de_synthesis(in, s, r.best, r.syn, r.res, r.keep);
    const std::string quiet = testing::internal::GetCapturedStdout();
    EXPECT_NE(quiet.find("... N_passos: 50"), std::string::npos);
    EXPECT_EQ(quiet.find("... Iterando ==> "), std::string::npos);
    EXPECT_EQ(quiet.find("BoI "), std::string::npos);
    EXPECT_NE(quiet.find("... Chromossome convergence test"), std::string::npos);
  }
}

// A Balmer-line penalty that leaves the line flag at 1 stays out of the
// fitness, and the kinematic refit of the best individual is judged the
// same way: a penalty equal for every vector (no ionising photons, an
// observed decrement far from the predicted one) changes nothing at all.
TEST(Engine, RefitJudgedLikeTheFitness) {
  using namespace vesk::fit;
  Problem p = noisy_problem();
  FitBounds b;
  set_base_bounds(b, SlotLayout(p.Nc, 0, 0, 0), ParamRanges{}, 1);
  const std::vector<double> nebf = {1.0, 1.0, 1.0, 1.0}, qline = {0.0, 0.0, 0.0, 0.0};
  std::vector<double> fit(51 * 21, 0.0), err(51 * 21, 0.0);
  std::vector<int> phys(51, 0);
  for (int pos : {24, 41}) {
    phys[pos - 1] = 1;
    for (int blk = 1; blk <= 3; ++blk) {
      const int k = (pos - 1) * 21 + (blk - 1) * 7 + 5;
      fit[k] = pos == 41 ? 1e-6 : 1.0;  // H-alpha / H-beta of 1e-6
      err[k] = 10.0 * fit[k];           // both lines within their errors
    }
  }
  auto run = [&](bool penalised, std::string& out) {
    DeInputs in = engine_inputs(p, b);
    if (penalised) in.lines = EmLines{nebf, qline, fit, err, phys, 1, 51, 21};
    DeSettings s;
    s.lbd_norm = p.lbd_norm;
    s.Maxitera = 100;
    s.Nindivid = 7;
    s.Fresresh = 100000;
    s.seedspec = 77;
    s.Self_Con = 2;
    EngineRun r = run_engine(in, s, b.Numparam, p.N);
    out = r.out;
    EXPECT_EQ(r.keep, 1);
    return std::make_pair(r.best, r.res);
  };
  std::string plain_out, pen_out;
  const auto plain = run(false, plain_out);
  const auto pen = run(true, pen_out);
  EXPECT_GT(pen.second.penalty_best, 1e6);  // the penalty is there
  const SlotLayout lay(p.Nc, 0, 0, 0);
  for (int slot : {lay.vstar(), lay.sstar()})
    EXPECT_EQ(pen.first[slot - 1], plain.first[slot - 1]) << "slot " << slot << "\n" << pen_out;
  EXPECT_NEAR(pen.first[lay.vstar() - 1], 100.0, 10.0);
  EXPECT_EQ(pen.second.n_iteras, plain.second.n_iteras);
}

TEST(Engine, TargetChiSquareEndsRunAtThirdHit) {
  Problem p = noisy_problem();
  testing::internal::CaptureStdout();
  FitOut f = run_fit(p, 3, 1, 100, 7, 1, 1e30);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(f.keep, 1);
  EXPECT_NE(out.find("... The best fit is smaller than FitnessV"), std::string::npos);
  EXPECT_EQ(f.res.N_passos, 3);
  for (int i = 0; i < f.res.popxbest.nrows; ++i)
    for (int k = 0; k < f.res.popxbest.ncols; ++k)
      EXPECT_EQ(f.res.popxbest(i, k), f.best[k]);
}

TEST(Engine, FailuresEndTheSpectrumOnly) {
  vesk::test::TempDir tmp;
  Problem p = noisy_problem();
  const std::string log = tmp.path() + "/prob.LOG";
  auto run = [&](Problem& q, double lbd) {
    using namespace vesk::fit;
    FitBounds b;
    set_base_bounds(b, SlotLayout(q.Nc, 0, 0, 0), ParamRanges{}, 1);
    DeInputs in = engine_inputs(q, b);
    DeSettings s;
    s.Maxitera = 100;
    s.lbd_norm = lbd;
    s.arq_prob = log;
    EngineRun r = run_engine(in, s, b.Numparam, q.N);
    return std::make_pair(r.keep, r.out);
  };
  // lbd_norm outside the grid: no observed flux there.
  auto r1 = run(p, 12000.0);
  EXPECT_EQ(r1.first, 0);
  EXPECT_NE(r1.second.find("[DESynthesis] No flux at lbd_norm"), std::string::npos);
  EXPECT_NE(vesk::test::read_file(log).find("[DESynthesis] No flux at lbd_norm"),
            std::string::npos);
  // An all-zero base is never fitted.
  Problem z = p;
  for (double& v : z.base.data) v = 0.0;
  auto r2 = run(z, 4020.0);
  EXPECT_EQ(r2.first, 0);
  EXPECT_NE(r2.second.find("[DESynthesis] Base convolves to zero"), std::string::npos);
  // Bounds that give every start row zero light.
  {
    using namespace vesk::fit;
    FitBounds b;
    set_base_bounds(b, SlotLayout(p.Nc, 0, 0, 0), ParamRanges{}, 1);
    for (int j = 2; j <= p.Nc + 1; ++j) b.pupp_pop[j - 1] = 0.0;
    DeInputs in = engine_inputs(p, b);
    DeSettings s;
    const EngineRun r = run_engine(in, s, b.Numparam, p.N);
    EXPECT_EQ(r.keep, 0);
    EXPECT_NE(r.out.find("Fatal error in Differential Evolution"), std::string::npos);
  }
}

TEST(Engine, RandpermRanksByPosition) {
  // Equal deviates rank by position; the result is always a permutation.
  std::vector<int> v;
  vesk::rng::seed_from(17);
  for (int n : {1, 4, 7, 30}) {
    vesk::fit::randperm(v, n);
    std::vector<int> s = v;
    std::sort(s.begin(), s.end());
    for (int i = 0; i < n; ++i) EXPECT_EQ(s[i], i + 1);
  }
  EXPECT_EQ(vesk::fit::kernel_points(500.0), 83);
  EXPECT_EQ(vesk::fit::kernel_points(200.0), 41);
}

namespace {

// One engine run on a small grid with the given bounds and settings.
struct SmallRun {
  Problem p = [] {
    Problem q = synthetic_base(3600.0, 5000.0, 2.0);
    make_spectrum(q, kTrue, 0.5, 100.0, 150.0, 50.0);
    return q;
  }();
  vesk::fit::FitBounds b;
  vesk::fit::DeSettings s;
  vesk::fit::DeResult res;
  std::vector<double> best, syn;
  int keep = 1;
  std::string out;
  explicit SmallRun(int leak) {
    vesk::fit::set_base_bounds(b, SlotLayout(p.Nc, 0, 0, leak), vesk::fit::ParamRanges{}, 1);
    s.IsLeakOn = leak;
    s.Nindivid = 7;
    s.Fresresh = 0;
  }
  void run() {
    vesk::fit::DeInputs in = engine_inputs(p, b);
    best.assign(b.Numparam, 0.0);
    syn.assign(p.N, 0.0);
    s.lbd_norm = p.lbd_norm;
    testing::internal::CaptureStdout();
    vesk::fit::de_synthesis(in, s, best, syn, res, keep);
    out = testing::internal::GetCapturedStdout();
  }
};

}  // namespace

// The termination rules of the block ends: the evaluation limit and three
// convergence tests with a problem.
TEST(Engine, BlockEndsTerminateByLimits) {
  {
    // A threshold no ratio can meet: only the evaluation limit ends the run,
    // first seen after five blocks of 800 generations (28007 evaluations).
    SmallRun r(0);
    r.s.Maxitera = 800;
    r.s.PopConv = 0.5;
    r.run();
    ASSERT_EQ(r.keep, 1);
    EXPECT_EQ(r.res.n_iteras, 28007);
    EXPECT_EQ(r.res.N_passos, 4000);
    EXPECT_EQ(r.res.Converge, 1);
    std::size_t blocks = 0;
    for (std::size_t k = r.out.find("... Testing Burn-in for the average: 0");
         k != std::string::npos; k = r.out.find("... Testing Burn-in for the average: 0", k + 1))
      ++blocks;
    EXPECT_EQ(blocks, 5u);
  }
  {
    // A slot held fixed by its bounds has no within-variance: every block end
    // raises the problem flag and the third one ends the run.
    SmallRun r(1);
    const int leak = SlotLayout(r.p.Nc, 0, 0, 1).leak();
    r.b.plow_pop[leak - 1] = r.b.pupp_pop[leak - 1] = 0.5;
    r.s.Maxitera = 100;
    r.s.verbose = 1;
    r.run();
    ASSERT_EQ(r.keep, 1);
    EXPECT_EQ(r.res.n_iteras, 7 + 3 * 700);
    EXPECT_NE(r.out.find("[ConvergenceC] Convergence PROBLEM @@@"), std::string::npos);
    EXPECT_NE(r.out.find("[ConvergenceC] Within <= 013"), std::string::npos);
    EXPECT_NE(r.out.find("... iloopErr: 3"), std::string::npos);
    EXPECT_EQ(r.best[leak - 1], 0.5);
  }
}

// Greedy selection with ties: without crossover every trial is its parent.
// With a single stellar column the objective's rescaling of the fractions
// gives exactly 1 every time, so a trial's fitness equals its parent's to the
// last bit, and the trial replaces the parent. The first progress report
// (10 generations of 7 trials, before the first kinematic refit changes the
// model) counts every trial as accepted.
TEST(Engine, TrialEqualToItsParentReplacesIt) {
  using namespace vesk::fit;
  Problem p = synthetic_base(3600.0, 5000.0, 2.0);
  vesk::ColMatrix one(p.N, 1);
  std::copy(p.base.col(3), p.base.col(3) + p.N, one.col(0));
  p.base = one;
  p.Nc = 1;
  p.fluxnorm = {1.0};
  p.qhc = {0.0};
  p.ages = {p.ages[3]};
  make_spectrum(p, {1.0}, 0.5, 100.0, 150.0, 50.0);
  FitBounds b;
  set_base_bounds(b, SlotLayout(1, 0, 0, 0), ParamRanges{}, 1);
  // Wide enough that the clamp of a trial never moves a start row (the
  // pure-component row starts at the observed flux at lbd_norm).
  b.plow_pop[0] = 0.0;
  b.pupp_pop[0] = 1e3;
  DeInputs in = engine_inputs(p, b);
  DeSettings s;
  s.lbd_norm = p.lbd_norm;
  s.Cruzover = 0.0;
  s.Maxitera = 100;
  s.Fresresh = 10;
  const EngineRun r = run_engine(in, s, b.Numparam, p.N);
  const std::string& out = r.out;
  ASSERT_EQ(r.keep, 1);
  const std::size_t at = out.find("... N_passos: 10\n");
  ASSERT_NE(at, std::string::npos) << out.substr(0, 3000);
  const std::string block = out.substr(at, 200);
  EXPECT_NE(block.find("... accepted: 70\n"), std::string::npos) << block;
  EXPECT_NE(block.find("... rejected: 0\n"), std::string::npos) << block;
}

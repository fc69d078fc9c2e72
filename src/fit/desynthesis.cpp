/*
 * Fits an observed spectrum with differential evolution over a population of parameter rows:
 * weights of the base columns and further slots, with velocity and dispersion held apart. Engine
 * keeps references to the caller's inputs, settings, best row, synthesis and result. run()
 * validates sizes, weights the pixels, prepares the fast objective, convolves the base at the
 * current kinematics and seeds and scores the population. It then runs generations in blocks of
 * Maxitera, with periodic kinematic refits, until a convergence test, an iteration cap or a
 * repeated target hit ends it. Every failure goes through fail(), which reports and clears
 * IsKeepOn.
 */
#include "fit/desynthesis.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fit/convergence.h"
#include "fit/generatepop.h"
#include "fit/kinconv.h"
#include "fit/params.h"
#include "input/window_flux.h"
#include "platform/format.h"
#include "platform/random.h"
#include "toolkit/minimize/minimize.h"
#include "toolkit/report/problem.h"

namespace vesk::fit {

namespace {

using fmt::say;
void blank() { fmt::print("(a)", {""}); }
// Pads on the left to width w; longer strings come back unchanged.
std::string rjust(const std::string& s, std::size_t w) {
  return s.size() >= w ? s : std::string(w - s.size(), ' ') + s;
}
std::string tr(std::string_view f, const fmt::Arg& a) { return fmt::fmt_trim(f, a); }

// Rounds through float, so printed divisors and block statistics carry single-precision rounding.
double f32(double x) { return static_cast<double>(static_cast<float>(x)); }

// The fixed picture printed after the pure-component trials.
void altered_beast() {
  // Prints 47 rows of 65 characters. A '1' marks a ring (squared distance over 400 and under 900,
  // with row offsets doubled) and a vertical bar with |dx| < 3 and |dy| < 30.
  for (int r = 0; r < 47; ++r) {
    std::string line(65, '0');
    for (int c = 0; c < 65; ++c) {
      const int dx = c - 32, dy = (r - 23) * 2;
      const int d2 = dx * dx + dy * dy;
      if (d2 < 900 && d2 > 400) line[c] = '1';
      if (std::abs(dx) < 3 && std::abs(dy) < 30) line[c] = '1';
    }
    fmt::print("(a)", {line});
  }
}

// Writes into the caller's settings as well: generation() rewrites Mutation and randomCR.
class Engine {
 public:
  Engine(const DeInputs& in, DeSettings& set, std::vector<double>& best_ind,
         std::vector<double>& synthesy, DeResult& res, int& IsKeepOn)
      : in_(in), set_(set), best_(best_ind), syn_(synthesy), res_(res), keep_(IsKeepOn) {}

  void run();

 private:
  bool validate();
  void fail(const std::string& reason);
  bool convolve_base(double v, double s);
  void eval_row(int i);  // objective on row i; stores values; rewrites row
  // The fast objective takes the row by non-const reference and may rewrite it, which is why
  // eval_row copies popx_aux_ back into the row.
  ObjFigures eval_vec(std::vector<double>& x) { return fast_.eval(x); }
  void full_obj(const ColMatrix& base, std::vector<double>& x, std::span<double> model, ObjFigures& f);
  void draw_row(int i);
  double stellar_sum(int i) const;
  void row_to(int i, std::vector<double>& x) const;
  void to_row(int i, const std::vector<double>& x);
  void update_globals(const ObjFigures& f);
  void copy_pop_to_best();
  bool generation();  // returns true when the run ended (third target hit)
  bool block_end();   // returns true when the run ends
  void finalise();
  void refit();
  void start_report();
  void progress_lines();
  void progress_report();
  void best_report();
  void conv_report(const ConvVerdict& cv);

  const DeInputs& in_;
  DeSettings& set_;
  std::vector<double>& best_;
  std::vector<double>& syn_;
  DeResult& res_;
  int& keep_;

  // Set in validate(). S is Nc minus the nebular column (when IsNEBcOn is 1) minus P; P is 1 when
  // IsNEBcPL is 1.
  int NP = 0, D = 0, Nc = 0, S = 0, P = 0, N = 0;
  int slotV = 0, slotS = 0;  // 0-based kinematic slots
  std::vector<double> o_weight_;
  double chi2c_ = 0.0;
  double fnorm_obs_ = 0.0;
  std::vector<int> widx_;  // weighted pixels (w > 0, o > 0)
  FastObjective fast_;
  KinConv conv_;
  ColMatrix bsfluxes_;
  double cur_v_ = 0.0, cur_s_ = 150.0;
  // Key of the convolution cache. conv_valid_ stays false until the first convolution.
  double conv_v_ = 0.0, conv_s_ = -1.0;
  bool conv_valid_ = false;
  // Model built from the unconvolved base. refit() minimises chi2_at over it.
  std::vector<double> synthkin_;

  // old_ is the generation's snapshot for donors, sum_ and sq_ accumulate every member's slots
  // after each selection, and cross_ holds the crossover draws.
  ColMatrix pop_, old_, trial_, sum_, sq_, cross_;
  std::vector<double> bestimem_, popx_aux_, rnd_;
  std::vector<double> batch_;     // clamped trials of one generation, member-major
  std::vector<ObjFigures> figs_;  // their figures
  std::vector<double> s_viable_, chi2_, pen_, adev_;
  std::vector<int> flag_, nchanged_;
  // Each a_ holds 1-based member numbers, hence the -1 in the donor lookup. perm4_ holds the
  // rotations between them.
  std::vector<int> a_[5], perm4_, rot_;
  ColMatrix paramave_, paramvar_;
  std::vector<double> grrchain_;
  double mean_ratio_ = 0.0;

  int gen_ = 1, accepted_ = 0, rejected_ = 0, hits_ = 0, iloopMAC_ = 0, iloopErr_ = 0;
  int ibest_ = 0, iworst_ = 0;
  double best_fit_ = 0.0, worst_fit_ = 0.0;
  double F0_ = 0.0;
};

void Engine::fail(const std::string& reason) {
  problem_report(set_.arq_prob, {fmt::pad_at(reason)});
  keep_ = 0;
}

bool Engine::validate() {
  NP = set_.Nindivid;
  D = in_.Numparam;
  Nc = in_.Ncols;
  N = in_.NGlambda;
  P = set_.IsNEBcPL == 1 ? 1 : 0;
  // For example, Nc = 10 with nebular on and P = 1 gives S = 8.
  S = Nc - (set_.IsNEBcOn == 1 ? 1 : 0) - P;
  const std::size_t n = static_cast<std::size_t>(std::max(N, 0));
  const std::size_t d = static_cast<std::size_t>(std::max(D, 0));
  if (in_.b_fluxes == nullptr || N < 2 || N > 20000 || Nc < 1 || Nc > kMaxSlots ||
      in_.b_fluxes->nrows < N || in_.b_fluxes->ncols < Nc) {
    fail("[DESynthesis] Base does not fit grid");
    return false;
  }
  // D must be Nc + P + 7, plus 1 with leakage on. For example, Nc = 10, P = 1 and leakage on
  // require D = 19.
  if (D < 1 || D > kMaxSlots || D != Nc + P + 7 + (set_.IsLeakOn == 1 ? 1 : 0)) {
    fail("[DESynthesis] Numparam inconsistent");
    return false;
  }
  if (NP < 3 || NP > 300 || set_.Maxitera < 1) {
    fail("[DESynthesis] Bad Nindivid/Maxitera");
    return false;
  }
  if (in_.grlambda.size() < n || in_.o_fluxes.size() < n || in_.o_errors.size() < n ||
      in_.red_term.size() < n || in_.qhc.size() < static_cast<std::size_t>(Nc) ||
      in_.fluxnorm.size() < static_cast<std::size_t>(Nc) || in_.plow_pop.size() < d ||
      in_.pupp_pop.size() < d || in_.indexcom.size() < d) {
    fail("[DESynthesis] Input vectors too short");
    return false;
  }
  if (S < 1) {
    say("Fatal error in Differential Evolution");
    fail("[DESynthesis] No stellar column");
    return false;
  }
  return true;
}

bool Engine::convolve_base(double v, double s) {
  // Repeated kinematics skip the convolution. After a new one, the fast objective is handed the
  // new base.
  if (conv_valid_ && v == conv_v_ && s == conv_s_) return true;  // cached
  if (keep_ != 1) return false;
  conv_.set_kinematics(v, s);
  // Only the first Nc - P columns are convolved, so the power-law column of bsfluxes_ stays 0.
  const int ncv = Nc - P;  // the power-law column is never read
  for (int j = 0; j < ncv; ++j) conv_.apply(in_.b_fluxes->col(j), bsfluxes_.col(j));
  conv_v_ = v;
  conv_s_ = s;
  conv_valid_ = true;
  fast_.set_base(bsfluxes_);
  return true;
}

void Engine::row_to(int i, std::vector<double>& x) const {
  for (int j = 0; j < D; ++j) x[j] = pop_(i, j);
}
void Engine::to_row(int i, const std::vector<double>& x) {
  for (int j = 0; j < D; ++j) pop_(i, j) = x[j];
}

// Sums slots 1 through S. Slot 0 is the normalisation, set to fnorm_obs_ in the pure-component
// trials.
double Engine::stellar_sum(int i) const {
  double s = 0.0;
  for (int k = 1; k <= S; ++k) s += pop_(i, k);
  return s;
}

// Each slot is drawn as plow + (pupp - plow) * u with one uniform u per slot.
void Engine::draw_row(int i) {
  rng::uniform_fill(rnd_.data(), static_cast<std::size_t>(D));
  for (int k = 0; k < D; ++k)
    pop_(i, k) = (in_.pupp_pop[k] - in_.plow_pop[k]) * rnd_[k] + in_.plow_pop[k];
}

// Keeps the three minima separately, so they can come from different rows.
void Engine::update_globals(const ObjFigures& f) {
  if (f.chi2 <= res_.chi2_best) res_.chi2_best = f.chi2;
  if (f.penalty <= res_.penalty_best) res_.penalty_best = f.penalty;
  if (f.adev <= res_.adev_min) res_.adev_min = f.adev;
}

void Engine::eval_row(int i) {
  row_to(i, popx_aux_);
  const ObjFigures f = eval_vec(popx_aux_);
  chi2_[i] = f.chi2;
  pen_[i] = f.penalty;
  adev_[i] = f.adev;
  flag_[i] = f.lineflag;
  to_row(i, popx_aux_);
}

void Engine::full_obj(const ColMatrix& base, std::vector<double>& x, std::span<double> model,
                      ObjFigures& f) {
  obj_func(base, in_.grlambda, in_.o_fluxes, o_weight_, in_.red_term, model, chi2c_, x,
           in_.fluxnorm, in_.qhc, in_.lines, N, Nc, f.chi2, f.penalty, f.adev, set_.lbd_norm,
           set_.qlbdnorm, res_.Neff, set_.IsNEBcOn, set_.IsNEBcPL, set_.IsLeakOn, set_.Self_Con,
           f.lineflag);
}

// Copies the whole current population, not just the best row.
void Engine::copy_pop_to_best() {
  res_.popxbest.resize(NP, D, 0.0);
  res_.popxbest.data = pop_.data;
}

void Engine::run() {
  if (!validate()) return;
  const int verbose = set_.verbose;
  // For example, Nc = 10 and P = 1 give slotV = 14 and slotS = 15. Slots 16 and 17 carry the same
  // two values.
  slotV = Nc + P + 3;  // 0-based position of slot Nc + P + 4
  slotS = Nc + P + 4;
  if (best_.size() < static_cast<std::size_t>(D)) best_.resize(D, 0.0);
  if (syn_.size() < static_cast<std::size_t>(N)) syn_.resize(N, 0.0);

  // 1. Entry.
  if (verbose == 1) {
    blank();
    say("[DifferentialEvolution]");
    say("... Num_base: " + std::to_string(S));
    say("... IsNebcOn: " + std::to_string(set_.IsNEBcOn));
    say("... IsNebcPL: " + std::to_string(set_.IsNEBcPL));
    say("... ScndLife: " + std::to_string(set_.ScndLife));
  }
  res_.precision = 1;
  res_.Converge = 1;
  iloopMAC_ = iloopErr_ = 0;
  o_weight_.assign(N, 0.0);
  int nfit = 0;
  for (int i = 0; i < N; ++i) {
    const double e = in_.o_errors[i], o = in_.o_fluxes[i];
    // Weight is 1/e²; e = 0.1 gives 100. Pixels without positive error or flux keep weight 0.
    if (e > 0.0 && o > 0.0) o_weight_[i] = (1.0 / e) * (1.0 / e);
    if (o > 0.0 && o_weight_[i] > 0.0) {
      ++nfit;
      widx_.push_back(i);
    }
  }
  // For example, 500 fitted pixels and D = 19 give Neff = 482; it never drops below 1.
  res_.Neff = std::max(1, nfit - D + 1);
  chi2c_ = chi2_constant(in_.o_fluxes, o_weight_, N);
  if (widx_.empty()) {
    fail("[DESynthesis] No pixel carries weight");
    return;
  }
  if (keep_ != 1) {
    fail("[DESynthesis] IsKeepOn != 1 on entry");
    return;
  }
  statsrenorm(in_.grlambda, in_.o_fluxes, set_.lbd_norm, fnorm_obs_, N, keep_, 0);
  if (keep_ != 1) {
    fail("[DESynthesis] No flux at lbd_norm");
    return;
  }
  // Fast objective on the weighted pixels.
  FastObjective::Setup fs;
  fs.o_lambda = in_.grlambda;
  fs.o_fluxes = in_.o_fluxes;
  fs.o_weight = o_weight_;
  fs.red_term = in_.red_term;
  fs.fluxnorm = in_.fluxnorm;
  fs.qhc_base = in_.qhc;
  fs.lines = in_.lines;
  fs.NGlambda = N;
  fs.Ncols = Nc;
  fs.chi2_const = chi2c_;
  fs.lbd_norm = set_.lbd_norm;
  fs.qlbdnorm = set_.qlbdnorm;
  fs.Neff = res_.Neff;
  fs.IsNEBcOn = set_.IsNEBcOn;
  fs.IsNEBcPL = set_.IsNEBcPL;
  fs.IsLeakOn = set_.IsLeakOn;
  fs.Self_Con = set_.Self_Con;
  fast_.prepare(fs);
  // Start kinematics and the convolved base.
  const int Ni_gauss = kernel_points(in_.pupp_pop[slotS]);
  if (!conv_.setup(in_.grlambda, N, Ni_gauss)) {
    fail("[DESynthesis] Grid not evenly spaced");
    return;
  }
  bsfluxes_.resize(N, Nc, 0.0);
  // A first run starts from v = 0, σ = 150. A second run takes the kinematics from the previous
  // best row.
  if (set_.ScndLife == 0) {
    cur_v_ = 0.0;
    cur_s_ = 150.0;
  } else {
    cur_v_ = best_[slotV];
    cur_s_ = best_[slotS];
  }
  convolve_base(cur_v_, cur_s_);
  {
    // A base that convolves to nothing on the fitted pixels cannot be fitted.
    bool any = false;
    for (int j = 0; j < S && !any; ++j)
      for (int i : widx_)
        if (bsfluxes_(i, j) > 0.0) {
          any = true;
          break;
        }
    if (!any) {
      fail("[DESynthesis] Base convolves to zero");
      return;
    }
  }
  synthkin_.assign(N, 0.0);
  // Work arrays.
  pop_.resize(NP, D, 0.0);
  old_.resize(NP, D, 0.0);
  trial_.resize(NP, D, 0.0);
  cross_.resize(NP, D, 0.0);
  sum_.resize(NP, D, 0.0);
  sq_.resize(NP, D, 0.0);
  paramave_.resize(NP, D, 0.0);
  paramvar_.resize(NP, D, 0.0);
  grrchain_.assign(D, 0.0);
  bestimem_.assign(D, 0.0);
  popx_aux_.assign(D, 0.0);
  batch_.assign(static_cast<std::size_t>(NP) * D, 0.0);
  figs_.assign(static_cast<std::size_t>(NP), ObjFigures{});
  rnd_.assign(D, 0.0);
  s_viable_.assign(NP, 0.0);
  chi2_.assign(NP, 0.0);
  pen_.assign(NP, 0.0);
  adev_.assign(NP, 0.0);
  flag_.assign(NP, 0);
  nchanged_.assign(NP, 0);
  for (auto& a : a_) a.assign(NP, 0);
  rot_.resize(NP);
  for (int i = 0; i < NP; ++i) rot_[i] = i;
  res_.N_passos = 0;
  res_.soma_par.resize(NP, D, 0.0);
  res_.quad_par.resize(NP, D, 0.0);

  // 2. Seed.
  rng::seed_from(set_.seedspec);
  if (verbose == 1) say("... seedused: " + std::to_string(set_.seedspec));

  // 3. Start population.
  std::vector<double> comp(S);
  if (verbose == 1)
    say(set_.ScndLife == 0 ? "... Generating pop. vector" : "... Using previously run pop. vector");
  // In a second run, row 0 is the previous best row. Row 1 takes its stellar slots from
  // generatepop. A row without positive stellar light is redrawn once in a second run and is fatal
  // otherwise.
  for (int i = 0; i < NP; ++i) {
    draw_row(i);
    if (set_.ScndLife != 0 && i == 0)
      for (int k = 0; k < D; ++k) pop_(0, k) = best_[k];
    if (i == 1) {
      generatepop(comp, 0.5, verbose);
      for (int k = 0; k < S; ++k) pop_(1, k + 1) = comp[k];
    }
    if (!(stellar_sum(i) > 0.0)) {
      if (set_.ScndLife != 0) draw_row(i);
      if (set_.ScndLife == 0 || !(stellar_sum(i) > 0.0)) {
        say("Fatal error in Differential Evolution");
        fail("[DESynthesis] Start row without light");
        return;
      }
    }
  }

  // 4. Start evaluation.
  res_.n_iteras = 0;
  // The first row initialises the global minima, and the others only lower them. n_iteras ends
  // this loop at NP.
  for (int i = 0; i < NP; ++i) {
    ++res_.n_iteras;
    eval_row(i);
    if (i == 0) {
      res_.chi2_best = chi2_[0];
      res_.penalty_best = pen_[0];
      res_.adev_min = adev_[0];
    } else {
      update_globals({chi2_[i], pen_[i], adev_[i], flag_[i]});
    }
  }

  // 5. Pure-component trials on individual 3.
  for (int j = 1; j <= S; ++j) {
    popx_aux_[0] = fnorm_obs_;
    for (int k = 1; k <= S + 1 && k < D; ++k) popx_aux_[k] = 0.0;
    for (int k = S + 2; k < D; ++k) popx_aux_[k] = pop_(2, k);
    if (set_.IsNEBcOn == 1 && S + 2 < D)
      popx_aux_[S + 2] = (in_.plow_pop[S + 2] + in_.pupp_pop[S + 2]) * 0.5;
    popx_aux_[j] = 1.0;
    const ObjFigures f = eval_vec(popx_aux_);
    if (chi2_[2] + pen_[2] > f.chi2 + f.penalty) {
      to_row(2, popx_aux_);
      chi2_[2] = f.chi2;
      pen_[2] = f.penalty;
      adev_[2] = f.adev;
      flag_[2] = f.lineflag;
      update_globals(f);
    }
  }
  if (verbose == 1) {
    say("... Altered beast");
    blank();
    altered_beast();
    blank();
  }

  // 6. Duplicates.
  for (int i = 0; i < NP - 1; ++i)
    for (int k = i + 1; k < NP; ++k) {
      int ndiff = 0;
      for (int j = 0; j < D; ++j) {
        if (pop_(i, j) != pop_(k, j)) ++ndiff;
        // Every slot with indexcom 0 adds a difference, so two rows count as duplicates only when
        // all indexcom are nonzero and the rows match exactly. The later row is redrawn and
        // rescored.
        if (in_.indexcom[j] == 0) ++ndiff;
      }
      if (ndiff != 0) continue;
      say("... Zero Difference found in " + tr("(i5)", i + 1) + " AND " + tr("(i5)", k + 1));
      say("... Error in diff_pop: re-evaluation of: " + tr("(i5)", k + 1));
      draw_row(k);
      eval_row(k);
      update_globals({chi2_[k], pen_[k], adev_[k], flag_[k]});
    }

  // 7. Fitness.
  ibest_ = iworst_ = 0;
  for (int i = 0; i < NP; ++i) {
    // The penalty counts only when the line flag is not 1. With ties, the later index wins both
    // best and worst.
    s_viable_[i] = chi2_[i] + (flag_[i] != 1 ? pen_[i] : 0.0);
    if (i == 0 || s_viable_[i] <= s_viable_[ibest_]) ibest_ = i;
    if (i == 0 || s_viable_[i] >= s_viable_[iworst_]) iworst_ = i;
  }
  best_fit_ = s_viable_[ibest_];
  worst_fit_ = s_viable_[iworst_];
  copy_pop_to_best();
  for (int k = 0; k < D; ++k) best_[k] = bestimem_[k] = pop_(ibest_, k);
  if (verbose == 1) start_report();

  // 8. Generations in blocks.
  accepted_ = rejected_ = hits_ = 0;
  F0_ = set_.Mutation;
  // Each block resets gen_ and runs Maxitera generations. A third target hit returns at once,
  // skipping finalise(), because generation() has already filled the result. Otherwise block_end()
  // decides between finalising and another block marked Converge = 0.
  for (;;) {
    gen_ = 1;
    for (int i = 0; i < NP; ++i) rot_[i] = i;
    while (gen_ <= set_.Maxitera) {
      if (generation()) return;  // third target hit
    }
    if (block_end()) break;
    res_.Converge = 0;
  }
  finalise();
}

bool Engine::generation() {
  const int verbose = set_.verbose;
  const bool report = set_.Fresresh > 0 && gen_ % set_.Fresresh == 0;
  if (verbose == 1 && report) progress_lines();
  // Donors and crossover read old_, so rows replaced during selection do not feed mutants of the
  // same generation.
  old_.data = pop_.data;
  // Donors.
  randperm(perm4_, 4);
  randperm(a_[0], NP);
  for (int v = 1; v < 5; ++v)
    for (int i = 0; i < NP; ++i) a_[v][i] = a_[v - 1][(i + perm4_[v - 1]) % NP];
  // Weights.
  if (set_.de_modes[0] == 1) {
    const double u = rng::uniform();
    set_.randomCR = (u - 0.5) * 0.2;
    set_.Mutation = set_.randomCR + F0_;
  } else if (set_.de_modes[0] == 2) {
    set_.Mutation = 2.0 * rng::uniform() - 1.0;
  }
  if (set_.strategy == 6 && set_.de_modes[1] == 1) set_.randomCR = rng::uniform();
  const double F = set_.Mutation, K = set_.randomCR;
  // Mutants.
  for (int j = 0; j < D; ++j) {
    const double bm = bestimem_[j];
    for (int i = 0; i < NP; ++i) {
      const double o = old_(i, j);
      auto pm = [&](int v) { return old_(a_[v][i] - 1, j); };
      double m;
      // Strategy numbers not listed, including 2, use the third donor plus the scaled difference
      // of the first two.
      switch (set_.strategy) {
        case 1: m = bm + F * (pm(0) - pm(1)); break;
        case 3: m = o + F * ((bm - o) + (pm(0) - pm(1))); break;
        case 4: m = bm + F * (pm(0) - pm(1) + pm(2) - pm(3)); break;
        case 5: m = pm(4) + F * (pm(0) - pm(1) + pm(2) - pm(3)); break;
        case 6: m = o + K * (bm - o) + F * (pm(0) - pm(1)); break;
        default: m = pm(2) + F * (pm(0) - pm(1)); break;
      }
      trial_(i, j) = m;
    }
  }
  // Crossover.
  rng::uniform_fill(cross_.data.data(), cross_.data.size());
  // An element keeps its mutant only when Cruzover exceeds its draw, so Cruzover 0.9 keeps about
  // nine in ten.
  for (std::size_t e = 0; e < trial_.data.size(); ++e)
    if (!(set_.Cruzover > cross_.data[e])) trial_.data[e] = old_.data[e];
  // Selection. The trials do not depend on one another: all of them are
  // evaluated in one pass over the base, then taken in member order.
  for (int i = 0; i < NP; ++i)
    for (int j = 0; j < D; ++j)
      batch_[static_cast<std::size_t>(i) * D + j] =
          std::clamp(trial_(i, j), in_.plow_pop[j], std::max(in_.plow_pop[j], in_.pupp_pop[j]));
  fast_.eval_batch(batch_.data(), NP, D, figs_.data());
  for (int i = 0; i < NP; ++i) {
    ++res_.n_iteras;
    std::copy_n(batch_.begin() + static_cast<std::ptrdiff_t>(i) * D, D, popx_aux_.begin());
    const ObjFigures f = figs_[i];
    const double fit = f.chi2 + (f.lineflag != 1 ? f.penalty : 0.0);
    // Equal fitness is accepted, so ties still move the population. Rejections are counted only
    // when reject_off is not 1.
    if (fit <= s_viable_[i]) {
      to_row(i, popx_aux_);
      ++accepted_;
      ++nchanged_[i];
      s_viable_[i] = fit;
      chi2_[i] = f.chi2;
      pen_[i] = f.penalty;
      adev_[i] = f.adev;
      flag_[i] = f.lineflag;
      if (fit <= best_fit_) {
        ibest_ = i;
        best_fit_ = fit;
        res_.adev_min = f.adev;
        res_.chi2_best = f.chi2;
        res_.penalty_best = f.penalty;
        for (int k = 0; k < D; ++k) best_[k] = popx_aux_[k];
      }
    } else if (set_.reject_off != 1) {
      ++rejected_;
    }
    // Accumulates every member's current slots each generation. block_end() turns these sums into
    // means and variances.
    for (int j = 0; j < D; ++j) {
      const double x = pop_(i, j);
      sum_(i, j) += x;
      sq_(i, j) += x * x;
    }
    // The first member resets the worst tracking each generation; later ones replace it when worse
    // or equal.
    if (i == 0 || s_viable_[i] >= worst_fit_) {
      iworst_ = i;
      worst_fit_ = s_viable_[i];
    }
  }
  // Updated only after the whole pass, so this generation's mutants used the previous best.
  for (int k = 0; k < D; ++k) bestimem_[k] = best_[k];
  if (report) {
    progress_report();
    if (verbose == 1) best_report();
  }
  ++gen_;
  ++res_.N_passos;
  // Target test.
  if (std::fabs(set_.FitnessV) >= std::fabs(res_.chi2_best)) {
    if (verbose == 1) {
      say("... The best fit is smaller than FitnessV");
      say("... FitnessV: " + tr("(e25.5)", set_.FitnessV));
      say("... best_val: " + tr("(e25.5)", res_.chi2_best));
    }
    ObjFigures f;
    full_obj(bsfluxes_, best_, syn_, f);
    res_.chi2_best = f.chi2;
    res_.penalty_best = f.penalty;
    res_.adev_min = f.adev;
    copy_pop_to_best();
    ++hits_;
    if (hits_ >= 3) {
      for (int i = 0; i < NP; ++i)
        for (int k = 0; k < D; ++k) res_.popxbest(i, k) = best_[k];
      res_.soma_par = sum_;
      res_.quad_par = sq_;
      res_.final_flag = f.lineflag == 1 ? 1.0 : 0.0;
      return true;
    }
  }
  // n_iteras counts scorings: NP at the start plus NP per generation. With NP = 50 and Maxitera =
  // 100, refits follow generations 1, 3, 5 and so on.
  if (res_.n_iteras % set_.Maxitera == 0) refit();
  return false;
}

// Mean and variance per member and slot come from sums over all N_passos generations, which never
// reset between blocks, rounded through float. A negative variance from rounding prints
// diagnostics, takes absolute values, counts toward iloopMAC_ and clears precision.
bool Engine::block_end() {
  const double n = f32(static_cast<double>(res_.N_passos));
  const double nm1 = f32(n - 1.0);
  double vmin = 0.0;
  for (int j = 0; j < D; ++j)
    for (int i = 0; i < NP; ++i) {
      const double mean = n > 0.0 ? sum_(i, j) / n : 0.0;
      const double var = nm1 > 0.0 ? (sq_(i, j) - n * mean * mean) / nm1 : 0.0;
      paramave_(i, j) = f32(mean);
      paramvar_(i, j) = f32(var);
      if ((i == 0 && j == 0) || paramvar_(i, j) < vmin) vmin = paramvar_(i, j);
    }
  if (vmin < 0.0) {
    say("[PROBLEM_BAS] @@@@@@@@@@@@@@@@@@@@@@@@");
    say("[DESynthesis] Machine Precision @@@@@@");
    say("[DESynthesis] Best individual == " + fmt::fmt_i(ibest_ + 1, 4));
    std::vector<fmt::Arg> row;
    for (int i = 0; i < NP; ++i) row.emplace_back(paramave_(i, 0));
    fmt::print("(a)", {fmt::format("(50(f25.5))", row)});
    row.clear();
    for (int i = 0; i < NP; ++i) row.emplace_back(nchanged_[i]);
    fmt::print("(a)", {fmt::format("(50(i25))", row)});
    const int slots[7] = {1, Nc + 1, Nc + 2, Nc + 3, Nc + 5, Nc + 6, Nc + 7};
    for (int s : slots) {
      if (s < 1 || s > D) continue;
      row.clear();
      for (int i = 0; i < NP; ++i) row.emplace_back(paramvar_(i, s - 1));
      fmt::print("(a)", {fmt::format("(50(f25.5))", row)});
    }
    for (double& x : paramvar_.data) x = std::fabs(x);
    ++iloopMAC_;
    res_.precision = 0;
  }
  ConvVerdict cv;
  cv.mean_ratio = mean_ratio_;
  convergencec(res_.N_passos, NP, D, paramave_, paramvar_, set_.PopConv, grrchain_, cv,
               nchanged_, in_.indexcom.first(D));
  mean_ratio_ = cv.mean_ratio;
  if (cv.problem == 1) ++iloopErr_;
  conv_report(cv);
  const int verdict = set_.PAverage == 1 ? cv.mean_ok : cv.slot_ok;
  // The run ends on a passing verdict once n_iteras + 1 reaches 3·D·NP (D = 19 and NP = 50 give
  // 2850), past 24998 scorings, or after three problems of either kind.
  const long long need = 3LL * D * NP;
  return (verdict == 1 && res_.n_iteras + 1LL >= need) || res_.n_iteras > 24998 ||
         iloopErr_ >= 3 || iloopMAC_ >= 3;
}

void Engine::finalise() {
  res_.Converge = 1;
  copy_pop_to_best();
  res_.soma_par = sum_;
  res_.quad_par = sq_;
  // The cache makes this free when the kinematics are unchanged. syn_ is then the model on the
  // convolved base, and synthkin_ the model on the raw base.
  convolve_base(cur_v_, cur_s_);
  ObjFigures f;
  full_obj(bsfluxes_, best_, syn_, f);
  res_.chi2_best = f.chi2;
  res_.penalty_best = f.penalty;
  res_.adev_min = f.adev;
  res_.final_flag = f.lineflag == 1 ? 1.0 : 0.0;
  ObjFigures g;
  full_obj(*in_.b_fluxes, best_, synthkin_, g);
  best_[slotV] = cur_v_;
  best_[slotS] = cur_s_;
  best_[slotV + 2] = cur_v_;
  best_[slotS + 2] = cur_s_;
  if (set_.verbose == 1) {
    say("... iloopMAC: " + tr("(i5)", iloopMAC_));
    say("... iloopErr: " + tr("(i5)", iloopErr_));
    say("... n_iteras: " + tr("(i15)", res_.n_iteras));
    say("... chi2_red: " + tr("(e25.5)", res_.chi2_best / f32(res_.Neff)));
    say("... adev_min: " + tr("(e25.5)", res_.adev_min));
    say("[DifferentialEvolution]");
  }
}

// For every member, builds the raw-base model of its row into synthkin_. It then minimises chi2_at
// first over velocity with σ held at ts, then over σ with the new velocity, since both lambdas
// read tv and ts by reference. Each member's row receives the fitted pair, but only the best
// member can move cur_v_, cur_s_ and the base, and only when chi2_sys does not exceed its fitness.
void Engine::refit() {
  blank();
  say("[Kinematical fitting]");
  double tv = cur_v_, ts = cur_s_;
  const double* o = in_.o_fluxes.data();
  const double* w = o_weight_.data();
  Func1D fsys = [&](double& x) { return conv_.chi2_at(synthkin_.data(), x, std::fabs(ts), widx_, o, w); };
  Func1D fsig = [&](double& x) { return conv_.chi2_at(synthkin_.data(), tv, std::fabs(x), widx_, o, w); };
  const double vlo = in_.plow_pop[slotV], vhi = in_.pupp_pop[slotV];
  const double slo = in_.plow_pop[slotS], shi = in_.pupp_pop[slotS];
  for (int i = 0; i < NP; ++i) {
    tv = cur_v_;
    ts = cur_s_;
    row_to(i, popx_aux_);
    ObjFigures g;
    full_obj(*in_.b_fluxes, popx_aux_, synthkin_, g);
    {
      double a = vlo, b = vhi, c = 0.0, fa = 0.0, fb = 0.0, fc = 0.0;
      bracketingm(a, b, c, fa, fb, fc, fsys);
      double xmin = b;
      goldenslumbers(a, b, c, 1e-6, xmin, fsys);
      // A minimiser that returns no number keeps the current velocity.
      if (std::isfinite(xmin)) tv = std::clamp(xmin, vlo, std::max(vlo, vhi));
    }
    double chi_sig = 0.0;
    {
      double a = slo, b = shi, c = 0.0, fa = 0.0, fb = 0.0, fc = 0.0;
      bracketingm(a, b, c, fa, fb, fc, fsig);
      double xmin = b;
      // The bracket starts from the slot's bounds. The returned value is the chi2 at the minimum,
      // and xmin its location.
      chi_sig = goldenslumbers(a, b, c, 1e-6, xmin, fsig);
      if (std::isfinite(xmin)) ts = std::clamp(std::fabs(xmin), slo, std::max(slo, shi));
    }
    pop_(i, slotV) = tv;
    pop_(i, slotS) = ts;
    pop_(i, slotV + 2) = tv;
    pop_(i, slotS + 2) = ts;
    if (res_.popxbest.nrows == NP && res_.popxbest.ncols == D) {
      res_.popxbest(i, slotV) = tv;
      res_.popxbest(i, slotS) = ts;
      res_.popxbest(i, slotV + 2) = tv;
      res_.popxbest(i, slotS + 2) = ts;
    }
    if (i == ibest_) {
      // Scored as the fitness it is compared with: the line penalty counts
      // only where the fitness counted it (line flag not 1).
      const double chi2_sys = chi_sig + (flag_[i] != 1 ? pen_[i] : 0.0);
      say("... FittingF: " + tr("(e25.5)", s_viable_[i]));
      say("... chi2_sys: " + tr("(e25.5)", chi2_sys));
      if (s_viable_[i] >= chi2_sys) {
        s_viable_[i] = chi2_sys;
        cur_v_ = tv;
        cur_s_ = ts;
        best_[slotV] = cur_v_;
        best_[slotS] = cur_s_;
        best_[slotV + 2] = cur_v_;
        best_[slotS + 2] = cur_s_;
        convolve_base(cur_v_, std::fabs(cur_s_));
      }
      say("... v0_besty: " + tr("(e25.5)", cur_v_));
      say("... vd_besty: " + tr("(e25.5)", cur_s_));
      say("[Kinematical fitting]");
    }
  }
}

void Engine::start_report() {
  say("<Best individual>");
  say("... Starting best  individual:  " + fmt::fmt_i(ibest_ + 1, 5) + fmt::fmt_e(best_fit_, 25, 5));
  say("... adev_val:  " + fmt::fmt_e(adev_[ibest_], 25, 5));
  say("<Worst individual>");
  say("... Starting worst individual:  " + fmt::fmt_i(iworst_ + 1, 5) + fmt::fmt_e(worst_fit_, 25, 5));
  say("... adev_val:  " + fmt::fmt_e(adev_[iworst_], 25, 5));
}

void Engine::progress_lines() {
  blank();
  say("< ---------------------------------------------------- >");
  say("... Iterando ==> " + tr("(i15)", gen_) + " ==> " + fmt::rtrim(set_.fileplot));
  say("... Temp now ==> " + tr("(f15.5)", set_.temperature));
}

void Engine::progress_report() {
  blank();
  say("... N_passos: " + tr("(i15)", res_.N_passos + 1));
  say("... accepted: " + tr("(i15)", accepted_));
  say("... rejected: " + tr("(i15)", rejected_));
  if (rejected_ > 0)
    say("... ratioeff: " + tr("(e14.7)", f32(static_cast<double>(accepted_) / rejected_)));
  auto e147 = [](double x) { return rjust(fmt::fmt_e(x, 14, 7), 15); };
  say("... ind_best ==> " + rjust(fmt::fmt_i(ibest_ + 1, 5), 15) + "     ... bestbest ==> " + e147(best_fit_));
  say("... indworst ==> " + rjust(fmt::fmt_i(iworst_ + 1, 5), 15) + "     ... w__worst ==> " + e147(worst_fit_));
  say("... best_val ==> " + e147(best_fit_) + "     ... FitnessV ==> " + e147(set_.FitnessV));
  say("... FitnessF ==> " + e147(best_fit_ / f32(res_.Neff)));
}

void Engine::best_report() {
  const std::string bar = "----------------------------------------------------";
  say("BoI " + bar);
  say("... Best individual");
  std::string l = "... popxnorm ==> " + fmt::fmt_f(best_[0], 15, 5);
  if (P == 1) l += " || popx_law ==> " + fmt::fmt_f(best_[Nc], 15, 5);
  l += " || Gextinct ==> " + fmt::fmt_f(best_[Nc + P + 1], 15, 5);
  l += " || Gnebular ==> " + fmt::fmt_f(best_[Nc + P + 2], 15, 5);
  l += " || v_system ==> " + fmt::fmt_f(cur_v_, 15, 5);
  l += " || σ_system ==> " + fmt::fmt_f(cur_s_, 15, 5);
  say(l);
  if (set_.IsLeakOn == 1) say("... Fill_Fac ==> " + fmt::fmt_f(best_[Nc + P + 7], 15, 5));
  say("BoI " + bar);
  blank();
  say("RoP " + bar);
  say("... Rest of population");
  // Prints the mean of each slot over N_passos + 1 generations for the first ten members at most.
  const double div = f32(static_cast<double>(res_.N_passos + 1));
  auto rop = [&](const std::string& label, int slot0) {
    std::vector<fmt::Arg> args;
    args.emplace_back(label);
    for (int i = 0; i < std::min(10, NP); ++i) args.emplace_back(sum_(i, slot0) / div);
    fmt::print("(a)", {fmt::format("(4x,a,10(f15.5))", args)});
  };
  rop("... popxnorm ==> ", 0);
  rop("... Gextinct ==> ", Nc + P + 1);
  rop("... Gnebular ==> ", Nc + P + 2);
  if (set_.IsLeakOn == 1) rop("... Fill_Fac ==> ", Nc + P + 7);
  say("RoP " + bar);
  say("< #################################################### >");
}

void Engine::conv_report(const ConvVerdict& cv) {
  blank();
  say("... Chromossome convergence test -----------------------");
  say("... Testing Burn-in for the average: " + tr("(i15)", cv.mean_ok));
  say("... Testing Burn-in for individuals: " + tr("(i15)", cv.slot_ok));
  say("... Chromave: " + tr("(f25.5)", mean_ratio_) + "  |  Converge: " + tr("(f25.5)", set_.PopConv));
  say("... Mutation: " + tr("(f25.5)", set_.Mutation));
  say("... Threshold:" + tr("(f25.5)", set_.threshold_rep));
  say("... Tnowloop: " + tr("(e25.5)", set_.temperature));
  say("... chi2_red: " + tr("(e25.5)", res_.chi2_best / f32(res_.Neff)));
  say("... adev_min: " + tr("(f25.5)", res_.adev_min) + " [%]");
  say("... normconv: " + tr("(f25.5)", grrchain_[0]));
  const std::string pad(19, ' ');
  // Prints slots 1 through D-1 in rows of ten.
  for (int b0 = 0; b0 < D - 1; b0 += 10) {
    const int b1 = std::min(D - 1, b0 + 10);
    std::vector<fmt::Arg> l1, l2, l3;
    l1.emplace_back(b0 == 0 ? "... Pop #  | par # " : pad.c_str());
    l2.emplace_back(b0 == 0 ? "... index_comp ==> " : pad.c_str());
    l3.emplace_back(b0 == 0 ? "... Parameters ==> " : pad.c_str());
    for (int j = b0; j < b1; ++j) {
      l1.emplace_back(j + 1);
      l2.emplace_back(in_.indexcom[j]);
      l3.emplace_back(grrchain_[j]);
    }
    fmt::print("(a)", {fmt::format("(4x,a,15(1x,i15))", l1)});
    fmt::print("(a)", {fmt::format("(4x,a,15(1x,i15))", l2)});
    fmt::print("(a)", {fmt::format("(4x,a,15(1x,f15.4))", l3)});
  }
  say("... Chromossome convergence test -----------------------");
  blank();
}

}  // namespace

// Returns trunc(σ/6), capped at 10⁶, with negative or NaN input giving 0, and at least 41. For
// example, 600 gives 100, and 120 gives 20, raised to 41.
int kernel_points(double sigma_upper) {
  const double q = std::trunc(sigma_upper / 6.0);
  const int k = (q > 1e6) ? 1000000 : (q >= 0.0 ? static_cast<int>(q) : 0);  // NaN gives 0
  return std::max(41, k);
}

// Ranks uniform draws, breaking ties by index, so the output is always a permutation of 1..n. For
// example, u = {0.7, 0.2, 0.5} gives {3, 1, 2}. Takes n² comparisons.
void randperm(std::vector<int>& out, int n) {
  out.assign(std::max(n, 0), 0);
  if (n <= 0) return;
  std::vector<double> u(n);
  for (int i = 0; i < n; ++i) u[i] = rng::uniform();
  for (int i = 0; i < n; ++i) {
    int r = 1;
    for (int k = 0; k < n; ++k) {
      if (u[i] > u[k]) ++r;
      else if (k < i && u[k] == u[i]) ++r;
    }
    out[i] = r;
  }
}

void de_synthesis(const DeInputs& in, DeSettings& set, std::vector<double>& best_ind,
                  std::vector<double>& synthesy, DeResult& res, int& IsKeepOn) {
  Engine e(in, set, best_ind, synthesy, res, IsKeepOn);
  e.run();
}

}  // namespace vesk::fit

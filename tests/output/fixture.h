// A small hand-made pass for the result writers: a short grid, a few base
// columns, a population of N individuals, a line table and a statistics
// record whose every value is known.
#pragma once

#include <fitsio.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "elines/elines.h"
#include "fit/veskfitting.h"
#include "input/base_library.h"
#include "input/grid_vectors.h"
#include "nebular/nebular_lines.h"
#include "output/results.h"
#include "stats/statistics.h"
#include "toolkit/colmatrix.h"

namespace vesk::test {

// Owns every input the result writers take. The reference members after each owned struct are
// aliases into that struct, and `in` binds to the members declared above it, so these declarations
// must keep their order: a reference or `in` placed above the member it names would bind to an
// object not yet constructed.
struct ResultFixture {
  RunSettings rs;
  ConfigRecord cr;
  LineFitResults lines;
  StatsRecord st;
  GridVectors g;
  BaseLibrary base;
  fit::FitState fs;
  NebularLines neb;
  ColMatrix& s_fluxes = base.s_fluxes;
  ColMatrix& popx_now = fs.popx_now;
  std::vector<double>& grlambda = g.grlambda;
  std::vector<double>& grfluxes = g.grfluxes;
  std::vector<double>& grerrors = g.grerrors;
  std::vector<double>& grmasked = g.grmasked;
  std::vector<double>& synthesy = g.synthesy;
  std::vector<double>& red_term = g.red_term;
  std::vector<double>& best_ssp = g.best_ssp;
  std::vector<double>& age_base = base.age_base;
  std::vector<double>& met_base = base.met_base;
  std::vector<double>& mst_base = base.mst_base;
  std::vector<double>& fluxnorm = base.fluxnorm;
  std::vector<double>& qhc_base = base.qhc_base;
  std::vector<double>& alphbase = base.alphbase;
  std::vector<std::string>& cod_base = base.cod_base;
  std::vector<double>& exploded = fs.exploded;
  // `pass` comes before the four base* references that alias its vectors, which the declaration
  // order requires.
  PassValues pass;
  std::vector<double>& basepopx = pass.basepopx;
  std::vector<double>& basechi2 = pass.basechi2;
  std::vector<double>& baseadev = pass.baseadev;
  std::vector<double>& basegext = pass.basegext;
  std::vector<double>& oel_nebf = neb.oel_nebf;
  std::vector<double>& qlbdline = neb.qlbdline;
  output::ResultInputs in{rs, cr, g, base, fs, lines, neb, st, pass, "", ""};

  // These sizes are set only in the constructor body, after `in` and every alias are already
  // bound, so nothing bound above can depend on them.
  int N, NS, NB, L;

  // NS stellar columns, optional nebular/power-law columns and leakage slot,
  // N individuals, L grid points from 4000 A in steps of 1 A.
  explicit ResultFixture(int nstel = 3, int neb = 1, int pl = 0, int leak = 0, int nind = 5,
                         int npts = 21) {
    N = nind;
    NS = nstel;
    // Total base columns: with the defaults 3 + 1 + 0 = 4.
    NB = nstel + neb + pl;
    L = npts;
    cr.Nindivid = N;
    cr.IsNEBcOn = neb;
    cr.IsNEBcPL = pl;
    cr.IsLeakOn = leak;
    cr.Self_Con = 2;
    cr.lbd_norm = 4010.0;
    cr.llownorm = 4005.0;
    cr.luppnorm = 4015.0;
    rs.Olsyndel = 1.0;
    rs.Olsynini = 4005.0;
    rs.Olsynfin = 4015.0;
    rs.llow_S_N = 4002.0;
    rs.lupp_S_N = 4018.0;
    rs.arq_conf = "/cfg/dir/VESK.config";
    rs.arq_mask = "NONE";
    rs.arq_gals = "galaxy.txt";
    rs.lst_gals = "list.txt";
    rs.gals_dir = "/data/in/";
    rs.outs_dir = "./";
    // One leading slot, NB weights, an optional power-law slot, six slots for extinction and
    // kinematics, and an optional leakage slot; with the defaults 4 + 0 + 7 + 0 = 11.
    const int Numparam = NB + pl + 7 + leak;
    // Four entries each, as many as the four columns the line matrices and vectors get in
    // fill_stats.
    oel_nebf.assign({1.0e-12, 2.0e-12, 3.0e-12, 4.0e-12});
    qlbdline.assign({1.4, 1.3, 1.2, 0.8});

    grlambda.resize(L);
    grfluxes.resize(L);
    grerrors.resize(L);
    grmasked.assign(L, 0.0);
    synthesy.resize(L);
    red_term.resize(L);
    best_ssp.resize(L);
    // With L = 21 the grid runs 4000 to 4020; the flux repeats 1.00, 1.01, ..., 1.04 every five
    // points, and red_term falls from 0 to -0.1*20/21.
    for (int k = 0; k < L; ++k) {
      grlambda[k] = 4000.0 + k;
      grfluxes[k] = 1.0 + 0.01 * (k % 5);
      grerrors[k] = 0.05;
      synthesy[k] = 1.0;
      red_term[k] = -0.1 * k / L;
      best_ssp[k] = 0.9;
    }
    s_fluxes.resize(L, NB, 0.0);
    // Row k is the grid point and column j is the base, so for example s_fluxes(10, 2) = 0.5 + 0.2
    // + 0.01 = 0.71.
    for (int j = 0; j < NB; ++j) {
      for (int k = 0; k < L; ++k) s_fluxes(k, j) = 0.5 + 0.1 * j + 0.001 * k;
    }
    // Only the first NS columns get stellar age, metallicity, mass and qhc values; the rest hold
    // 0. Ages grow as 1e8 times (j+1) squared: 1e8, 4e8, 9e8.
    for (int j = 0; j < NB; ++j) {
      age_base.push_back(j < NS ? 1.0e7 * (j + 1) * (j + 1) * 10 : 0.0);
      met_base.push_back(j < NS ? 0.004 * (j + 1) : 0.0);
      mst_base.push_back(j < NS ? 0.9 - 0.1 * j : 0.0);
      fluxnorm.push_back(1.0 + 0.5 * j);
      qhc_base.push_back(j < NS ? 10.0 / (j + 1) : 0.0);
      alphbase.push_back(0.0);
      basepopx.push_back(1.1 + j);
      basechi2.push_back(200.0 + j);
      baseadev.push_back(3.0 + j);
      basegext.push_back(0.2 + 0.1 * j);
    }
    // cod_base holds NS names, while the other base vectors hold NB values.
    for (int j = 0; j < NS; ++j) cod_base.push_back("SSP_code_" + std::to_string(j + 1));

    exploded.assign(Numparam, 0.0);
    exploded[0] = 1.02;
    // Equal weights, so they sum to 1 over the NB columns.
    for (int j = 1; j <= NB; ++j) exploded[j] = 1.0 / NB;
    if (pl == 1) exploded[NB + 1] = 1.5;  // power-law index
    exploded[NB + pl + 1] = 0.3;          // stellar A_V
    exploded[NB + pl + 2] = 0.4;          // nebular A_V
    exploded[NB + pl + 3] = 12.0;         // v0
    exploded[NB + pl + 4] = 80.0;         // sigma
    exploded[NB + pl + 5] = -5.0;         // v0 neb
    exploded[NB + pl + 6] = 60.0;         // sigma neb
    if (leak == 1) exploded[NB + pl + 7] = 0.7;
    // Individual i is the exploded vector scaled by 1 + 0.01(i+1): row 0 is 1.01 times it and row
    // 4 is 1.05 times it.
    popx_now.resize(N, Numparam, 0.0);
    for (int i = 0; i < N; ++i) {
      for (int k = 0; k < Numparam; ++k) popx_now(i, k) = exploded[k] * (1.0 + 0.01 * (i + 1));
    }

    lines.clear();
    // Names are one-based and padded with 294 blanks, e.g. "Line1" followed by the blanks.
    for (int i = 0; i < kNumLines; ++i) lines.em_lines[i] = fmt_name(i + 1);
    for (int k = 0; k < kLineTable; ++k) {
      // Only every third table slot (0, 3, 6, ...) gets a fit value; the others keep what clear()
      // left.
      if (k % 3 == 0) {
        lines.paramfit[k] = 0.5 + k;
        lines.paramerr[k] = 0.01 * k;
      }
    }
    lines.physical.fill(1);
    lines.Flag_BPT = 2;

    // Must follow the assignment of N and L, which fill_stats uses to size its arrays.
    fill_stats();

    g.NGlambda = L;
    base.Num_mets = 3;
    base.Num_ages = 1;
    fs.Numparam = Numparam;
    fs.Converge = 1;
    fs.Nglobal_steps = 1234;
    fs.chi2_best = 40.0;
    fs.penalty_best = 0.5;
    fs.Tnowloop = 0.001;
    cr.Telectro = 10000.0;
    cr.Delectro = 100.0;
    auto& p = pass;
    in.banner = "Generated by VESK v1b-zizer1.0 @[Open-source makers 2025-2026]";
    rs.arq_outs = "spec_0001";
    p.cur_base = "/bases/BaseDir/Base.list";
    in.table_stamp = "2026/01/02 -- 03:04:05:678";
    p.partempo[0] = 1.25;
    p.partempo[1] = 3.75;
    p.idt_all = 4;
    p.galsnorm = 2.5e-16;
    p.llow_fobs = cr.llownorm;
    p.lupp_fobs = cr.luppnorm;
    p.redshift = 0.01;
    p.rederror = 1.0e-4;
    p.qlbdnorm = 1.3;
    p.dl_cushion = 12.5;
    p.Nkernel = 301;
    p.seedspec = -12345;
    p.Nbasetot = NB;
    // With the defaults 21 - 11 + 1 = 11.
    p.Nleffect = L - Numparam + 1;
  }

  static std::string fmt_name(int i) { return "Line" + std::to_string(i) + std::string(294, ' '); }

  // Per-individual value of array number a (a distinct pattern per array).
  static double pattern(int a, int i) { return 100.0 * (a + 1) + 0.1 * (i + 1); }

  // The position in this list is the array number given to pattern, so inserting or reordering
  // shifts the values of every later array. Its 38 arrays run from 100.1 (array 0, individual 0)
  // to 3800.5 (array 37, individual 4).
  std::vector<std::vector<double>*> row_arrays() {
    return {&st.meanlage, &st.meanmage, &st.logmlage, &st.logmmage, &st.meanlmet, &st.meanmmet,
            &st.log_mini, &st.log_mcor, &st.logpmini, &st.logpmcor, &st.mini1gyr, &st.mcor1gyr,
            &st.mini5gyr, &st.mcor5gyr, &st.log_lgal, &st.lgal1gyr, &st.lgal5gyr, &st.chi2_val,
            &st.sum_popx, &st.sum_popm, &st.gext_ind, &st.gneb_ind, &st.v0sysind, &st.vdsysind,
            &st.v0nebind, &st.vdnebind, &st.log_qh__, &st.log_qhe1, &st.log_qhe2, &st.log_qhp_,
            &st.tauratio, &st.tau__ext, &st.tau_pagb, &st.tau_pext, &st.psi_eval, &st.psi__ext,
            &st.zetaeval, &st.zeta_ext};
  }

  // Fills every statistics field from N, L and NS so that tests can predict each written value.
  void fill_stats() {
    st.open = true;
    st.Nindivid = N;
    st.NGlambda = L;
    st.Num_base = NS;
    auto arrays = row_arrays();
    for (std::size_t a = 0; a < arrays.size(); ++a) {
      arrays[a]->resize(N);
      for (int i = 0; i < N; ++i) (*arrays[a])[i] = pattern(static_cast<int>(a), i);
    }
    // N rows by four columns, one per line.
    st.flmeline.resize(N, 4);
    st.ew_eline.resize(N, 4);
    st.flmepagb.resize(N, 4);
    for (int i = 0; i < N; ++i) {
      for (int b = 0; b < 4; ++b) {
        st.flmeline(i, b) = 0.1 * (b + 1) + 0.01 * i;
        st.ew_eline(i, b) = 5.0 * (b + 1) + i;
        st.flmepagb(i, b) = 0.01 * (b + 1) + 0.001 * i;
      }
    }
    // All nine are set to four zeros; the loop below fills only six of them, so ew_cebst, cont_bst
    // and fpagbbst stay zero.
    for (auto* v : {&st.fluxebst, &st.fluxeave, &st.fluxedev, &st.ew__ebst, &st.ew__eave,
                    &st.ew__edev, &st.ew_cebst, &st.cont_bst, &st.fpagbbst}) {
      v->assign(4, 0.0);
    }
    for (int b = 0; b < 4; ++b) {
      st.fluxebst[b] = 1.0 + b;
      st.fluxeave[b] = 1.1 + b;
      st.fluxedev[b] = 0.1 + b;
      st.ew__ebst[b] = 10.0 + b;
      st.ew__eave[b] = 11.0 + b;
      st.ew__edev[b] = 0.5 + b;
    }
    // The mass matrices span only the NS stellar columns, not the nebular or power-law ones.
    st.mini_vec.resize(N, NS);
    st.mcor_vec.resize(N, NS);
    st.msingvec.resize(NS);
    st.maux_vec.resize(NS);
    st.log_ages.resize(NS);
    for (int j = 0; j < NS; ++j) {
      st.msingvec[j] = 2.0 + j;
      st.maux_vec[j] = 3.0 + j;
      st.log_ages[j] = 8.0 + 0.5 * j;
      for (int i = 0; i < N; ++i) {
        st.mcor_vec(i, j) = 2.0 + j + 0.1 * i;
        st.mini_vec(i, j) = 3.0 + j + 0.2 * i;
      }
    }
    // One synthetic spectrum per individual over the grid: gindivid(2, 10) = 1.0 + 0.02 + 0.01 =
    // 1.03.
    st.gindivid.resize(N, L);
    for (int i = 0; i < N; ++i) {
      for (int k = 0; k < L; ++k) st.gindivid(i, k) = 1.0 + 0.01 * i + 0.001 * k;
    }
    st.flux_ste.assign(L, 0.8);
    st.flux_neb.assign(L, 0.2);
    st.flux_agn.assign(L, 0.0);
    st.vd_sigma.assign(L, 80.0);
    st.Gextinct = 0.3;
    st.GextBave = 0.31;
    st.GextBdev = 0.02;
    st.Gnebular = 0.4;
    st.v0sysgal = 12.0;
    st.v0sysave = 11.0;
    st.v0sysdev = 2.0;
    st.bst_Lage = 5.6e9;
    st.logPEbst = -999.0;
    st.Lbst1Gyr = -1.0e7;
    st.chi2_bst = 123.0;
    st.chi2rbst = 12.3;
    st.tau__bst = -999.0;
  }
};

// Reads row `row` (1-based) of a 2-D float image.
inline std::vector<float> read_row(fitsfile* fp, long n1, long row) {
  // Starts zero-filled; n1 values are read from column 1 of the given row, so the whole row is
  // returned when n1 is the image width.
  std::vector<float> out(static_cast<std::size_t>(n1));
  long fpix[2] = {1, row};
  int anynul = 0, status = 0;
  // No null value is given, so no substitution is done, and the status is not passed back to the
  // caller.
  fits_read_pix(fp, TFLOAT, fpix, n1, nullptr, out.data(), &anynul, &status);
  return out;
}

}  // namespace vesk::test

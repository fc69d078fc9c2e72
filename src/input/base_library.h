// The base library: stellar-population spectra with their descriptive tables
// and ionising photon rates, read once per run by read_baspec.
#pragma once

#include <string>
#include <vector>

#include "toolkit/colmatrix.h"

namespace vesk {

struct BaseLibrary {
  static constexpr int N_lambda = 20000;  // points per base spectrum
  static constexpr int Nbasemax = 2000;   // base elements

  // Wavelengths [Å] shared by every element (all elements must share one grid).
  std::vector<double> s_lambda;
  // Column i: fluxes of element i at s_lambda; NOl_base rows x Num_base columns
  // after read_baspec. The driver rebins it onto the synthesis grid and adds
  // the nebular and power-law columns (see resize_columns).
  ColMatrix s_fluxes;

  // Per-column tables (Num_base entries after read_baspec).
  std::vector<std::string> filebase;  // spectrum file, relative to base_dir ("NONE")
  std::vector<std::string> cod_base;  // code column of the base list ("NONE")
  std::vector<double> age_base;       // age [yr] (-999)
  std::vector<double> met_base;       // metallicity Z (0)
  std::vector<double> mst_base;       // stellar mass fraction in (0, 1] (0)
  std::vector<double> ind_exav;       // extinction-index column (0)
  std::vector<double> alphbase;       // alpha column (0)
  std::vector<double> qhc_base;       // H-ionising photon rate, 1e40 s^-1 per unit flux (0)
  std::vector<double> qhe1base;       // He I-ionising photon rate (0)
  std::vector<double> qhe2base;       // He II-ionising photon rate (0)
  std::vector<double> fluxnorm;       // flux at lbd_norm, filled later (0)

  int Num_base = 0;   // stellar elements
  int Num_ages = 0;   // distinct non-negative ages
  int Num_mets = 0;   // distinct non-negative metallicities
  int NOl_base = 0;   // points of each base spectrum
  int Ilowbase = 0;   // last point at or below the grid start (1-based)
  int Iuppbase = 0;   // first point above the grid end (1-based)

  // Gives every per-column table `ncols` entries (new entries take their
  // cleared values) and s_fluxes `ncols` columns of `nrows` rows, keeping the
  // values of the columns and rows that already exist.
  void resize_columns(int ncols, int nrows);
};

// Reads one base spectrum (two columns, leading "#" records skipped, at most
// N_lambda points) into wave/flux (resized to the points read). Ilowbase and
// Iuppbase are 1-based; 0 when the spectrum does not reach grid_lo or beyond
// grid_hi, which fails with a problem report in arq_prob. IsKeepOn is set to
// 0 on failure and never set to 1.
void readtextbas(const std::string& arq_file, const std::string& arq_prob, int N_lambda,
                 int& NOl_base, int& Ilowbase, int& Iuppbase, double grid_lo, double grid_hi,
                 std::vector<double>& wave, std::vector<double>& flux, int& IsKeepOn);

// Reads the base list `arq_base` (count, then per element: file, age, Z, code,
// M*, ind_exAV, alpha) and every spectrum from base_dir + file. The spectra
// must share one wavelength grid and cover grid_lo .. grid_hi (a point strictly
// above grid_hi). With IsQHcOn = 1 the photon rates are integrated; when the
// spectra start above 100 Å IsQHcOn becomes 0 and the rates stay 0.
// Failure: problem report in arq_prob, arq_base := "NONE", IsKeepOn := 0.
// Does nothing (arq_base := "NONE") when IsKeepOn is 0 on entry.
void read_baspec(BaseLibrary& base, double grid_lo, double grid_hi, std::string& arq_base,
                 const std::string& base_dir, const std::string& arq_prob, int& IsQHcOn,
                 int& IsKeepOn, int verbose = 0);

}  // namespace vesk

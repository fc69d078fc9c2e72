/*
 * Reads a base library: a list file gives an element count and then, per element, a file name,
 * age, metallicity, code, mass, ind_exav and alpha. Each element's spectrum is read by readtextbas
 * and must sit on the same wavelength grid as the first element. Its fluxes become one column of
 * s_fluxes, and its per-column values go into tables sized by resize_columns. When IsQHcOn is 1,
 * three integrals over the ionising part are stored per element. After the loop come the counts of
 * distinct ages and metallicities and a check of the mass fractions.
 */
#include "input/base_library.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>

#include "input/internal.h"
#include "platform/files.h"
#include "platform/freeread.h"
#include "toolkit/integrate/integrate.h"

namespace vesk {

using input_detail::report;
using input_detail::say;

// Brings every per-column table to ncols entries; negative sizes count as 0. New entries get
// "NONE" for names and codes, -999 for ages and 0 for the rest, while existing entries keep their
// values.
void BaseLibrary::resize_columns(int ncols, int nrows) {
  ncols = std::max(ncols, 0);
  nrows = std::max(nrows, 0);
  auto grow = [&](auto& v, auto fill) { v.resize(static_cast<std::size_t>(ncols), fill); };
  grow(filebase, std::string("NONE"));
  grow(cod_base, std::string("NONE"));
  grow(age_base, -999.0);
  grow(met_base, 0.0);
  grow(mst_base, 0.0);
  grow(ind_exav, 0.0);
  grow(alphbase, 0.0);
  grow(qhc_base, 0.0);
  grow(qhe1base, 0.0);
  grow(qhe2base, 0.0);
  grow(fluxnorm, 0.0);
  // s_fluxes is rebuilt only when its shape changes: the overlapping rows and columns are copied
  // and every new cell is -999.
  if (ncols != s_fluxes.ncols || nrows != s_fluxes.nrows) {
    ColMatrix m(nrows, ncols, -999.0);
    const int rc = std::min(nrows, s_fluxes.nrows);
    const int cc = std::min(ncols, s_fluxes.ncols);
    for (int j = 0; j < cc; ++j)
      std::copy(s_fluxes.col(j), s_fluxes.col(j) + rc, m.col(j));
    s_fluxes = std::move(m);
  }
}

// Reads wave/flux pairs after the leading "#" records, up to min(N_lambda, BaseLibrary::N_lambda)
// points. Ilowbase is the last 1-based point at or below grid_lo, and Iuppbase is the first point
// past grid_hi whose predecessor is at or below it. Example: waves 100, 200, 300, 400 with grid
// 150–250 give Ilowbase 1 and Iuppbase 3.
void readtextbas(const std::string& arq_file, const std::string& arq_prob, int N_lambda,
                 int& NOl_base, int& Ilowbase, int& Iuppbase, double grid_lo, double grid_hi,
                 std::vector<double>& wave, std::vector<double>& flux, int& IsKeepOn) {
  // NOl_base is set only after the loop, so every early return leaves it 0; wave and flux may
  // still hold the points read before a failure.
  NOl_base = 0;
  Ilowbase = Iuppbase = 0;
  wave.clear();
  flux.clear();
  // Only a regular file is read: a named pipe would hold the reader forever.
  if (files::exists(fmt::rtrim(arq_file)) && !files::is_regular_file(fmt::rtrim(arq_file))) {
    report(arq_prob, {"[ReadTextBAS] arq_file> is not a file @@",
                      "[ReadTextBAS] arq_file> " + fmt::trim(arq_file)});
    IsKeepOn = 0;
    return;
  }
  std::ifstream in(arq_file);
  if (!in) {
    report(arq_prob, {"[ReadTextBAS] arq_file> does not exist",
                      "[ReadTextBAS] arq_file> " + fmt::trim(arq_file)});
    IsKeepOn = 0;
    return;
  }
  // Leading records whose first character is "#".
  std::string line;
  // Only records whose very first character is "#" are skipped; a "#" after leading blanks reaches
  // the number reader.
  while (in.peek() == '#') {
    if (!std::getline(in, line)) break;
  }
  io::ListReader rd(in);
  const int cap = std::clamp(N_lambda, 0, BaseLibrary::N_lambda);
  wave.reserve(static_cast<std::size_t>(cap));
  flux.reserve(static_cast<std::size_t>(cap));
  bool full = false;
  for (int i = 1;; ++i) {
    if (i > cap) {
      // Capacity reached: is there anything left in the file?
      double w = 0, f = 0;
      // Anything but End, including a read error, marks the file as longer than the capacity; the
      // extra pair is discarded.
      full = rd.read({&w, &f}) != io::ReadStatus::End;
      break;
    }
    double w = 0, f = 0;
    const io::ReadStatus rs = rd.read({&w, &f});
    if (rs == io::ReadStatus::End) break;
    // A non-finite wavelength or flux refuses the whole file, like an unreadable record.
    if (rs == io::ReadStatus::Error || !std::isfinite(w) || !std::isfinite(f)) {
      report(arq_prob, {"[ReadTextBAS] arq_file> read problem @",
                        "[ReadTextBAS] arq_file> " + fmt::trim(arq_file)});
      IsKeepOn = 0;
      return;
    }
    wave.push_back(w);
    flux.push_back(f);
    // Assigned on every qualifying point, so for increasing wavelengths it ends as the last point
    // not beyond grid_lo.
    if (w <= grid_lo) Ilowbase = i;
    // i is 1-based, so wave[i - 2] is the previous point.
    if (i > 1 && wave[i - 2] <= grid_hi && grid_hi < w) Iuppbase = i;
  }
  NOl_base = static_cast<int>(wave.size());
  // Truncation is only reported; IsKeepOn is left as it is.
  if (full) report(arq_prob, {"[ReadTextBAS] NOl_base > N_lambda @@@@"});
  // A spectrum that ends exactly at grid_hi has no point beyond it, so Iuppbase stays 0 and the
  // file is refused.
  if (Ilowbase == 0 || Iuppbase == 0) {
    // Say what the spectrum covers and what the synthesis grid needs: a
    // point at or below its start and one beyond its end.
    const std::string covers =
        wave.empty() ? std::string("no points")
                     : fmt::fmt_trim("(f12.3)", wave.front()) + " --- " + fmt::fmt_trim("(f12.3)", wave.back()) + " Å";
    report(arq_prob, {"[ReadTextBAS] Ilowbase--Iuppbase === 0",
                      "[ReadTextBAS] arq_file> " + fmt::trim(arq_file),
                      "[ReadTextBAS] base λ range: " + covers,
                      "[ReadTextBAS] grid needs:   " + fmt::fmt_trim("(f12.3)", grid_lo) + " --- " +
                          fmt::fmt_trim("(f12.3)", grid_hi) + " Å and beyond",
                      "[ReadTextBAS] (the -s range and 250 Å on each side; -s chooses it)"});
    IsKeepOn = 0;
  }
}

namespace {

// Progress line redrawn once per element.
void progressing(int i, int num, int& spin) {
  static const char spinner[4] = {'|', '/', '-', '\\'};
  // With k = 100·f/1.92 clamped to 0..99, a finished bar (f = 1) has 52 stars; the trailing
  // carriage return lets the next call overwrite the line.
  const float f = static_cast<float>(i) / static_cast<float>(num);
  const int k = std::clamp(static_cast<int>(100.0f * f / 1.92f), 0, 99);
  std::string bar(1, spinner[spin % 4]);
  spin = (spin + 1) % 4;
  if (k > 0) bar += ' ' + std::string(static_cast<std::size_t>(k), '*');
  std::cout << fmt::format("(4x,a,f7.2,a)", {bar, 100.0f * f, " %\r"}) << std::flush;
}

// Compares point by point with a tolerance of 1e-9 times the magnitude, or an absolute 1e-9 below
// magnitude 1. For example, 5000 and 5000.000004 match under a tolerance of 5e-6; a NaN never
// matches.
bool same_grid(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double tol = 1e-9 * std::max(std::fabs(a[i]), 1.0);
    if (!(std::fabs(a[i] - b[i]) <= tol)) return false;
  }
  return true;
}

}  // namespace

// Does nothing but set arq_base to "NONE" when IsKeepOn is already 0. Every failure ends any open
// progress line, sets arq_base to "NONE" and sets IsKeepOn to 0.
void read_baspec(BaseLibrary& base, double grid_lo, double grid_hi, std::string& arq_base,
                 const std::string& base_dir, const std::string& arq_prob, int& IsQHcOn,
                 int& IsKeepOn, int verbose) {
  if (IsKeepOn == 0) {
    arq_base = "NONE";
    return;
  }
  fmt::print("(a)", {""});
  say("[Read_BASpec]");
  if (verbose == 1) {
    fmt::print("(4x,a,a)", {"... arq_base: ", fmt::trim(arq_base)});
    fmt::print("(4x,a,a)", {"... base_dir: ", fmt::trim(base_dir)});
    fmt::print("(4x,a,a)", {"... Olsynini: ", fmt::fmt_trim("(f15.5)", grid_lo)});
    fmt::print("(4x,a,a)", {"... Olsynfin: ", fmt::fmt_trim("(f15.5)", grid_hi)});
  }
  bool progress_open = false;
  auto fail = [&](std::initializer_list<std::string_view> reasons) {
    if (progress_open) std::cout << '\n';
    // An empty reason list writes no report; it is used where readtextbas or problem_report
    // already wrote one.
    if (reasons.size() > 0) report(arq_prob, reasons);
    arq_base = "NONE";
    IsKeepOn = 0;
  };
  const std::string list_name = fmt::rtrim(arq_base);
  if (!files::is_regular_file(list_name)) {
    fail({"[Read_BASpec] arq_base> does not exist"});
    return;
  }
  std::ifstream in(list_name);
  if (!in) {
    fail({"[Read_BASpec] Base File contains ERROR"});
    return;
  }
  io::ListReader rd(in);
  int num = 0;
  if (rd.read({&num}) != io::ReadStatus::Ok) {
    fail({"[Read_BASpec] Base File contains ERROR"});
    return;
  }
  // Stored before the range checks, so a refused count stays in Num_base.
  base.Num_base = num;
  if (num > BaseLibrary::Nbasemax) {
    fail({"[Read_BASpec] Whoops-a-daisy--Num_base",
          "[Read_BASpec] Num_base: " + fmt::fmt_trim("(i15)", num),
          "[Read_BASpec] Nbasemax: " + fmt::fmt_trim("(i15)", BaseLibrary::Nbasemax)});
    return;
  }
  if (num < 1) {
    fail({"[Read_BASpec] Num_base is less than 1@",
          "[Read_BASpec] Num_base: " + fmt::fmt_trim("(i15)", num)});
    return;
  }

  if (verbose == 1) say("... Set_base: Reset arrays");
  base.s_lambda.clear();
  base.s_fluxes = ColMatrix();
  base.filebase.clear();
  base.cod_base.clear();
  for (auto* v : {&base.age_base, &base.met_base, &base.mst_base, &base.ind_exav,
                  &base.alphbase, &base.qhc_base, &base.qhe1base, &base.qhe2base, &base.fluxnorm})
    v->clear();
  base.NOl_base = 0;
  // Every table gets num default entries; s_fluxes has 0 rows until the first element fixes the
  // grid.
  base.resize_columns(num, 0);
  // Each distinct age or metallicity is kept once, at the index where it first appears; the other
  // slots stay -999 and are not counted.
  std::vector<double> aux_ages(num, -999.0), aux_mets(num, -999.0);

  const std::string dir = fmt::trim(base_dir);
  std::vector<double> wave, flux;
  int spin = 0;
  for (int i = 0; i < num; ++i) {
    std::string fname = "NONE", code = "NONE";
    double age = -999.0, met = 0.0, mst = 0.0, iex = 0.0, alpha = 0.0;
    const io::ReadStatus rs = rd.read({&fname, &age, &met, &code, &mst, &iex, &alpha});
    if (rs == io::ReadStatus::Error) {
      fail({"[Read_BASpec] Base File contains ERROR",
            "[Read_BASpec] element: " + fmt::fmt_trim("(i6)", i + 1)});
      return;
    }
    if (rs == io::ReadStatus::End) {
      // The list holds fewer rows than its count: no record, no file.
      std::string missing = dir + "NONE";
      fail({"[ReadTextBAS] arq_file> does not exist", "[ReadTextBAS] arq_file> " + missing});
      return;
    }
    // An age is a time since the burst: a row whose age is negative (or not a
    // number) holds no population and would bend every age the fit derives.
    // An age of 0 is a population just born: the component cut takes its log
    // age as 4.0, the statistics as that of the youngest positive age.
    if (!(age >= 0.0)) {
      if (progress_open) std::cout << '\n';
      progress_open = false;
      problem_report(arq_prob, {fmt::pad_at(std::isnan(age) ? "[Read_BASpec] Age is not a number @"
                                                            : "[Read_BASpec] Age is negative @"),
                                "[Read_BASpec] arq_base> " + fmt::trim(list_name),
                                "[Read_BASpec] row " + fmt::fmt_trim("(i10)", static_cast<int>(rd.record_number())) + ": " +
                                    fmt::trim(fname) + " age_base " + fmt::fmt_trim("(e15.5)", age)});
      // problem_report has already written the reason.
      fail({});
      return;
    }
    base.filebase[i] = fname;
    base.cod_base[i] = code;
    base.age_base[i] = age;
    base.met_base[i] = met;
    base.mst_base[i] = mst;
    base.ind_exav[i] = iex;
    base.alphbase[i] = alpha;

    if (verbose == 1 && i == 0) {
      const std::string label = fmt::pad("filebase", fmt::first_word(fname).size());
      if (IsQHcOn == 1)
        fmt::print("(4x,a,5x,a,9(a15))", {"#", label, "age_base", "met_base", "cod_base",
                                          "Mst_base", "ind_exAV", "alphbase", "QHc_base",
                                          "QHe1base", "QHe2base"});
      else
        fmt::print("(4x,a,5x,a,7(a15))", {"#", label, "age_base", "met_base", "cod_base",
                                          "Mst_base", "ind_exAV", "alphbase"});
    }
    // The progress bar is drawn only when not verbose, so it never mixes with the per-element
    // table.
    if (verbose != 1) {
      progressing(i + 1, num, spin);
      progress_open = true;
    }
    // Example: ages 1e6, 1e6, 1e9 leave {1e6, -999, 1e9}, so Num_ages becomes 2.
    if (std::find(aux_ages.begin(), aux_ages.end(), age) == aux_ages.end()) aux_ages[i] = age;
    if (std::find(aux_mets.begin(), aux_mets.end(), met) == aux_mets.end()) aux_mets[i] = met;
    // The element number left-adjusted in its six characters.
    std::string num_txt = fmt::fmt_trim("(i6)", i + 1);
    num_txt.resize(std::max<std::size_t>(num_txt.size(), 6), ' ');
    if (verbose == 1 && IsQHcOn != 1) {
      fmt::print("(4x,a6,a,2(e15.5),5x,a,3(e15.5))",
                 {num_txt, fmt::trim(fname), age, met, fmt::trim(code), mst, iex, alpha});
    }

    // The directory is joined with no separator added, so base_dir must end with one; the path is
    // cut at 300 characters.
    std::string path = dir + fname;
    if (path.size() > 300) path.resize(300);
    int keep = 1, nol = 0, ilow = 0, iupp = 0;
    if (progress_open) std::cout << std::flush;
    readtextbas(path, arq_prob, BaseLibrary::N_lambda, nol, ilow, iupp, grid_lo, grid_hi, wave,
                flux, keep);
    // Overwritten for each element, so the base keeps the indexes of the last element read.
    base.Ilowbase = ilow;
    base.Iuppbase = iupp;
    if (keep == 0) {
      fail({});
      return;
    }
    if (nol < 2) {
      fail({"[Read_BASpec] Fit out of range allowed"});
      return;
    }
    // Every element must share the first element's wavelengths: the columns
    // are rebinned with one wavelength vector.
    if (i == 0) {
      // The first element fixes s_lambda and the row count; resize_columns then builds an nol ×
      // num s_fluxes filled with -999.
      base.s_lambda = wave;
      base.NOl_base = nol;
      base.resize_columns(num, nol);
    } else if (!same_grid(base.s_lambda, wave)) {
      if (progress_open) std::cout << '\n';
      progress_open = false;
      // Elements whose spectra span other wavelengths than the first's.
      if (wave.size() < 2 || wave.front() != base.s_lambda.front() || wave.back() != base.s_lambda.back())
        say("... FWARNING: Wavelengths must have the same range for all SSPs");
      fail({"[Read_BASpec] λ grids of SSPs differ @",
            "[Read_BASpec] " + fmt::trim(fname)});
      return;
    }
    // flux has exactly NOl_base values here, because the grid either was just taken from it or
    // matched it.
    std::copy(flux.begin(), flux.end(), base.s_fluxes.col(i));

    const std::vector<double>& sl = base.s_lambda;
    // Only a grid lying wholly outside the synthesis range fails; partial coverage gives the
    // warnings below.
    if (sl.front() >= grid_hi || grid_lo >= sl.back()) {
      fail({"[Read_BASpec] Fit out of range allowed",
            fmt::format("(2(a,e15.3))", {"[Read_BASpec] ", grid_lo, "---", grid_hi}),
            fmt::format("(2(a,e15.3))", {"[Read_BASpec] ", sl.front(), "---", sl.back()})});
      return;
    }
    if (sl.front() > grid_lo) {
      fmt::print("(4x,65('?'))", {});
      say("[Read_BASpec] WARNING! Olsynini is out of range");
      fmt::print("(4x,2(a,f8.3))", {"[Read_BASpec] ", grid_lo, "---", sl.front()});
      fmt::print("(4x,65('?'))", {});
    }
    if (grid_hi > sl.back()) {
      fmt::print("(4x,65('?'))", {});
      say("[Read_BASpec] WARNING! Olsynfin is out of range");
      fmt::print("(4x,2(a,f8.3))", {"[Read_BASpec] ", grid_hi, "---", sl.back()});
      fmt::print("(4x,65('?'))", {});
    }
    // Equal neighbours pass; only a decrease refuses the base.
    for (int j = 0; j + 1 < nol; ++j) {
      if (sl[j] > sl[j + 1]) {
        fail({"[Read_BASpec] λ is not incresing order"});
        return;
      }
    }

    // Every element shares s_lambda, so the 100 Å test decides on the first element, and turning
    // IsQHcOn off skips the integrals for all later ones.
    if (IsQHcOn == 1) {
      if (sl.front() > 100.0) {
        // No ionising part in the base: no photons, so no nebular emission
        // from the fitted populations.
        IsQHcOn = 0;
        if (progress_open) std::cout << '\n';
        progress_open = false;
        report(arq_prob, {"[Read_BASpec] SSPs start above 100 Å @",
                          "[Read_BASpec] QH set to 0: no ionising",
                          "[Read_BASpec] photons for the nebular "});
      } else {
        // Integrate over the positive wavelengths (a suffix of the grid).
        const auto first_pos = std::find_if(sl.begin(), sl.end(), [](double v) { return v > 0.0; });
        // off is the index of the first positive wavelength; with none, npos is 0 and the lower
        // limit is 0.
        const std::size_t off = static_cast<std::size_t>(first_pos - sl.begin());
        const int npos = static_cast<int>(sl.size() - off);
        std::vector<double> aux_base(static_cast<std::size_t>(npos));
        const double* col = base.s_fluxes.col(i);
        for (int l = 0; l < npos; ++l)
          aux_base[l] = col[off + l] * sl[off + l] * 19.260731201844127;
        const std::span<const double> x(sl.data() + off, static_cast<std::size_t>(npos));
        const double lo = npos > 0 ? x[0] : 0.0;
        int st = 1;
        // The three integrals share the status st, which starts at 1 and is checked once after all
        // three calls.
        const double q1 = integralall(x, aux_base, lo, 911.76, npos, st, 3, 0);
        const double q2 = integralall(x, aux_base, lo, 504.25908145515234, npos, st, 3, 0);
        const double q3 = integralall(x, aux_base, lo, 227.83774523924563, npos, st, 3, 0);
        if (st != 1 || !std::isfinite(q1) || !std::isfinite(q2) || !std::isfinite(q3)) {
          fail({"[Read_BASpec] QH integration failed @",
                "[Read_BASpec] " + fmt::trim(fname)});
          return;
        }
        base.qhc_base[i] = q1;
        base.qhe1base[i] = q2;
        base.qhe2base[i] = q3;
        if (verbose == 1) {
          fmt::print("(4x,a6,a,2(e15.5),5x,a,6(e15.5))",
                     {num_txt, fmt::trim(fname), age, met, fmt::trim(code), mst, iex, alpha, q1,
                      q2, q3});
        }
      }
    }
  }
  // Only non-negative values count, so negative metallicities never add to Num_mets.
  base.Num_ages = static_cast<int>(std::count_if(aux_ages.begin(), aux_ages.end(),
                                                 [](double v) { return v >= 0.0; }));
  base.Num_mets = static_cast<int>(std::count_if(aux_mets.begin(), aux_mets.end(),
                                                 [](double v) { return v >= 0.0; }));
  int good_mass = 0;
  for (int i = 0; i < num; ++i)
    if (base.mst_base[i] > 0.0 && base.mst_base[i] <= 1.0) ++good_mass;
  // One fraction outside (0, 1] zeroes every mass, and this is reported but not a failure.
  // Example: fractions 0.5 and 1.2 both become 0.
  if (good_mass != num) {
    std::fill(base.mst_base.begin(), base.mst_base.end(), 0.0);
    report(arq_prob, {"[Read_BASpec] Stellar Mass % set === 0",
                      "[Read_BASpec] M* are not reliable @@@@"});
  }
  if (verbose == 1) {
    fmt::print("(4x,a,a)", {"... Num base: ", fmt::fmt_trim("(i10)", base.Num_base)});
    fmt::print("(4x,a,a)", {"... Num_ages: ", fmt::fmt_trim("(i10)", base.Num_ages)});
    fmt::print("(4x,a,a)", {"... Num_mets: ", fmt::fmt_trim("(i10)", base.Num_mets)});
    fmt::print("(4x,a,a)", {"... NOl_base: ", fmt::fmt_trim("(i10)", base.NOl_base)});
    fmt::print("(4x,a,a)", {"... Ilowbase: ", fmt::fmt_trim("(i10)", base.Ilowbase)});
    fmt::print("(4x,a,a)", {"... Iuppbase: ", fmt::fmt_trim("(i10)", base.Iuppbase)});
    say("[Read_BASpec]");
  } else {
    // The blank line also ends the progress line.
    fmt::print("(a)", {""});
    say("[Read_BASpec]");
  }
}

}  // namespace vesk

// The FITS writer: the frame that writes the four result images of a
// spectrum, their common header block, the error report and the checks of
// the inputs every writer shares.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "output/fits_common.h"
#include "platform/files.h"
#include "nebular/redlaw.h"
#include "output/results.h"
#include "platform/fits.h"
#include "platform/format.h"
#include "platform/killpoint.h"
#include "toolkit/basic/fileutil.h"
#include "toolkit/stats/window.h"

namespace vesk::output {

namespace detail {

// Narrows a double to a float, mapping NaN, infinities and magnitudes above FLT_MAX to kMissing so
// the cast can never produce an infinity; for example 1e39 gives kMissing while 3.5 gives 3.5f.
float to_single(double v) {
  if (!std::isfinite(v) || std::fabs(v) > static_cast<double>(FLT_MAX)) {
    return static_cast<float>(kMissing);
  }
  return static_cast<float>(v);
}

// Unlike to_single, a large finite value such as 1e300 passes unchanged; only NaN and the
// infinities become kMissing.
double finite_or_missing(double v) { return std::isfinite(v) ? v : kMissing; }

void key_s(fits::File& f, const char* key, const std::string& value, const std::string& comment) {
  f.write_key(key, value, comment);
}

void key_i(fits::File& f, const char* key, long value, const std::string& comment) {
  f.write_key(key, value, comment);
}

void key_r(fits::File& f, const char* key, double value, const std::string& comment) {
  // Real keys go through to_single first, so a non-finite or out-of-float-range value is written
  // as kMissing rather than failing or overflowing.
  f.write_key_flt(key, to_single(value), comment, 3);
}

// Creates the file, declares a two-axis float image of n1 by n2 pixels, then writes the header
// keys every result image shares; the create must come first because every later call writes into
// the file it opened.
void begin_image(fits::File& f, const ResultInputs& in, const std::string& name, long n1, long n2,
                 const char* tagkey, const std::string& tagvalue) {
  f.create(name);
  f.write_image_header(FLOAT_IMG, {n1, n2});
  key_s(f, "VESK_ver", fmt::trim(in.banner));
  key_s(f, "PELU_ver", "VESK version ---> PeluTavini");
  key_s(f, "OBJ_TYPE", "GALAXY - Extragalactic");
  key_s(f, tagkey, tagvalue);
  // Of the two COMMENT cards the primary header brings, keep one with our text.
  f.delete_key("COMMENT");
  f.modify_comment("COMMENT", "FITS Standard V.376, P.359; 2001A&A...376..359H");
  // Whole names, however long: a name that does not fit one card goes on in
  // CONTINUE cards.
  f.write_key_long("arq_base", file_part(in.pass.cur_base));
  f.write_key_long("arq_conf", file_part(in.rs.arq_conf));
  f.write_key_long("arq_mask", file_part(in.rs.arq_mask));
  // The extinction-law key is left out entirely when the law has no label.
  const std::string label = redlaw_label(in.rs.R_LawOPT);
  if (!label.empty()) key_s(f, "R_LawOPT", label);
}

// CRPIX1 is fixed at 1, so pixel p sits at crval1 + (p - 1) * cdelt1; with crval1 = 3700 and
// cdelt1 = 2, pixel 10 lies at 3718. CUNIT1 is written only when a unit is given.
void axis_keys(fits::File& f, double crval1, double cdelt1, const char* ctype1,
               const char* cunit1) {
  key_s(f, "CTYPE1", ctype1, "Type of the first axis");
  if (cunit1 != nullptr) key_s(f, "CUNIT1", cunit1, "Unit of the first axis");
  key_r(f, "CRVAL1", crval1, "Coordinate at reference pixel");
  key_r(f, "CRPIX1", 1.0, "Reference pixel");
  key_r(f, "CDELT1", cdelt1, "Coord. incr. per pixel (original value)");
}

void count_keys(fits::File& f, const ResultInputs& in) {
  const ConfigRecord& cr = in.cr;
  key_i(f, "Numparam", in.fs.Numparam);
  // Num_base subtracts the two nebular switches from Nbasetot, the same NS that check_inputs
  // requires to be at least 1; Nbasetot 150 with both switches at 1 gives 148.
  key_i(f, "Num_base", in.pass.Nbasetot - cr.IsNEBcOn - cr.IsNEBcPL);
  key_i(f, "Nindivid", cr.Nindivid);
  key_i(f, "Nleffect", in.pass.Nleffect);
}

void switch_keys(fits::File& f, const ConfigRecord& cr) {
  key_i(f, "IsNEBcOn", cr.IsNEBcOn);
  key_i(f, "IsNEBcPL", cr.IsNEBcPL);
  key_i(f, "IsLeakOn", cr.IsLeakOn);
  key_i(f, "Self_Con", cr.Self_Con);
}

void norm_keys(fits::File& f, const ResultInputs& in, const std::string& galsnorm_comment) {
  key_r(f, "ElapsedT", in.pass.partempo[1] - in.pass.partempo[0], "Time to fit");
  key_r(f, "lambda_0", in.cr.lbd_norm, "Norm. wavelength");
  key_r(f, "galsnorm", in.pass.galsnorm, galsnorm_comment);
  key_r(f, "FluxUnit", log_flux_unit(in.rs.FluxUnit), "Flux units in log10");
}

// Uses two passes: first the column means, then the population deviation, which divides by N
// rather than N - 1. Values 1 and 3 give mean 2 and deviation 1. Missing entries enter both sums
// as kMissing. N must be at least 1, and both vectors need at least n slots.
void mean_and_deviation(const ColMatrix& per, int N, int n, std::vector<float>& elsments,
                        std::vector<float>& sigments) {
  const float fN = static_cast<float>(N);
  // Both outputs are accumulated with +=, so they must start at zero on every call.
  std::fill(elsments.begin(), elsments.end(), 0.0f);
  std::fill(sigments.begin(), sigments.end(), 0.0f);
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < n; ++j) elsments[j] += to_single(per(i, j));
  }
  for (int j = 0; j < n; ++j) elsments[j] /= fN;
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < n; ++j) {
      const float d = to_single(per(i, j)) - elsments[j];
      sigments[j] += d * d;
    }
  }
  for (int j = 0; j < n; ++j) sigments[j] = std::sqrt(sigments[j] / fN);
}

// Takes each of the n columns in turn, copies its N values into aux, and stores the median from
// med1_vector; aux must hold at least N values. A column keeps -999 unless med1_vector sets med.
void median_row(const ColMatrix& per, int N, int n, std::vector<double>& aux,
                std::vector<float>& elsments) {
  std::fill(elsments.begin(), elsments.end(), -999.0f);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < N; ++i) aux[i] = per(i, j);
    double med = -999.0;
    med1_vector(std::span<const double>(aux.data(), static_cast<std::size_t>(N)), -999.0, med, N,
                1, 0);
    elsments[j] = to_single(med);
  }
}

void write_row(fits::File& f, long n1, long n2, long row, const std::vector<float>& buf) {
  // Writes row `row` (counted from 1) of an n1 by n2 image in one call, from pixel 1 to pixel n1;
  // buf must hold n1 floats.
  f.write_subset({n1, n2}, {1, row}, {n1, row}, buf.data());
}

int end_image(fits::File& f) {
  f.close();
  // Closes first and reads the status afterwards, so a failure while closing also appears in the
  // returned code.
  return f.status();
}

double log_flux_unit(double FluxUnit) {
  // Zero, negative or non-finite units give kMissing; a unit of 1e-17 gives -17.
  return FluxUnit > 0.0 && std::isfinite(FluxUnit) ? std::log10(FluxUnit) : kMissing;
}

std::string result_file_name(const std::string& text) {
  const std::string name = fmt::trim(text);
  // After trimming, a name of 300 characters or more becomes empty; export_fits and export_list
  // then treat it as having no usable file name.
  if (name.size() >= 300) return "";
  return name;
}

void report_unusable(const std::string& tag, const std::string& what, const std::string& name) {
  // Always prints the reason; the file line is printed only when there is a name.
  fmt::print("(4x,a)", {tag + " Results not written: " + what});
  if (!name.empty()) fmt::print("(4x,2a)", {"... File: ", fmt::trim(name)});
}

bool image_inputs_usable(const ResultInputs& in, const std::string& name, bool need_fit,
                         bool need_stats, bool need_models) {
  // Writers call this with their own name and needs; a non-empty reason from check_inputs is
  // printed under the [Export_FITS] tag and reported as false.
  const std::string why = check_inputs(in, need_fit, need_stats, need_models);
  if (why.empty()) return true;
  report_unusable("[Export_FITS]", why, name);
  return false;
}

}  // namespace detail

std::string file_part(const std::string& name) {
  // Returns the trimmed text after the last '/'. For example, "out/a/b.fits" gives "b.fits", but a
  // name whose only slash is at position 0, such as "/b.fits", is returned whole, and "dir/" gives
  // an empty string.
  const std::string w = fmt::trim(name);
  const std::size_t slash = w.rfind('/');
  if (slash == std::string::npos || slash == 0) return w;
  return fmt::trim(w.substr(slash + 1));
}

namespace {

// Appends a reason when a view holds fewer values than needed.
void need(std::string& why, const char* name, std::size_t have, long long want) {
  // Only the first reason is kept: once why is set, every later check does nothing. A negative
  // requirement always fails.
  if (!why.empty()) return;
  if (want < 0 || static_cast<long long>(have) < want) {
    why = std::string(name) + " holds " + fmt::fmt_trim("(i15)", static_cast<long long>(have)) +
          " values, " + fmt::fmt_trim("(i15)", want) + " needed";
  }
}

void need_matrix(std::string& why, const char* name, const ColMatrix* m, long long rows,
                 long long cols) {
  // The matrix fails when it is absent, too small in either dimension, or holds fewer values than
  // nrows * ncols; for example, a 300 by 4 matrix with only 1100 values is rejected.
  if (!why.empty()) return;
  if (m == nullptr) {
    why = std::string(name) + " missing";
    return;
  }
  if (m->nrows < rows || m->ncols < cols ||
      m->data.size() < static_cast<std::size_t>(m->nrows) * static_cast<std::size_t>(m->ncols)) {
    why = std::string(name) + " is " + fmt::fmt_trim("(i15)", m->nrows) + " x " +
          fmt::fmt_trim("(i15)", m->ncols) + ", " + fmt::fmt_trim("(i15)", rows) + " x " +
          fmt::fmt_trim("(i15)", cols) + " needed";
  }
}

}  // namespace

std::string check_inputs(const ResultInputs& in, bool need_fit, bool need_stats,
                         bool need_models) {
  const ConfigRecord& cr = in.cr;
  const int N = cr.Nindivid;
  // These bounds are checked first and return at once, so the size checks below can rely on N,
  // NGlambda, NB and NS being positive.
  if (N < 1 || N > 300) return "Nindivid out of range";
  if (in.g.NGlambda < 1 || in.g.NGlambda > 20000) return "NGlambda out of range";
  const int NB = in.pass.Nbasetot;
  const int NS = NB - cr.IsNEBcOn - cr.IsNEBcPL;
  if (NB < 1 || NB > 2000 || NS < 1) return "Nbasetot out of range";
  // Numparam must leave room for every base plus the fixed and switched slots; with NB = 150,
  // IsNEBcPL = 1 and IsLeakOn = 0, at least 158 are needed.
  const int minslots = NB + cr.IsNEBcPL + 7 + cr.IsLeakOn;
  if (in.fs.Numparam < minslots || in.fs.Numparam > 2000) return "Numparam out of range";
  std::string why;
  if (need_fit) {
    const long long L = in.g.NGlambda;
    need(why, "grlambda", in.g.grlambda.size(), L);
    need(why, "grfluxes", in.g.grfluxes.size(), L);
    need(why, "grerrors", in.g.grerrors.size(), L);
    need(why, "grmasked", in.g.grmasked.size(), L);
    need(why, "synthesy", in.g.synthesy.size(), L);
    need(why, "red_term", in.g.red_term.size(), L);
    need(why, "best_ssp", in.g.best_ssp.size(), L);
    need_matrix(why, "s_fluxes", &in.base.s_fluxes, L, NB);
    need(why, "age_base", in.base.age_base.size(), NB);
    need(why, "met_base", in.base.met_base.size(), NB);
    need(why, "mst_base", in.base.mst_base.size(), NB);
    need(why, "fluxnorm", in.base.fluxnorm.size(), NB);
    need(why, "qhc_base", in.base.qhc_base.size(), NB);
    need(why, "alphbase", in.base.alphbase.size(), NB);
    need(why, "cod_base", in.base.cod_base.size(), NS);
    need(why, "exploded", in.fs.exploded.size(), in.fs.Numparam);
    need_matrix(why, "popx_now", &in.fs.popx_now, N, in.fs.Numparam);
    need(why, "basepopx", in.pass.basepopx.size(), NB);
    need(why, "basechi2", in.pass.basechi2.size(), NB);
    need(why, "baseadev", in.pass.baseadev.size(), NB);
    need(why, "basegext", in.pass.basegext.size(), NB);
    need(why, "oel_nebf", in.neb.oel_nebf.size(), 4);
    need(why, "qlbdline", in.neb.qlbdline.size(), 4);
  }
  // The statistics are checked only when the fit checks found nothing. A statistics record made
  // for a different Nindivid or Num_base is refused outright, before its sizes are looked at.
  if (need_stats && why.empty()) {
    const StatsRecord* st = &in.st;
    if (st->Nindivid != N) return "statistics made for another Nindivid";
    if (st->Num_base != NS) return "statistics made for another Num_base";
    const std::vector<double>* narrays[] = {
        &st->meanlage, &st->meanmage, &st->logmlage, &st->logmmage, &st->meanlmet,
        &st->meanmmet, &st->log_mini, &st->log_mcor, &st->logpmini, &st->logpmcor,
        &st->mini1gyr, &st->mcor1gyr, &st->mini5gyr, &st->mcor5gyr, &st->log_lgal,
        &st->lgal1gyr, &st->lgal5gyr, &st->chi2_val, &st->sum_popx, &st->sum_popm,
        &st->gext_ind, &st->gneb_ind, &st->v0sysind, &st->vdsysind, &st->v0nebind,
        &st->vdnebind, &st->log_qh__, &st->log_qhe1, &st->log_qhe2, &st->log_qhp_,
        &st->tauratio, &st->tau__ext, &st->tau_pagb, &st->tau_pext, &st->psi_eval,
        &st->psi__ext, &st->zetaeval, &st->zeta_ext};
    for (const auto* a : narrays) need(why, "statistics array", a->size(), N);
    need_matrix(why, "flmeline", &st->flmeline, N, 4);
    need_matrix(why, "ew_eline", &st->ew_eline, N, 4);
    need_matrix(why, "flmepagb", &st->flmepagb, N, 4);
    need(why, "fluxebst", st->fluxebst.size(), 4);
    need(why, "fluxeave", st->fluxeave.size(), 4);
    need(why, "fluxedev", st->fluxedev.size(), 4);
    need(why, "ew__ebst", st->ew__ebst.size(), 4);
    need(why, "ew__eave", st->ew__eave.size(), 4);
    need(why, "ew__edev", st->ew__edev.size(), 4);
    need_matrix(why, "mini_vec", &st->mini_vec, N, NS);
    need_matrix(why, "mcor_vec", &st->mcor_vec, N, NS);
    need(why, "msingvec", st->msingvec.size(), NS);
    need(why, "maux_vec", st->maux_vec.size(), NS);
    need(why, "log_ages", st->log_ages.size(), NS);
    // The model arrays are checked only inside the statistics branch, so need_models has no effect
    // unless need_stats is also set.
    if (need_models) {
      need_matrix(why, "gindivid", &st->gindivid, N, in.g.NGlambda);
      need(why, "flux_ste", st->flux_ste.size(), in.g.NGlambda);
      need(why, "flux_neb", st->flux_neb.size(), in.g.NGlambda);
      need(why, "vd_sigma", st->vd_sigma.size(), in.g.NGlambda);
    }
  }
  return why;
}

void print_error(int status) {
  // Zero means success, and a negative status is this code's own signal that the inputs were
  // refused; neither has a library message to print.
  if (status <= 0) return;
  fmt::print("(4x,a,i5,2a)", {"... FITSIO Error Status =", status, ": ", fits::error_text(status)});
  for (const std::string& msg : fits::error_messages()) {
    fmt::print("(1x,a)", {fmt::rtrim(msg)});
  }
}

int export_fits(const ResultInputs& in, const std::string& inpfile1, const std::string& inpfile2,
                const std::string& inpfile3, const std::string& inpfile4, std::string* held_spectra,
                WriteFailure* failure) {
  // Each name is trimmed, and an over-long name is replaced by an empty one.
  const std::string name1 = detail::result_file_name(inpfile1),
                    name2 = detail::result_file_name(inpfile2),
                    name3 = detail::result_file_name(inpfile3),
                    name4 = detail::result_file_name(inpfile4);
  const bool echo = in.rs.Fverbose >= 1;
  if (echo) {
    fmt::print("(a)", {""});
    fmt::print("(4x,a)", {"[Export_FITS]"});
  }
  struct Image {
    const std::string* name;
    const char* label;
    int (*writer)(const ResultInputs&, const std::string&);
  };
  // The images are written in this order, and a failure does not stop the later ones; the spectra
  // image comes last so that it can be held back without committing it.
  const Image images[] = {{&name4, "... StatsFil: ", exportstats},
                          {&name3, "... EMLs_Fil: ", export_emls},
                          {&name2, "... DE___Fil: ", exportdefit},
                          {&name1, "... 1Spectra: ", export_spec}};
  int failed = 0;
  // Only the first failure is recorded in *failure, while every failure is counted for the return
  // value.
  auto fail = [&](const std::string& name, const std::string& reason) {
    if (failure && failure->name.empty()) *failure = WriteFailure{name, reason};
    ++failed;
  };
  for (const Image& im : images) {
    if (echo) fmt::print("(4x,2a)", {im.label, fmt::trim(*im.name)});
    if (im.name->empty()) {
      // The writer is still called with the empty name so that the library's own complaint gets
      // printed; the image counts as failed whatever status it returns.
      print_error(im.writer(in, *im.name));  // the library's own report
      fail(*im.name, "no usable file name");
      continue;
    }
    // Each writer writes to a temporary name, and only commit touches the real name, so a failed
    // write is removed without replacing an existing file.
    const std::string temp = files::temp_name(*im.name);
    const int status = im.writer(in, temp);
    kill_point("image");
    print_error(status);
    if (status != 0) {
      remove_file(temp, 0);
      // A positive status is a library error code; a negative one means the writer refused its
      // inputs.
      fail(*im.name, status > 0 ? fits::error_text(status) : "inputs not usable");
      continue;
    }
    // When the caller asks for it, the spectra file stays under its temporary name, and that name
    // is handed back for the caller to commit or remove.
    if (held_spectra && im.writer == export_spec) {
      *held_spectra = temp;
      continue;
    }
    std::string why;
    if (!files::commit(temp, *im.name, &why)) {
      fmt::print("(4x,2a)", {"... Could not rename: ", why});
      fail(*im.name, why);
    }
  }
  if (echo) fmt::print("(4x,a)", {"[Export_FITS]"});
  // Returns the number of images that failed, from 0 to 4.
  return failed;
}

}  // namespace vesk::output

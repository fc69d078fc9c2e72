// The statistics image "_ST.fits": the run's settings, the extinctions and
// kinematics, the derived quantities of the fit as best value, mean and
// deviation in the header, and every individual's value of 50 quantities in
// the rows (one pixel per individual, one row per quantity).
#include <string>
#include <vector>

#include "output/fits_common.h"
#include "output/results.h"
#include "platform/format.h"

namespace vesk::output {

using detail::key_i;
using detail::key_r;
using detail::key_s;
using detail::kCLight;

namespace {

// Best, mean and deviation keys of one product block.
struct Triplet {
  // Each key is written together with the value that follows it. The header shows k1, k2 and k3 in
  // this field order, so at every call site the best value comes first, then the mean, then the
  // deviation.
  const char* k1;
  double v1;
  const char* k2;
  double v2;
  const char* k3;
  double v3;
};

// Writes three real-valued header records in field order. Each call site therefore decides,
// through the order of its initializer, which value lands under which key.
void write_triplet(fits::File& f, const Triplet& t) {
  key_r(f, t.k1, t.v1);
  key_r(f, t.k2, t.v2);
  key_r(f, t.k3, t.v3);
}

// Text of a row-block key: first row, "-", last row, label.
std::string block_text(int first, int last, const char* label) {
  // For example, block_text(39, 42, " ==> Fluxes predicted") gives "39-42 ==> Fluxes predicted".
  // The label carries its own leading blanks, because nothing is inserted between the last row
  // number and the label.
  return fmt::fmt_trim("(i15)", first) + "-" + fmt::fmt_trim("(i15)", last) + label;
}

// Name of row keyword r (1..38): "ROWNUM_1" .. "ROWNUM_9", "ROWNUM10" ..
std::string rownum_key(int r) {
  // The prefix loses its underscore from r = 10 on, so the keyword stays eight characters long: r
  // = 7 gives "ROWNUM_7" and r = 38 gives "ROWNUM38".
  return r < 10 ? "ROWNUM_" + fmt::fmt_trim("(i15)", r) : "ROWNUM" + fmt::fmt_trim("(i15)", r);
}

}  // namespace

// Builds an image that is N pixels wide (one per individual) and N2 rows high. It returns -1 when
// the input check fails; otherwise it returns whatever end_image returns.
int exportstats(const ResultInputs& in, const std::string& name) {
  if (!detail::image_inputs_usable(in, name, false, true)) return -1;
  const RunSettings& rs = in.rs;
  const ConfigRecord& cr = in.cr;
  const StatsRecord& st = in.st;
  const LineFitResults& el = in.lines;
  const long N = cr.Nindivid;
  // The fixed height of the image in rows. The loops below fill rows 1 to 50 in order: 38
  // per-individual quantities, then three blocks of four Balmer rows.
  const long N2 = 100;

  fits::File f;
  // Width comes before height here, as in the spectra image. Row r of the image therefore holds
  // one value for each of the N individuals.
  detail::begin_image(f, in, name, N, N2, "ST__FITS", "Statistics & products!");

  // Run keys.
  detail::count_keys(f, in);
  detail::switch_keys(f, cr);
  key_i(f, "Flag_BPT", el.Flag_BPT);
  detail::norm_keys(f, in, "Norm. flux      ");
  key_r(f, "L_DisMpc", rs.L_DisMpc, "Luminosity dist ");
  key_r(f, "Telectro", in.cr.Telectro);
  key_r(f, "Delectro", in.cr.Delectro);

  // Extinction and kinematics.
  const double vz = kCLight * in.pass.redshift;
  // The velocity of the input redshift and of its error. The total (vt) keys below add vz to the
  // fitted systemic velocities. For example, a redshift of 0.01 raises vtsysgal above v0sysgal by
  // 0.01·kCLight.
  const double ez = kCLight * in.pass.rederror;
  write_triplet(f, {"Gextinct", st.Gextinct, "GextBave", st.GextBave, "GextBdev", st.GextBdev});
  write_triplet(f, {"Gnebular", st.Gnebular, "GnebBave", st.GnebBave, "GnebBdev", st.GnebBdev});
  write_triplet(f, {"v0sysgal", st.v0sysgal, "v0sysave", st.v0sysave, "v0sysdev", st.v0sysdev});
  // The deviation gets ez added linearly, not combined in quadrature. The stellar and nebular
  // blocks both use this same rule.
  write_triplet(f, {"vtsysgal", st.v0sysgal + vz, "vtsysave", st.v0sysave + vz, "vtsysdev",
                    st.v0sysdev + ez});
  write_triplet(f, {"vdsysgal", st.vdsysgal, "vdsysave", st.vdsysave, "vdsysdev", st.vdsysdev});
  write_triplet(f, {"v0nebgal", st.v0nebgal, "v0nebave", st.v0nebave, "v0nebdev", st.v0nebdev});
  write_triplet(f, {"vtnebgal", st.v0nebgal + vz, "vtnebave", st.v0nebave + vz, "vtnebdev",
                    st.v0nebdev + ez});
  write_triplet(f, {"vdnebgal", st.vdnebgal, "vdnebave", st.vdnebave, "vdnebdev", st.vdnebdev});

  // Ages and metallicities.
  key_s(f, "Products", "By-products from the synthesis");
  // Each text key only labels the numeric blocks that follow it. The header order is the order of
  // these calls.
  key_s(f, "Mean_Age", "Mean stellar age -------------");
  write_triplet(f, {"bst_Lage", st.bst_Lage, "ave_Lage", st.ave_Lage, "dev_Lage", st.dev_Lage});
  write_triplet(f, {"bst_Mage", st.bst_Mage, "ave_Mage", st.ave_Mage, "dev_Mage", st.dev_Mage});
  write_triplet(f, {"bstLLage", st.bstLLage, "aveLLage", st.aveLLage, "devLLage", st.devLLage});
  write_triplet(f, {"bstLMage", st.bstLMage, "aveLMage", st.aveLMage, "devLMage", st.devLMage});
  key_s(f, "Mean_Met", "Mean stellar metallicity -----");
  write_triplet(f, {"bst_Lmet", st.bst_Lmet, "ave_Lmet", st.ave_Lmet, "dev_Lmet", st.dev_Lmet});
  write_triplet(f, {"bst_Mmet", st.bst_Mmet, "ave_Mmet", st.ave_Mmet, "dev_Mmet", st.dev_Mmet});

  // Masses.
  key_s(f, "MassEver", "Mass ever formed -------------");
  write_triplet(f, {"logMEbst", st.logMEbst, "logMEave", st.logMEave, "logMEdev", st.logMEdev});
  key_s(f, "MassCorr", "Mass presently available -----");
  write_triplet(f, {"logMCbst", st.logMCbst, "logMCave", st.logMCave, "logMCdev", st.logMCdev});
  key_s(f, "ME__pAGB", "Mass ever formed pAGB --------");
  write_triplet(f, {"logPEbst", st.logPEbst, "logPEave", st.logPEave, "logPEdev", st.logPEdev});
  key_s(f, "MC__pAGB", "Mass presently available pAGB ");
  write_triplet(f, {"logPCbst", st.logPCbst, "logPCave", st.logPCave, "logPCdev", st.logPCdev});

  // Luminosities.
  key_s(f, "log____L", "Total luminosity at l0 -------");
  write_triplet(f, {"log_Lgal", st.log_Lgal, "log_Lave", st.log_Lave, "log_Ldev", st.log_Ldev});
  key_s(f, "Lum_1Gyr", "Total luminosity at l0 <1 Gyr ");
  write_triplet(f, {"Lbst1Gyr", st.Lbst1Gyr, "Lave1Gyr", st.Lave1Gyr, "Ldev1Gyr", st.Ldev1Gyr});
  key_s(f, "Lum_5Gyr", "Total luminosity at l0 <5 Gyr ");
  write_triplet(f, {"Lbst5Gyr", st.Lbst5Gyr, "Lave5Gyr", st.Lave5Gyr, "Ldev5Gyr", st.Ldev5Gyr});

  // Ionising photons.
  key_s(f, "log___QH", "# of ionizing photons H ------");
  write_triplet(f, {"bstlogQH", st.bstlogQH, "avelogQH", st.avelogQH, "devlogQH", st.devlogQH});
  key_s(f, "log_QHeI", "# of ionizing photons HeI ----");
  write_triplet(f, {"Blg_QHeI", st.Blg_QHeI, "Alg_QHeI", st.Alg_QHeI, "Dlg_QHeI", st.Dlg_QHeI});
  key_s(f, "logQHeII", "# of ionizing photons HeII ---");
  write_triplet(f, {"BlgQHeII", st.BlgQHeII, "AlgQHeII", st.AlgQHeII, "DlgQHeII", st.DlgQHeII});

  // Predicted Balmer lines: H-alpha (element 4), then H-beta (element 3).
  key_s(f, "Balmer_P", "Predicted --------------------");
  write_triplet(f, {"Fbst__Ha", st.fluxebst[3], "Fave__Ha", st.fluxeave[3], "Fdev__Ha",
                    st.fluxedev[3]});
  write_triplet(f, {"EWbst_Ha", st.ew__ebst[3], "EWave_Ha", st.ew__eave[3], "EWdev_Ha",
                    st.ew__edev[3]});
  // Index 2 selects H-beta in the three predicted-flux arrays and in the three equivalent-width
  // arrays alike. The flux and EW keys of a line must therefore use the same index.
  write_triplet(f, {"Fbst__Hb", st.fluxebst[2], "Fave__Hb", st.fluxeave[2], "Fdev__Hb",
                    st.fluxedev[2]});
  write_triplet(f, {"EWbst_Hb", st.ew__ebst[2], "EWave_Hb", st.ew__eave[2], "EWdev_Hb",
                    st.ew__edev[2]});

  // Observed Balmer lines: eight passes over the three blocks of the line fit.
  key_s(f, "Balmer_O", "Observed ---------------------");
  // line and quantity are indices into the line-fit results. error chooses pe over pf. keys[b-1]
  // names the value of block b.
  struct Pass {
    int line, quantity;
    bool error;
    const char* keys[3];
  };
  // Order fixes the header order: for each line, flux and then its error come first, followed by
  // the EW-type quantity and its error. H-alpha's four passes precede H-beta's.
  const Pass passes[] = {
      {41, 6, false, {"FObst_Ha", "FOave_Ha", "FOmed_Ha"}},
      {41, 6, true, {"FObstEHa", "FOaveEHa", "FOmedEHa"}},
      {41, 7, false, {"EObst_Ha", "EOave_Ha", "EOmed_Ha"}},
      {41, 7, true, {"EObstEHa", "EOaveEHa", "EOmedEHa"}},
      {24, 6, false, {"FObst_Hb", "FOave_Hb", "FOmed_Hb"}},
      {24, 6, true, {"FObstEHb", "FOaveEHb", "FOmedEHb"}},
      {24, 7, false, {"EObst_Hb", "EOave_Hb", "EOmed_Hb"}},
      {24, 7, true, {"EObstEHb", "EOaveEHb", "EOmedEHb"}},
  };
  for (const Pass& p : passes) {
    for (int b = 1; b <= 3; ++b) {
      // For example, the second pass writes FObstEHa = pe(41, 1, 6), FOaveEHa = pe(41, 2, 6) and
      // FOmedEHa = pe(41, 3, 6).
      key_r(f, p.keys[b - 1], p.error ? el.pe(p.line, b, p.quantity) : el.pf(p.line, b, p.quantity));
    }
  }

  // H-alpha photon budget.
  key_s(f, "tauratio", "Predicted / Observed ---------");
  // Each ratio block below pairs a descriptive text key with its best, mean and deviation triplet,
  // exactly as the age and mass blocks above do.
  write_triplet(f, {"tau__bst", st.tau__bst, "tau__ave", st.tau__ave, "tau__dev", st.tau__dev});
  key_s(f, "tau__ext", "Pred. ext. corr. / Observed --");
  write_triplet(f, {"tauRDbst", st.tauRDbst, "tauRDave", st.tauRDave, "tauRDdev", st.tauRDdev});
  key_s(f, "tau_pAGB", "Pred. pAGB / Observed --------");
  write_triplet(f, {"tauP_bst", st.tauP_bst, "tauP_ave", st.tauP_ave, "tauP_dev", st.tauP_dev});
  key_s(f, "tauEpAGB", "Pred. pAGB ext. / Observed ---");
  write_triplet(f, {"tauPEbst", st.tauPEbst, "tauPEave", st.tauPEave, "tauPEdev", st.tauPEdev});
  key_s(f, "psi_eval", "Observed - Predicted pAGB ----");
  write_triplet(f, {"psi__bst", st.psi__bst, "psi__ave", st.psi__ave, "psi__dev", st.psi__dev});
  key_s(f, "psiEeval", "Observed - Predicted pAGB ext.");
  write_triplet(f, {"psiRDbst", st.psiRDbst, "psiRDave", st.psiRDave, "psiRDdev", st.psiRDdev});
  key_s(f, "zetaeval", "predicted young / psi --------");
  write_triplet(f, {"zeta_bst", st.zeta_bst, "zeta_ave", st.zeta_ave, "zeta_dev", st.zeta_dev});
  key_s(f, "zeta_ext", "predicted young ext. / psi ---");
  write_triplet(f, {"zetaEbst", st.zetaEbst, "zetaEave", st.zetaEave, "zetaEdev", st.zetaEdev});

  // Row keys and rows 1 to 38: one per-individual array each.
  struct Row {
    // The vector is read at indices 0 to N-1 when the rows are written. Each one therefore needs
    // at least N elements, one per individual.
    const char* text;
    const std::vector<double>* values;
  };
  // Entry r-1 supplies both the text of keyword r and the contents of image row r. Inserting or
  // moving an entry renumbers every later row and shifts the 39-50 ranges named in the block keys
  // below.
  const Row rows[38] = {
      {"Luminosity weighted mean stellar age", &st.meanlage},
      {"Mass weighted mean stellar age", &st.meanmage},
      {"Luminosity weighted mean stellar age (LOG)", &st.logmlage},
      {"Mass weighted mean stellar age (LOG)", &st.logmmage},
      {"Luminosity weighted mean stellar metallicity", &st.meanlmet},
      {"Mass weighted mean stellar metallicity", &st.meanmmet},
      {"Mass ever formed", &st.log_mini},
      {"Mass presently available", &st.log_mcor},
      {"Mass ever formed pAGB", &st.logpmini},
      {"Mass presently available pAGB", &st.logpmcor},
      {"Mass ever formed < 1 Gyr", &st.mini1gyr},
      {"Mass presently available < 1 Gyr", &st.mcor1gyr},
      {"Mass ever formed < 5 Gyr", &st.mini5gyr},
      {"Mass presently available < 5 Gyr", &st.mcor5gyr},
      {"Total Luminosity at lambda0", &st.log_lgal},
      {"Total Luminosity from stars < 1 Gyr at l0", &st.lgal1gyr},
      {"Total Luminosity from stars < 5 Gyr at l0", &st.lgal5gyr},
      {"chi2", &st.chi2_val},
      {"Sum pop X", &st.sum_popx},
      {"Sum pop M", &st.sum_popm},
      {"Stellar extinction", &st.gext_ind},
      {"Nebular extinction", &st.gneb_ind},
      {"Systemic velocity stars", &st.v0sysind},
      {"Velocity dispersion stars", &st.vdsysind},
      {"Systemic velocity nebular", &st.v0nebind},
      {"Velocity dispersion nebular", &st.vdnebind},
      {"log Q(H)", &st.log_qh__},
      {"log Q(HeI)", &st.log_qhe1},
      {"log Q(HeII)", &st.log_qhe2},
      {"log Q(H) pAGB", &st.log_qhp_},
      {"tau ratio", &st.tauratio},
      {"tau ratio corrected for extinction", &st.tau__ext},
      {"tau ratio pAGB", &st.tau_pagb},
      {"tau ratio pAGB corrected for extinction", &st.tau_pext},
      {"Psi", &st.psi_eval},
      {"Psi corrected for extinction", &st.psi__ext},
      {"zeta", &st.zetaeval},
      {"zeta corrected for extinction", &st.zeta_ext},
  };
  // The loop bound must match the 38 entries of rows.
  for (int r = 1; r <= 38; ++r) key_s(f, rownum_key(r).c_str(), rows[r - 1].text);
  // These three ranges describe the rows the three four-row loops fill after the 38 quantity rows:
  // r runs from 39 to 42, 43 to 46, and 47 to 50.
  key_s(f, "ROW__FLs", block_text(39, 42, " ==> Fluxes predicted"));
  key_s(f, "ROW__EWs", block_text(43, 46, " ==> EWs predicted"));
  key_s(f, "ROWFpAGB", block_text(47, 50, " ==> Fluxes predicted from pAGB"));
  // Start 1 and step 1 along the first axis, so pixel numbers count individuals from 1.
  detail::axis_keys(f, 1.0, 1.0, detail::kIndexAxis);

  // A single buffer of N floats is reused for every row. Each row overwrites all N entries before
  // it is written, so nothing carries over between rows.
  std::vector<float> elsments(static_cast<std::size_t>(N), 0.0f);
  // Shared row counter. It is incremented before each write, so rows are numbered from 1 and
  // continue from one loop into the next.
  long r = 0;
  for (const Row& row : rows) {
    for (long i = 0; i < N; ++i) elsments[i] = detail::to_single((*row.values)[i]);
    // Each value is narrowed to single precision by to_single before the row goes out.
    detail::write_row(f, N, N2, ++r, elsments);
  }
  // Three blocks of four Balmer rows (H-delta, H-gamma, H-beta, H-alpha); the
  // fluxes go back to the input's units with galsnorm.
  for (int b = 0; b < 4; ++b) {
    for (long i = 0; i < N; ++i)
      elsments[i] = detail::to_single(st.flmeline(i, b) * in.pass.galsnorm);
    detail::write_row(f, N, N2, ++r, elsments);
  }
  // Equivalent widths are written without the galsnorm factor applied to the two flux blocks
  // around them.
  for (int b = 0; b < 4; ++b) {
    for (long i = 0; i < N; ++i) elsments[i] = detail::to_single(st.ew_eline(i, b));
    detail::write_row(f, N, N2, ++r, elsments);
  }
  // The pAGB-predicted fluxes use the same four columns and the same scaling as the first Balmer
  // block.
  for (int b = 0; b < 4; ++b) {
    for (long i = 0; i < N; ++i)
      elsments[i] = detail::to_single(st.flmepagb(i, b) * in.pass.galsnorm);
    detail::write_row(f, N, N2, ++r, elsments);
  }
  // The function's result is the result of closing the image.
  return detail::end_image(f);
}

}  // namespace vesk::output

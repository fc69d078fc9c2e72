// Run-wide state filled by the command line and the configuration readers.
// The run driver owns one of each record for the whole run and hands them by
// reference to the routines of src/config/ and to every later stage.
//
// Names are kept as std::string without padding (trailing blanks trimmed);
// the capacities of the original fixed-width texts are checked limits:
// kMaxText characters per argument or name, kMaxArgs arguments, kMaxList list
// entries.
#pragma once

#include <array>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace vesk {

inline constexpr std::size_t kMaxText = 300;      // characters of an argument or file name
inline constexpr int kMaxArgs = 2000;              // command-line arguments
inline constexpr int kMaxList = 100000;            // entries of a list file

// Accepted distances (Mpc) and flux units: values outside give results
// dozens of orders of magnitude off, never a galaxy.
inline constexpr double kMinDisMpc = 1.0e-6, kMaxDisMpc = 1.0e6;
inline constexpr double kMinFluxUnit = 1.0e-40, kMaxFluxUnit = 1.0e10;

// Words the driver sets before anything is printed. The help screens print
// the version and release words whole (13 characters, trailing blanks kept);
// the list check prints the message tag without blanks.
struct VersionInfo {
  std::string version_word = "v1b-zizer1.0 ";   // 13 characters
  std::string release_word = "Zizer        ";   // 13 characters
  std::string message_tag = "[MainVESKv1b-";    // 13 characters
};

// Command-line state shared by the parser and the help screens.
struct CommandLine {
  std::vector<std::string> getparam;  // the arguments (argv[1..]), each cut to 300 characters
  int nargs = 0;                      // the argument count
  std::string arq_aux1;               // help selector
  std::string arq_lixo;               // echo text of a rejected option
  int IsListOn = 0;                   // 1 for a list run (-l)
  int IsDelayOn = 0;                  // 1 when -delay was given
  int Run_Mode = 0;                   // value of -mode (read by nothing else)
  int delay_day = 0, delay_hour = 0, delay_min = 0;  // values of -delay (tested, unused)

  // Argument k (1-based), "NONE" beyond the last one.
  const std::string& param(int k) const;
};

// The list file of a list run, left open at its first line by the list check:
// the driver reads N_models entries from `unit` (free format, one entry per
// line: name and optional distance) and closes it at the end of the run.
struct ListFile {
  std::string path;                       // joined name of the list file
  std::unique_ptr<std::ifstream> unit;    // open at the first line (null outside a list run)
};

// Run options, file names and directories set by the command line.
// Directory names end in "/" once resolved.
struct RunSettings {
  int N_models = 1;
  int Fverbose = -999;        // -999: no -verbose given
  int seed_org = -12345;      // replaced by the main configuration's seed
  int IsDistOn = 0;           // 1 when every list entry carries a distance
  double Olsynini = 3000.0, Olsynfin = 9500.0, Olsyndel = 1.0;  // synthesis range and step (Å)
  double v0sysini = 0.0, vdsysini = 50.0;                       // km/s
  double v_min = -400.0, v_max = 400.0, delta_v = 10.0;         // redshift search (km/s)
  double llow_S_N = 5000.0, lupp_S_N = 5100.0;                  // S/N window (Å)
  double L_DisMpc = -999.0;   // distance (Mpc), -999 when not given
  double FluxUnit = 1.0;      // flux unit of the spectrum of the pass
  int UnitGiven = 0;          // 1 when -u gave it (it then holds for every spectrum)
  double Resolved = -999.0;   // instrumental resolution, -999 when not given
  double ResolGiven = 0.0;    // 1.0 when -r gave a value
  int Inputype = 1, LinLogOn = 1, RsORFWHM = 1;
  int Condition = 1;          // -g
  int Cosmo_On = 0;           // -cosmo
  std::string R_LawOPT = "CCJ";  // extinction law code
  double dethresh = 0.0;         // engine threshold: 0 for the whole run (fit echo, report)

  // File names ("NONE" when not given).
  std::string arq_gals = "NONE";   // spectrum (single run)
  std::string lst_gals = "NONE";   // list file name (list run)
  std::string arq_outs = "NONE";   // output stem
  std::string arq_suff = "NONE";   // copy of the -o/-oooo file part (list-run suffix)
  std::string arq_peps = "NONE", arqpsuff = "NONE";   // -p
  std::string arqtable = "NONE", arqtsuff = "NONE";   // -t
  std::string arq_base = "NONE";
  std::string arq_conf = "NONE";
  std::string arq_mask = "NONE";
  std::string arq_plot = "NONE";
  std::string fileplot = "NONE";   // plot stem, built by the driver for each spectrum
  std::string arq_prob;            // the run's problem log

  // Directories ("NONE" when not given; defaults filled after the options).
  std::string gals_dir = "NONE";
  std::string base_dir = "NONE";
  std::string outs_dir = "NONE";
  std::string mask_dir = "NONE";
  std::string plot_dir = "NONE";
  std::string tabledir = "NONE";
  std::string conf_dir = "NONE";
  std::string plot_con = "NONE";

  ListFile list;               // list run only
};

// Main configuration record (the 90-line configuration file). Defaults are
// the values of the default file after the reader's checks.
struct ConfigRecord {
  std::string CVersion = "Version01";
  double lbd_norm = 4020.0, llownorm = 4000.0, luppnorm = 4040.0;  // Å
  // Switches.
  int IsErroOn = 1, IsFlagOn = 0, IsKinVOn = 2, IsLeakOn = 0, IsMaskOn = 0;
  int IsNEBcOn = 1, IsNEBcPL = 0, IsOutput = 3, IsPlotOn = 1, IsSkipOn = 1;
  int Self_Con = 2, TypeErro = 0;
  // Parameter bounds: elements 0..6 (normalisation, light fraction, A_V,
  // systemic velocity, dispersion, leakage, power-law index); 7..19 are 0.
  std::array<double, 20> paramlow{0.5, 0.0, -0.5, -500.0, 0.0, 0.0, 0.5};
  std::array<double, 20> paramupp{1.5, 1.0, 6.0, 500.0, 500.0, 1.0, 4.0};
  // Differential-evolution settings (the seed is RunSettings::seed_org).
  int Numloops = 6, Nindivid = 7, Maxitera = 800, strategy = 6, PAverage = 1, Fresresh = 200;
  double FitnessV = -1.0e-15, Cruzover = 0.75, Mutation = 0.8, randomCR = 0.8;
  double Tinitial = 100.0, T_ending = 0.001, PopConvI = 1.3, PopConvF = 1.1, Threshold = 0.06;
  // Clustering.
  int AI_learn = 1, Ncluster = 360;
  double del_mean = 0.00001;   // percent
  // Nebular.
  double Telectro = 10000.0;   // K
  double Delectro = 100.0;     // cm^-3
  double Z_metals = 0.008;
  // Miscellaneous.
  int N_chunks = 50;
};

// Plot configuration record (the 38-line plot configuration file).
struct PlotConfig {
  int m_frames = 3;
  std::array<int, 5> frame1{1, 2, 2, 2, 0};  // Best_Fit, StellarE, NebularE, AGN____E, Smoothed
  std::array<int, 3> frame2{1, 1, 0};        // SFHpanel, Vertical, Frameopt
  std::array<int, 2> frame3{1, 1};           // Sigmaval, Frameopt
  int itext_ON = 1, icolourZ = 1, isfhVESK = 1;
  std::string TypeSynt = "auto";             // lower case, left-adjusted
  // Axis limits: xini_lim, xfin_lim, xt_marks, yini_lim, yfin_lim, yt_marks.
  std::array<double, 6> axislims{0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  int izoom_in = 0;                          // 1: hand-given axes passed their checks
  int Red_Plot = 1;                          // 1: the redshift step draws its plot

  double xini_lim() const { return axislims[0]; }
  double xfin_lim() const { return axislims[1]; }
  double xt_marks() const { return axislims[2]; }
  double yini_lim() const { return axislims[3]; }
  double yfin_lim() const { return axislims[4]; }
  double yt_marks() const { return axislims[5]; }
};

// Values each spectrum starts from: what the last configuration read left.
struct SavedConfig {
  bool valid = false;
  double lbd_norm = 0, llownorm = 0, luppnorm = 0, Telectro = 0, Delectro = 0;
  int IsErroOn = 1, IsFlagOn = 0;
};

// Verbosity switches derived from Fverbose.
struct Verbosity {
  int VerbRead = 0, VerbProc = 0, VerbFit = 0, VerbBasic = 0, VerbAll = 0, VerbUsed = 0;
};

// Outcome of a configuration read.
enum class ConfigOutcome {
  Accepted,   // settings filled
  NotOpened,  // file missing or unreadable: write the defaults and read again
  Rejected    // file exists but holds an error: left unchanged, the run ends
};

}  // namespace vesk

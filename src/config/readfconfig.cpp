// The main configuration file: default contents and the reader with its
// range checks.
#include "config/readfconfig.h"

#include "config/confreader.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "config/names.h"
#include "config/textout.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/freeread.h"
#include "toolkit/report/problem.h"

namespace vesk {

namespace {

// Default file of 90 lines. The reader walks it by position: eight heading lines, five values,
// then five separator lines before each of the switch, bound, fitting, clustering and nebular
// groups, and three before N_chunks. Those skip counts, the value order and the 90 passed to
// cut_short all depend on this layout, so moving or adding a line means changing them together.
const char* const kDefaultConf[90] = {
    "#########################################################################",
    "#     RESUME : Configuration file for VESK                              #",
    "#########################################################################",
    "#     DO NOT CHANGE THE ORDER OF THESE LINES. A brief description of    #",
    "#     the content is available at the end of the file.                  #",
    "#########################################################################",
    "#  VALUE      #    <VARIABLES>   #      Type #        Units #    Line   #",
    "#########################################################################",
    "Version01     #    [CVersion]    #    string #         ---- #    0009   #",
    "10            #    [Fverbose]    #   Integer #         ---- #    0010   #",
    "+4020.000     #    [lbd_norm]    #     float #            Å #    0011   #",
    "+4000.000     #    [llownorm]    #     float #            Å #    0012   #",
    "+4040.000     #    [luppnorm]    #     float #            Å #    0013   #",
    "#########################################################################",
    "-------------------------------------------------------------------------",
    "#########################################################################",
    "#  VALUE      #     <FLAGS>      #     Type  #        Units #    Line   #",
    "#########################################################################",
    "1             #    [IsErroOn]    #   Integer #         ---- #    0019   #",
    "0             #    [IsFlagOn]    #   Integer #         ---- #    0020   #",
    "2             #    [IsKinVOn]    #   Integer #         ---- #    0021   #",
    "0             #    [IsLeakOn]    #   Integer #         ---- #    0022   #",
    "0             #    [IsMaskOn]    #   Integer #         ---- #    0023   #",
    "1             #    [IsNEBcOn]    #   Integer #         ---- #    0024   #",
    "0             #    [IsNEBcPL]    #   Integer #         ---- #    0025   #",
    "3             #    [IsOutput]    #   Integer #         ---- #    0026   #",
    "1             #    [IsPlotOn]    #   Integer #         ---- #    0027   #",
    "1             #    [IsSkipOn]    #   Integer #         ---- #    0028   #",
    "2             #    [Self_Con]    #   Integer #         ---- #    0029   #",
    "0             #    [TypeErro]    #   Integer #         ---- #    0030   #",
    "#########################################################################",
    "-------------------------------------------------------------------------",
    "#########################################################################",
    "#  VALUE      #   <PARAMETERS>   #     Type  #        Units #    Line   #",
    "#########################################################################",
    "+0000.500     #    [fnormlow]    #     float #     Fraction #    0036   #",
    "+0001.500     #    [fnormupp]    #     float #     Fraction #    0037   #",
    "+0000.000     #    [fpopxlow]    #     float #     Fraction #    0038   #",
    "+0001.000     #    [fpopxupp]    #     float #     Fraction #    0039   #",
    "-0000.500     #    [AVredlow]    #     float #          Mag #    0040   #",
    "+0006.000     #    [AVredupp]    #     float #          Mag #    0041   #",
    "-0500.000     #    [v0syslow]    #     float #         km/s #    0042   #",
    "+0500.000     #    [v0sysupp]    #     float #         km/s #    0043   #",
    "+0000.000     #    [vdsyslow]    #     float #         km/s #    0044   #",
    "+0500.000     #    [vdsysupp]    #     float #         km/s #    0045   #",
    "+0000.000     #    [Fill_low]    #     float #     Fraction #    0046   #",
    "+0001.000     #    [Fill_upp]    #     float #     Fraction #    0047   #",
    "+0000.500     #    [Powerlow]    #     float #        index #    0048   #",
    "+0004.000     #    [Powerupp]    #     float #        index #    0049   #",
    "#########################################################################",
    "-------------------------------------------------------------------------",
    "#########################################################################",
    "#  VALUE      #  <VESK FITTING>  #     Type  #        Units #    Line   #",
    "#########################################################################",
    "123456        #    [seed_pop]    #   Integer #         ---- #    0055   #",
    "6             #    [Numloops]    #   Integer #         ---- #    0056   #",
    "7             #    [Nindivid]    #   Integer #         ---- #    0057   #",
    "800           #    [Maxitera]    #   Integer #         ---- #    0058   #",
    "6             #    [strategy]    #   Integer #         ---- #    0059   #",
    "1             #    [PAverage]    #   Integer #         ---- #    0060   #",
    "200           #    [Fresresh]    #   Integer #         ---- #    0061   #",
    "-1.000e-15    #    [FitnessV]    #     float #         ---- #    0062   #",
    "+0000.7500    #    [Cruzover]    #     float #         ---- #    0063   #",
    "+0000.8000    #    [Mutation]    #     float #         ---- #    0064   #",
    "+0000.8000    #    [randomCR]    #     float #         ---- #    0065   #",
    "+1.0000e+2    #    [Tinitial]    #     float #         ---- #    0066   #",
    "+1.0000e-3    #    [T_ending]    #     float #         ---- #    0067   #",
    "+1.3000000    #    [PopConvI]    #     float #         ---- #    0068   #",
    "+1.100000     #    [PopConvF]    #     float #         ---- #    0069   #",
    "+0.0600000    #    [Threshold]   #     float #         ---- #    0070   #",
    "#########################################################################",
    "-------------------------------------------------------------------------",
    "#########################################################################",
    "#  VALUE      #   <AI LEARNING>  #     Type  #        Units #    Line   #",
    "#########################################################################",
    "1             #    [AI_learn]    #   Integer #         ---- #    0076   #",
    "360           #    [Ncluster]    #   Integer #         ---- #    0077   #",
    "+000.00001    #    [del_mean]    #     float #   Percentage #    0078   #",
    "#########################################################################",
    "-------------------------------------------------------------------------",
    "#########################################################################",
    "#  VALUE      #     <NEBULAR>    #     Type  #        Units #    Line   #",
    "#########################################################################",
    "10000.000     #    [Telectro]    #     float #       Kelvin #    0084   #",
    "00100.000     #    [Delectro]    #     float #        1/cm³ #    0085   #",
    "0.0200000     #    [Z_metals]    #     float #      Z=1-x-Y #    0086   #",
    "#########################################################################",
    "-------------------------------------------------------------------------",
    "# MISCELLANEOUS #########################################################",
    "50            #    [N_chunks]    #   integer #         ---- #    0090   #",
};

using textout::line;

// Collects range-check messages for the problem log named by arq_prob. It holds a reference, so it
// must not outlive that string. Each report call writes its texts as one problem_log entry and
// does not stop the read.
struct Checker {
  const std::string& log;
  void report(std::initializer_list<const char*> texts) const {
    std::vector<std::string> r;
    for (const char* t : texts) r.emplace_back(t);
    problem_log(log, r);
  }
  // Replaces an integer switch that is not 0 or 1 by `to`.
  void flag01(int& v, const char* cond, const char* set) const {
    // Any value other than 0 or 1 is set to 0 and both message lines are logged; 0 and 1 pass
    // silently.
    if (v != 0 && v != 1) {
      v = 0;
      report({cond, set});
    }
  }
};

// Echo lines are indented four blanks to line up with the bracketed section headings.
void echo_line(const char* label, const std::string& value) { line(std::string("    ") + label + value); }
// Integer and real values are echoed trimmed; the default formats (i15) and (f25.5) are overridden
// for the verbosity and normalisation lines.
std::string ti(int v, const char* f = "(i15)") { return fmt::fmt_trim(f, v); }
std::string tf(double v, const char* f = "(f25.5)") { return fmt::fmt_trim(f, v); }

}  // namespace

bool create_conf(const std::string& filename) {
  std::string text;
  // Only a capacity hint; the output is the concatenation below whatever its size.
  text.reserve(6664);
  for (const char* l : kDefaultConf) {
    text += l;
    text += '\n';
  }
  // Every line ends in a newline, and the name loses its trailing blanks before the write.
  return files::write_atomic(names::rtrim(filename), text);
}

ConfigOutcome readfconfig(std::string& arq_conf, const std::string& arq_prob, ConfigRecord& cr, int& seed_org,
                          int& IsKeepOn, int& Fverbose) {
  const std::string name = names::rtrim(arq_conf);
  // Missing file: NotOpened with IsKeepOn 0, and arq_conf is left as it is, unlike the rejecting
  // paths below that set it to "NONE".
  if (name.empty() || !files::exists(name)) {
    IsKeepOn = 0;
    return ConfigOutcome::NotOpened;
  }
  std::ifstream in;
  // A directory is not opened, so it is rejected below instead of being treated as missing.
  if (!files::is_directory(name)) in.open(name);
  cfg::ConfReader r(in);
  Checker ck{arq_prob};

  // Exit for any failed read or skip: closes the stream, logs the header and the reader's failure
  // text if any, sets arq_conf to "NONE" and clears IsKeepOn.
  auto read_error = [&]() {
    if (in.is_open()) in.close();
    std::vector<std::string> why = {"[Read_Config] conf-file contains ERROR"};
    if (!r.failure().empty()) why.push_back("[Read_Config] " + r.failure());
    problem_report(arq_prob, why, true);
    std::fflush(stdout);
    arq_conf = "NONE";
    IsKeepOn = 0;
    return ConfigOutcome::Rejected;
  };

  // An existing file that cannot be opened is never replaced by the defaults.
  if (!in.is_open()) return read_error();

  // 1-2. Version text and verbosity.
  if (!r.skip(8) || !r.value(cr.CVersion, "CVersion")) return read_error();
  // The file's level is read into a local first so that the caller's Fverbose can take precedence.
  int level = 0;
  if (!r.value(level, "Fverbose")) return read_error();
  // A caller value of -999 or less means none was given, so the file's level is used; otherwise
  // the caller's value stays and the file's level must still read. The result is clamped to 0..10:
  // caller -999 with file 10 gives 10, caller 3 gives 3, and file -2 with no caller value gives 0.
  if (Fverbose <= -999) Fverbose = level;
  if (Fverbose <= 0) Fverbose = 0;
  if (Fverbose > 10) Fverbose = 10;
  // Echo is on for levels 1, 3, 5 and 7 to 10; the default file's 10 echoes.
  const bool echo = Fverbose == 1 || Fverbose == 3 || Fverbose == 5 || Fverbose >= 7;
  if (echo) {
    line("");
    line("    [ReadFConfig] ----- ");
  }

  // 3. Normalisation window.
  if (!r.value(cr.lbd_norm, "lbd_norm") || !r.value(cr.llownorm, "llownorm") || !r.value(cr.luppnorm, "luppnorm"))
    return read_error();
  {
    std::vector<std::string> why;
    // Checks run in order and the first that fires decides the messages. The defaults 4000 <= 4020
    // <= 4040 keep the order, and 4040 - 0.5 = 4039.5 lies above 4000, so the window is wide
    // enough.
    if (cr.llownorm > cr.lbd_norm || cr.lbd_norm > cr.luppnorm) {
      why = {"[Read_Config] lbd_norm is out of range", "[Read_Config] @ llownorm => luppnorm @"};
    } else if (cr.luppnorm - 0.5 <= cr.llownorm && cr.llownorm <= cr.luppnorm + 0.5) {
      why = {"[Read_Config] @ llownorm ~= luppnorm @"};
    } else if (cr.lbd_norm <= 0.0 || cr.llownorm <= 0.0 || cr.luppnorm <= 0.0) {
      // All three positivity lines are logged whichever value is at fault.
      why = {"[Read_Config] lbd_norm must be > 0 @@@", "[Read_Config] llownorm must be > 0 @@@",
             "[Read_Config] luppnorm must be > 0 @@@"};
    }
    // Any window failure rejects the whole file, with the same side effects as read_error but
    // without a reader failure text.
    if (!why.empty()) {
      in.close();
      problem_report(arq_prob, why, false);
      std::fflush(stdout);
      arq_conf = "NONE";
      IsKeepOn = 0;
      return ConfigOutcome::Rejected;
    }
  }
  // The echo comes only after the window is accepted, so a rejected window prints just the opening
  // heading.
  if (echo) {
    line("    [Config FVer]");
    echo_line("... CVersion: ", names::trim(cr.CVersion));
    echo_line("... Fverbose: ", ti(Fverbose, "(i10)"));
    line("    [Config FVer]");
    line("");
    line("    [Norm_Window]");
    echo_line("... lbd_norm: ", tf(cr.lbd_norm, "(f15.5)"));
    echo_line("... llownorm: ", tf(cr.llownorm, "(f15.5)"));
    echo_line("... luppnorm: ", tf(cr.luppnorm, "(f15.5)"));
    line("    [Norm_Window]");
  }

  // 4. Switches.
  if (!r.skip(5)) return read_error();
  // Twelve switches in the file's line order; a failed read of any of them rejects the file.
  for (auto [v, key] : {std::pair{&cr.IsErroOn, "IsErroOn"}, {&cr.IsFlagOn, "IsFlagOn"}, {&cr.IsKinVOn, "IsKinVOn"},
                        {&cr.IsLeakOn, "IsLeakOn"}, {&cr.IsMaskOn, "IsMaskOn"}, {&cr.IsNEBcOn, "IsNEBcOn"},
                        {&cr.IsNEBcPL, "IsNEBcPL"}, {&cr.IsOutput, "IsOutput"}, {&cr.IsPlotOn, "IsPlotOn"},
                        {&cr.IsSkipOn, "IsSkipOn"}, {&cr.Self_Con, "Self_Con"}, {&cr.TypeErro, "TypeErro"}})
    if (!r.value(*v, key)) return read_error();
  // Each switch is checked on its own and reset to 0 when out of range; the read goes on after
  // every reset.
  ck.flag01(cr.IsErroOn, "[Read_Config] IsErroOn != 0 or 1 @@@@@", "[Read_Config] IsErroOn set = to 0 @@@@");
  ck.flag01(cr.IsFlagOn, "[Read_Config] IsFlagOn != 0 or 1 @@@@@", "[Read_Config] IsFlagOn set = to 0 @@@@");
  // IsKinVOn accepts 0 to 4.
  if (cr.IsKinVOn < 0 || cr.IsKinVOn > 4) {
    cr.IsKinVOn = 0;
    ck.report({"[Read_Config] IsKinVOn != 0,1,2,3 or 4", "[Read_Config] IsKinVOn set = to 0 @@@@"});
  }
  // IsLeakOn is set to 0 whatever the file holds, with no report.
  cr.IsLeakOn = 0;
  ck.flag01(cr.IsMaskOn, "[Read_Config] IsMaskOn != 0 or 1 @@@@@", "[Read_Config] IsMaskOn set = to 0 @@@@");
  ck.flag01(cr.IsNEBcOn, "[Read_Config] IsNEBcOn != 0-----1 @@@@", "[Read_Config] IsNEBcOn set = to 0 @@@@");
  ck.flag01(cr.IsNEBcPL, "[Read_Config] IsNEBcPL != 0-----1 @@@@", "[Read_Config] IsNEBcPL set = to 0 @@@@");
  // IsOutput accepts 0 to 3 and Self_Con below accepts 0 to 2; TypeErro is taken as read.
  if (cr.IsOutput < 0 || cr.IsOutput > 3) {
    cr.IsOutput = 0;
    ck.report({"[Read_Config] IsOutput != 0,1,2 or 3 @", "[Read_Config] IsOutput set = to 0 @@@@"});
  }
  ck.flag01(cr.IsPlotOn, "[Read_Config] IsPlotOn != 0 or 1 @@@@@", "[Read_Config] IsPlotOn set = to 0 @@@@");
  ck.flag01(cr.IsSkipOn, "[Read_Config] IsSkipOn != 0 or 1 @@@@@", "[Read_Config] IsSkipOn set = to 0 @@@@");
  if (cr.Self_Con < 0 || cr.Self_Con > 2) {
    cr.Self_Con = 0;
    ck.report({"[Read_Config] Self_Con != 0-----2 @@@@", "[Read_Config] Self_Con set = to 0 @@@@"});
  }
  if (echo) {
    line("");
    line("    [GVESK flags]");
    echo_line("... IsErroOn: ", ti(cr.IsErroOn));
    echo_line("... IsFlagOn: ", ti(cr.IsFlagOn));
    echo_line("... IsKinVOn: ", ti(cr.IsKinVOn));
    echo_line("... IsLeakOn: ", ti(cr.IsLeakOn));
    echo_line("... IsMaskOn: ", ti(cr.IsMaskOn));
    echo_line("... IsNEBcOn: ", ti(cr.IsNEBcOn));
    echo_line("... IsOutput: ", ti(cr.IsOutput));
    echo_line("... IsPlotOn: ", ti(cr.IsPlotOn));
    echo_line("... Self_Con: ", ti(cr.Self_Con));
    echo_line("... TypeErro: ", ti(cr.TypeErro));
    line("    [GVESK flags]");
  }

  // 5. Parameter bounds.
  if (!r.skip(5)) return read_error();
  // Zeroed before reading so that bounds not reached by an early failure hold zero.
  cr.paramlow.fill(0.0);
  cr.paramupp.fill(0.0);
  static constexpr const char* kLow[7] = {"fnormlow", "fpopxlow", "AVredlow", "v0syslow",
                                          "vdsyslow", "Fill_low", "Powerlow"};
  static constexpr const char* kUpp[7] = {"fnormupp", "fpopxupp", "AVredupp", "v0sysupp",
                                          "vdsysupp", "Fill_upp", "Powerupp"};
  // Lower and upper values alternate in the file (fnormlow, fnormupp, fpopxlow and so on), so both
  // are read in each pass.
  for (std::size_t i = 0; i < 7; ++i)
    if (!r.value(cr.paramlow[i], kLow[i]) || !r.value(cr.paramupp[i], kUpp[i])) return read_error();
  // A pair whose lower bound lies above its upper one, or that is not a pair
  // of numbers, bounds nothing: it takes its default values.
  {
    // Fallback pairs, indexed like kLow and kUpp; they equal the default file's values.
    static constexpr double kDef[7][2] = {{0.5, 1.5}, {0.0, 1.0}, {-0.5, 6.0}, {-500.0, 500.0},
                                          {0.0, 500.0}, {0.0, 1.0}, {0.5, 4.0}};
    auto pad = [](const std::string& t) { return fmt::pad_at(t + ' '); };
    for (std::size_t i = 0; i < 7; ++i) {
      double& lo = cr.paramlow[i];
      double& up = cr.paramupp[i];
      // Equal bounds are kept. Example: fnormlow 2.0 with fnormupp 1.5 logs "fnormlow > fnormupp"
      // and restores 0.5 and 1.5. A NaN or infinite value in either bound logs the NaN/Inf message
      // and restores both.
      const bool finite = std::isfinite(lo) && std::isfinite(up);
      if (finite && lo <= up) continue;
      const std::string pre = "[Read_Config] ";
      problem_log(arq_prob, {pad(pre + kLow[i] + (finite ? std::string(" > ") + kUpp[i]
                                                          : std::string("/upp is NaN/Inf"))),
                             pad(pre + kLow[i] + "/upp = default")});
      lo = kDef[i][0];
      up = kDef[i][1];
    }
  }

  // 6. Differential-evolution settings.
  if (!r.skip(5)) return read_error();
  // The seed is written straight into the caller's seed_org.
  if (!r.value(seed_org, "seed_pop")) return read_error();
  {
    // The check and the division run in single precision: 123456789 becomes 123456792.0f, dividing
    // by 1e6 gives about 123.46, and trunc leaves 123. Seeds up to 1e8 in magnitude pass
    // unchanged.
    const float s = static_cast<float>(seed_org);
    if (std::fabs(s) > 1.0e8f) seed_org = static_cast<int>(std::trunc(s / 1.0e6f));
  }
  // Integer and then real settings, each list in the file's line order.
  for (auto [v, key] : {std::pair{&cr.Numloops, "Numloops"}, {&cr.Nindivid, "Nindivid"}, {&cr.Maxitera, "Maxitera"},
                        {&cr.strategy, "strategy"}, {&cr.PAverage, "PAverage"}, {&cr.Fresresh, "Fresresh"}})
    if (!r.value(*v, key)) return read_error();
  for (auto [v, key] : {std::pair{&cr.FitnessV, "FitnessV"}, {&cr.Cruzover, "Cruzover"}, {&cr.Mutation, "Mutation"},
                        {&cr.randomCR, "randomCR"}, {&cr.Tinitial, "Tinitial"}, {&cr.T_ending, "T_ending"},
                        {&cr.PopConvI, "PopConvI"}, {&cr.PopConvF, "PopConvF"}, {&cr.Threshold, "Threshold"}})
    if (!r.value(*v, key)) return read_error();
  // From here each out-of-range setting is replaced by a fixed value and logged, and reading
  // continues. Numloops must lie in 0..20, else it becomes 1.
  if (cr.Numloops < 0 || cr.Numloops > 20) {
    cr.Numloops = 1;
    ck.report({"[Read_Config] Numloops < 0 or > 20 @@@", "[Read_Config] Numloops set = to 01 @@@"});
  }
  // Nindivid must lie in 5..100, else 5; Maxitera below must lie in 100..50000, else 1000.
  if (cr.Nindivid < 5 || cr.Nindivid > 100) {
    cr.Nindivid = 5;
    ck.report({"[Read_Config] Nindivid < 5 or > 100 @@", "[Read_Config] Nindivid set equal to 5@"});
  }
  if (cr.Maxitera < 100 || cr.Maxitera > 50000) {
    cr.Maxitera = 1000;
    ck.report({"[Read_Config] Maxitera < 1e2 or > 5e4@", "[Read_Config] Maxitera set = to 1000 @"});
  }
  // strategy must lie in 1..6, else 6.
  if (cr.strategy < 1 || cr.strategy > 6) {
    cr.strategy = 6;
    ck.report({"[Read_Config] strategy < 1 or > 6 @@@@", "[Read_Config] strategy set = to 6 @@@@"});
  }
  // A PAverage other than 0 or 1 becomes 1, logged with a single line.
  if (cr.PAverage != 0 && cr.PAverage != 1) {
    cr.PAverage = 1;
    ck.report({"[Read_Config] Paverage < 0 or > 1 @@@@"});
  }
  // Only a lower limit: any Fresresh of 100 or more passes.
  if (cr.Fresresh < 100) {
    cr.Fresresh = 100;
    ck.report({"[Read_Config] Frefresh < 100 @@@@@@@@@", "[Read_Config] Frefresh set = to 100 @@"});
  }
  // Only an upper limit: negative values, like the default -1e-15, pass.
  if (cr.FitnessV > 1.0e10) {
    cr.FitnessV = -1.0e-5;
    ck.report({"[Read_Config] FitnessV > 1e10 @@@@@@@@", "[Read_Config] FitnessV set = -1.0e-5 @"});
  }
  // Cruzover, Mutation and randomCR are each clamped into 0..1 at whichever end they cross.
  if (cr.Cruzover < 0.0) {
    cr.Cruzover = 0.0;
    ck.report({"[Read_Config] Cruzover < zero @@@@@@@@", "[Read_Config] Cruzover set = 0.0 @@@@@"});
  } else if (cr.Cruzover > 1.0) {
    cr.Cruzover = 1.0;
    ck.report({"[Read_Config] Cruzover > one @@@@@@@@@", "[Read_Config] Cruzover set = 1.0 @@@@@"});
  }
  if (cr.Mutation < 0.0) {
    cr.Mutation = 0.0;
    ck.report({"[Read_Config] Mutation < zero @@@@@@@@", "[Read_Config] Mutation set = 0.0 @@@@@"});
  } else if (cr.Mutation > 1.0) {
    cr.Mutation = 1.0;
    ck.report({"[Read_Config] Mutation > one @@@@@@@@@", "[Read_Config] Mutation set = 1.0 @@@@@"});
  }
  if (cr.randomCR < 0.0) {
    cr.randomCR = 0.0;
    ck.report({"[Read_Config] randomCR < zero @@@@@@@@", "[Read_Config] randomCR set = 0.0 @@@@@"});
  } else if (cr.randomCR > 1.0) {
    cr.randomCR = 1.0;
    ck.report({"[Read_Config] randomCR > one @@@@@@@@@", "[Read_Config] randomCR set = 1.0 @@@@@"});
  }
  // Both temperatures must lie in 0..1e5; a value outside either end becomes 1.0, not the nearer
  // limit.
  if (cr.Tinitial < 0.0) {
    cr.Tinitial = 1.0;
    ck.report({"[Read_Config] Tinitial < zero @@@@@@@@", "[Read_Config] Tinitial set = 1.0 @@@@@"});
  } else if (cr.Tinitial > 1.0e5) {
    cr.Tinitial = 1.0;
    ck.report({"[Read_Config] Tinitial > 1e5 @@@@@@@@@", "[Read_Config] Tinitial set = 1.0 @@@@@"});
  }
  if (cr.T_ending < 0.0) {
    cr.T_ending = 1.0;
    ck.report({"[Read_Config] T_ending < zero @@@@@@@@", "[Read_Config] T_ending set = 1.0 @@@@@"});
  } else if (cr.T_ending > 1.0e5) {
    cr.T_ending = 1.0;
    ck.report({"[Read_Config] T_ending > 1e5 @@@@@@@@@", "[Read_Config] T_ending set = 1.0 @@@@@"});
  }
  // Runs after both temperatures are bounded. Example: Tinitial 0.001 with T_ending 0.1 raises
  // Tinitial to 0.1; the defaults 100 and 0.001 pass.
  if (cr.Tinitial < cr.T_ending) {
    cr.Tinitial = cr.T_ending;
    ck.report({"[Read_Config] Tinitial < T_ending @@@@", "[Read_Config] Tinitial = T_ending @@@@"});
  }
  // The order of the two convergence factors is checked first; the reset to 1.1 and 1.01 then
  // passes the test below.
  if (cr.PopConvI < cr.PopConvF) {
    cr.PopConvI = 1.1;
    cr.PopConvF = 1.01;
    ck.report({"[Read_Config] PopConvI < PopConvF @@@@", "[Read_Config] Recommended value 1.1 @@",
               "[Read_Config] Converge set = to 1.1 @@"});
  }
  // Example: PopConvI 0.9 with PopConvF 0.5 passes the order test but fails here, and both are
  // reset to 1.1 and 1.01. PopConvF has no bound of its own.
  if (cr.PopConvI < 1.0) {
    cr.PopConvI = 1.1;
    cr.PopConvF = 1.01;
    ck.report({"[Read_Config] Converge < 1 @@@@@@@@@@@", "[Read_Config] Recommended value 1.1 @@",
               "[Read_Config] Converge set = to 1.1 @@"});
  }
  // Threshold must lie in 0..0.5; a value past either side resets it to 0.02.
  if (cr.Threshold < 0.0) {
    cr.Threshold = 0.02;
    ck.report({"[Read_Config] Threshold < 0 @@@@@@@@@@", "[Read_Config] Recommended value  0.02@",
               "[Read_Config] Threshold set = to 0.02@"});
  } else if (cr.Threshold > 0.5) {
    cr.Threshold = 0.02;
    ck.report({"[Read_Config] Threshold > 0.5 @@@@@@@@", "[Read_Config] Recommended value  0.02@",
               "[Read_Config] Threshold set = to 0.02@"});
  }
  if (echo) {
    line("");
    line("    [VESKfitting]");
    echo_line("... Numloops: ", ti(cr.Numloops));
    echo_line("... Nindivid: ", ti(cr.Nindivid));
    echo_line("... Maxitera: ", ti(cr.Maxitera));
    echo_line("... strategy: ", ti(cr.strategy));
    echo_line("... Frefresh: ", ti(cr.Fresresh));
    echo_line("... FitnessV: ", tf(cr.FitnessV));
    echo_line("... CruzOver: ", tf(cr.Cruzover));
    echo_line("... Mutation: ", tf(cr.Mutation));
    echo_line("... randomCR: ", tf(cr.randomCR));
    echo_line("... Tinitial: ", tf(cr.Tinitial));
    echo_line("... T_ending: ", tf(cr.T_ending));
    echo_line("... Threshold:", tf(cr.Threshold));
    line("    [VESKfitting]");
  }

  // 7. Clustering.
  if (!r.skip(5) || !r.value(cr.AI_learn, "AI_learn") || !r.value(cr.Ncluster, "Ncluster") ||
      !r.value(cr.del_mean, "del_mean"))
    return read_error();
  // An AI_learn other than 0 or 1 becomes 0.
  if (cr.AI_learn != 0 && cr.AI_learn != 1) {
    cr.AI_learn = 0;
    ck.report({"[Read_Config] AI_learn != 0-----1 @@@@", "[Read_Config] AI_learn set = to 0 @@@@"});
  }
  // Ncluster has no upper limit; below 3 it becomes 1500.
  if (cr.Ncluster < 3) {
    cr.Ncluster = 1500;
    ck.report({"[Read_Config] Ncluster < 3 @@@@@@@@@@@", "[Read_Config] Ncluster set = 1500 @@@@"});
  }
  // del_mean is clamped to 0..50 at whichever end it crosses.
  if (cr.del_mean < 0.0) {
    cr.del_mean = 0.0;
    ck.report({"[Read_Config] del_mean < 0 percent @@@", "[Read_Config] del_mean set = to zero @"});
  } else if (cr.del_mean > 50.0) {
    cr.del_mean = 50.0;
    ck.report({"[Read_Config] del_mean > 50 percent @@", "[Read_Config] del_mean set = 50 % @@@@"});
  }
  if (echo) {
    line("");
    line("    [AI Learning]");
    echo_line("... AI_learn: ", ti(cr.AI_learn));
    echo_line("... Ncluster: ", ti(cr.Ncluster));
    echo_line("... del_mean: ", tf(cr.del_mean));
    line("    [AI Learning]");
  }

  // 8. Nebular settings.
  if (!r.skip(5) || !r.value(cr.Telectro, "Telectro") || !r.value(cr.Delectro, "Delectro") ||
      !r.value(cr.Z_metals, "Z_metals"))
    return read_error();
  // Electron temperature is clamped to 5000..20000 and density below to 100..1e6, each with a
  // report.
  if (cr.Telectro < 5000.0) {
    cr.Telectro = 5000.0;
    ck.report({"[Read_Config] Telectro < 5000 Kelvin @", "[Read_Config] Telectro set = to 5000 @"});
  } else if (cr.Telectro > 20000.0) {
    cr.Telectro = 20000.0;
    ck.report({"[Read_Config] Telectro > 20000 Kelvin@", "[Read_Config] Telectro set = to 20000@"});
  }
  if (cr.Delectro < 100.0) {
    cr.Delectro = 100.0;
    ck.report({"[Read_Config] Delectro < 1e2/cm³ @@@@@", "[Read_Config] Delectro set to 1e2/cm³@"});
  } else if (cr.Delectro > 1.0e6) {
    cr.Delectro = 1.0e6;
    ck.report({"[Read_Config] Delectro > 1e6/cm³ @@@@@", "[Read_Config] Delectro set to 1e6/cm³@"});
  }
  // Metallicity is clamped to 0.0004..0.008 with no report.
  if (cr.Z_metals < 0.0004) cr.Z_metals = 0.0004;
  if (cr.Z_metals > 0.008) cr.Z_metals = 0.008;
  if (echo) {
    line("");
    line("    [VESKNEBULAR]");
    echo_line("... Telectro: ", tf(cr.Telectro));
    echo_line("... Delectro: ", tf(cr.Delectro));
    echo_line("... Z_metals: ", tf(cr.Z_metals));
    line("    [VESKNEBULAR]");
  }

  // 9. Miscellaneous.
  if (!r.skip(3) || !r.value(cr.N_chunks, "N_chunks")) return read_error();
  // A file cut short by its last line: the setting of that line takes its
  // default, and the run says so.
  if (r.value_missing()) {
    // The default comes from a default-constructed ConfigRecord; 90 is the default file's line
    // count, and the default still goes through the range check below.
    cr.N_chunks = ConfigRecord{}.N_chunks;
    problem_report(arq_prob, r.cut_short("[Read_Config]", "conf-file", 90, ti(cr.N_chunks)), true);
  }
  if (cr.N_chunks < 3) {  // the pseudo-continuum reads three chunk levels from each end
    // Both out-of-range sides fall back to 50.
    cr.N_chunks = 50;
    ck.report({"[Read_Config] N_chunks < 3 @@@@@@@@@@@", "[Read_Config] N_chunks set to 50 @@@@@"});
  } else if (cr.N_chunks > 500) {
    cr.N_chunks = 50;
    ck.report({"[Read_Config] N_chunks > 500 @@@@@@@@@", "[Read_Config] N_chunks set to 50 @@@@@"});
  }
  if (echo) {
    line("");
    line("    [VESKMISCELLANEOUS]");
    echo_line("... N_chunks: ", ti(cr.N_chunks));
    line("    [VESKMISCELLANEOUS]");
  }

  // 10. Done.
  in.close();
  // This closing heading matches the one printed after the verbosity check.
  if (echo) line("    [ReadFConfig] ----- ");
  std::fflush(stdout);
  return ConfigOutcome::Accepted;
}

}  // namespace vesk

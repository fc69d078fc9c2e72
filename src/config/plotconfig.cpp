// The plot configuration file: default contents and the reader.
#include "config/plotconfig.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "config/confreader.h"
#include "config/names.h"
#include "config/textout.h"
#include "platform/files.h"
#include "platform/format.h"
#include "toolkit/report/problem.h"

namespace vesk {

namespace {

// Default file, one entry per line. The reader walks it by position, so its skip counts follow
// this layout: eight heading lines before m_frames, one section line before each later group, and
// seven lines (section line plus six axis lines) skipped when TypeSynt is not manual. Adding or
// moving a line here means changing those counts and the 38 passed to cut_short as well.
const char* const kDefaultPlot[38] = {
    "#########################################################################",
    "#     RESUME : Configuration file and the respective parameters for     #",
    "#              VESK plotting mode. DO NOT ERASE THESE COMMENTS AND/OR   #",
    "#              CHANGE THE ORDER OF THE LINES. A brief description of    #",
    "#              the content is available at the end of the file.         #",
    "#########################################################################",
    "#   Value      #    Variables #         Type #        Units #    Line   #",
    "#########################################################################",
    "000003         #   [m_frames] #      Integer #         ---- #    0009   #",
    "# FRAME 1 ###############################################################",
    "000001         #   [Best_Fit] #      Integer #         ---- #    0011   #",
    "000002         #   [StellarE] #      Integer #         ---- #    0012   #",
    "000002         #   [NebularE] #      Integer #         ---- #    0013   #",
    "000002         #   [AGN____E] #      Integer #         ---- #    0014   #",
    "000000         #   [Smoothed] #      Integer #         ---- #    0015   #",
    "# FRAME 2 ###############################################################",
    "000001         #   [SFHpanel] #      Integer #         ---- #    0017   #",
    "000001         #   [Vertical] #      Integer #         ---- #    0018   #",
    "000000         #   [Frameopt] #      Integer #         ---- #    0019   #",
    "# FRAME 3 ###############################################################",
    "000001         #   [Sigmaval] #      Integer #         ---- #    0021   #",
    "000001         #   [Frameopt] #      Integer #         ---- #    0022   #",
    "# itextON ###############################################################",
    "000001         #   [itext_ON] #      Integer #         ---- #    0024   #",
    "# Options ###############################################################",
    "000001         #   [icolourZ] #      Integer #         ---- #    0026   #",
    "000001         #   [isfhVESK] #      Integer #         ---- #    0027   #",
    "auto           #   [TypeSynt] #       string #         ---- #    0028   #",
    "# X-Y axes limit ########################################################",
    "03500.000      #   [xini_lim] #        float #            Å #    0030   #",
    "09500.000      #   [xfin_lim] #        float #            Å #    0031   #",
    "00100.000      #   [xt_marks] #        float #            Å #    0032   #",
    "00000.200      #   [yini_lim] #        float #   Normalized #    0033   #",
    "00001.500      #   [yfin_lim] #        float #   Normalized #    0034   #",
    "00000.200      #   [yt_marks] #        float #   Normalized #    0035   #",
    "#        Extra ##########################################################",
    "000001         #   [Redshift] #      Integer #         ---- #    0037   #",
    "#########################################################################",
};

using textout::line;

}  // namespace

bool create_plot(const std::string& filename) {
  std::string text;
  text.reserve(2815);
  // Each entry gets a newline, the last one included, so the written file ends with a newline.
  for (const char* l : kDefaultPlot) {
    text += l;
    text += '\n';
  }
  // Trailing blanks are removed from the name; the result is whatever write_atomic reports.
  return files::write_atomic(names::rtrim(filename), text);
}

ConfigOutcome readplotcon(const std::string& arq_plot, const std::string& arq_outs, PlotConfig& pc, int& status,
                          int verbose) {
  const std::string name = names::rtrim(arq_plot);
  // Only an empty name or a missing entry gives NotOpened, the case in which the caller writes the
  // defaults.
  if (name.empty() || !files::exists(name)) {
    status = 0;
    return ConfigOutcome::NotOpened;
  }
  std::ifstream in;
  // A directory is never opened, so the stream stays closed and the check below rejects it instead
  // of reporting NotOpened.
  if (!files::is_directory(name)) in.open(name);

  cfg::ConfReader r(in);
  // Shared exit for every failed read or skip: closes the stream, logs the header line plus the
  // reader's own failure text when it has one, flushes stdout and sets status to 0.
  auto read_error = [&]() {
    if (in.is_open()) in.close();
    std::vector<std::string> why = {"[ReadPLOTcon] Plot-file contains ERROR"};
    if (!r.failure().empty()) why.push_back("[ReadPLOTcon] " + r.failure());
    problem_report(arq_outs, why, false);
    std::fflush(stdout);
    status = 0;
    return ConfigOutcome::Rejected;
  };
  // An existing file that cannot be opened is an error, never replaced.
  if (!in.is_open()) return read_error();

  if (verbose == 1) {
    line("    [ReadPLOTcon]");
    line("    ... Reading " + names::trim(name));
  }
  // Cleared first so that entries not reached by a read that stops early hold zero rather than
  // earlier contents.
  pc.frame1.fill(0);
  pc.frame2.fill(0);
  pc.frame3.fill(0);

  if (!r.skip(8) || !r.value(pc.m_frames, "m_frames")) return read_error();
  // Clamped to 1..3, so 0 becomes 1 and 5 becomes 3; all three frame groups are read whatever the
  // count.
  if (pc.m_frames < 1) pc.m_frames = 1;
  if (pc.m_frames > 3) pc.m_frames = 3;
  if (!r.skip(1)) return read_error();
  // Keys are paired with frame1 entries by index; the loop runs to frame1.size(), so this table
  // must have at least that many names. The same holds for kFrame2 and kFrame3.
  static constexpr const char* kFrame1[5] = {"Best_Fit", "StellarE", "NebularE", "AGN____E", "Smoothed"};
  for (std::size_t i = 0; i < pc.frame1.size(); ++i)
    if (!r.value(pc.frame1[i], kFrame1[i])) return read_error();
  if (!r.skip(1)) return read_error();
  static constexpr const char* kFrame2[3] = {"SFHpanel", "Vertical", "Frameopt"};
  for (std::size_t i = 0; i < pc.frame2.size(); ++i)
    if (!r.value(pc.frame2[i], kFrame2[i])) return read_error();
  if (!r.skip(1)) return read_error();
  static constexpr const char* kFrame3[2] = {"Sigmaval", "Frameopt"};
  for (std::size_t i = 0; i < pc.frame3.size(); ++i)
    if (!r.value(pc.frame3[i], kFrame3[i])) return read_error();
  if (!r.skip(1) || !r.value(pc.itext_ON, "itext_ON")) return read_error();
  if (!r.skip(1) || !r.value(pc.icolourZ, "icolourZ") || !r.value(pc.isfhVESK, "isfhVESK") ||
      !r.value(pc.TypeSynt, "TypeSynt"))
    return read_error();

  // Trimmed and lower-cased, so " Manual" and "MANUAL" both select manual limits.
  pc.TypeSynt = fmt::lower_case(names::trim(pc.TypeSynt));

  // Only manual reads the six axis limits and starts with izoom_in at 1; any other text, such as
  // the default auto, skips that block.
  if (pc.TypeSynt == "manual") {
    if (!r.skip(1)) return read_error();
    pc.izoom_in = 1;
    static constexpr const char* kAxes[6] = {"xini_lim", "xfin_lim", "xt_marks",
                                             "yini_lim", "yfin_lim", "yt_marks"};
    for (std::size_t i = 0; i < pc.axislims.size(); ++i)
      if (!r.value(pc.axislims[i], kAxes[i])) return read_error();
    const auto& a = pc.axislims;
    // A failed check logs its message and turns zooming off, but the limits as read stay in
    // axislims.
    auto axis_report = [&](const char* why) {
      problem_report(arq_outs, {why}, false);
      pc.izoom_in = 0;
    };
    if (a[0] < 0.0 || a[1] < 0.0 || a[0] >= a[1]) axis_report("[ReadPLOTcon] axesVESK-1-2 set wrong @");
    // Tick spacing must fit the x range and be at least 1/200 of it: with the defaults 3500 and
    // 9500 the floor is 6000 / 200 = 30, and 100 passes.
    if (a[2] < 0.0 || a[2] > a[1] || a[2] < (a[1] - a[0]) / 200.0)
      axis_report("[ReadPLOTcon] axesVESK-3 are set wrong");
    // For y, both limits must be non-negative and the spacing a[5] must lie below the upper limit;
    // the defaults 0.2, 1.5 and 0.2 pass.
    if (a[3] < 0.0 || a[4] < 0.0 || a[5] >= a[4]) axis_report("[ReadPLOTcon] axesVESK-6 are set wrong");
  } else {
    // Seven lines: the axis section line and its six value lines.
    if (!r.skip(7)) return read_error();
    pc.izoom_in = 0;
    // Limits are zeroed so that nothing from an earlier read remains.
    pc.axislims.fill(0.0);
  }
  if (!r.skip(1) || !r.value(pc.Red_Plot, "Redshift")) return read_error();
  // A file cut short by its last setting: that setting takes its default,
  // and the run says so.
  if (r.value_missing()) {
    // The default comes from a default-constructed PlotConfig; 38 is the default file's line
    // count, and the report shows the value in (i15) form.
    pc.Red_Plot = PlotConfig{}.Red_Plot;
    problem_report(arq_outs,
                   r.cut_short("[ReadPLOTcon]", "Plot-file", 38, fmt::fmt_trim("(i15)", pc.Red_Plot)),
                   true);
  }

  if (verbose == 1) {
    line("    ... arq_plot: " + names::trim(name));
    line("    ... m_frames: " + fmt::fmt_trim("(i15)", pc.m_frames));
    line("    ... izoom_in: " + fmt::fmt_trim("(i15)", pc.izoom_in));
    // Axis limits are echoed only while izoom_in is 1, which means manual mode with every check
    // passed.
    if (pc.izoom_in == 1) {
      static const char* const kLabels[6] = {"... xini_lim: ", "... xfin_lim: ", "... xt_marks: ",
                                             "... yini_lim: ", "... yfin_lim: ", "... yt_marks: "};
      for (std::size_t i = 0; i < 6; ++i)
        line(std::string("    ") + kLabels[i] + fmt::fmt_trim("(f25.5)", pc.axislims[i]));
    }
    line("    ... Red_Plot: " + fmt::fmt_trim("(i15)", pc.Red_Plot));
    line("    [ReadPLOTcon]");
  }
  // Each rejecting exit closes the stream in read_error; this closes it on the accepted path.
  in.close();
  std::fflush(stdout);
  return ConfigOutcome::Accepted;
}

}  // namespace vesk

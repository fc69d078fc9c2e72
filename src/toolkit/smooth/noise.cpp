// Simulated observation of a model spectrum at a target signal-to-noise.
#include <algorithm>
#include <iostream>
#include <string>

#include "input/window_flux.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/random.h"
#include "toolkit/basic/text.h"
#include "toolkit/smooth/median.h"

namespace vesk {
namespace {

// Problem report of the noise routine: its own stamp line, screen copy only
// on request, the log entry always.
void noise_problem(const char* reason, const std::string& arq_logs, int verbose) {
  const std::string header = "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@";
  const std::string why = std::string("    ") + reason;
  const std::string stamp = "    [AddNoisev01] - " + fdate_stamp();
  if (verbose == 1) std::cout << header << '\n' << why << '\n' << stamp << '\n';
  if (!arq_logs.empty()) files::append_text(fmt::rtrim(arq_logs), header + "\n" + why + "\n" + stamp + "\n");
}

}  // namespace

void addnoisev01(std::span<const double> grlambda, std::span<const double> prfluxes,
                 std::span<double> grfluxes, std::span<double> grerrors, double lambda0,
                 double low1, double high1, double low2, double high2, double SToNoise,
                 double& SN_normw, double& SNwindow, int n, const std::string& arq_logs,
                 int& flag, int& IsKeepOn, int verbose) {
  flag = 0;
  // flag stays 0 on every path. A failure reports the reason and clears IsKeepOn so that later
  // stages stop.
  auto fail = [&](const char* reason) {
    noise_problem(reason, arq_logs, verbose);
    IsKeepOn = 0;
  };
  // fail returns void, so return fail(...) reports the problem and leaves at once.
  if (IsKeepOn == 0) return fail("[AddNoisev01] IsKeepOn = 0 @@@@@@@@@@@");
  if (!(SToNoise > 0.0)) return fail("[AddNoisev01] SToNoise must be > 0 @@@");
  // nn never exceeds the shortest span, so every index below stays in range.
  const std::size_t size =
      std::min({grlambda.size(), prfluxes.size(), grfluxes.size(), grerrors.size()});
  const int nn = std::clamp(n, 0, static_cast<int>(std::min<std::size_t>(size, 2147483647u)));
  double norm_ext = -999.0;
  statsrenorm(grlambda, prfluxes, lambda0, norm_ext, nn, IsKeepOn, 0);
  // The negated test also rejects NaN and the -999 start value when statsrenorm leaves it
  // unchanged.
  if (!(norm_ext > 0.0)) return fail("[AddNoisev01] norm_ext must be > 0 @@@");

  // Errors start at 1 in units of norm_ext and are scaled back after the S/N windows are measured.
  for (int k = 0; k < nn; ++k) grerrors[k] = 1.0;
  for (int k = 0; k < nn; ++k) {
    const double u = rng::uniform();
    // For u between 0 and 1 the noise lies within ±norm_ext / SToNoise. For example, SToNoise = 10
    // and u = 0.25 add 0.05 * norm_ext.
    grfluxes[k] = (prfluxes[k] / norm_ext + (1.0 / SToNoise) * grerrors[k] * 2.0 * (0.5 - u)) * norm_ext;
  }
  // Mean of SToNoise / error over points inside [lo, hi], bounds included. With unit errors it
  // equals SToNoise, and it is 0 for a window holding no point.
  auto window_sn = [&](double lo, double hi) {
    double sum = 0.0;
    int count = 0;
    for (int k = 0; k < nn; ++k)
      if (grlambda[k] >= lo && grlambda[k] <= hi) {
        sum += 1.0 / grerrors[k];
        ++count;
      }
    return count > 0 ? SToNoise * sum / count : 0.0;
  };
  SNwindow = window_sn(low1, high1);
  SN_normw = window_sn(low2, high2);
  // Errors become norm_ext / SToNoise: norm_ext = 2 and SToNoise = 20 give 0.1.
  for (int k = 0; k < nn; ++k) grerrors[k] = grerrors[k] / SToNoise * norm_ext;
  if (verbose == 1) {
    std::cout << '\n';
    fmt::print("(4x,a)", {"[AddNoisev01]"});
    fmt::print("(4x,a)", {"... Noise added"});
    fmt::print("(4x,a,a)", {"... SNwindow: ", fmt::fmt_trim("(f25.5)", SNwindow)});
    fmt::print("(4x,a,a)", {"... SN_normw: ", fmt::fmt_trim("(f25.5)", SN_normw)});
    fmt::print("(4x,a)", {"[AddNoisev01]"});
  }
}

}  // namespace vesk

#include "demo/demofit.h"

#include <iostream>
#include <string>

#include "demo/demo_spectrum.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/runend.h"

namespace vesk {

namespace demo {

std::string demo_spectrum_text() {
  std::string text;
  text.reserve(190000);
  const char* const* records = demo_spectrum_records();
  for (int i = 0; i < kDemoSpectrumRecords; ++i) {
    text += records[i];
    text += '\n';
  }
  return text;
}

}  // namespace demo

namespace {

// Rows printed after a yes, up to the writing of the spectrum.
const char* const kExplanation[] = {
    "  Demonstration of VESK usage",
    "  1- Fitting a star-forming galaxy from SDSS-DR7:",
    "     PlateID: 0267 ; MJD: 51608 ; FiberID: 173",
    "",
    "  If you type the following command in your terminal: (check -options and manual for "
    "description)",
    "",
    "./VESK -i 0267.51608.173.7xt -b BasesDir/Base.BC03.S -r 2.3 -s 3400 9200 1 -d 10.3 -u "
    "1.0e-17",
    "",
    "  It will run VESK for the 0267.51608.173.7xt spectrum with the following options:",
    "  -b: base_dir/basefile, where base_dir=BasesDir and basefile=Base.BC03.S",
    "  -r: Resolution, where Resolution=2.3\xC3\x85 FWHM for SDSS DR7",
    "  -s: lambdamin lambdamax lambdastep, where lambdamin=3400 lambdamax=9200 lambdastep=1",
    "  -d: Distance, where Distance=10.3 Mpc",
    "  -u: FluxUnit, where FluxUnit=1.0e-17 erg/(sxcm**2)",
    "",
    "  VESK will create the ascii file 0267.51608.173.7xt in your execution directory",
    "  Make sure that the base_dir and basefile VESK is correctly pointed",
    "  This is a star-forming galaxy from SDSS-DR7. You can check the spectrum after the "
    "demonstration has finished",
    "",
    "  Creating spectrum: 0267.51608.173.7xt - De-redshifted",
};

constexpr std::size_t kAnswerWidth = 300;

// The answer as an "(a)" read into 300 characters sees it: the first 300
// characters, left-adjusted, without the blanks around it (only ' ' counts).
std::string answer_word(const std::string& line) {
  std::string a = line.substr(0, kAnswerWidth);
  const std::size_t first = a.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  const std::size_t last = a.find_last_not_of(' ');
  return a.substr(first, last - first + 1);
}

}  // namespace

void DemoFit(const std::string& /*kind: the walkthrough is the same for every kind*/) {
  std::ostream& out = std::cout;
  out << '\n';
  out << fmt::format("(2x,a)", {"Welcome to the VESK demonstration tool"}) << '\n';
  out << fmt::format("(2x,a)", {"Would you like to continue? (yes/no or y/n): "});
  out.flush();

  // End of input (or an unreadable input) before an answer declines quietly.
  std::string line;
  if (!std::getline(std::cin, line)) return;
  const std::string answer = answer_word(line);
  if (answer != "y" && answer != "yes") return;

  out << '\n';
  for (const char* row : kExplanation) out << fmt::format("(a)", {row}) << '\n';
  out.flush();

  // The file is replaced whole, never left half written.
  std::string error;
  if (!files::write_atomic(demo::kDemoSpectrumFile, demo::demo_spectrum_text(), &error)) {
    // The files layer names the file and the system's reason.
    const std::string what = error.empty() ? std::string(demo::kDemoSpectrumFile) : error;
    out << fmt::format("(2x,a)", {"Cannot write the demonstration spectrum file " + what}) << '\n';
    out.flush();
    throw RunEnd{1};
  }

  out << fmt::format("(a)", {"  Run the command above"}) << '\n';
  out.flush();
}

}  // namespace vesk

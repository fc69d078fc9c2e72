// Whole-pass benchmark: CPU time and peak memory of single-spectrum passes of
// VESK, each in a fresh child process (as a run from the command line), with
// the median over the passes. Uses the real SDSS spectrum and the 45-element
// BC03 base of the shared test material when it is there, otherwise the
// demonstration spectrum and the toy base of the examples (a much shorter
// pass: compare figures of the same input only).
//
//   bench_pass [--path=avx512|avx2|plain] [passes] [base list]
//
// A base list given on the command line replaces the default base (for
// instance a larger one to see how a pass scales with the base). --path
// makes the hot loops take at most that processor path (the default is the
// widest the processor runs; all give the same results).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "demo/demo_spectrum.h"
#include "driver/vesk.h"
#include "toolkit/vecmath/vecexp.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  vesk::vecmath::Path path = vesk::vecmath::Path::avx512;
  if (argc > 1 && std::strncmp(argv[1], "--path=", 7) == 0) {
    if (!vesk::vecmath::parse_path(argv[1] + 7, path)) {
      std::fprintf(stderr, "unknown path %s (avx512, avx2 or plain)\n", argv[1] + 7);
      return 2;
    }
    --argc;
    ++argv;
  }
  vesk::vecmath::widest_path() = path;
  const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const fs::path data = VESK_DATA_DIR;
  const fs::path real_spec = data / "spectra/0414.51901.393.cxt";
  const fs::path real_base = data / "bases/bc03/Base.BC03.N";
  const bool real = fs::exists(real_spec) && fs::exists(real_base);
  const std::string given_base = argc > 2 ? fs::absolute(argv[2]).string() : "";
  const fs::path work = fs::temp_directory_path() / ("vesk_bench_pass." + std::to_string(getpid()));
  fs::create_directories(work);
  fs::current_path(work);

  std::vector<std::string> args = {"VESK", "-i"};
  std::string base;
  if (real) {
    args.push_back(real_spec.string());
    base = real_base.string();
  } else {
    std::ofstream(vesk::demo::kDemoSpectrumFile) << vesk::demo::demo_spectrum_text();
    args.push_back(vesk::demo::kDemoSpectrumFile);
    base = (fs::path(VESK_SOURCE_DIR) / "examples/base/Base.TOY.N").string();
  }
  if (!given_base.empty()) base = given_base;
  args.insert(args.end(), {"-b", base, "-o", "bench"});
  if (!real) args.insert(args.end(), {"-r", "2.3", "-s", "3400", "9200", "1", "-d", "10.3", "-u", "1.0e-17"});
  std::printf("input: %s\nbase:  %s\npath:  %s (widest allowed; avx2 %s, avx512 %s here)\n",
              args[2].c_str(), base.c_str(), vesk::vecmath::path_name(path),
              vesk::vecmath::have_avx2() ? "on" : "off", vesk::vecmath::have_avx512() ? "on" : "off");

  std::vector<double> cpu;
  long peak = 0;
  for (int p = 0; p <= passes; ++p) {  // pass 0 also writes the configuration files: not counted
    // A spectrum whose results exist is not fitted again: start from none.
    for (const auto& e : fs::directory_iterator(work))
      if (e.path().filename().string().rfind("bench", 0) == 0) fs::remove_all(e.path());
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
      if (!std::freopen("/dev/null", "w", stdout)) _exit(1);
      std::vector<char*> av;
      for (auto& a : args) av.push_back(a.data());
      _exit(vesk::vesk(static_cast<int>(av.size()), av.data()));
    }
    int status = 0;
    struct rusage ru {};
    if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "pass %d failed (status %d)\n", p, status);
      return 1;
    }
    if (p == 0) continue;
    const double t = ru.ru_utime.tv_sec + 1e-6 * ru.ru_utime.tv_usec + ru.ru_stime.tv_sec +
                     1e-6 * ru.ru_stime.tv_usec;
    cpu.push_back(t);
    peak = std::max(peak, ru.ru_maxrss);
    std::printf("pass %d: %.3f s CPU, %ld KiB peak\n", p, t, ru.ru_maxrss);
  }
  std::vector<double> s = cpu;
  std::sort(s.begin(), s.end());
  std::printf("CPU per pass: median %.3f s (min %.3f, max %.3f) over %d passes; peak memory %ld KiB\n",
              s[s.size() / 2], s.front(), s.back(), passes, peak);
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(work);
  return 0;
}

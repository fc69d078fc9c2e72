// Helpers shared by the test suites: a scratch directory per test, the path of
// the real test material, and running the VESK executable.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "toolkit/vecmath/vecexp.h"

namespace vesk::test {

// The processor paths of the hot loops this machine runs, narrowest first.
inline std::vector<vecmath::Path> processor_paths() {
  vecmath::Path p[3];
  return std::vector<vecmath::Path>(p, p + vecmath::supported_paths(p));
}

// Makes the hot loops take path p (and no reference loops) for its lifetime;
// afterwards they take the widest path again.
struct ForcedPath {
  explicit ForcedPath(vecmath::Path p) {
    vecmath::widest_path() = p;
    vecmath::reference_paths() = false;
  }
  ~ForcedPath() { vecmath::widest_path() = vecmath::Path::avx512; }
  ForcedPath(const ForcedPath&) = delete;
  ForcedPath& operator=(const ForcedPath&) = delete;
};

// Creates a fresh directory under /tmp, makes it the working directory, and
// on destruction returns to the previous directory and removes it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Writes a file (relative to the directory) with the given contents.
  std::string write(const std::string& name, const std::string& contents) const;

 private:
  std::string path_;
  std::string old_;
};

// Absolute path of a file under the shared test material, or "" when that
// material is absent (the caller then skips with GTEST_SKIP()).
std::string data_path(const std::string& relative);

// Absolute path of a file of the source tree.
std::string source_path(const std::string& relative);

struct RunResult {
  int status = -1;     // exit status, or -1 when the process did not exit normally
  std::string out;     // standard output and standard error together
};

// Runs the VESK executable (or the copy `exe`) with the arguments in the
// working directory, feeding `input` to its standard input (closed afterwards).
RunResult run_vesk(const std::vector<std::string>& args, const std::string& input = "",
                   const std::string& exe = "");

// Runs the executable `exe` with the arguments in a child process that calls
// `setup` first (after its standard output and standard error are joined into
// a pipe to the caller); both come back together.
RunResult run_in_child(const std::string& exe, const std::vector<std::string>& args,
                       const std::function<void()>& setup);

// Runs VESK as the unprivileged user "nobody" (root ignores permissions), from
// a copy of the executable in the working directory, which that user can
// reach wherever the build lies.
RunResult run_vesk_as_nobody(const std::vector<std::string>& args);

// Reads a whole file ("" when missing).
std::string read_file(const std::string& name);

// An emission line of a synthetic spectrum: centre (A) and height.
struct EmissionLine {
  double centre, height;
};

// A rest-frame text spectrum, one "wavelength flux 0.02 0" line per point: n
// points from 3500 A, `step` apart, a sloped continuum (1 at 5000 A), the
// lines as Gaussians of sigma `width` A and a deterministic noise of up to
// +-0.02 drawn from `seed`.
std::string emission_spectrum(unsigned seed, const std::vector<EmissionLine>& lines, int n = 3000,
                              double step = 1.0, double width = 2.0);

// The emission spectrum of the whole-run tests: 3000 points from 3500 A with
// [OII] 3727, Hbeta, [OIII] 5007 and Halpha.
std::string line_spectrum(unsigned seed = 1);

// Whether `hay` holds `needle`.
bool contains(const std::string& hay, const std::string& needle);

// The fields of a table line as a reader of columns splits it: at blanks,
// a field in double quotes whole (a double quote in it doubled).
std::vector<std::string> quoted_fields(const std::string& line);

// Output stems longer than a sample table's 50-character spectrum field
// ("<entry>.VESK", 45 to 60 characters): one, two or three blanks anywhere
// from the 40th to the 55th character from the end (never the first), the
// other characters letters that differ from stem to stem. Every such stem
// that does not fit the field, in a fixed order.
std::vector<std::string> stems_cut_near_the_field();

// The whole output stems (entries of a list, with ".VESK") that a stem's
// end could be taken for: each end of 40 to 50 characters that fits the
// field as a whole stem (in quotes, where it holds a blank) and does not
// begin with a blank.
std::vector<std::string> whole_ends_of(const std::string& stem);

// Writes a base whose only spectrum stops at 4000 A into the working
// directory and returns the name of its list: its reading fails, so a pass
// ends at the base step, in a moment, after every earlier step has run.
std::string early_base();

// The run's problem logs (VESK_*.LOG) in the working directory, one after the other.
std::string problem_logs();

// Sets the value field (before the first "#") of the line of a configuration
// text that holds [key]; a test failure when there is no such line.
void set_key(std::string& text, const std::string& key, const std::string& value);

}  // namespace vesk::test

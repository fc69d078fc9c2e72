/*
 * Implements the shared test helpers: a scratch working directory removed on destruction, runners
 * that fork the VESK executable and collect its exit status with standard output and standard
 * error joined, and generators of synthetic spectra, output stems and configuration edits.
 * run_vesk passes input and output through temporary files in /tmp, while run_in_child uses a pipe
 * and a setup callback that runs in the child before execv; run_vesk_as_nobody is built on
 * run_in_child. early_base, problem_logs and run_vesk_as_nobody work on the current working
 * directory, which a live TempDir sets.
 */
#include "support/testenv.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace vesk::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  char tmpl[] = "/tmp/vesk_test_XXXXXX";
  // mkdtemp overwrites the trailing XXXXXX in place, so the template must be a writable array
  // rather than a string literal.
  char* p = mkdtemp(tmpl);
  if (!p) throw std::runtime_error("mkdtemp failed");
  path_ = p;
  old_ = fs::current_path().string();
  // The previous directory is saved first so the destructor can return to it; relative file names
  // used by a test then land in the scratch directory.
  fs::current_path(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overloads keep the destructor from throwing, and it leaves the directory before
  // deleting it.
  fs::current_path(old_, ec);
  // Owner permissions are restored first so that remove_all can descend into anything a test made
  // unreadable.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const std::string& contents) const {
  std::string full = path_ + "/" + name;
  // Creates missing parent directories, so a name such as "a/b.txt" works.
  fs::create_directories(fs::path(full).parent_path());
  std::ofstream(full, std::ios::binary) << contents;
  return full;
}

std::string data_path(const std::string& relative) {
  std::string full = std::string(VESK_DATA_DIR) + "/" + relative;
  // canonical needs an existing file, hence the exists check; the empty result tells the caller
  // the material is absent.
  return fs::exists(full) ? fs::canonical(full).string() : std::string();
}

std::string source_path(const std::string& relative) {
  return std::string(VESK_SOURCE_DIR) + "/" + relative;
}

RunResult run_vesk(const std::vector<std::string>& args, const std::string& input,
                   const std::string& exe_copy) {
  char in_name[] = "/tmp/vesk_in_XXXXXX";
  int in_fd = mkstemp(in_name);
  if (in_fd < 0) throw std::runtime_error("mkstemp failed");
  // Empty input writes nothing, so the child reads end of file at once.
  if (!input.empty() && write(in_fd, input.data(), input.size()) < 0) throw std::runtime_error("write failed");
  // The child inherits this descriptor and its offset through dup2, so it must be rewound or the
  // child would start reading at the end.
  lseek(in_fd, 0, SEEK_SET);
  char out_name[] = "/tmp/vesk_out_XXXXXX";
  int out_fd = mkstemp(out_name);
  if (out_fd < 0) throw std::runtime_error("mkstemp failed");

  pid_t pid = fork();
  if (pid == 0) {
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(out_fd, 2);
    std::vector<char*> argv;
    std::string exe = exe_copy.empty() ? std::string(VESK_EXE) : exe_copy;
    argv.push_back(exe.data());
    // execv wants non-const char pointers, and args is const, so the child works on a copy.
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    // Reached only when execv fails; _exit skips the parent's atexit handlers and stdio buffers,
    // and the caller sees status 127.
    _exit(127);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  RunResult r;
  // A child killed by a signal reports -1.
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  close(in_fd);
  close(out_fd);
  // The output is read only after waitpid, so it is complete; both files are unlinked afterwards.
  r.out = read_file(out_name);
  unlink(in_name);
  unlink(out_name);
  return r;
}

RunResult run_in_child(const std::string& exe, const std::vector<std::string>& args,
                       const std::function<void()>& setup) {
  int fds[2];
  // Without a pipe the default result comes back: status -1 and no output.
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    // setup runs after the redirection, so anything it prints reaches the caller; it may _exit
    // instead of returning.
    setup();
    std::vector<std::string> copy = args;
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  // The parent must close its write end, or read would never see end of file and the loop would
  // block.
  close(fds[1]);
  RunResult r;
  char buf[65536];
  // Draining the pipe before waitpid keeps a child with a lot of output from blocking on a full
  // pipe.
  for (ssize_t k; (k = read(fds[0], buf, sizeof buf)) > 0;) r.out.append(buf, static_cast<std::size_t>(k));
  close(fds[0]);
  int ws = 0;
  waitpid(pid, &ws, 0);
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
  return r;
}

RunResult run_vesk_as_nobody(const std::vector<std::string>& args) {
  const std::string exe = fs::current_path().string() + "/VESK";
  fs::copy_file(VESK_EXE, exe, fs::copy_options::overwrite_existing);
  chmod(exe.c_str(), 0755);
  return run_in_child(exe, args, [] {
    // The group is dropped before the user, since after setuid the process may no longer change
    // its group; a failure shows up as status 3.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
  });
}

std::string read_file(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  if (!f) return {};
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string emission_spectrum(unsigned seed, const std::vector<EmissionLine>& lines, int n,
                              double step, double width) {
  std::ostringstream out;
  for (int i = 0; i < n; ++i) {
    const double l = 3500.0 + step * i;
    // Linear continuum equal to 1 at 5000 A; for example 0.91 at 3500 A.
    double f = 1.0 + 0.3 * (l - 5000.0) / 5000.0;
    for (const auto& ln : lines) f += ln.height * std::exp(-0.5 * std::pow((l - ln.centre) / width, 2));
    // Linear congruential step; unsigned arithmetic wraps modulo 2^32, so the sequence depends
    // only on seed.
    seed = seed * 1103515245u + 12345u;
    // (seed >> 16) % 1000 lies in 0..999, so the noise lies from -0.02 up to 0.01996.
    f += 0.02 * ((seed >> 16) % 1000 / 500.0 - 1.0);
    out << l << " " << f << " 0.02 0\n";
  }
  return out.str();
}

std::string line_spectrum(unsigned seed) {
  // The defaults of emission_spectrum give 3000 points one angstrom apart, with sigma 2.
  return emission_spectrum(seed, {{3727.3, 3.0}, {4861.3, 2.0}, {5006.8, 3.0}, {6562.8, 6.0}});
}

bool contains(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
}

std::vector<std::string> quoted_fields(const std::string& line) {
  std::vector<std::string> fields;
  for (std::size_t i = 0; i < line.size();) {
    // Runs of blanks are skipped, so they never yield empty fields.
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    std::string f;
    if (line[i] == '"') {
      // Inside quotes a doubled quote yields one quote and a single quote ends the field; for
      // example "a ""b""" yields a "b".
      for (++i; i < line.size(); ++i) {
        if (line[i] != '"') f += line[i];
        else if (i + 1 < line.size() && line[i + 1] == '"') f += line[++i];
        else break;
      }
      // Steps past the closing quote; an unterminated quote takes the rest of the line and ends
      // the loop.
      ++i;
    } else {
      while (i < line.size() && line[i] != ' ') f += line[i++];
    }
    fields.push_back(f);
  }
  return fields;
}

std::string early_base() {
  std::ofstream("short.spec") << "# toy\n3000 1.0\n3500 1.0\n4000 1.0\n";
  std::ofstream("Base.early") << "1\nshort.spec 1.0e9 0.02 early 1.0 0 0.0\n";
  return "Base.early";
}

std::string problem_logs() {
  std::string all;
  for (const auto& e : fs::directory_iterator("."))
    if (e.path().filename().string().starts_with("VESK_") && e.path().extension() == ".LOG")
      all += read_file(e.path().string());
  return all;
}

void set_key(std::string& text, const std::string& key, const std::string& value) {
  const std::size_t k = text.find("[" + key + "]");
  // ASSERT_NE returns only from set_key, not from the calling test, which goes on running.
  ASSERT_NE(k, std::string::npos) << key;
  // When [key] is on the first line rfind gives npos, and npos + 1 wraps to 0, the start of the
  // text.
  const std::size_t start = text.rfind('\n', k) + 1;
  const std::size_t hash = text.find('#', start);
  std::string field = value;
  // Pads or truncates the value to the old field width, so the "#" stays in its column; a value
  // "ab" in a 10-wide field becomes "ab" and eight blanks.
  field.resize(hash - start, ' ');
  text.replace(start, hash - start, field);
}

}  // namespace vesk::test

namespace vesk::test {

std::vector<std::string> stems_cut_near_the_field() {
  std::vector<std::string> stems;
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  std::size_t shift = 0;
  // Builds an n-character stem: n - 5 letters followed by ".VESK".
  auto add = [&](std::size_t n, const std::vector<std::size_t>& at) {  // places from the end, 1: the last
    std::string stem(n - 5, ' ');
    // shift moves the alphabet by one for each stem, so no two stems share their letters.
    for (std::size_t i = 0; i < stem.size(); ++i) stem[i] = letters[(i + shift) % letters.size()];
    stem += ".VESK";
    // p counts from the end, 1 being the last character; since p is at least 40 it never hits
    // ".VESK", and since p < n it never hits the first character.
    for (const std::size_t p : at) stem[n - p] = ' ';
    ++shift;
    // Only what does not fit: the field takes 50 characters, 48 in quotes.
    if (n > 48) stems.push_back(stem);
  };
  for (std::size_t n = 45; n <= 60; ++n) {
    for (std::size_t a = 40; a <= 55 && a < n; ++a) {
      add(n, {a});
      for (std::size_t b = a + 1; b <= 55 && b < n; ++b) {
        add(n, {a, b});
        for (std::size_t c = b + 1; c <= 55 && c < n; ++c) add(n, {a, b, c});
      }
    }
  }
  return stems;
}

std::vector<std::string> whole_ends_of(const std::string& stem) {
  std::vector<std::string> ends;
  for (std::size_t m = 40; m <= 50 && m < stem.size(); ++m) {
    const std::string end = stem.substr(stem.size() - m);
    const bool blank = end.find(' ') != std::string::npos;
    // An end that holds a blank needs two quote characters, so with a blank m = 48 is kept and m =
    // 49 (51 characters) is dropped.
    if (end.front() == ' ' || (blank ? m + 2 > 50 : m > 50)) continue;
    ends.push_back(end);
  }
  return ends;
}

}  // namespace vesk::test

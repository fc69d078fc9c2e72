// The command-line reader: run options, file arguments, output stem,
// problem-log name and the list check of a list run.
#include "config/shellscript.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "config/names.h"
#include "config/textout.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/freeread.h"
#include "platform/runend.h"
#include "toolkit/report/problem.h"

namespace vesk {

namespace {

using names::complete_dir;
using names::joined;
using names::ltrim;
using names::rtrim;
using names::split_last_slash;
using names::trim;
using textout::line;

// One real value: the whole argument must be that number (blanks around it
// aside), so that "1,5" or "9 1" is never read as 1 or 9 and "/" never as no
// value; not-a-number and infinities are unreadable (no grid or range can be
// built from them).
bool read_real(const std::string& text, double& value) {
  if (text.size() > kMaxText) return false;
  double v = value;
  if (!io::whole_real(text, v) || !std::isfinite(v)) return false;
  value = v;
  return true;
}

bool read_int(const std::string& text, int& value) {
  if (text.size() > kMaxText) return false;
  int v = value;
  if (!io::whole_int(text, v)) return false;
  value = v;
  return true;
}

// One word: the whole argument, blanks around it aside.
bool read_word(const std::string& text, std::string& value) {
  if (text.size() > kMaxText) return false;
  const std::string w = trim(text);
  if (w.empty() || w.find_first_of(" \t,/'\"") != std::string::npos) return false;
  value = w;
  return true;
}

// The note on the echo line of a value that free-format reading would have
// read as some number although it is not wholly one ("1,5", "9 1", "/").
std::string not_one_number(const std::string& text) {
  double v = 0.0, x = 0.0;
  if (text.size() <= kMaxText && !io::whole_real(text, x) &&
      io::read_text(text, {&v}) == io::ReadStatus::Ok)
    return " ----- " + trim(text) + " is not one number";
  return "";
}

// The options: the values each needs at least, whether its help starts with
// an empty line, and the help shown when its value is missing.
struct OptionText {
  const char* text;
  int need;
  bool empty_line;
  const char* selector;
};
constexpr OptionText kOptions[] = {
    {"-b", 1, true, "-b"},         {"-c", 1, false, "-c"},          {"-d", 1, true, "-d"},
    {"-e", 1, true, "-e"},         {"-g", 1, true, "-g"},           {"-i", 1, true, "-i"},
    {"-l", 1, true, "-l"},         {"-o", 1, true, "-o"},           {"-oooo", 1, false, "-o"},
    {"-p", 1, true, "-p"},         {"-r", 1, true, "-r"},           {"-s", 3, true, "-s"},
    {"-t", 1, false, "-t"},        {"-u", 1, true, "-u"},           {"-v", 3, false, "-v"},
    {"-cosmo", 1, false, "-cosmo"}, {"-delay", 3, false, "-delay"}, {"-mdir", 1, false, "-mdir"},
    {"-mode", 1, false, "novalue"}, {"-pdir", 1, false, "-pdir"},   {"-verbose", 1, true, "-verbose"}};

// The option an argument names (trailing blanks do not count), or null.
const OptionText* find_option(const std::string& v) {
  const std::string t = rtrim(v);
  for (const OptionText& o : kOptions)
    if (t == o.text) return &o;
  return nullptr;
}

// An argument that is one of the option texts: it is never taken as another
// option's value.
bool option_text(const std::string& v) { return find_option(v) != nullptr; }

// An option-like value: its first word has "-" as its second-to-last
// character, or it is an option text.
bool option_like(const std::string& v) {
  std::string w = names::first_word(v);
  return (w.size() >= 2 && w[w.size() - 2] == '-') || option_text(v);
}

// Values a user can mean as a name (not the end of the command line, not an option).
bool usable_value(const std::string& v) {
  std::string t = trim(v);
  return !t.empty() && t != "NONE" && t[0] != '-';
}

// A second value given to an option (not the end of the command line, not
// the next option).
bool second_value(const std::string& v) {
  std::string t = trim(v);
  return !t.empty() && t != "NONE" && !option_text(v);
}

struct Parser {
  const VersionInfo& vi;
  CommandLine& cl;
  RunSettings& rs;
  std::vector<std::vector<std::string>> warnings;  // reported once the line is read

  [[noreturn]] void option_error(bool empty_line, const std::string& selector, const std::string& echo) {
    if (empty_line) line("");
    cl.arq_aux1 = selector;
    cl.arq_lixo = echo;
    call4help(cl, vi);
    std::fflush(stdout);
    throw RunEnd{2};
  }

  // An option whose values would lie beyond the last argument.
  [[noreturn]] void missing_value(const OptionText& o, int k) {
    std::string echo;
    const std::string sel = o.selector;
    // These helps print the option before the echo themselves.
    if (sel != "-b" && sel != "-i" && sel != "-l" && sel != "-p") echo = o.text;
    for (int j = k + 1; j <= cl.nargs; ++j) echo += " " + rtrim(ltrim(cl.param(j)));
    echo += " ----- value missing";
    option_error(o.empty_line, sel, ltrim(echo));
  }

  std::string opt_and_values(const std::string& opt, int k, int n) const {
    std::string s = opt;
    for (int j = 1; j <= n; ++j) s += " " + rtrim(ltrim(cl.param(k + j)));
    return s;
  }

  // Values the option being processed took from the arguments after it.
  int taken = 0;

  // File rule: the joined name must be an existing file. Returns false on error.
  bool file_rule(int k, std::string& file, std::string& dir, std::string* joined_name = nullptr) {
    const std::string A = ltrim(cl.param(k + 1));
    const std::string B = ltrim(cl.param(k + 2));
    if (A.size() > kMaxText || option_text(A)) {
      cl.arq_lixo = rtrim(A);
      return false;
    }
    auto accept = [&](const std::string& f, const std::string& d, const std::string& j, int values) {
      if (j.size() > kMaxText) return false;
      file = rtrim(f);
      dir = d;
      if (joined_name) *joined_name = j;
      taken = values;
      return true;
    };
    if (B.size() <= kMaxText && !option_text(B)) {
      std::string d = complete_dir(B);
      std::string j = joined(d, A);
      cl.arq_lixo = j;
      if (names::is_file(j)) return accept(A, d, j, 2);
      d = complete_dir(A);
      j = joined(d, B);
      cl.arq_lixo = j;
      if (names::is_file(j)) return accept(B, d, j, 2);
    }
    cl.arq_lixo = rtrim(A);
    std::string d, f;
    split_last_slash(A, d, f);
    if (names::is_file(trim(A))) return accept(f, d, trim(A), 1);
    cl.arq_lixo = rtrim(A);
    return false;
  }

  // Output rule: the output need not exist, its directory must.
  bool output_rule(int k, std::string& file, std::string& dir) {
    const std::string A = ltrim(cl.param(k + 1));
    const std::string B = ltrim(cl.param(k + 2));
    if (A.size() > kMaxText || option_text(A)) return false;
    std::string d, j;
    // The two-value forms; an overlong second value (another option's value)
    // or the next option only rules them out.
    const bool two = B.size() <= kMaxText && !option_text(B);
    if (two) {
      d = complete_dir(B);
      j = joined(d, A);
      if (names::exists(j)) {
        file = rtrim(A);
        dir = d;
        taken = 2;
        return j.size() <= kMaxText;
      }
      d = complete_dir(A);
      j = joined(d, B);
      if (names::exists(j)) {
        file = rtrim(B);
        dir = d;
        taken = 2;
        return j.size() <= kMaxText;
      }
    }
    // A new output named in either two-value order: a plain name and an
    // existing directory.
    if (two && usable_value(A) && usable_value(B)) {
      if (names::is_dir(trim(B)) && trim(A).find('/') == std::string::npos && !names::is_dir(trim(A))) {
        file = trim(A);
        dir = complete_dir(B);
        taken = 2;
        return (dir + file).size() <= kMaxText;
      }
      if (names::is_dir(trim(A)) && trim(B).find('/') == std::string::npos && !names::exists(trim(B))) {
        file = trim(B);
        dir = complete_dir(A);
        taken = 2;
        return (dir + file).size() <= kMaxText;
      }
    }
    // A second value that neither form accepts (a directory that does not
    // exist) is refused, never left out.
    if (two && second_value(B)) return false;
    cl.arq_lixo = rtrim(A);
    std::string f;
    split_last_slash(A, d, f);
    if (!names::is_dir(d)) return false;
    file = f;
    dir = d;
    taken = 1;
    return (d + f).size() <= kMaxText;
  }

  // Probe rule (-oooo, -t): tells the directory from the file by what each names.
  bool probe_rule(int k, const std::string& selector, bool is_output, std::string& file, std::string& dir) {
    const std::string A = rtrim(ltrim(cl.param(k + 1)));
    const std::string B = rtrim(ltrim(cl.param(k + 2)));
    cl.arq_lixo = selector + " " + A + " " + B;
    if (A.size() > kMaxText || B.size() > kMaxText) return false;
    if (A == "NONE" && B == "NONE") return false;
    if (A.empty() || option_like(A)) return false;
    if (option_like(B) || B == "NONE") {
      taken = 1;
      if (is_output) {
        if (names::is_file(A)) {
          cl.arq_lixo += " ----- can not be used with a file";
          return false;
        }
        if (names::is_dir(A)) {
          dir = complete_dir(A);
          file.clear();
          return true;
        }
      }
      std::string d, f;
      split_last_slash(A, d, f);
      if (!names::is_dir(d)) return false;
      dir = d;
      file = f;
      return (d + f).size() <= kMaxText;
    }
    taken = 2;
    const bool a_file = names::can_open_as_file(A);
    const bool b_file = names::can_open_as_file(B);
    if (a_file == b_file) return false;
    if (a_file) {
      if (!names::exists(B)) return false;
      dir = complete_dir(B);
      file = A;
    } else {
      if (!names::exists(A)) return false;
      dir = complete_dir(A);
      file = B;
    }
    return (dir + file).size() <= kMaxText;
  }

  // The file part of the last -o (or -oooo) of the command line, as its
  // branch below takes it (rs.arq_suff when there is none): the list check,
  // made when -l is met, knows the run's output stems by it also when -o
  // comes after -l. The parser's state is left as it was.
  std::string output_suffix() {
    const int values = taken;
    const std::string echo = cl.arq_lixo;
    std::string suff = rs.arq_suff;
    for (int j = 1; j < cl.nargs; ++j) {
      const std::string arg = rtrim(cl.param(j));
      std::string file, dir;
      if ((arg == "-o" && output_rule(j, file, dir)) || (arg == "-oooo" && probe_rule(j, "-o", true, file, dir)))
        suff = ltrim(file);
    }
    taken = values;
    cl.arq_lixo = echo;
    return suff;
  }

  void option_loop() {
    static const char* const kLaws[][2] = {{"CALR", "CAL"}, {"CALE", "CCJ"}, {"CCMR", "CCM"},
                                           {"GOR1", "GD1"}, {"GOR2", "GD2"}, {"GOR3", "GD3"},
                                           {"ALLR", "HZ1"}, {"SFMW", "HZ2"}, {"FLMC", "HZ3"},
                                           {"PREV", "HZ4"}};
    // Arguments taken as values of the option before them.
    std::vector<char> is_value(static_cast<std::size_t>(cl.nargs) + 2, 0);
    for (int k = 1; k <= cl.nargs; ++k) {
      const std::string arg = rtrim(cl.param(k));
      const std::string& v1 = cl.param(k + 1);
      const OptionText* opt = find_option(arg);
      if (!opt) {
        // Neither an option nor an option's value: a misspelt option or a
        // surplus value, never passed over.
        if (!is_value[static_cast<std::size_t>(k)]) option_error(true, "stray", arg);
        continue;
      }
      if (k + opt->need > cl.nargs) missing_value(*opt, k);
      taken = opt->need;
      if (arg == "-b") {
        if (!file_rule(k, rs.arq_base, rs.base_dir)) option_error(true, "-b", cl.arq_lixo);
      } else if (arg == "-c") {
        if (!file_rule(k, rs.arq_conf, rs.conf_dir)) option_error(false, "-c", cl.arq_lixo);
      } else if (arg == "-d") {
        double x = rs.L_DisMpc;
        if (!read_real(v1, x)) option_error(true, "-d", opt_and_values("-d", k, 1) + not_one_number(v1));
        if (x < 0.0) {
          warnings.push_back({"Command line: WARNING: " + opt_and_values("-d", k, 1) + " is negative",
                              "              L_DisMpc = -999: 10 Mpc is assumed"});
          x = -999.0;
        } else if (!(x >= kMinDisMpc && x <= kMaxDisMpc)) {
          option_error(true, "-d", opt_and_values("-d", k, 1));
        }
        rs.L_DisMpc = x;
      } else if (arg == "-e") {
        std::string w;
        bool ok = read_word(v1, w);
        const char* law = nullptr;
        if (ok)
          for (const auto& l : kLaws)
            if (w == l[0]) law = l[1];
        if (!law) option_error(true, "-e", opt_and_values("-e", k, 1));
        rs.R_LawOPT = law;
      } else if (arg == "-g") {
        double x = 0.0;
        if (!read_real(v1, x)) option_error(true, "-g", opt_and_values("-g", k, 1) + not_one_number(v1));
        double t = std::trunc(x);
        rs.Condition = (t == 0.0) ? 0 : 1;
      } else if (arg == "-i") {
        if (!file_rule(k, rs.arq_gals, rs.gals_dir)) option_error(true, "-i", cl.arq_lixo);
      } else if (arg == "-l") {
        std::string path;
        if (!file_rule(k, rs.lst_gals, rs.gals_dir, &path)) option_error(true, "-l", cl.arq_lixo);
        cl.IsListOn = 1;
        check_listfile(path, vi, rs, stem_suffix(normalise_suffix(output_suffix())));
      } else if (arg == "-o") {
        if (!output_rule(k, rs.arq_outs, rs.outs_dir))
          option_error(true, "-o", "-o " + rtrim(ltrim(v1)));
        rs.arq_suff = ltrim(rs.arq_outs);
      } else if (arg == "-oooo") {
        if (!probe_rule(k, "-o", true, rs.arq_outs, rs.outs_dir)) option_error(false, "-o", cl.arq_lixo);
        rs.arq_suff = ltrim(rs.arq_outs);
      } else if (arg == "-p") {
        if (!output_rule(k, rs.arq_peps, rs.plot_dir)) option_error(true, "-p", rtrim(ltrim(v1)));
        rs.arqpsuff = ltrim(rs.arq_peps);
      } else if (arg == "-r") {
        double x = 0.0;
        if (!read_real(v1, x)) option_error(true, "-r", opt_and_values("-r", k, 1) + not_one_number(v1));
        if (x < 0.0) {
          rs.Resolved = -999.0;
        } else {
          rs.Resolved = x;
          rs.ResolGiven = 1.0;
        }
      } else if (arg == "-s") {
        double s[3] = {rs.Olsynini, rs.Olsynfin, rs.Olsyndel};
        // The echo says which value or condition failed.
        std::string why;
        for (int j = 1; j <= 3 && why.empty(); ++j)
          if (names::first_word(cl.param(k + j)).find('d') != std::string::npos)
            why = trim(cl.param(k + j)) + " holds the letter d";
        for (int j = 1; j <= 3 && why.empty(); ++j)
          if (!read_real(cl.param(k + j), s[j - 1])) {
            double x = 0.0;
            why = trim(cl.param(k + j)) +
                  (io::whole_real(cl.param(k + j), x) ? " is not a finite number" : " is not one number");
          }
        if (why.empty()) {
          const std::string lo = trim(cl.param(k + 1)), up = trim(cl.param(k + 2)), st = trim(cl.param(k + 3));
          if (s[0] < 0.0) why = "lower limit " + lo + " < 0";
          else if (s[1] < 0.0) why = "upper limit " + up + " < 0";
          else if (s[0] >= s[1]) why = "lower limit " + lo + " >= upper limit " + up;
          // A step of zero or below gives no synthesis grid.
          else if (s[2] <= 0.0) why = "step " + st + " <= 0";
          else if (s[2] > s[0]) why = "step " + st + " > lower limit " + lo;
          else if (s[2] > std::fabs(s[1] - s[0])) why = "step " + st + " > upper limit - lower limit";
        }
        if (!why.empty()) option_error(true, "-s", opt_and_values("-s", k, 3) + " ----- " + why);
        rs.Olsynini = s[0];
        rs.Olsynfin = s[1];
        rs.Olsyndel = s[2];
      } else if (arg == "-t") {
        if (!probe_rule(k, "-t", false, rs.arqtable, rs.tabledir)) option_error(false, "-t", cl.arq_lixo);
        rs.arqtsuff = ltrim(rs.arqtable);
      } else if (arg == "-u") {
        double x = 0.0;
        if (!read_real(v1, x)) option_error(true, "-u", opt_and_values("-u", k, 1) + not_one_number(v1));
        if (x < 0.0) {
          warnings.push_back({"Command line: WARNING: " + opt_and_values("-u", k, 1) + " is negative",
                              "              FluxUnit = 1 is taken"});
          x = 1.0;
        } else if (!(x >= kMinFluxUnit && x <= kMaxFluxUnit)) {
          // Zero would wipe out every flux; the others give absurd masses.
          option_error(true, "-u", opt_and_values("-u", k, 1));
        }
        rs.FluxUnit = x;
        rs.UnitGiven = 1;
      } else if (arg == "-v") {
        double v[3] = {rs.v_min, rs.v_max, rs.delta_v};
        bool ok = true;
        std::string note;
        for (int j = 1; j <= 3 && ok; ++j)
          if (!(ok = read_real(cl.param(k + j), v[j - 1]))) note = not_one_number(cl.param(k + j));
        if (ok && (v[1] <= v[0] || v[1] <= v[2] || v[2] <= 0.0)) ok = false;
        if (!ok) option_error(false, "-v", opt_and_values("-v", k, 3) + note);
        rs.v_min = v[0];
        rs.v_max = v[1];
        rs.delta_v = v[2];
      } else if (arg == "-cosmo") {
        int c = 0;
        if (!read_int(v1, c)) option_error(false, "-cosmo", opt_and_values("-cosmo", k, 1) + not_one_number(v1));
        rs.Cosmo_On = (c < 0 || c > 3) ? 0 : c;
      } else if (arg == "-delay") {
        cl.IsDelayOn = 1;
        int d[3] = {0, 0, 0};
        bool ok = true;
        std::string note;
        for (int j = 1; j <= 3 && ok; ++j)
          if (!(ok = read_int(cl.param(k + j), d[j - 1]))) note = not_one_number(cl.param(k + j));
        if (!ok || d[0] < 0 || d[1] < 0 || d[2] < 0)
          option_error(false, "-delay", opt_and_values("-delay", k, 3) + note);
        cl.delay_day = d[0];
        cl.delay_hour = d[1];
        cl.delay_min = d[2];
      } else if (arg == "-mdir") {
        if (!file_rule(k, rs.arq_mask, rs.mask_dir)) option_error(false, "-mdir", cl.arq_lixo);
      } else if (arg == "-mode") {
        int m = 0;
        if (!read_int(v1, m)) option_error(false, "-mode", cl.arq_lixo);
        cl.Run_Mode = m;
      } else if (arg == "-pdir") {
        if (!file_rule(k, rs.arq_plot, rs.plot_con)) option_error(false, "-pdir", cl.arq_lixo);
      } else if (arg == "-verbose") {
        int f = 0;
        // The whole value: "(i15)" would read "9 1" as 91.
        if (!read_int(v1, f)) option_error(true, "-verbose", opt_and_values("-verbose", k, 1) + not_one_number(v1));
        rs.Fverbose = f;
      }
      for (int j = 1; j <= taken && k + j <= cl.nargs; ++j) is_value[static_cast<std::size_t>(k + j)] = 1;
    }
  }

  void report() const {
    auto lab = [](const char* label, const std::string& value) { line(std::string("    ") + label + trim(value)); };
    line("");
    line("    [shellscript]");
    if (cl.IsListOn == 1) {
      lab("... N_models: ", fmt::fmt_trim("(i15)", rs.N_models));
      lab("... lst_gals: ", rs.lst_gals);
      lab("... IsDistOn: ", fmt::fmt_trim("(i15)", rs.IsDistOn));
    } else {
      lab("... arq_gals: ", rs.arq_gals);
      lab("... arq_outs: ", rs.arq_outs);
    }
    lab("... gals_dir: ", rs.gals_dir);
    lab("... outs_dir: ", rs.outs_dir);
    lab("... base_dir: ", rs.base_dir);
    lab("... mask_dir: ", rs.mask_dir);
    lab("... plot_dir: ", rs.plot_dir);
    line("");
    lab("... seed_org: ", fmt::fmt_trim("(i10)", rs.seed_org));
    lab("... llow_S_N: ", fmt::fmt_trim("(f15.5)", rs.llow_S_N));
    lab("... lupp_S_N: ", fmt::fmt_trim("(f15.5)", rs.lupp_S_N));
    lab("... Olsynini: ", fmt::fmt_trim("(f15.5)", rs.Olsynini));
    lab("... Olsynfin: ", fmt::fmt_trim("(f15.5)", rs.Olsynfin));
    lab("... Olsyndel: ", fmt::fmt_trim("(f15.5)", rs.Olsyndel));
    lab("... FluxUnit: ", fmt::fmt_trim("(e15.5)", rs.FluxUnit));
    lab("... Inputype: ", fmt::fmt_trim("(i15)", rs.Inputype));
    lab("... LinLogOn: ", fmt::fmt_trim("(i15)", rs.LinLogOn));
    lab("... RsORFWHM: ", fmt::fmt_trim("(i15)", rs.RsORFWHM));
  }
};

}  // namespace

std::string normalise_suffix(const std::string& arq_suff) {
  std::string s = fmt::trim(arq_suff);
  if (s.empty() || s == "NONE") return arq_suff;
  if (s.back() == '_' || s.back() == '.') {
    if (s.size() == 1) return ".VESK";
    s.pop_back();
  }
  if (s.front() != '_' && s.front() != '.') s = "." + s;
  return s;
}

std::string stem_suffix(const std::string& norm_suff) {
  const std::string suff = fmt::trim(norm_suff);
  return suff.empty() || suff == "NONE" ? ".VESK" : suff;
}

std::string problem_log_name(const std::string& start_stamp) {
  std::string s;
  for (char c : start_stamp)
    if (c != '-' && c != '/' && c != ':' && c != ' ') s += c;
  std::string name = "./VESK_" + s + ".LOG";
  // Stamps without leading zeros can repeat: never take over an existing log.
  for (int n = 2; files::exists(name) && n < 1000000; ++n) name = "./VESK_" + s + "_" + std::to_string(n) + ".LOG";
  if (name.size() > kMaxText) name.resize(kMaxText);
  return name;
}

void shellscript(const std::vector<std::string>& args, const std::string& start_stamp, const VersionInfo& vi,
                 CommandLine& cl, RunSettings& rs) {
  // Start values that hold for every run, help keywords included.
  rs.arq_conf = rs.arq_mask = rs.arq_plot = rs.conf_dir = rs.plot_con = "NONE";
  rs.arq_prob = problem_log_name(start_stamp);
  cl.arq_lixo.clear();
  cl.getparam.clear();
  cl.IsListOn = 0;
  cl.IsDelayOn = 0;

  line("");
  textout::part("    Command line: ");
  if (args.size() > static_cast<std::size_t>(kMaxArgs)) {
    line("");
    line(fmt::format("(4x,a,i0,a)", {"Command line: more than ", kMaxArgs, " arguments"}));
    cl.nargs = 0;
    helpprint();
    throw RunEnd{2};
  }
  cl.nargs = static_cast<int>(args.size());
  cl.getparam = args;

  if (cl.nargs == 0) {
    line(fmt::fmt_trim("(i15)", 0));
    cl.arq_aux1 = "error";
    call4help(cl, vi);
    throw RunEnd{2};
  }
  if (cl.nargs == 1) {
    line(trim(args[0]));
    cl.arq_aux1 = ltrim(args[0]);
    call4help(cl, vi);  // a word that is no keyword ends the run inside
    const std::string key = trim(args[0]);
    const std::string low = fmt::lower_case(key);
    throw RunEnd{low == "-il" ? 2 : 0};
  }

  // Two or more arguments: the run options' start values.
  rs.N_models = 1;
  rs.Fverbose = -999;
  rs.seed_org = -12345;
  rs.IsDistOn = 0;
  rs.Olsynini = 3000.0;
  rs.Olsynfin = 9500.0;
  rs.Olsyndel = 1.0;
  rs.v0sysini = 0.0;
  rs.vdsysini = 50.0;
  rs.v_min = -400.0;
  rs.v_max = 400.0;
  rs.delta_v = 10.0;
  rs.llow_S_N = 5000.0;
  rs.lupp_S_N = 5100.0;
  rs.L_DisMpc = -999.0;
  rs.FluxUnit = 1.0;
  rs.UnitGiven = 0;
  rs.Resolved = -999.0;
  rs.ResolGiven = 0.0;
  rs.Inputype = rs.LinLogOn = rs.RsORFWHM = 1;
  rs.Condition = 1;
  rs.Cosmo_On = 0;
  rs.R_LawOPT = "CCJ";
  rs.arq_gals = rs.arq_outs = rs.arq_suff = rs.arq_peps = rs.arqpsuff = rs.arqtable = rs.arqtsuff = "NONE";
  rs.lst_gals = "NONE";
  rs.base_dir = rs.gals_dir = rs.outs_dir = rs.tabledir = rs.mask_dir = rs.plot_dir = "NONE";
  rs.list = ListFile{};

  Parser p{vi, cl, rs, {}, 0};

  // Required options.
  bool has_b = false, has_i = false, has_l = false;
  for (const auto& a : args) {
    const std::string t = rtrim(a);
    has_b = has_b || t == "-b";
    has_i = has_i || t == "-i";
    has_l = has_l || t == "-l";
  }
  if (!(has_b && (has_i != has_l))) {
    if (has_i && has_l) {
      cl.arq_aux1 = "-il";
      call4help(cl, vi);
    }
    if (!has_i && !has_l) {
      cl.arq_aux1 = "-il";
      call4help(cl, vi);
    }
    if (!has_b) {
      cl.arq_aux1 = "-b";
      call4help(cl, vi);
    }
    std::fflush(stdout);
    throw RunEnd{2};
  }

  p.option_loop();

  bool missing = false;
  if (rs.gals_dir == "NONE") {
    cl.arq_lixo = "NONE";
    cl.arq_aux1 = "-i";
    call4help(cl, vi);
    missing = true;
  }
  if (rs.base_dir == "NONE") {
    cl.arq_lixo = "NONE";
    cl.arq_aux1 = "-b";
    call4help(cl, vi);
    missing = true;
  }
  if (missing) {
    rs.list = ListFile{};
    throw RunEnd{2};
  }

  if (rs.mask_dir == "NONE") rs.mask_dir = complete_dir(rs.gals_dir);
  if (rs.outs_dir == "NONE") rs.outs_dir = complete_dir(rs.gals_dir);
  if (rs.conf_dir == "NONE") rs.conf_dir = "./";
  if (rs.arq_conf == "NONE") rs.arq_conf = "VESK.config";
  if (rs.plot_con == "NONE") rs.plot_con = "./";
  if (rs.arq_plot == "NONE") rs.arq_plot = "PLOT.config";
  if (rs.plot_dir == "NONE") rs.plot_dir = complete_dir(rs.outs_dir);
  if (rs.tabledir == "NONE") rs.tabledir = complete_dir(rs.outs_dir);

  if (cl.IsListOn == 0) {
    if (rs.arq_outs == "NONE" || trim(rs.arq_outs).empty()) rs.arq_outs = trim(rs.arq_gals) + ".VESK";
  } else if (!rs.list.unit) {
    throw RunEnd{1};
  }

  line("");
  for (const auto& w : p.warnings) problem_report(rs.arq_prob, w, false);
  if (rs.Fverbose > 7) {
    p.report();
    line("    [shellscript]");
  }
  std::fflush(stdout);
}

void shellscript(int argc, char** argv, const std::string& start_stamp, const VersionInfo& vi, CommandLine& cl,
                 RunSettings& rs) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  shellscript(args, start_stamp, vi, cl, rs);
}

}  // namespace vesk

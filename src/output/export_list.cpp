// Sample-table rows of a list run: the statistics table (23 header lines, one
// row of 121 numbers per spectrum) and the line table (78 header lines, one
// row of 204 numbers per spectrum). The run driver names the tables, holds
// their locks and checks existing tables; this writes new headers and rows.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "output/fits_common.h"
#include "output/results.h"
#include "output/table_pair.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/killpoint.h"
#include "toolkit/basic/fileutil.h"

namespace vesk::output {

namespace {

using detail::finite_or_missing;

// Single-precision value of a table column (finite, else -999).
fmt::Arg single(double v) { return fmt::Arg(detail::to_single(v)); }

// The normalisation wavelength the headers state.
double header_lbd_norm(const ResultInputs& in) {
  return std::isnan(in.table_lbd_norm) ? in.cr.lbd_norm : in.table_lbd_norm;
}

// Header lines 1 to 7 and 9 to 12, shared by both tables; line 8 is the tag.
void common_header(const ResultInputs& in, const std::string& tagline, std::string& out) {
  const RunSettings& rs = in.rs;
  auto line = [&out](const std::string& s) { out += s + '\n'; };
  line(fmt::format("(a,a60)", {"#TimeStamp: ", fmt::pad(in.table_stamp, 60)}));
  line(fmt::format("(a,a)", {"# lst_gals: ", fmt::trim(rs.lst_gals)}));
  line(fmt::format("(a,a)", {"# gals_dir: ", fmt::trim(rs.gals_dir)}));
  line(fmt::format("(a,a)", {"# outs_dir: ", fmt::trim(rs.outs_dir)}));
  line(fmt::format("(a,a)", {"# VESK_ver: ", fmt::trim(in.banner)}));
  line(fmt::format("(a,a)", {"# PELU_ver: ", "VESK version ---> PELU"}));
  line(fmt::format("(a,a)", {"# OBJ_TYPE: ", "GALAXY - Extragalactic"}));
  line(tagline);
  line(fmt::format("(a,a)", {"# arq_base: ", fmt::trim(file_part(in.pass.cur_base))}));
  line(fmt::format("(a,a)", {"# arq_conf: ", fmt::trim(file_part(rs.arq_conf))}));
  line(fmt::format("(a,a)", {"# arq_mask: ", fmt::trim(file_part(rs.arq_mask))}));
  line(fmt::format("(a,a)", {"# R_LawOPT: ", fmt::trim(rs.R_LawOPT)}));
}

const char* const kStatNames[121] = {
    "ElapsedT", "chi2_val", "galsnorm", "L_DisMpc", "Telectro", "Delectro", "Gextinct",
    "GextBave", "GextBdev", "Gnebular", "GnebBave", "GnebBdev", "v0sysgal", "v0sysave",
    "v0sysdev", "vdsysgal", "vdsysave", "vdsysdev", "v0nebgal", "v0nebave", "v0nebdev",
    "vdnebgal", "vdnebave", "vdnebdev", "bst_Lage", "ave_Lage", "dev_Lage", "bst_Mage",
    "ave_Mage", "dev_Mage", "bstLLage", "aveLLage", "devLLage", "bstLMage", "aveLMage",
    "devLMage", "bst_Lmet", "ave_Lmet", "dev_Lmet", "bst_Mmet", "ave_Mmet", "dev_Mmet",
    "logMEbst", "logMEave", "logMEdev", "logMCbst", "logMCave", "logMCdev", "logPEbst",
    "logPEave", "logPEdev", "logPCbst", "logPCave", "logPCdev", "log_Lgal", "log_Lave",
    "log_Ldev", "Lbst1Gyr", "Lave1Gyr", "Ldev1Gyr", "Lbst5Gyr", "Lave5Gyr", "Ldev5Gyr",
    "bstlogQH", "avelogQH", "devlogQH", "Blg_QHeI", "Alg_QHeI", "Dlg_QHeI", "BlgQHeII",
    "AlgQHeII", "DlgQHeII", "Fbst__Ha", "Fave__Ha", "Fdev__Ha", "EWbst_Ha", "EWave_Ha",
    "EWdev_Ha", "Fbst__Hb", "Fave__Hb", "Fdev__Hb", "EWbst_Hb", "EWave_Hb", "EWdev_Hb",
    "FObst_Ha", "FOave_Ha", "FOdev_Ha", "EObst_Ha", "EOave_Ha", "EOdev_Ha", "FObst_Hb",
    "FOave_Hb", "FOdev_Hb", "EObst_Hb", "EOave_Hb", "EOdev_Hb", "tau__bst", "tau__ave",
    "tau__dev", "tauRDbst", "tauRDave", "tauRDdev", "tauP_bst", "tauP_ave", "tauP_dev",
    "tauPEbst", "tauPEave", "tauPEdev", "psi__bst", "psi__ave", "psi__dev", "psiRDbst",
    "psiRDave", "psiRDdev", "zeta_bst", "zeta_ave", "zeta_dev", "zetaEbst", "zetaEave",
    "zetaEdev", "flag_BPT"};

std::string stats_header(const ResultInputs& in) {
  const ConfigRecord& cr = in.cr;
  std::string out;
  common_header(in, fmt::format("(a,a)", {"# ST__FITS: ", "Statistics & products!"}), out);
  auto iline = [&out](const char* key, long v) { out += fmt::format("(a,i15)", {key, v}) + '\n'; };
  iline("# Numparam: ", in.fs.Numparam);
  iline("# Num_base: ", in.pass.Nbasetot - cr.IsNEBcOn - cr.IsNEBcPL);
  iline("# Nindivid: ", cr.Nindivid);
  iline("# Nleffect: ", in.pass.Nleffect);
  iline("# IsNEBcOn: ", cr.IsNEBcOn);
  iline("# IsNEBcPL: ", cr.IsNEBcPL);
  iline("# IsLeakOn: ", cr.IsLeakOn);
  iline("# Self_Con: ", cr.Self_Con);
  out += fmt::format("(a,f25.8)", {"# lambda_0: ", single(header_lbd_norm(in))}) + '\n';
  out += fmt::format("(a,e25.8)", {"# Log Unit: ", single(detail::log_flux_unit(in.rs.FluxUnit))}) +
         '\n';
  std::vector<fmt::Arg> names{"# spectrum"};
  for (const char* n : kStatNames) names.emplace_back(n);
  out += fmt::format("( a,40x,130(a15) )", names) + '\n';
  return out;
}

std::string stats_row(const ResultInputs& in) {
  const StatsRecord& st = in.st;
  const LineFitResults& el = in.lines;
  const std::string field = spectrum_field(in.rs.arq_outs);
  std::vector<fmt::Arg> v{fmt::Arg(field)};
  auto s = [&v](double x) { v.push_back(single(x)); };
  auto d = [&v](double x) { v.push_back(fmt::Arg(finite_or_missing(x))); };
  s(in.pass.partempo[1] - in.pass.partempo[0]);
  s(st.chi2rbst);
  for (double x :
       {in.pass.galsnorm, in.rs.L_DisMpc, in.cr.Telectro, in.cr.Delectro, st.Gextinct, st.GextBave,
        st.GextBdev,      st.Gnebular,    st.GnebBave,    st.GnebBdev,    st.v0sysgal, st.v0sysave,
        st.v0sysdev,      st.vdsysgal,    st.vdsysave,    st.vdsysdev,    st.v0nebgal, st.v0nebave,
        st.v0nebdev,      st.vdnebgal,    st.vdnebave,    st.vdnebdev}) {
    s(x);
  }
  for (double x : {st.bst_Lage, st.ave_Lage, st.dev_Lage, st.bst_Mage, st.ave_Mage, st.dev_Mage,
                   st.bstLLage, st.aveLLage, st.devLLage, st.bstLMage, st.aveLMage, st.devLMage,
                   st.bst_Lmet, st.ave_Lmet, st.dev_Lmet, st.bst_Mmet, st.ave_Mmet, st.dev_Mmet,
                   st.logMEbst, st.logMEave, st.logMEdev, st.logMCbst, st.logMCave, st.logMCdev,
                   st.logPEbst, st.logPEave, st.logPEdev, st.logPCbst, st.logPCave, st.logPCdev,
                   st.log_Lgal, st.log_Lave, st.log_Ldev, st.Lbst1Gyr, st.Lave1Gyr, st.Ldev1Gyr,
                   st.Lbst5Gyr, st.Lave5Gyr, st.Ldev5Gyr, st.bstlogQH, st.avelogQH, st.devlogQH,
                   st.Blg_QHeI, st.Alg_QHeI, st.Dlg_QHeI, st.BlgQHeII, st.AlgQHeII,
                   st.DlgQHeII}) {
    s(x);
  }
  for (int b : {3, 2}) {  // H-alpha, then H-beta
    s(st.fluxebst[b]);
    s(st.fluxeave[b]);
    s(st.fluxedev[b]);
    s(st.ew__ebst[b]);
    s(st.ew__eave[b]);
    s(st.ew__edev[b]);
  }
  // Observed H-alpha (line 41) and H-beta (24): flux (6) and width (7), best,
  // mean, and the largest error of the three blocks.
  for (int line : {41, 24}) {
    for (int q : {6, 7}) {
      d(el.pf(line, 1, q));
      d(el.pf(line, 2, q));
      d(std::max({el.pe(line, 1, q), el.pe(line, 2, q), el.pe(line, 3, q)}));
    }
  }
  for (double x : {st.tau__bst, st.tau__ave, st.tau__dev, st.tauRDbst, st.tauRDave, st.tauRDdev,
                   st.tauP_bst, st.tauP_ave, st.tauP_dev, st.tauPEbst, st.tauPEave, st.tauPEdev,
                   st.psi__bst, st.psi__ave, st.psi__dev, st.psiRDbst, st.psiRDave, st.psiRDdev,
                   st.zeta_bst, st.zeta_ave, st.zeta_dev, st.zetaEbst, st.zetaEave,
                   st.zetaEdev}) {
    s(x);
  }
  s(static_cast<double>(el.Flag_BPT));
  return fmt::format("( a50,130(e15.5) )", v) + '\n';
}

std::string lines_header(const ResultInputs& in) {
  const ConfigRecord& cr = in.cr;
  const LineFitResults& el = in.lines;
  std::string out;
  common_header(in, fmt::format("(a,a)", {"# EL__FITS: ", "Fitted Emission-Lines!"}), out);
  auto iline = [&out](const char* key, long v) { out += fmt::format("(a,i15)", {key, v}) + '\n'; };
  iline("# NE_lines: ", kNumLines);
  iline("# N_params: ", kLineVals);
  iline("# Totlines: ", kLineTable);
  iline("# Num_base: ", in.pass.Nbasetot - cr.IsNEBcOn - cr.IsNEBcPL);
  iline("# IsNEBcOn: ", cr.IsNEBcOn);
  iline("# IsNEBcPL: ", cr.IsNEBcPL);
  iline("# IsLeakOn: ", cr.IsLeakOn);
  iline("# Self_Con: ", cr.Self_Con);
  iline("# Converge: ", in.fs.Converge);
  out += fmt::format("(a,f25.8)", {"# lambda_0: ", single(header_lbd_norm(in))}) + '\n';
  out += fmt::format("(a,f25.8)", {"# Log Unit: ", single(detail::log_flux_unit(in.rs.FluxUnit))}) +
         '\n';
  out += "# Order of Parameters\n";
  out += "# | Flux | Flux Err | EW | EW Err | \n";
  out += "# |    1 |        2 |  3 |      4 | \n";
  out += fmt::format("(a,a)", {"# Block__1", "Best values X 01"}) + '\n';
  for (int i = 1; i <= kNumLines; ++i) {
    const std::string key = (i < 10 ? "EL_____" : "EL____") + fmt::fmt_trim("(i5)", i);
    const std::string range = fmt::format("(i4.4,a,i4.4)", {21 * (i - 1) + 1, "--", 21 * i});
    out += fmt::format("(a,a,a)", {"# ", key, fmt::pad(el.em_lines[i - 1], 25) + fmt::pad(range, 25)}) +
           '\n';
  }
  return out;
}

std::string lines_row(const ResultInputs& in) {
  const LineFitResults& el = in.lines;
  const std::string field = spectrum_field(in.rs.arq_outs);
  std::vector<fmt::Arg> v{fmt::Arg(field)};
  for (int i = 1; i <= kNumLines; ++i) {
    v.emplace_back(finite_or_missing(el.pf(i, 1, 6)));
    v.emplace_back(finite_or_missing(el.pe(i, 1, 6)));
    v.emplace_back(finite_or_missing(el.pf(i, 1, 7)));
    v.emplace_back(finite_or_missing(el.pe(i, 1, 7)));
  }
  return fmt::format("( a50,320(e15.5))", v) + '\n';
}

// The width of a name in quotes, each double quote in it doubled.
std::size_t quoted_width(std::string_view name) {
  return 2 + name.size() + static_cast<std::size_t>(std::count(name.begin(), name.end(), '"'));
}

// Blanks and the other white space a reader of columns splits at.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// A name without the blanks it begins with.
std::string_view without_leading_blanks(std::string_view name) {
  std::size_t k = 0;
  while (k < name.size() && is_blank(name[k])) ++k;
  return name.substr(k);
}

// Where the longest end of a stem starts that fits in the 50 characters of
// the field after `used` of them, in quotes (a double quote in it doubled).
std::size_t end_that_fits(std::string_view stem, std::size_t used) {
  std::size_t k = stem.size(), width = used;
  for (; k > 0; --k) {
    const std::size_t w = stem[k - 1] == '"' ? 2 : 1;
    if (width + w > 50) break;
    width += w;
  }
  return k;
}

// The longest end of a stem that fits in the 50 characters in quotes,
// without the blanks it would begin with: the name an earlier release gave a
// cut stem's rows (within quotes one reader of columns keeps a blank at the
// start of a field and another drops it).
std::string quoted_tail(std::string_view stem) {
  return std::string(without_leading_blanks(stem.substr(end_that_fits(stem, 2))));
}

// A new table is written whole (header and first row) under a temporary name
// and renamed; a row is appended to an existing table with one write. False
// when the table could not be written.
bool write_table(const std::string& name, bool fresh, const std::string& header,
                 const std::string& row, std::string* error) {
  if (!fresh) return files::append_text(name, row, error);
  const std::string temp = files::temp_name(name);
  if (!files::write_new(temp, header + row, error)) return false;
  kill_point("new-table");
  return files::commit(temp, name, error);
}

// The lines (from 1) of the headers that state a value shared by every row:
// Numparam, Num_base, Nindivid, IsNEBcOn, IsNEBcPL, IsLeakOn, Self_Con and
// lambda_0 in the statistics table; Num_base, IsNEBcOn, IsNEBcPL, IsLeakOn,
// Self_Con and lambda_0 in the emission-line table.
constexpr int kSharedStats[] = {13, 14, 15, 17, 18, 19, 20, 21};
constexpr int kSharedLines[] = {16, 17, 18, 19, 20, 22};

}  // namespace

std::vector<std::pair<int, std::string>> shared_header_lines(const ResultInputs& in, bool stats_table) {
  const std::string header = stats_table ? stats_header(in) : lines_header(in);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < header.size();) {
    const std::size_t nl = header.find('\n', at);
    lines.push_back(header.substr(at, nl - at));
    at = nl + 1;
  }
  std::vector<std::pair<int, std::string>> shared;
  auto take = [&](int n) { shared.emplace_back(n, lines[static_cast<std::size_t>(n - 1)]); };
  if (stats_table) {
    for (int n : kSharedStats) take(n);
  } else {
    for (int n : kSharedLines) take(n);
  }
  return shared;
}

std::string without_rows(const std::string& text, int header_lines, const std::string& row) {
  std::string out;
  out.reserve(text.size());
  int n = 0;
  for (std::size_t at = 0; at < text.size(); ++n) {
    const std::size_t nl = text.find('\n', at);
    const std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
    const std::string_view line(text.data() + at, end - at);
    if (n < header_lines || !row_named(line, row)) out += line;
    at = end;
  }
  return out;
}

std::pair<std::string, std::string> table_rows(const ResultInputs& in) { return {stats_row(in), lines_row(in)}; }

bool replace_rows(const ResultInputs& in, const std::string& inpfile4, const std::string& inpfile3,
                  const std::string& row, std::string (&before)[2], WriteFailure* failure) {
  // The tables as they were, for a caller that keeps them in memory.
  for (int k = 0; k < 2; ++k) files::read_all(detail::result_file_name(k == 0 ? inpfile4 : inpfile3), before[k]);
  TablesBefore kept;
  return replace_rows(in, inpfile4, inpfile3, row, kept, failure);
}

bool needs_quotes(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return c == '"' || is_blank(c); });
}

std::string in_quotes(std::string_view name) {
  std::string q = "\"";
  for (const char c : name) q += c == '"' ? std::string(2, c) : std::string(1, c);
  return q + '"';
}

bool read_quoted(std::string_view text, std::size_t& at, std::string& name) {
  if (at >= text.size() || text[at] != '"') return false;
  name.clear();
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] != '"') {
      name += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '"') {
      name += text[++i];
    } else {
      at = i + 1;
      return true;
    }
  }
  return false;
}

std::string row_name(const std::string& arq_outs) {
  const std::string t = fmt::trim(arq_outs);
  if (quoted_width(t) <= 50 || (t.size() <= 50 && !needs_quotes(t))) return t;
  // Cut: the mark, then the longest end that fits with it, in quotes where
  // it needs them.
  const std::size_t bare = 50 - kCutMark.size();
  if (t.size() >= bare && !needs_quotes(std::string_view(t).substr(t.size() - bare)))
    return std::string(kCutMark) + t.substr(t.size() - bare);
  return std::string(kCutMark) + t.substr(end_that_fits(t, 2 + kCutMark.size()));
}

std::string earlier_row_name(const std::string& arq_outs) {
  const std::string t = fmt::trim(arq_outs);
  const std::string last = t.size() >= 50 ? t.substr(t.size() - 50) : t;
  return needs_quotes(last) ? quoted_tail(t) : last;
}

std::string spectrum_field(const std::string& arq_outs) {
  const std::string name = row_name(arq_outs);
  const std::string field = needs_quotes(name) ? in_quotes(name) : name;
  return field.size() >= 50 ? field : std::string(50 - field.size(), ' ') + field;
}

std::string row_name_of(std::string_view line) {
  const std::string t = fmt::trim(line.substr(0, std::min<std::size_t>(50, line.size())));
  std::string name;
  std::size_t at = 0;
  // An earlier release kept the blanks a cut end began with in the quotes.
  if (read_quoted(t, at, name) && at == t.size()) return std::string(without_leading_blanks(name));
  // Written without quotes: a name with a blank by an earlier release, which
  // kept the last 50 characters of the stem, of which the name in quotes
  // keeps the end that fits.
  return needs_quotes(t) ? quoted_tail(t) : t;
}

bool row_named(std::string_view line, const std::string& row) {
  return row_name_of(line) == without_leading_blanks(row);
}

bool row_name_cut(const std::string& name) { return name.starts_with(kCutMark) || quoted_width(name) >= 49; }

bool export_list(const ResultInputs& in, int loopunit, const std::string& inpfile4,
                 const std::string& inpfile3, WriteFailure* failure) {
  const bool echo = in.rs.Fverbose > 0;
  const std::string stats_name = detail::result_file_name(inpfile4);
  const std::string lines_name = detail::result_file_name(inpfile3);
  const std::string why = check_inputs(in, false, true);
  if (!why.empty()) {
    detail::report_unusable("[Export_List]", why, stats_name);
    if (failure) *failure = WriteFailure{stats_name, why};
    return false;
  }
  const bool fresh = loopunit == 1;
  if (echo) {
    fmt::print("(a)", {""});
    fmt::print("(4x,a)", {"[Export_List]"});
    fmt::print("(4x,2a)", {"... StatsFil: ", fmt::trim(inpfile4)});
  }
  bool ok = true;
  std::string error = "no usable file name";
  if (stats_name.empty() ||
      !write_table(stats_name, fresh, fresh ? stats_header(in) : "", stats_row(in), &error)) {
    fmt::print("(4x,2a)", {"... Could not write table: ", fmt::trim(inpfile4)});
    if (failure) *failure = WriteFailure{stats_name, error};
    ok = false;
  }
  if (echo) fmt::print("(4x,2a)", {"... EMLs_Fil: ", fmt::trim(inpfile3)});
  kill_point("append");
  if (lines_name.empty() ||
      !write_table(lines_name, fresh, fresh ? lines_header(in) : "", lines_row(in), &error)) {
    fmt::print("(4x,2a)", {"... Could not write table: ", fmt::trim(inpfile3)});
    if (failure && ok) *failure = WriteFailure{lines_name, error};
    ok = false;
  }
  if (echo) fmt::print("(4x,a)", {"[Export_List]"});
  return ok;
}

}  // namespace vesk::output

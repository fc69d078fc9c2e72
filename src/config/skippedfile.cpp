// Skip-and-claim test: a spectrum whose marker exists is skipped; otherwise
// the marker is created exclusively with a claim note, so that of several
// runs on one list exactly one processes the spectrum.
#include "config/skippedfile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/names.h"
#include "toolkit/basic/text.h"
#include "config/textout.h"
#include "platform/files.h"
#include "platform/runend.h"
#include "toolkit/basic/fileutil.h"

namespace vesk {

namespace {

using textout::line;

// Prints a time stamp and its six fields (year, month, day, hour, minute, second).
void print_stamp_fields(std::string text) {
  for (char& c : text)
    if (c == 'V' || c == 'E' || c == 'S' || c == 'K' || c == '-') c = ' ';
  line(" " + names::trim(text));
  std::vector<std::string> f;
  std::size_t pos = 0;
  auto take_until = [&](const std::string& seps) {
    std::size_t e = text.find_first_of(seps, pos);
    if (e == std::string::npos) e = text.size();
    f.push_back(names::trim(text.substr(pos, e - pos)));
    pos = e < text.size() ? e + 1 : e;
  };
  take_until("/");
  take_until("/");
  // The day ends at the first blank after it.
  {
    std::size_t b = text.find_first_not_of(' ', pos);
    if (b != std::string::npos) pos = b;
  }
  take_until(" ");
  take_until(":");
  take_until(":");
  take_until(":");
  for (const auto& s : f) line(" " + s);
}

}  // namespace

std::string result_stem(const std::string& outs_dir, const std::string& arq_outs) {
  return names::trim(outs_dir) + names::trim(arq_outs);
}

std::string marker_name(const std::string& outs_dir, const std::string& arq_outs, int IsOutput) {
  std::string m = result_stem(outs_dir, arq_outs);
  if (IsOutput == 1)
    m += "_1D.fits";
  else if (IsOutput == 2 || IsOutput == 3)
    m += ".ascii";
  return m;
}

std::string marker_note(const std::string& stem, char filexist, const std::string& stamp) {
  return "    ... arq_outs: " + stem + "\n" + "    ... filexist:   " + filexist + "\n" +
         "    ... IsSkipOn: 1\n" + "    VESK - " + stamp + "\n";
}

namespace {

// A FITS file is complete when its units (each a header of 2880-byte blocks
// that ends with an END card, and the data its keywords announce, padded to
// whole blocks) fill it exactly.
bool fits_complete(const std::string& text) {
  constexpr std::size_t kBlock = 2880, kCard = 80;
  if (text.empty() || text.size() % kBlock != 0 || text.compare(0, 9, "SIMPLE  =") != 0) return false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    long long bitpix = 0, pcount = 0, gcount = 1, cells = 1;
    int naxis = -1;
    bool end = false;
    while (!end) {
      if (pos + kBlock > text.size()) return false;
      for (std::size_t c = pos; c < pos + kBlock && !end; c += kCard) {
        const std::string key = names::trim(text.substr(c, 8));
        if (key == "END") {
          end = true;
          break;
        }
        if (text.compare(c + 8, 2, "= ") != 0) continue;
        const long long value = std::strtoll(text.c_str() + c + 10, nullptr, 10);
        if (key == "BITPIX") bitpix = value;
        else if (key == "NAXIS") naxis = static_cast<int>(value);
        else if (key == "PCOUNT") pcount = value;
        else if (key == "GCOUNT") gcount = value;
        else if (key.rfind("NAXIS", 0) == 0) cells *= value;
      }
      pos += kBlock;
    }
    if (bitpix == 0 || naxis < 0 || cells < 0 || pcount < 0 || gcount < 0) return false;
    const long long bytes = (bitpix < 0 ? -bitpix : bitpix) / 8 * gcount * (pcount + (naxis == 0 ? 0 : cells));
    const long long padded = (bytes + static_cast<long long>(kBlock) - 1) / kBlock * kBlock;
    if (padded > static_cast<long long>(text.size() - pos)) return false;
    pos += static_cast<std::size_t>(padded);
  }
  return true;
}

// An ASCII report is complete when it ends with its closing section: the
// synthetic spectrum's title, the line with the number of its rows, and
// that many whole rows.
bool report_complete(const std::string& text) {
  const std::size_t title = text.rfind("## Synthetic spectrum (Best Model) ##");
  if (title == std::string::npos || text.empty() || text.back() != '\n') return false;
  const std::size_t count_at = text.find('\n', title);
  if (count_at == std::string::npos) return false;
  const std::size_t rows_at = text.find('\n', count_at + 1);
  if (rows_at == std::string::npos) return false;
  const std::string count_line = text.substr(count_at + 1, rows_at - count_at - 1);
  if (count_line.find("[Nl_obs]") == std::string::npos) return false;
  char* after = nullptr;
  const long rows = std::strtol(count_line.c_str(), &after, 10);
  if (after == count_line.c_str() || rows < 0) return false;
  const long found = static_cast<long>(std::count(text.begin() + static_cast<long>(rows_at) + 1, text.end(), '\n'));
  return found == rows;
}

}  // namespace

namespace {

// A note as marker_note writes it, with the given filexist flag.
bool is_note(const std::string& contents, char filexist) {
  return contents.rfind("    ... arq_outs: ", 0) == 0 &&
         contents.find(std::string("\n    ... filexist:   ") + filexist + "\n") == contents.find('\n');
}

}  // namespace

bool result_complete(const std::string& contents, int IsOutput) {
  if (IsOutput == 1) return fits_complete(contents);
  if (IsOutput == 2 || IsOutput == 3) return report_complete(contents);
  return is_note(contents, 'T');
}

bool is_claim_note(const std::string& contents) { return is_note(contents, 'F'); }

namespace {

// The first lines of every ASCII report, and the release card of every
// result image (in the first header block).
constexpr std::string_view kReportStart =
    "###################################################################################\n"
    "## ~~~ OUTPUT from VESK spectral synthesis: best model & final population ~~~ ##\n";
constexpr std::string_view kImageCard = "VESK_VER= 'Generated by VESK ";
// The rule the configuration files start with, and the ending of every plot's name.
constexpr std::string_view kConfigRule =
    "#########################################################################";
constexpr std::string_view kPlotEnd = ".coL.eps";

// A log (the problem log or a spectrum log): entries whose lines are all
// indented by four blanks, each closed by its stamp line (VESK's, or the
// noise routine's), whatever the first entry starts with: a bracketed title
// (a report), a "... " line (the notes of a taken-over or redone claim) or
// the list check's own lines ("2 out of 10 files do not exist ...").
bool is_log(const std::string& head) {
  auto digit = [](std::string_view l, std::size_t at) { return l.size() > at && l[at] >= '0' && l[at] <= '9'; };
  for (std::size_t at = 0; at < head.size();) {
    const std::size_t eol = head.find('\n', at);
    if (eol == std::string::npos) return false;
    const std::string_view l(head.data() + at, eol - at);
    if (l.substr(0, 4) != "    ") return false;
    if (at == 0 && (l.size() == 4 || l[4] == ' ')) return false;  // an entry starts with its text
    if ((l.substr(4, 7) == "VESK - " && digit(l, 11)) || (l.substr(4, 16) == "[AddNoisev01] - " && digit(l, 20)))
      return at > 0;
    at = eol + 1;
  }
  return false;
}

// A lock file: its owner's line, after the name of the result its run
// writes under it in the sample tables' locks, and then the notes a run
// writes in its table locks (the tables' sizes, or the rows it replaces).
bool is_lock(const std::string& head) {
  constexpr std::string_view kOwner = "    ... owned_by: ", kNote = "    ... tablesat: ", kReplace = "    ... replaces: ";
  if (head.empty() || head.back() != '\n') return false;
  std::size_t at = 0;
  if (head.rfind(kOwner, 0) != 0) {
    const std::size_t eol = head.find('\n');
    if (head.rfind("    ", 0) != 0 || head.compare(eol + 1, kOwner.size(), kOwner) != 0) return false;
    at = eol + 1;
  }
  for (at = head.find('\n', at) + 1; at < head.size(); at = head.find('\n', at) + 1)
    if (head.compare(at, kNote.size(), kNote) != 0 && head.compare(at, kReplace.size(), kReplace) != 0) return false;
  return true;
}

// The file name (without its folders) a file was written for: its own, or
// the one of a temporary file ("<name>.tmp<pid>_<n>").
std::string file_written_for(const std::string& name) {
  const std::string file = files::name_of_temporary(name);
  const std::size_t slash = file.rfind('/');
  return slash == std::string::npos ? file : file.substr(slash + 1);
}

}  // namespace

bool written_by_vesk(const std::string& contents, int IsOutput) {
  if (contents.empty() || contents.rfind("    ... arq_outs: ", 0) == 0) return true;
  if (IsOutput == 1) {
    if (contents.rfind("SIMPLE  =", 0) != 0) return false;
    const std::string_view head(contents.data(), std::min<std::size_t>(contents.size(), 2880));
    for (std::size_t c = 0; c + kImageCard.size() <= head.size(); c += 80)
      if (head.substr(c, kImageCard.size()) == kImageCard) return true;
    return false;
  }
  if (IsOutput == 2 || IsOutput == 3) {
    const std::size_t n = std::min(contents.size(), kReportStart.size());
    return std::string_view(contents.data(), n) == kReportStart.substr(0, n);
  }
  return false;
}

std::string report_input(const std::string& head) {
  constexpr std::string_view kSection = "\n## Some input information used in the FITs\n", kKey = " [arq_gals]";
  if (head.size() < kReportStart.size() || !written_by_vesk(head, 2)) return "";
  const std::size_t section = head.find(kSection);
  if (section == std::string::npos) return "";
  const std::size_t at = section + kSection.size(), eol = head.find('\n', at);
  if (eol == std::string::npos) return "";
  const std::string_view l(head.data() + at, eol - at);
  if (!l.ends_with(kKey)) return "";
  return names::trim(std::string(l.substr(0, l.size() - kKey.size())));
}

namespace {

constexpr std::string_view kRecordTitle = "    [InputFile]\n", kRecordName = "    ... arq_gals: ",
                           kRecordPath = "    ... realpath: ", kRecordFile = "    ... filesize: ",
                           kRecordAt = "    ... filepath: ";

// The whole path of an existing file, absolute, its links followed, as a
// message shows it; "" when it cannot be told.
std::string whole_path(const std::string& file) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::canonical(file, ec);
  return ec ? std::string() : names::printable(p.string());
}

// The whole path of the name `file`: its folder, absolute with the folder's
// links followed, and its file name as it is (a link not followed), written
// as a message writes it but with each backslash doubled, so that names of
// other bytes are other texts (a name that holds the four letters "\xe9" is
// not one that holds that byte); "" when its folder cannot be told.
std::string name_path(const std::string& file) {
  const std::filesystem::path p(file);
  const std::filesystem::path name = p.filename();
  if (name.empty() || name == "." || name == "..") return "";
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::canonical(p.has_parent_path() ? p.parent_path() : ".", ec);
  if (ec) return "";
  std::string doubled;
  for (const char c : (dir / name).string()) {
    if (c == '\\') doubled += c;
    doubled += c;
  }
  return names::printable(doubled);
}

}  // namespace

bool named_alike(const InputRecord& r, const std::string& file) {
  return !r.at.empty() && name_path(file) == r.at;
}

InputRecord input_record(const std::string& name, const std::string& file, bool& found) {
  InputRecord r;
  r.name = names::printable(names::trim(name));
  r.path = whole_path(file);
  r.digest = files::file_digest(file, &r.size);
  r.at = name_path(file);
  found = !r.path.empty() && !r.digest.empty();
  return r;
}

std::vector<std::string> input_record_lines(const InputRecord& r) {
  std::vector<std::string> lines = {
      std::string(kRecordName.substr(4)) + r.name, std::string(kRecordPath.substr(4)) + r.path,
      std::string(kRecordFile.substr(4)) + std::to_string(r.size) + " bytes, digest " + r.digest};
  // Last, after the lines an earlier release reads.
  if (!r.at.empty()) lines.push_back(std::string(kRecordAt.substr(4)) + r.at);
  return lines;
}

bool recorded_input(const std::string& log, InputRecord& r) {
  std::string text;
  if (log.empty() || !files::is_regular_file(log) || !files::read_all(log, text)) return false;
  // The last entry of that title.
  std::size_t from = text.starts_with(kRecordTitle) ? 0 : std::string::npos;
  if (const std::size_t at = text.rfind(std::string("\n") + std::string(kRecordTitle)); at != std::string::npos)
    from = at + 1;
  if (from == std::string::npos) return false;
  // Its three lines, whole, right after the title.
  std::size_t p = from + kRecordTitle.size();
  std::string lines[3];
  const std::string_view keys[3] = {kRecordName, kRecordPath, kRecordFile};
  for (int k = 0; k < 3; ++k) {
    const std::size_t eol = text.find('\n', p);
    if (eol == std::string::npos || text.compare(p, keys[k].size(), keys[k]) != 0) return false;
    lines[k] = text.substr(p + keys[k].size(), eol - p - keys[k].size());
    p = eol + 1;
  }
  InputRecord got;
  got.name = lines[0];
  got.path = lines[1];
  char* after = nullptr;
  got.size = std::strtoll(lines[2].c_str(), &after, 10);
  constexpr std::string_view kDigest = " bytes, digest ";
  const std::string rest = after ? std::string(after) : std::string();
  if (after == lines[2].c_str() || got.size < 0 || rest.rfind(kDigest, 0) != 0) return false;
  got.digest = rest.substr(kDigest.size());
  if (got.path.empty() || got.digest.size() != 16) return false;
  // The name's whole path, where the note tells it.
  if (const std::size_t eol = text.find('\n', p);
      eol != std::string::npos && text.compare(p, kRecordAt.size(), kRecordAt) == 0)
    got.at = text.substr(p + kRecordAt.size(), eol - p - kRecordAt.size());
  r = got;
  return true;
}

bool same_recorded_input(const InputRecord& r, const std::string& file) {
  const std::string mine = whole_path(file);
  if (!mine.empty() && mine == r.path) return true;
  // The path as it was (written as it is unless it holds bytes a message escapes).
  if (r.path == names::printable(r.path) && files::same_file(r.path, file)) return true;
  long long size = -1;
  const std::string digest = files::size_of(file) == r.size ? files::file_digest(file, &size) : std::string();
  return !digest.empty() && size == r.size && digest == r.digest;
}

std::string vesk_file_kind(const std::string& head, const std::string& name) {
  if (head.empty()) return "";
  if (head.rfind("SIMPLE  =", 0) == 0) {
    // The card may stand anywhere in the primary header (of as many blocks
    // as `head` holds), not only in the first block where VESK puts it.
    if (written_by_vesk(head, 1)) return "a result image";
    for (std::size_t c = 0; c + 80 <= head.size(); c += 80) {
      const std::string_view card(head.data() + c, 80);
      if (card.substr(0, 8) == "END     ") break;
      if (card.substr(0, kImageCard.size()) == kImageCard) return "a result image";
    }
    return "";
  }
  if (head.size() >= kReportStart.size() && written_by_vesk(head, 2)) return "an ASCII report";
  if (is_note(head, 'F') || is_note(head, 'T')) return "a claim note";
  // The sample tables: comment lines of a header, one of which is the release card.
  if (head.rfind("#TimeStamp: ", 0) == 0 && head.find("\n# VESK_ver: Generated by VESK ") != std::string::npos)
    return "a sample table";
  if (is_log(head)) return "a log";
  // The configuration files as VESK writes them (the user edits their values).
  if (head.rfind(std::string(kConfigRule) + "\n#     RESUME : Configuration file", 0) == 0)
    return "a configuration file";
  if (is_lock(head)) return "a lock file";
  // A file of a run that ended while it wrote it keeps its temporary name:
  // it is judged by the name it was written for.
  const std::string file = file_written_for(name);
  // The plots: PostScript under the name ending VESK gives every plot.
  if (head.rfind("%!PS-Adobe", 0) == 0 && file.ends_with(kPlotEnd)) return "a plot";
  // The free-bound emission tables of the nebular continuum, which a run
  // writes in its directory under their hidden names.
  if (head.rfind("Te = ", 0) == 0 &&
      (file == ".HIfbound_em.ascii" || file == ".HeIfboundem.ascii" || file == ".HeII_fbound.ascii"))
    return "a nebular table";
  return "";
}

namespace {

// The first `n` bytes of a file (fewer when it is shorter; none when it
// cannot be read).
std::string first_bytes(const std::string& path, std::size_t n) {
  std::ifstream in(path, std::ios::binary);
  std::string head(n, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return head;
}

}  // namespace

std::string vesk_file_kind_of(const std::string& path) {
  // Enough blocks for a long primary header.
  return vesk_file_kind(first_bytes(path, 24 * 2880), path);
}

std::string report_input_of(const std::string& path) {
  // The name stands in the report's first lines.
  return files::is_regular_file(path) ? report_input(first_bytes(path, 4096)) : "";
}

std::string vesk_temporary_of(const std::string& name, const std::string& stem_end) {
  const std::string file = files::name_of_temporary(name);
  if (file == name) return "";
  const std::string last = file_written_for(name);
  using namespace std::string_view_literals;
  // The results, the report (and the nebular tables), the plots, the logs,
  // the sample tables, the locks, the configuration files, and the bare
  // stem: the claim note of IsOutput 0 and the note that marks its spectrum
  // done.
  for (const std::string_view end : {"_1D.fits"sv, "_DE.fits"sv, "_EL.fits"sv, "_ST.fits"sv, ".ascii"sv, kPlotEnd,
                                     ".LOG"sv, ".table"sv, ".lock"sv, ".config"sv, std::string_view(stem_end)})
    if (!end.empty() && last.size() > end.size() && last.ends_with(end)) return file;
  return "";
}

namespace {

// Whether `head` is the start of `text` (all of it, when it is longer).
bool starts_as(std::string_view head, std::string_view text) {
  return head.substr(0, std::min(head.size(), text.size())) == text.substr(0, std::min(head.size(), text.size()));
}

// The start of a result image as VESK writes it, in its first block: the
// cards a primary header opens with ("SIMPLE  =                    T" first,
// then the axes, EXTEND and a COMMENT), then VESK's release card before any
// other, all in printable characters. A card cut short counts as far as it
// goes.
bool image_start(std::string_view head) {
  constexpr std::size_t kCard = 80;
  constexpr std::string_view kSimple = "SIMPLE  =                    T";
  static const std::string_view kBefore[] = {"BITPIX  ", "NAXIS   ", "NAXIS1  ", "NAXIS2  ", "EXTEND  ",
                                             "COMMENT "};
  for (char c : head.substr(0, std::min<std::size_t>(head.size(), 2880)))
    if (c < ' ' || c > '~') return false;
  if (!starts_as(head, kSimple)) return false;
  for (std::size_t at = kCard; at < head.size(); at += kCard) {
    const std::string_view card = head.substr(at, std::min(kCard, head.size() - at));
    if (starts_as(card, kImageCard)) return true;
    bool known = false;
    for (std::string_view key : kBefore) known = known || starts_as(card, key);
    if (!known) return false;
  }
  return true;
}

// The start of a note (a claim note, or the note that marks a spectrum
// done): its first line, and the start of its second.
bool note_start(std::string_view head) {
  constexpr std::string_view kFirst = "    ... arq_outs: ", kSecond = "    ... filexist:   ";
  if (!starts_as(head, kFirst)) return false;
  const std::size_t eol = head.find('\n');
  return eol == std::string_view::npos || starts_as(head.substr(eol + 1), kSecond);
}

// The start of a lock file: its owner's line, or the line with the name of
// the result its run writes under the sample tables' locks and then that.
bool lock_start(std::string_view head) {
  constexpr std::string_view kOwner = "    ... owned_by: ";
  if (starts_as(head, kOwner)) return true;
  if (!starts_as(head, "    ") || (head.size() > 4 && head[4] == ' ')) return false;
  const std::size_t eol = head.find('\n');
  return eol == std::string_view::npos || starts_as(head.substr(eol + 1), kOwner);
}

}  // namespace

std::string vesk_temporary_piece(const std::string& head, const std::string& name, const std::string& stem_end) {
  const std::string of = vesk_temporary_of(name, stem_end);
  if (of.empty() || head.empty() || !vesk_file_kind(head, name).empty()) return of;
  const std::string last = file_written_for(name);
  auto ends = [&last](std::string_view end) { return last.size() > end.size() && last.ends_with(end); };
  // What VESK writes under each name: the result images, the report (a
  // nebular table under its own names), the plots, the sample tables, the
  // locks and the configuration files; the marker of each output mode (an
  // image, the report, the bare stem) a claim note first, and the bare stem
  // the note that marks its spectrum done. Logs are appended to in place,
  // never written under a temporary name.
  const bool marker = ends("_1D.fits") || ends(".ascii") || (!stem_end.empty() && ends(stem_end));
  bool starts = marker && note_start(head);
  if (ends("_1D.fits") || ends("_DE.fits") || ends("_EL.fits") || ends("_ST.fits")) starts = starts || image_start(head);
  if (last == ".HIfbound_em.ascii" || last == ".HeIfboundem.ascii" || last == ".HeII_fbound.ascii")
    starts = starts || starts_as(head, "Te = ");
  else if (ends(".ascii"))
    starts = starts || starts_as(head, kReportStart);
  if (ends(kPlotEnd)) starts = starts || starts_as(head, "%!PS-Adobe-");
  if (ends(".table")) starts = starts || starts_as(head, "#TimeStamp: ");
  if (ends(".lock")) starts = starts || lock_start(head);
  if (ends(".config")) starts = starts || starts_as(head, std::string(kConfigRule) + "\n#     RESUME : Configuration file");
  return starts ? of : "";
}

std::string vesk_temporary_piece_of(const std::string& path, const std::string& stem_end) {
  // Only a file named as a temporary of VESK's is looked into.
  if (vesk_temporary_of(path, stem_end).empty()) return "";
  return vesk_temporary_piece(first_bytes(path, 2880), path, stem_end);
}

void release_claim(const std::string& marker) {
  files::StopSignalsHeld quiet;  // the claim is let go and deleted in one step
  files::unhold(marker);
  std::string text;
  if (marker.empty() || !files::read_all(marker, text) || !is_claim_note(text)) return;
  files::Owner o;
  const files::Owner& me = files::self();
  if (files::parse_owner(text, o) && o.host == me.host && o.pid == me.pid) files::remove(marker);
}

void skippedfile(const std::string& outs_dir, const std::string& arq_outs, int IsOutput, int IsSkipOn,
                 int IsDelayOn, int& IsKeepOn, SkipOutcome* outcome) {
  SkipOutcome local;
  SkipOutcome& res = outcome ? *outcome : local;
  res = SkipOutcome{};
  const std::string marker = marker_name(outs_dir, arq_outs, IsOutput);
  res.marker = marker;
  if (IsSkipOn != 1) return;

  const std::string stem = names::trim(arq_outs);
  const std::string stamp = fdate_stamp();
  const std::string note = marker_note(stem, 'F', stamp) + files::owner_line(stamp);
  bool seen = false;
  ver_dir_arc(marker, seen, 1);
  std::fflush(stdout);
  // The claim itself is one exclusive creation, so that two runs never both
  // take the spectrum, whatever the report above saw.
  std::string why, found;
  files::CreateResult cr = files::CreateResult::Failed;
  bool taken_over = false, redone = false, foreign = false;
  // The marker as last read is neither a claim nor a finished result (while
  // none was read, there is nothing finished either).
  bool incomplete = IsDelayOn != 1;
  files::Owner& other = res.owner;
  files::OwnerState state = files::OwnerState::Unknown;
  // A stop between making the claim and holding it would leave the claim.
  files::StopSignalsHeld quiet;
  for (int attempt = 0; attempt < 3; ++attempt) {
    cr = files::create_exclusive(marker, note, &why);
    if (cr != files::CreateResult::Exists) break;
    if (!files::read_all(marker, found)) continue;  // gone meanwhile: try again
    const bool claim = is_claim_note(found);
    if (!written_by_vesk(found, IsOutput)) {
      foreign = true;  // never replaced: it is not ours
      break;
    }
    incomplete = !claim && IsDelayOn != 1 && !result_complete(found, IsOutput);
    if (claim) {
      // Taken over only when the run that claimed the spectrum died on this host.
      state = files::owner_state(found, &other);
      if (state != files::OwnerState::Dead) break;
    } else if (!incomplete) {
      break;  // a finished result
    }
    // A dead run's claim, or a result cut short (a crash of an older release
    // left it; results are renamed into place whole, so no run is writing
    // it): of all the runs that find it, exactly one takes the spectrum.
    if (files::take_over(marker, found, note)) {
      (claim ? taken_over : redone) = true;
      break;
    }
  }

  const std::string owner_name = files::owner_text(other);
  if (foreign) {
    line("    ... IsSkipOn: 1");
    line("    ... filexist: T");
    line("    ... arq_outs: " + names::trim(marker) + " was not written by VESK: left as it is");
    res.claim = Claim::Foreign;
    res.detail = "a file VESK did not write is at the name of this spectrum's result";
    IsKeepOn = 0;
    std::fflush(stdout);
    return;
  }
  const bool unfinished = cr == files::CreateResult::Exists && incomplete && !redone;
  if (unfinished) {
    // An incomplete result that could not be replaced.
    cr = files::CreateResult::Failed;
    why = "an incomplete result that cannot be replaced";
  }
  if (taken_over || redone || cr != files::CreateResult::Exists) {
    line("    ... arq_outs: " + stem);
    line("    ... IsSkipOn: 1");
    line("    ... filexist: F");
    if (taken_over) {
      res.claim = Claim::TakenOver;
      res.detail = owner_name;
      line("    ... claimsby: " + res.detail + " ended without finishing: taken over");
    } else if (redone) {
      res.claim = Claim::Redone;
      line("    ... arq_outs: " + names::trim(marker) + " was incomplete: fitted again");
    } else if (cr == files::CreateResult::Failed) {
      res.claim = Claim::Failed;
      res.detail = why;
      line("    ... arq_outs: " + marker + " can not be claimed: " + why);
      IsKeepOn = 0;
    } else {
      res.claim = Claim::Claimed;
    }
    if (res.claim != Claim::Failed) files::hold(marker);
    std::fflush(stdout);
    return;
  }

  line("    ... IsSkipOn: 1");
  line("    ... filexist: T");
  line("    ... arq_outs: " + names::trim(marker) + " exists");
  if (!is_claim_note(found)) {
    res.claim = Claim::Done;
  } else if (state == files::OwnerState::Alive) {
    res.claim = Claim::Running;
    res.detail = owner_name;
    line("    ... claimsby: " + res.detail + " still running");
  } else {
    res.claim = Claim::Elsewhere;
    res.detail = state == files::OwnerState::OtherHost
                     ? owner_name
                     : std::string("a run that named no owner");
    line("    ... claimsby: " + res.detail + ": remove " + names::trim(marker) +
         " if that run has ended");
  }
  if (IsDelayOn != 1) {
    IsKeepOn = 0;
    std::fflush(stdout);
    return;
  }

  line("    ... Checking: output format");
  std::vector<std::string> lines;
  {
    std::ifstream in(marker);
    std::string l;
    while (lines.size() < 4 && std::getline(in, l)) lines.push_back(l);
  }
  if (lines.size() < 4) {
    line("    ... arq_outs: " + names::trim(marker) + "   Badly Processed");
    std::fflush(stdout);
    return;
  }
  print_stamp_fields(lines[3].size() > 4 ? lines[3].substr(4) : std::string());
  print_stamp_fields("VESK - " + fdate_stamp());
  line(" ... delay not yet implemented");
  std::fflush(stdout);
  throw RunEnd{1};
}

}  // namespace vesk

/*
 * Wrappers over the platform file layer. Each strips trailing blanks from its names, performs one
 * check or action, and with verbose 1 prints a report framed by its bracketed name. ver_dir_arc
 * and remove_file test existence the same way and treat a blank name as absent.
 */
#include "toolkit/basic/fileutil.h"

#include <cstdio>

#include "platform/files.h"
#include "platform/format.h"

namespace vesk {

namespace {

// Prints one report line indented by four blanks.
void line(const std::string& text) { fmt::print("(4x,a)", {text}); }

}  // namespace

void ver_dir_arc(const std::string& name, bool& exists, int verbose) {
  std::string n = fmt::rtrim(name);
  exists = !n.empty() && files::exists(n);
  if (verbose == 1) {
    std::puts("");
    line("[Ver_Dir_Arc]");
    line("... filename: " + fmt::trim(name));
    line(std::string("... filexist: ") + (exists ? " T" : " F"));
    line("[Ver_Dir_Arc]");
  }
}

void remove_file(const std::string& name, int verbose) {
  std::string n = fmt::rtrim(name);
  bool existed = !n.empty() && files::exists(n);
  // Only files are removed: a directory of that name is left alone.
  if (existed && !files::is_directory(n)) files::remove(n);
  if (verbose == 1) {
    line("[Remove_File]");
    line("... filename: " + fmt::trim(name));
    // Reports whether the file existed before the removal, not after it.
    line(std::string("... filexist: ") + (existed ? " T" : " F"));
    line("[Remove_File]");
  }
}

void comparefile(const std::string& first, const std::string& second, bool& equal, int verbose) {
  equal = false;
  bool same = false;
  // same_bytes signals readability through its return value and the comparison through same. equal
  // needs both, so an unreadable file compares unequal.
  bool readable = files::same_bytes(fmt::rtrim(first), fmt::rtrim(second), same);
  equal = readable && same;
  if (verbose == 1) {
    line("[CompareFile]");
    if (equal) {
      line("... Passed");
      line("... equality :T");
    } else {
      line("... Not passed");
      line("... equality :F");
    }
    line("[CompareFile]");
  }
}

bool copytofiles(const std::string& source, const std::string& target, int verbose) {
  std::string s = fmt::rtrim(source), t = fmt::rtrim(target);
  bool ok = files::copy(s, t);
  if (verbose == 1) {
    line("[CopyToFiles]");
    std::string bytes;
    // The report echoes the source's bytes, each followed by a line feed, and only when the copy
    // succeeded and the source can be read back.
    if (ok && files::read_all(s, bytes)) {
      std::string out;
      out.reserve(bytes.size() * 2);
      for (char c : bytes) {
        out += c;
        out += '\n';
      }
      std::fwrite(out.data(), 1, out.size(), stdout);
    }
    line("[CopyToFiles]");
  }
  return ok;
}

}  // namespace vesk

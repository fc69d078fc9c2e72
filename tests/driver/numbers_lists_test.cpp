// Numbers that are not wholly numbers (a decimal comma, two words) and list
// files as users write them, run through VESK: a list distance, a
// configuration value or a data column that free-format reading would take as
// another number is refused naming its place; list entries in sub-folders or
// with absolute paths are fitted; distances on some lines only are not used,
// with a warning, and every entry is still fitted.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/config.h"
#include "driver/run_helpers.h"
#include "support/testenv.h"

namespace vesk::test {
namespace {

// Every pass of these lists ends at the short base, after its summary: each
// entry shows that it was reached and at which distance.
TEST(ListEntries, DistancesOnSomeLinesOnlyAreNotUsedAndEveryEntryIsRun) {
  struct Case {
    const char* list;
    int first_without;  // 0: every line has a distance
    const char* distances[3];
  };
  const char* assumed = "10.000 ( Assumed!!! )";
  const Case cases[] = {
      {"a.txt 91.3\nb.txt\nc.txt\n", 2, {assumed, assumed, assumed}},     // the first line alone
      {"a.txt 91.3\nb.txt 20\nc.txt\n", 3, {assumed, assumed, assumed}},  // all but the last
      {"a.txt 91.3\nb.txt\nc.txt 30\n", 2, {assumed, assumed, assumed}},  // all but one in the middle
      {"\na.txt, 91.3 Mpc\n\nb.txt -5\nc.txt 30\n", 0, {"91.300", assumed, "30.000"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const char* s : {"a.txt", "b.txt", "c.txt"}) dir.write(s, line_spectrum());
    dir.write("list.txt", c.list);
    RunResult r = run_vesk({"-l", "list.txt", "-b", early_base(), "-verbose", "0"});
    EXPECT_EQ(r.status, 1) << c.list << r.out;  // every pass ends at the short base
    EXPECT_TRUE(contains(r.out, "    ... N_failed: 3\n")) << c.list << r.out;
    int at = 0;
    for (int i = 0; i < 3; ++i) {
      const std::string entry = std::string("    ... arq_gals: ") + "abc"[i] + ".txt\n";
      const std::size_t e = r.out.find(entry, static_cast<std::size_t>(at));
      ASSERT_NE(e, std::string::npos) << c.list << ": entry " << i + 1 << " not run\n" << r.out;
      const std::size_t d = r.out.find("    ... L_DisMpc: ", e);
      ASSERT_NE(d, std::string::npos);
      EXPECT_EQ(r.out.substr(d + 18, r.out.find('\n', d) - d - 18), c.distances[i]) << c.list << " entry " << i + 1;
      at = static_cast<int>(d);
    }
    const std::string warned = "    [MainVESKv1b- Distances not used @@@@@\n";
    if (c.first_without == 0) {
      EXPECT_FALSE(contains(r.out, warned)) << c.list << r.out;
    } else {
      const char* name = c.first_without == 2 ? "b.txt" : "c.txt";
      const std::string why = warned + "    ... lst_gals: list.txt\n    ... line " +
                              std::to_string(c.first_without) + " has no distance: " + name + "\n";
      EXPECT_TRUE(contains(r.out, why)) << c.list << r.out;
      EXPECT_TRUE(contains(problem_logs(), why)) << c.list;
    }
  }
}

// A distance that is no number, and a second word that begins like a number
// and is none (an unquoted name with a blank, "NGC 4636.fits"), end the run
// before any pass, naming the line; where the line names an existing file as
// a whole (without its distance), the report says that such a name goes in
// quotes and shows it so. Written in quotes, the same names are each run once.
TEST(ListEntries, LinesThatCannotBeMeantEndTheRunBeforeAnyFit) {
  struct Case {
    const char* list;
    const char* why;
    const char* quoted;  // the hint's name, nullptr for none; and the list written with it
    const char* fixed;
  };
  const Case cases[] = {
      {"a.txt 91,3\nb.txt 20\n", "    ... line 1 [a.txt]: distance 91,3 is not one number\n", nullptr, nullptr},
      {"a.txt 20\n\nb.txt 1,0e2\n", "    ... line 3 [b.txt]: distance 1,0e2 is not one number\n", nullptr, nullptr},
      // No file is named "b.txt 91.3Mpc": no hint.
      {"a.txt 20\nb.txt 91.3Mpc\n", "    ... line 2 [b.txt]: distance 91.3Mpc is not one number\n", nullptr, nullptr},
      {"a.txt 0\nb.txt 20\n", "    ... line 1 [a.txt]: distance 0 is outside 1e-6 .. 1e6 Mpc\n", nullptr, nullptr},
      {"a.txt nan\nb.txt 20\n", "    ... line 1 [a.txt]: distance nan is outside 1e-6 .. 1e6 Mpc\n", nullptr, nullptr},
      {"NGC 4636.fits\n", "    ... line 1 [NGC]: distance 4636.fits is not one number\n", "NGC 4636.fits",
       "\"NGC 4636.fits\"\n"},
      {"a.txt 20\nNGC\t4636.fits 16.5\n", "    ... line 2 [NGC]: distance 4636.fits is not one number\n", nullptr,
       nullptr},
      {"a.txt 20\nNGC 4636.fits 16.5\n", "    ... line 2 [NGC]: distance 4636.fits is not one number\n",
       "NGC 4636.fits", "a.txt 20\n\"NGC 4636.fits\" 16.5\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const char* s : {"a.txt", "b.txt", "NGC 4636.fits"}) dir.write(s, line_spectrum());
    dir.write("list.txt", c.list);
    RunResult r = run_vesk({"-l", "list.txt", "-b", early_base()});
    EXPECT_EQ(r.status, 1) << c.list << r.out;
    const std::string why = "    [MainVESKv1b- Error in list file @@@@@\n    ... lst_gals: list.txt\n" +
                            std::string(c.why);
    EXPECT_TRUE(contains(r.out, why)) << c.list << r.out;
    EXPECT_TRUE(contains(problem_logs(), why)) << c.list;
    const std::string hint = std::string("    ... A name with a blank goes in quotes: \"") + (c.quoted ? c.quoted : "") + "\"\n";
    if (c.quoted) {
      EXPECT_TRUE(contains(r.out, hint)) << c.list << r.out;
      EXPECT_TRUE(contains(problem_logs(), hint)) << c.list;
    } else {
      EXPECT_FALSE(contains(r.out, "goes in quotes")) << c.list << r.out;
    }
    EXPECT_FALSE(contains(r.out, "[MainVESKv1b-zizer1.0]")) << c.list << ": no pass runs";
    if (!c.fixed) continue;
    // Quoted as the report shows: every entry is run, each once, under its whole name.
    dir.write("list.txt", c.fixed);
    r = run_vesk({"-l", "list.txt", "-b", early_base(), "-verbose", "0"});
    EXPECT_FALSE(contains(r.out, "Error in list file")) << c.fixed << r.out;
    std::istringstream lines(c.fixed);
    int n = 0;
    for (std::string l; std::getline(lines, l); ++n) {
      const std::string name = l[0] == '"' ? l.substr(1, l.find('"', 1) - 1) : l.substr(0, l.find(' '));
      EXPECT_EQ(count(r.out, "    ... arq_gals: " + name + "\n"), 1u) << c.fixed << name << "\n" << r.out;
    }
    EXPECT_TRUE(contains(r.out, "    ... N_failed: " + std::to_string(n) + "\n")) << c.fixed << r.out;  // at the short base
  }
}

// A second word that is no number is passed over: the line's entry is its
// first word, as a comment or a note after a name leaves it, and the list
// check says so once for each such line, on the screen and in the problem
// log, with its unprintable bytes escaped, and with the quote hint only for
// a line that names an existing file as a whole. Every entry is run once;
// none is counted as no spectrum.
TEST(ListEntries, WordsAfterANameArePassedOverAndSaidOncePerLine) {
  TempDir dir;
  for (const char* s : {"g.txt", "s1.cxt", "a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt", "galaxy one.fits"})
    dir.write(s, line_spectrum());
  dir.write("list.txt",
            "# my spectra\n"
            "g.txt seen twice\n"
            "s1.cxt # first\n"
            "a.txt\tgalaxy-one\n"
            "galaxy one.fits\n"
            "b.txt  x\x01y\tz \n"
            "c.txt\nd.txt\ne.txt\nf.txt\n");
  RunResult r = run_vesk({"-l", "list.txt", "-b", early_base(), "-verbose", "0"});
  EXPECT_EQ(r.status, 1) << r.out;  // every pass ends at the short base
  EXPECT_FALSE(contains(r.out, "Error in list file")) << r.out;
  const std::string said = "    [MainVESKv1b- Words passed over @@@@@@\n"
                           "    ... lst_gals: list.txt\n"
                           "    ... line 1: entry #, passed over: my spectra\n"
                           "    ... line 2: entry g.txt, passed over: seen twice\n"
                           "    ... line 3: entry s1.cxt, passed over: # first\n"
                           "    ... line 4: entry a.txt, passed over: galaxy-one\n"
                           "    ... line 5: entry galaxy, passed over: one.fits\n"
                           "    ... A name with a blank goes in quotes: \"galaxy one.fits\"\n"
                           "    ... line 6: entry b.txt, passed over: x\\x01y\\tz\n"
                           "    ... An entry is the first word of its line (a name with a blank in quotes)\n";
  EXPECT_TRUE(contains(r.out, said)) << r.out;
  const std::string log = problem_logs();
  EXPECT_TRUE(contains(log, said)) << log;
  for (const std::string& text : {r.out, log}) {
    EXPECT_EQ(count(text, "passed over: seen twice"), 1u) << text;
    EXPECT_EQ(count(text, "goes in quotes"), 1u) << text;
  }
  for (const char* name : {"#", "g.txt", "s1.cxt", "a.txt", "galaxy", "b.txt", "f.txt"})
    EXPECT_EQ(count(r.out, std::string("    ... arq_gals: ") + name + "\n"), 1u) << name << "\n" << r.out;
  EXPECT_TRUE(contains(r.out, "    ... N_failed: 10\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "    ... N_nospec: 0\n")) << r.out;
}

// A tab separates a list's values as a blank does: the distances after tabs
// are read and used.
TEST(ListEntries, TabsSeparateNamesAndDistances) {
  TempDir dir;
  for (const char* s : {"a.txt", "b.txt"}) dir.write(s, line_spectrum());
  dir.write("list.txt", "a.txt\t91.3\n\tb.txt\t\t20\t\n");
  RunResult r = run_vesk({"-l", "list.txt", "-b", early_base(), "-verbose", "0"});
  EXPECT_FALSE(contains(r.out, "Distances not used")) << r.out;
  EXPECT_FALSE(contains(r.out, "passed over")) << r.out;
  EXPECT_TRUE(contains(r.out, "    ... arq_gals: a.txt\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "    ... L_DisMpc: 91.300\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "    ... arq_gals: b.txt\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "    ... L_DisMpc: 20.000\n")) << r.out;
}

// A quoted name keeps the blanks within it and loses those around it, in
// the list check (which finds the file) as in the pass (which fits it under
// its whole name).
TEST(ListEntries, AQuotedNameLosesTheBlanksAroundIt) {
  TempDir dir;
  short_configuration(1, false);
  dir.write("my  galaxy.txt", line_spectrum(2));
  dir.write("list.txt", "\"  my  galaxy.txt \"\n");
  RunResult r = run_vesk({"-l", "list.txt", "-b", source_path("examples/base/Base.TOY.N"), "-s", "3600", "6400", "2"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "not found")) << r.out;
  EXPECT_TRUE(contains(r.out, "    ... arq_gals: my  galaxy.txt\n    ... arq_outs: my  galaxy.txt.VESK\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "    ... N_fitted: 1\n")) << r.out;
  EXPECT_TRUE(std::filesystem::exists("my  galaxy.txt.VESK_1D.fits"));
}

// An entry is its whole path: one in a sub-folder or with an absolute path is
// fitted, and its results go below the output directory in its folders.
TEST(ListEntries, EntriesInSubFoldersAndByAbsolutePathAreFitted) {
  TempDir dir;
  short_configuration(1, false);
  dir.write("sub/b.txt", line_spectrum(2));
  dir.write("far/c.txt", line_spectrum(3));
  const std::string abs = dir.path() + "/far/c.txt";
  dir.write("lists/list.txt", "../sub/b.txt\n" + abs + "\n");
  RunResult r = run_vesk({"-l", "lists/list.txt", "-b", source_path("examples/base/Base.TOY.N"), "-s", "3600",
                          "6400", "2"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "    ... N_fitted: 2\n")) << r.out;
  EXPECT_TRUE(std::filesystem::exists("sub/b.txt.VESK_ST.fits"));
  EXPECT_TRUE(std::filesystem::exists("lists/" + abs.substr(1) + ".VESK_ST.fits")) << r.out;
  EXPECT_TRUE(contains(r.out, "    ... arq_gals: " + abs + "\n")) << r.out;
}

// A list of which too many entries name no file ends the run before any fit,
// naming the first five entries it did not find (as written, with their
// lines, whatever folder the list is in) and how many there are, on the
// screen and in the problem log.
TEST(ListEntries, TooManyMissingEntriesAreNamed) {
  TempDir dir;
  std::filesystem::create_directory("lists");
  dir.write("lists/a.txt", line_spectrum());
  dir.write("lists/list.txt", "a.txt\nm1.txt\n\nsub/m2.txt 12\nm3.txt\n/nowhere/m4.txt\nm5.txt\nm6.txt\n");
  RunResult r = run_vesk({"-l", "lists/list.txt", "-b", early_base()});
  EXPECT_EQ(r.status, 1) << r.out;
  const std::string why = "    More than 20% spectra do not exist in your list file\n"
                          "    ... not found: m1.txt (line 2)\n"
                          "    ... not found: sub/m2.txt (line 4)\n"
                          "    ... not found: m3.txt (line 5)\n"
                          "    ... not found: /nowhere/m4.txt (line 6)\n"
                          "    ... not found: m5.txt (line 7)\n"
                          "    ... 6 of 7 entries not found\n";
  EXPECT_TRUE(contains(r.out, why)) << r.out;
  EXPECT_TRUE(contains(problem_logs(), why + "    VESK - ")) << problem_logs();
  EXPECT_FALSE(contains(r.out, "m6.txt (line")) << r.out;
  EXPECT_FALSE(contains(r.out, "... i_models:")) << "no pass begins\n" << r.out;
}

// Every blank of a text replaced by a tab.
std::string tabbed(std::string text) {
  std::replace(text.begin(), text.end(), ' ', '\t');
  return text;
}

// The result files of the fit of gal.txt under the stem "gal", less the lines
// and keys that hold a date or the time taken.
std::vector<std::string> results_of_gal() {
  std::vector<std::string> out;
  std::istringstream report(read_file("gal.ascii"));
  for (std::string line; std::getline(report, line);)
    if (!contains(line, "wdt_TotTime")) out.push_back(line);
  for (const char* img : {"gal_1D.fits", "gal_DE.fits", "gal_EL.fits", "gal_ST.fits"}) {
    const std::string f = read_file(img);
    EXPECT_GT(f.size(), 2880u) << img;
    for (std::size_t at = 0; at + 80 <= f.size(); at += 80) {
      const std::string card = f.substr(at, 80);
      if (!card.starts_with("ELAPSEDT") && !card.starts_with("DATE")) out.push_back(card);
    }
    std::filesystem::remove(img);
  }
  std::filesystem::remove("gal.ascii");
  return out;
}

// A tab separates values as a blank does in every free-format read: a
// spectrum, a base (its list and its spectra) and the main configuration
// written with tabs in place of blanks give the same fit, bit for bit, as
// with blanks.
TEST(NumbersAsWritten, TabsSeparateValuesAsBlanksDo) {
  TempDir dir;
  short_configuration(3, false);
  const std::string conf = read_file("VESK.config");
  std::filesystem::create_directory("base");
  std::vector<std::pair<std::string, std::string>> base;  // file name, contents
  for (const auto& f : std::filesystem::directory_iterator(source_path("examples/base")))
    base.emplace_back(f.path().filename().string(), read_file(f.path().string()));
  // Headings, leading and trailing blanks and runs of blanks, all to be tabs.
  std::string spectrum = "  # a spectrum  with its columns\n";
  std::istringstream rows(line_spectrum());
  for (std::string l; std::getline(rows, l);) spectrum += " " + l + "  \n";
  auto fit = [&](bool spectrum_tabs, bool base_conf_tabs) {
    dir.write("gal.txt", spectrum_tabs ? tabbed(spectrum) : spectrum);
    for (const auto& [name, text] : base) dir.write("base/" + name, base_conf_tabs ? tabbed(text) : text);
    dir.write("VESK.config", base_conf_tabs ? tabbed(conf) : conf);
    const RunResult r = run_vesk({"-i", "gal.txt", "-b", "base/Base.TOY.N", "-s", "3600", "6400", "2", "-o", "gal"});
    EXPECT_EQ(r.status, 0) << spectrum_tabs << base_conf_tabs << "\n" << r.out;
    return results_of_gal();
  };
  const std::vector<std::string> blanks = fit(false, false);
  ASSERT_GT(blanks.size(), 100u);
  const std::vector<std::string> tabs[] = {fit(true, false), fit(false, true)};
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(tabs[k].size(), blanks.size()) << (k == 0 ? "spectrum" : "base and configuration") << " with tabs";
    for (std::size_t i = 0; i < blanks.size(); ++i)
      ASSERT_EQ(tabs[k][i], blanks[i]) << (k == 0 ? "spectrum" : "base and configuration") << " with tabs: record " << i;
  }
}

TEST(NumbersAsWritten, ConfigurationValuesAndDataColumnsAreWholeNumbers) {
  TempDir dir;
  create_conf("default.config");
  create_plot("default.plot");
  struct Case {
    const char* file;  // "VESK.config", "PLOT.config" or the spectrum
    const char* key;
    const char* value;
    std::vector<std::string> why;
  };
  const Case cases[] = {
      {"VESK.config", "lbd_norm", "+4020,500", {"    [Read_Config] line 11 [lbd_norm]: +4020,500\n"}},
      {"VESK.config", "Numloops", "1,5", {"    [Read_Config] line 56 [Numloops]: 1,5\n"}},
      // "/" ends free-format values: the setting would keep its old value.
      {"VESK.config", "Telectro", "/", {"    [Read_Config] line 84 [Telectro]: /\n"}},
      {"PLOT.config", "m_frames", "2,5", {"    [ReadPLOTcon] line 9 [m_frames]: 2,5\n"}},
      {"gal.txt", nullptr, "4000 21,328 0.02 0",
       {"    [Read_OBSpec] Line: 501@", "    [Read_OBSpec] Column 2: 21,328 is not a number\n"}},
  };
  const std::string base = early_base();
  for (const Case& c : cases) {
    std::string conf = read_file("default.config"), plot = read_file("default.plot");
    std::string spectrum = line_spectrum();
    if (std::string(c.file) == "VESK.config") set_key(conf, c.key, c.value);
    if (std::string(c.file) == "PLOT.config") set_key(plot, c.key, c.value);
    if (std::string(c.file) == "gal.txt") {
      // Line 501 is the point at 4000 A.
      const std::size_t at = spectrum.find("\n4000 ") + 1;
      spectrum.replace(at, spectrum.find('\n', at) - at, c.value);
    }
    dir.write("VESK.config", conf);
    dir.write("PLOT.config", plot);
    dir.write("gal.txt", spectrum);
    for (const auto& f : std::filesystem::directory_iterator("."))
      if (f.path().filename().string().starts_with("VESK_")) std::filesystem::remove(f.path());
    RunResult r = run_vesk({"-i", "gal.txt", "-b", base, "-verbose", "0"});
    EXPECT_EQ(r.status, 1) << c.value << "\n" << r.out;
    const std::string log = std::string(c.file) == "gal.txt" ? read_file("gal.txt.VESK.LOG") : problem_logs();
    for (const auto& why : c.why) {
      EXPECT_TRUE(contains(r.out, why)) << c.value << ": " << why << r.out;
      EXPECT_TRUE(contains(log, why)) << c.value << ": " << why << log;
    }
    EXPECT_FALSE(contains(r.out, "[Read_BASpec]")) << c.value << ": the pass ends before the base";
  }
  // Values and columns closed by a comma and a blank are read as the file
  // means them: the pass goes on to the base.
  std::string conf = read_file("default.config");
  set_key(conf, "lbd_norm", "4020.0,");
  dir.write("VESK.config", conf);
  std::string spectrum = line_spectrum(), commas;
  std::istringstream in(spectrum);
  for (std::string l; std::getline(in, l);) {
    std::istringstream w(l);
    std::string a, b, e, f;
    w >> a >> b >> e >> f;
    commas += a + ", " + b + ", " + e + ", " + f + "\n";
  }
  dir.write("gal.txt", commas);
  RunResult ok = run_vesk({"-i", "gal.txt", "-b", base, "-verbose", "1"});
  EXPECT_EQ(ok.status, 1) << ok.out;
  EXPECT_TRUE(contains(ok.out, "    ... lbd_norm: 4020.00000\n")) << ok.out;
  EXPECT_TRUE(contains(ok.out, "[Read_BASpec]")) << ok.out;
  EXPECT_EQ(count(ok.out, "Line cannot be read"), 0u) << ok.out;
}

}  // namespace
}  // namespace vesk::test

/*
 * Tests the command-line parser run_shell, which fills a CommandLine and a RunSettings from an
 * argument list and returns an Outcome telling whether the run ended, its status and what it
 * printed. Each test writes known files into a scratch directory, and relative paths are resolved
 * inside it. The tests then check the directory and file names the parser splits off, the defaults
 * of options left unset, and the status 2 with help text that bad input gets. The last test covers
 * problem_log_name, which builds the log name from a time stamp and never reuses an existing file.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "config/config.h"
#include "helpers.h"
#include "support/testenv.h"

namespace vesk::test {
namespace {

// A working directory with a base file, a spectrum and a few directories.
struct Workdir {
  // The scratch directory, which every file below is written into.
  TempDir dir;
  Workdir() {
    // bases/ and gals/ give -b and -i a directory part to split off, while spec0.txt at the top
    // has none, so its directory comes out as "./".
    dir.write("bases/base.list", "1\n");
    dir.write("gals/spec1.txt", "4000 1\n");
    dir.write("spec0.txt", "4000 1\n");
    // Writing conf/my.config makes conf an existing directory, which the error table expects -c to
    // refuse.
    dir.write("conf/my.config", "x\n");
    // An empty directory for the -o and -t output rules.
    std::filesystem::create_directories(dir.path() + "/out");
  }
  // Puts the two required options, -b bases/base.list and -i gals/spec1.txt, before the extra
  // ones, so each test passes only what it checks; a repeated option in extra is parsed after
  // these.
  Outcome run(std::vector<std::string> extra, CommandLine& cl, RunSettings& rs) {
    std::vector<std::string> a = {"-b", "bases/base.list", "-i", "gals/spec1.txt"};
    a.insert(a.end(), extra.begin(), extra.end());
    return run_shell(a, cl, rs);
  }
};

// With only -b and -i, the output, mask, plot and table directories all follow the spectrum's
// directory gals/, and the output stem is the spectrum name with .VESK added.
TEST(Shellscript, MinimalSingleRunFillsDefaults) {
  Workdir s;
  CommandLine cl;
  RunSettings rs;
  auto o = s.run({}, cl, rs);
  ASSERT_FALSE(o.ended) << o.out;
  EXPECT_EQ(rs.arq_base, "base.list");
  EXPECT_EQ(rs.base_dir, "bases/");
  EXPECT_EQ(rs.arq_gals, "spec1.txt");
  EXPECT_EQ(rs.gals_dir, "gals/");
  EXPECT_EQ(rs.arq_outs, "spec1.txt.VESK");
  EXPECT_EQ(rs.outs_dir, "gals/");
  EXPECT_EQ(rs.mask_dir, "gals/");
  EXPECT_EQ(rs.plot_dir, "gals/");
  EXPECT_EQ(rs.tabledir, "gals/");
  // Only the joined paths are checked, so it does not matter where the split between directory and
  // name falls.
  EXPECT_EQ(rs.conf_dir + rs.arq_conf, "./VESK.config");
  EXPECT_EQ(rs.plot_con + rs.arq_plot, "./PLOT.config");
  EXPECT_EQ(rs.arq_prob, "./VESK_202412345678.LOG");
  EXPECT_EQ(rs.Fverbose, -999);
  EXPECT_EQ(rs.seed_org, -12345);
  EXPECT_EQ(rs.R_LawOPT, "CCJ");
  EXPECT_EQ(cl.IsListOn, 0);
  // A run without errors prints nothing but the header that echoes the command line.
  EXPECT_EQ(o.out, "\n    Command line: \n");
}

// The file rule gives the same name and directory in four forms: joined, name then directory,
// directory then name, and a directory with a trailing slash.
TEST(Shellscript, FileRuleAcceptsThreeFormsAlike) {
  Workdir s;
  for (std::vector<std::string> form : {std::vector<std::string>{"-b", "base.list", "bases"},
                                        {"-b", "bases", "base.list"},
                                        {"-b", "bases/base.list"},
                                        {"-b", "base.list", "bases/"}}) {
    CommandLine cl;
    RunSettings rs;
    // spec0.txt sits at the top, so its directory is "./": the directory given to -b does not
    // carry over to -i.
    form.insert(form.end(), {"-i", "spec0.txt"});
    auto o = run_shell(form, cl, rs);
    ASSERT_FALSE(o.ended) << o.out;
    EXPECT_EQ(rs.arq_base, "base.list");
    EXPECT_EQ(rs.base_dir, "bases/");
    EXPECT_EQ(rs.gals_dir, "./");
    EXPECT_EQ(rs.arq_gals, "spec0.txt");
  }
}

// Each case misuses or leaves out a required option and must end with status 2 and one help hint
// per problem. -il is expected when the spectrum is given by both -i and -l or by neither, and -b
// when no base file is given, since -B is not taken as -b.
TEST(Shellscript, RequiredOptions) {
  Workdir s;
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> helps;
  };
  for (const Case& c : {Case{{"-b", "bases/base.list", "-i", "spec0.txt", "-l", "spec0.txt"}, {"-il"}},
                        Case{{"-b", "bases/base.list", "-d", "3"}, {"-il"}},
                        Case{{"-i", "spec0.txt", "-l", "x"}, {"-il", "-b"}},
                        Case{{"-B", "bases/base.list", "-i", "spec0.txt"}, {"-b"}}}) {
    CommandLine cl;
    RunSettings rs;
    auto o = run_shell(c.args, cl, rs);
    EXPECT_TRUE(o.ended);
    EXPECT_EQ(o.status, 2);
    int n = 0;
    // Moving p one past each match counts every occurrence once.
    for (std::size_t p = 0; (p = o.out.find("Please type: -help", p)) != std::string::npos; ++p) ++n;
    EXPECT_EQ(n, static_cast<int>(c.helps.size())) << o.out;
    // Only the -il problem also prints the path message, and helps[0] picks the cases that must
    // show it.
    if (c.helps[0] == "-il") {
      EXPECT_TRUE(contains(o.out, "Incorrect path. Use either -i or -l option"));
    }
  }
}

// None of these values ends the run. Some out-of-range values fall back to another value instead:
// -d -5 leaves L_DisMpc at -999, -cosmo 4 gives Cosmo_On 0, -u -2 leaves FluxUnit at 1, and -g
// gives Condition 0 only for 0.7 among the values tried.
TEST(Shellscript, ValueOptionsTable) {
  Workdir s;
  struct Case {
    std::vector<std::string> args;
    std::function<void(const RunSettings&, const CommandLine&)> check;
  };
  // -e maps a four-letter law name to a three-letter code, and -r never touches the -u fields.
  // When an option is repeated, as in the last case, its last value is the one kept.
  const std::vector<Case> cases = {
      {{"-g", "0.7"}, [](auto& r, auto&) { EXPECT_EQ(r.Condition, 0); }},
      {{"-g", "5"}, [](auto& r, auto&) { EXPECT_EQ(r.Condition, 1); }},
      {{"-g", "-3"}, [](auto& r, auto&) { EXPECT_EQ(r.Condition, 1); }},
      {{"-g", "1.9"}, [](auto& r, auto&) { EXPECT_EQ(r.Condition, 1); }},
      {{"-cosmo", "4"}, [](auto& r, auto&) { EXPECT_EQ(r.Cosmo_On, 0); }},
      {{"-cosmo", "-1"}, [](auto& r, auto&) { EXPECT_EQ(r.Cosmo_On, 0); }},
      {{"-cosmo", "2"}, [](auto& r, auto&) { EXPECT_EQ(r.Cosmo_On, 2); }},
      {{"-d", "-5"}, [](auto& r, auto&) { EXPECT_EQ(r.L_DisMpc, -999.0); }},
      {{"-d", "1e-6"}, [](auto& r, auto&) { EXPECT_EQ(r.L_DisMpc, 1e-6); }},
      {{"-d", "1e6"}, [](auto& r, auto&) { EXPECT_EQ(r.L_DisMpc, 1e6); }},
      {{"-d", "12.5"}, [](auto& r, auto&) { EXPECT_EQ(r.L_DisMpc, 12.5); }},
      {{"-u", "-2"}, [](auto& r, auto&) { EXPECT_EQ(r.FluxUnit, 1.0); }},
      {{"-u", "1e-17"}, [](auto& r, auto&) { EXPECT_EQ(r.FluxUnit, 1e-17); EXPECT_EQ(r.UnitGiven, 1); }},
      {{"-u", "1e-40"}, [](auto& r, auto&) { EXPECT_EQ(r.FluxUnit, 1e-40); }},
      {{"-u", "1e10"}, [](auto& r, auto&) { EXPECT_EQ(r.FluxUnit, 1e10); }},
      {{"-r", "2"}, [](auto& r, auto&) { EXPECT_EQ(r.FluxUnit, 1.0); EXPECT_EQ(r.UnitGiven, 0); }},
      {{"-r", "-1"}, [](auto& r, auto&) { EXPECT_EQ(r.Resolved, -999.0); EXPECT_EQ(r.ResolGiven, 0.0); }},
      {{"-r", "0"}, [](auto& r, auto&) { EXPECT_EQ(r.Resolved, 0.0); EXPECT_EQ(r.ResolGiven, 1.0); }},
      {{"-e", "CALE"}, [](auto& r, auto&) { EXPECT_EQ(r.R_LawOPT, "CCJ"); }},
      {{"-e", "GOR2"}, [](auto& r, auto&) { EXPECT_EQ(r.R_LawOPT, "GD2"); }},
      {{"-e", "PREV"}, [](auto& r, auto&) { EXPECT_EQ(r.R_LawOPT, "HZ4"); }},
      {{"-s", "3500", "7000", "2"},
       [](auto& r, auto&) { EXPECT_EQ(r.Olsynini, 3500.0); EXPECT_EQ(r.Olsynfin, 7000.0); EXPECT_EQ(r.Olsyndel, 2.0); }},
      {{"-v", "-100", "300", "5"},
       [](auto& r, auto&) { EXPECT_EQ(r.v_min, -100.0); EXPECT_EQ(r.v_max, 300.0); EXPECT_EQ(r.delta_v, 5.0); }},
      {{"-delay", "0", "0", "0"}, [](auto&, auto& c) { EXPECT_EQ(c.IsDelayOn, 1); }},
      {{"-mode", "3"}, [](auto&, auto& c) { EXPECT_EQ(c.Run_Mode, 3); }},
      {{"-verbose", "7"}, [](auto& r, auto&) { EXPECT_EQ(r.Fverbose, 7); }},
      {{"-d", "1", "-d", "2"}, [](auto& r, auto&) { EXPECT_EQ(r.L_DisMpc, 2.0); }},
  };
  for (const auto& c : cases) {
    CommandLine cl;
    RunSettings rs;
    auto o = s.run(c.args, cl, rs);
    // The message names the option and its first value, so a failing case can be found among the
    // others in the loop.
    ASSERT_FALSE(o.ended) << c.args[0] << " " << c.args[1] << "\n" << o.out;
    c.check(rs, cl);
  }
}

// Each bad value must end with status 2 and print three things: a usage line naming the option,
// the arguments echoed after 18 spaces with a reason after ----- where one is given, and the
// generic ./VESK -options hint.
TEST(Shellscript, ValueOptionErrorsEndWithTheirHelp) {
  Workdir s;
  struct Case {
    std::vector<std::string> args;
    std::string usage;
    std::string echo;
  };
  // -s needs finite numbers and a step that is positive and no larger than the lower limit. For
  // example, 3000 9500 4000 is refused because 4000 > 3000, and 0 9500 1 because 1 > 0. -oooo
  // refuses a file, and -c, -pdir and -mdir echo only the path.
  const std::vector<Case> cases = {
      {{"-d"}, "Incorrect value for -d", "-d ----- value missing"},
      {{"-d", "abc"}, "Incorrect value for -d", "-d abc"},
      {{"-d", "nan"}, "Incorrect value for -d", "-d nan"},
      {{"-e", "cale"}, "Incorrect value for -e", "-e cale"},
      {{"-s", "1000", "9000", "1d0"}, "Incorrect set of variables for -s", "-s 1000 9000 1d0 ----- 1d0 holds the letter d"},
      {{"-s", "3000", "9500", "4000"}, "Incorrect set of variables for -s", "-s 3000 9500 4000 ----- step 4000 > lower limit 3000"},
      {{"-s", "0", "9500", "1"}, "Incorrect set of variables for -s", "-s 0 9500 1 ----- step 1 > lower limit 0"},
      {{"-s", "0", "9500", "0"}, "Incorrect set of variables for -s", "-s 0 9500 0 ----- step 0 <= 0"},
      {{"-s", "3000", "9500", "-1"}, "Incorrect set of variables for -s", "-s 3000 9500 -1 ----- step -1 <= 0"},
      {{"-s", "3000", "9500", "inf"}, "Incorrect set of variables for -s", "-s 3000 9500 inf ----- inf is not a finite number"},
      {{"-v", "-400", "400", "500"}, "Incorrect redshift options for -v", "-v -400 400 500"},
      {{"-v", "100", "50", "10"}, "Incorrect redshift options for -v", "-v 100 50 10"},
      {{"-v", "-400", "400", "0"}, "Incorrect redshift options for -v", "-v -400 400 0"},
      {{"-u", "0"}, "Incorrect flux unit for -u", "-u 0"},
      {{"-delay", "1", "2", "-3"}, "Incorrect set of variables for -delay", "-delay 1 2 -3"},
      {{"-verbose", "x"}, "Incorrect number for -verbose", "-verbose x"},
      {{"-cosmo", "1.5"}, "Incorrect set of variables for -cosmo", "-cosmo 1.5"},
      {{"-r", "NONE"}, "Incorrect resolution -r", "-r NONE"},
      {{"-c", "nofile.config"}, "Incorrect path for -c", "nofile.config"},
      {{"-c", "conf"}, "Incorrect path for -c", "conf"},
      {{"-pdir", "nofile"}, "Incorrect path for -pdir", "nofile"},
      {{"-mdir", "nomask"}, "Incorrect set of variables for -mdir", "nomask"},
      {{"-o", "nodir/run1"}, "Incorrect path for -o", "-o nodir/run1"},
      {{"-p", "nodir/run1"}, "Incorrect path for -p", "-p nodir/run1"},
      {{"-oooo", "spec0.txt"}, "Incorrect path for -o", "-o spec0.txt NONE ----- can not be used with a file"},
      {{"-t", "nodir/t1"}, "Incorrect path for -t", "-t nodir/t1 NONE"},
      {{"-t"}, "Incorrect path for -t", "-t ----- value missing"},
  };
  for (const auto& c : cases) {
    CommandLine cl;
    RunSettings rs;
    auto o = s.run(c.args, cl, rs);
    EXPECT_TRUE(o.ended) << c.args[0];
    EXPECT_EQ(o.status, 2) << c.args[0];
    EXPECT_TRUE(contains(o.out, "Command line: " + c.usage + "\n")) << o.out;
    // The echo must fill a whole line: exactly 18 spaces before it and a newline right after.
    EXPECT_TRUE(contains(o.out, "\n" + std::string(18, ' ') + c.echo + "\n")) << c.echo << "\n" << o.out;
    EXPECT_TRUE(contains(o.out, "./VESK -options\n")) << o.out;
  }
  // An unreadable -mode prints no help of its own.
  CommandLine cl;
  RunSettings rs;
  auto o = s.run({"-mode", "x"}, cl, rs);
  EXPECT_EQ(o.status, 2);
  EXPECT_FALSE(contains(o.out, "Please type"));
}

// Three inputs must all end with status 2: a directory where a file is expected, a name that is
// too long, and an overlong argument list. cl and rs are reused across the three calls.
TEST(Shellscript, DirectoryWhereAFileIsExpectedAndOverlongNames) {
  Workdir s;
  CommandLine cl;
  RunSettings rs;
  auto o = run_shell({"-b", "bases", "-i", "spec0.txt"}, cl, rs);
  EXPECT_EQ(o.status, 2);
  EXPECT_TRUE(contains(o.out, "Incorrect path for -b"));

  // The file on disk has the first 200 characters of the name, so a parser that cut the
  // 310-character name short would find it; the name must still be refused.
  const std::string longname(310, 'a');
  s.dir.write(longname.substr(0, 200), "x");
  auto l = run_shell({"-b", "bases/base.list", "-i", longname}, cl, rs);
  EXPECT_EQ(l.status, 2);
  EXPECT_TRUE(contains(l.out, "Incorrect path for -i"));

  // Only the outcome for 2001 arguments is checked, not where the limit lies.
  std::vector<std::string> many(2001, "x");
  auto m = run_shell(many, cl, rs);
  EXPECT_EQ(m.status, 2);
}

// Paths holding UTF-8 bytes split on '/' like any others, and the stem keeps those bytes
// unchanged.
TEST(Shellscript, NonAsciiNamesWork) {
  Workdir s;
  s.dir.write("galáxias/espectro_ñ.txt", "4000 1\n");
  CommandLine cl;
  RunSettings rs;
  auto o = run_shell({"-b", "bases/base.list", "-i", "galáxias/espectro_ñ.txt"}, cl, rs);
  ASSERT_FALSE(o.ended) << o.out;
  EXPECT_EQ(rs.gals_dir, "galáxias/");
  EXPECT_EQ(rs.arq_outs, "espectro_ñ.txt.VESK");
}

// -o takes a stem with or without a directory, either joined or as two values in either order, or
// a directory alone, which keeps the default stem. -oooo takes a directory with an optional stem.
// In every case the plot directory follows the output directory.
TEST(Shellscript, OutputRule) {
  Workdir s;
  struct Case {
    std::vector<std::string> args;
    std::string dir, stem;
  };
  // A bare run1 goes to ./, not to the spectrum's directory gals/.
  for (const Case& c : {Case{{"-o", "out/run1"}, "out/", "run1"},
                        Case{{"-o", "run1"}, "./", "run1"},
                        Case{{"-o", "run1", "out"}, "out/", "run1"},
                        Case{{"-o", "out", "run1"}, "out/", "run1"},
                        Case{{"-o", "out/"}, "out/", "spec1.txt.VESK"},
                        Case{{"-oooo", "out"}, "out/", "spec1.txt.VESK"},
                        Case{{"-oooo", "run2", "out"}, "out/", "run2"},
                        Case{{"-oooo", "out", "run2"}, "out/", "run2"}}) {
    CommandLine cl;
    RunSettings rs;
    auto o = s.run(c.args, cl, rs);
    ASSERT_FALSE(o.ended) << c.args[1] << "\n" << o.out;
    EXPECT_EQ(rs.outs_dir, c.dir) << c.args[1];
    EXPECT_EQ(rs.arq_outs, c.stem) << c.args[1];
    EXPECT_EQ(rs.plot_dir, c.dir);
  }
  // -t follows the same two-value rule, and the table name and its suffix both take the stem.
  for (const auto& form : {std::vector<std::string>{"-t", "tab1", "out"}, {"-t", "out", "tab1"}}) {
    CommandLine cl;
    RunSettings rs;
    auto o = s.run(form, cl, rs);
    ASSERT_FALSE(o.ended) << o.out;
    EXPECT_EQ(rs.tabledir, "out/");
    EXPECT_EQ(rs.arqtable, "tab1");
    EXPECT_EQ(rs.arqtsuff, "tab1");
  }
}

// An option text is never taken as the value of the option before it, and a
// second output value that names no directory is refused, not left out.
TEST(Shellscript, OptionTextsAreNeverValues) {
  Workdir s;
  struct Case {
    std::vector<std::string> args;
    std::string dir, stem, table;
  };
  // Here -oooo and -t stop at -verbose, so their optional second value is left out and -verbose 9
  // still applies. Without -t, arqtable stays NONE.
  for (const Case& c : {Case{{"-oooo", "out", "-verbose", "9"}, "out/", "spec1.txt.VESK", "NONE"},
                        Case{{"-t", "tab", "-verbose", "9"}, "gals/", "spec1.txt.VESK", "tab"},
                        Case{{"-o", "out/run1", "-verbose", "9"}, "out/", "run1", "NONE"}}) {
    CommandLine cl;
    RunSettings rs;
    auto o = s.run(c.args, cl, rs);
    ASSERT_FALSE(o.ended) << c.args[0] << " " << c.args[1] << "\n" << o.out;
    EXPECT_EQ(rs.outs_dir, c.dir) << c.args[1];
    EXPECT_EQ(rs.arq_outs, c.stem) << c.args[1];
    EXPECT_EQ(rs.arqtable, c.table) << c.args[1];
    EXPECT_EQ(rs.Fverbose, 9);
  }
  // Refused forms: a second value that is not an existing directory, whether it comes first,
  // second or joined; an option text where the first value belongs; and an overlong second value.
  for (const auto& bad : {std::vector<std::string>{"-o", "run1", "nosuchdir"},
                          {"-o", "nosuchdir", "run1"},
                          {"-o", "nosuchdir/run1"},
                          {"-oooo", "-verbose", "9"},
                          {"-t", "-verbose", "9"},
                          {"-o", "-b", "bases/base.list"},
                          {"-o", "out/run1", std::string(310, 'z')}}) {
    CommandLine cl;
    RunSettings rs;
    auto o = s.run(bad, cl, rs);
    EXPECT_TRUE(o.ended) << bad[0] << " " << bad[1];
    EXPECT_EQ(o.status, 2) << bad[0] << " " << bad[1];
  }
}

// At -verbose 9 the parser prints the settings between two [shellscript] tags, with reals in five
// decimals and FluxUnit in exponent form. At 7 it prints no such block.
TEST(Shellscript, ParserReportOnlyAboveLevelSeven) {
  Workdir s;
  CommandLine cl;
  RunSettings rs;
  auto o9 = s.run({"-verbose", "9"}, cl, rs);
  EXPECT_TRUE(contains(o9.out, "    [shellscript]\n    ... arq_gals: spec1.txt\n"));
  EXPECT_TRUE(contains(o9.out, "    ... Olsynini: 3000.00000\n"));
  EXPECT_TRUE(contains(o9.out, "    ... FluxUnit: 0.10000E+01\n"));
  EXPECT_TRUE(contains(o9.out, "    ... RsORFWHM: 1\n    [shellscript]\n"));
  auto o7 = s.run({"-verbose", "7"}, cl, rs);
  EXPECT_FALSE(contains(o7.out, "[shellscript]"));
}

// problem_log_name keeps only the stamp's digits, so 2024/12/1 -- 3:4:5:6 gives 20241213456, and
// two different stamps can give the same name.
TEST(ProblemLog, NameFromStampAndNeverAnExistingFile) {
  TempDir d;
  const std::string a = problem_log_name("2024/12/1 -- 3:4:5:6");
  EXPECT_EQ(a, "./VESK_20241213456.LOG");
  d.write("VESK_20241213456.LOG", "earlier run\n");
  // That name now exists, so _2 is appended and the earlier file is left untouched.
  const std::string b = problem_log_name("2024/1/21 -- 3:4:5:6");  // same digits as above
  EXPECT_EQ(b, "./VESK_20241213456_2.LOG");
  EXPECT_EQ(read_file("VESK_20241213456.LOG"), "earlier run\n");

  // The parser names the log and leaves an existing one alone.
  d.write("bases/base.list", "1\n");
  d.write("spec0.txt", "x\n");
  CommandLine cl;
  RunSettings rs;
  // The fourth argument passes the stamp to run_shell, which names the log by the same rule.
  run_shell({"-b", "bases/base.list", "-i", "spec0.txt"}, cl, rs, "2024/12/1 -- 3:4:5:6");
  EXPECT_EQ(rs.arq_prob, "./VESK_20241213456_2.LOG");
  EXPECT_EQ(read_file("VESK_20241213456.LOG"), "earlier run\n");
}

}  // namespace
}  // namespace vesk::test

// Help screens of the single-argument keywords and of rejected options.
#include <cstdio>
#include <string>
#include <vector>

#include <fitsio.h>
#include <giza-version.h>

#include "config/shellscript.h"
#include "config/textout.h"
#include "platform/format.h"
#include "demo/demofit.h"
#include "platform/runend.h"

namespace vesk {

namespace {

using namespace textout;

// Shown at the foot of the help window and in the options screen footer.
constexpr const char* kReleaseDate = " DATE: 2024/06/01";

// Frames text as a 68-column line: a note mark, the text padded by pad_cols to 66 columns, and a
// closing note mark. This matches the notes(68) rules around it.
std::string framed(std::string_view text) { return "♪" + pad_cols(text, 66) + "♪"; }
// Same as framed but closed by '|' and sized by width. width must be at least 2, because width - 2
// is unsigned and smaller values would wrap; callers pass 68 or 72.
std::string boxed(std::string_view text, std::size_t width) {
  return "♪" + pad_cols(text, width - 2) + "|";
}
// A mark followed by width - 1 dashes, used to rule off the 68- and 72-wide screens.
std::string dash_rule(std::size_t width) { return "♪" + std::string(width - 1, '-'); }

// The example command lines are printed without framing, so their long text is not squeezed into
// 66 columns.
void help_window() {
  line("");
  line(notes(68));
  line(framed("     Help window activated"));
  line(framed(""));
  line(framed("     There are two main options to run VESK"));
  line(framed(""));
  line(framed("     a)  Giving a list of parameters"));
  line(framed("         Optimal number of parameters to run VESK = 5"));
  line(framed(""));
  line(framed("         Standalone run for a single spectrum"));
  line(framed("         EXAMPLE:"));
  line("");
  line("./VESK -i gals_dir/spectrum        -b base_dir/arq_base -s lambdamin lambdamax lambdastep "
       "-r Resolution -d Distance");
  line("");
  line(framed(""));
  line(framed("         List of galaxies to run multiple VESK fits"));
  line(framed("         EXAMPLE:"));
  line("");
  line("./VESK -l gals_dir/list_of_spectra -b base_dir/arq_base -s lambdamin lambdamax lambdastep "
       "-r Resolution -d Distance");
  line("");
  line(framed(""));
  line(framed(" OBS.:   The latter is always the best option for large data"));
  line(framed("         sets, specially if the base elements are the same."));
  line(framed("         Therefore, it needs to be read only once, which saves"));
  line(framed("         CPU processing time."));
  line(framed(""));
  line(framed("         ∀ available options and usage type ./VESK -options"));
  line(framed(""));
  line(framed(" CAUTION ********************************************************"));
  line(framed("         The VESK.config & PLOT.config files must be in"));
  line(framed("         your executable directory. Otherwise they will be"));
  line(framed("         automatically created with default options."));
  line(framed(" CAUTION ********************************************************"));
  line(framed(""));
  line(framed(kReleaseDate));
  line(notes(68));
}

// Prints the terms framed between note rules, then the disclaimer unframed, then the holder and
// contact lines.
void license_screen() {
  static const char* const kTerms[38] = {
      "",
      "     VESK - " "Versatile Evolutionary Synthesis of Spectra",
      "            and Kinematics",
      "",
      "     Copyright (C) The VESK authors",
      "",
      "     License: GPL-3.0-or-later",
      "",
      "     This program is free software: you can redistribute it",
      "     and/or modify it under the terms of the GNU General Public",
      "     License as published by the Free Software Foundation,",
      "     either version 3 of the License, or (at your option) any",
      "     later version.",
      "",
      "     This program is distributed in the hope that it will be",
      "     useful, but WITHOUT ANY WARRANTY; without even the implied",
      "     warranty of MERCHANTABILITY or FITNESS FOR A PARTICULAR",
      "     PURPOSE. See the GNU General Public License for more",
      "     details.",
      "",
      "     You should have received a copy of the GNU General Public",
      "     License along with this program. If not, see",
      "     <https://www.gnu.org/licenses/>.",
      "",
      "     VESK links the graphics library giza (GPL-2.0-or-later),",
      "     the FITS library CFITSIO and MINPACK (cminpack). Their",
      "     notices are shown by:  ./VESK -thirdparty",
      "",
      "     When you publish results obtained with VESK, please",
      "     acknowledge its use and state the version you ran",
      "     (./VESK -version).",
      "",
      "     Redistributions of VESK, modified or not, must keep this",
      "     notice and the licence terms, and must make the",
      "     corresponding source code available under the same",
      "     licence.",
      "",
      "",
  };
  // The disclaimer lines carry their own indentation and rules, so they go out without a frame.
  static const char* const kDisclaimer[16] = {
      "     ------------------------------------------------------------",
      "     DISCLAIMER",
      "     ",
      "     THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS \"AS IS\"",
      "     WITHOUT WARRANTY OF ANY KIND, EITHER EXPRESSED OR IMPLIED,",
      "     INCLUDING, BUT NOT LIMITED TO, THE IMPLIED WARRANTIES OF",
      "     MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE. THE",
      "     ENTIRE RISK AS TO THE QUALITY AND PERFORMANCE OF THE PROGRAM",
      "     IS WITH YOU. IN NO EVENT SHALL THE COPYRIGHT HOLDERS BE",
      "     LIABLE FOR ANY DIRECT, INDIRECT, INCIDENTAL, SPECIAL,",
      "     EXEMPLARY OR CONSEQUENTIAL DAMAGES (INCLUDING LOSS OF DATA",
      "     OR DATA BEING RENDERED INACCURATE) HOWEVER CAUSED AND ON ANY",
      "     THEORY OF LIABILITY, ARISING IN ANY WAY OUT OF THE USE OF",
      "     THIS SOFTWARE, EVEN IF ADVISED OF THE POSSIBILITY OF SUCH",
      "     DAMAGE.",
      "     ------------------------------------------------------------",
  };
  line("");
  line(notes(68));
  // Each of the 38 entries becomes one framed line, blank entries included.
  for (const char* t : kTerms) line(framed(t));
  line(notes(68));
  line("");
  for (const char* t : kDisclaimer) line(t);
  // A line of 72 blanks separates the disclaimer from the closing lines.
  line(blanks(72));
  line("     Rights holders: The VESK authors.");
  line("     Contact: through the issue tracker of the VESK source");
  line("     repository, where the list of authors is kept.");
}

// Notices of the linked libraries, as their Debian copyright files give them.
void library_box(const std::string& title, const std::string& version,
                 const std::vector<std::string>& notice) {
  const std::string stars(71, '*');
  auto row = [](std::string_view t) { return "* " + pad_cols(t, 67) + " *"; };
  line(stars);
  line(row(title));
  line(row(version));
  line(stars);
  line(blanks(71));
  line(stars);
  for (const auto& t : notice) line(row(t));
  line(stars);
}

// Two-level stringizing: the outer macro expands its argument first, so the version macros become
// their numbers before # turns them into text. With one level, the macro name itself would be
// printed.
#define VESK_STR2(x) #x
#define VESK_STR(x) VESK_STR2(x)

void third_party() {
  line("");
  line(pad_cols("    THIRD PARTY LICENSES", 71));
  line("");
  // The version comes from the macro in giza-version.h, so it always follows the headers used at
  // build time.
  library_box("giza - 2D scientific plotting library (PGPLOT replacement)",
              std::string("Version ") + GIZA_VERSION_STRING,
              {
                  "Copyright: 2010-2015 The Authors",
                  " Daniel Price <daniel.price@monash.edu>",
                  " James Wetter <wetter.j@gmail.com>",
                  " Joachim Frieben <jfrieben@hotmail.com>",
                  " 1989-2015 Free Software Foundation, Inc",
                  "License: GPL-2+",
                  "",
                  "This program is free software; you can redistribute it and/or",
                  "modify it under the terms of the GNU General Public License as",
                  "published by the Free Software Foundation; either version 2 of",
                  "the License, or (at your option) any later version.",
                  "",
                  "This program is distributed in the hope that it will be useful,",
                  "but WITHOUT ANY WARRANTY; without even the implied warranty of",
                  "MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.  See the",
                  "GNU General Public License for more details.",
                  "",
                  "On Debian systems, the full text of the GNU General Public",
                  "License version 2 can be found in the file",
                  "`/usr/share/common-licenses/GPL-2'.",
                  "",
                  "Source: https://github.com/danieljprice/giza",
              });
  line(blanks(71));
  // The version is assembled at compile time from the fitsio.h version macros, with the adjacent
  // string literals joined into one.
  library_box("CFITSIO - FITS file subroutine library",
              "Version " VESK_STR(CFITSIO_MAJOR) "." VESK_STR(CFITSIO_MINOR) "." VESK_STR(CFITSIO_MICRO),
              {
                  "Upstream Author: Dr. William Pence <pence@tetra.gsfc.nasa.gov>",
                  "",
                  "Copyright for most of CFITSIO:",
                  "",
                  "  Copyright (Unpublished--all rights reserved under the copyright",
                  "  laws of the United States), U.S. Government as represented by",
                  "  the Administrator of the National Aeronautics and Space",
                  "  Administration.  No copyright is claimed in the United States",
                  "  under Title 17, U.S. Code.",
                  "",
                  "Copyright for part of fits_hcompress.c and fits_hdecompress.c:",
                  "",
                  "  Copyright (c) 1993 Association of Universities for Research in",
                  "  Astronomy.",
                  "",
                  "License:",
                  "",
                  "  Permission to freely use, copy, modify, and distribute this",
                  "  software and its documentation without fee is hereby granted,",
                  "  provided that this copyright notice and disclaimer of warranty",
                  "  appears in all copies.",
                  "",
                  "  DISCLAIMER:",
                  "",
                  "  THE SOFTWARE IS PROVIDED 'AS IS' WITHOUT ANY WARRANTY OF ANY",
                  "  KIND, EITHER EXPRESSED, IMPLIED, OR STATUTORY, INCLUDING, BUT",
                  "  NOT LIMITED TO, ANY WARRANTY THAT THE SOFTWARE WILL CONFORM TO",
                  "  SPECIFICATIONS, ANY IMPLIED WARRANTIES OF MERCHANTABILITY,",
                  "  FITNESS FOR A PARTICULAR PURPOSE, AND FREEDOM FROM",
                  "  INFRINGEMENT, AND ANY WARRANTY THAT THE DOCUMENTATION WILL",
                  "  CONFORM TO THE SOFTWARE, OR ANY WARRANTY THAT THE SOFTWARE",
                  "  WILL BE ERROR FREE.  IN NO EVENT SHALL NASA BE LIABLE FOR ANY",
                  "  DAMAGES, INCLUDING, BUT NOT LIMITED TO, DIRECT, INDIRECT,",
                  "  SPECIAL OR CONSEQUENTIAL DAMAGES, ARISING OUT OF, RESULTING",
                  "  FROM, OR IN ANY WAY CONNECTED WITH THIS SOFTWARE, WHETHER OR",
                  "  NOT BASED UPON WARRANTY, CONTRACT, TORT , OR OTHERWISE, WHETHER",
                  "  OR NOT INJURY WAS SUSTAINED BY PERSONS OR PROPERTY OR",
                  "  OTHERWISE, AND WHETHER OR NOT LOSS WAS SUSTAINED FROM, OR AROSE",
                  "  OUT OF THE RESULTS OF, OR USE OF, THE SOFTWARE OR SERVICES",
                  "  PROVIDED HEREUNDER.\"",
                  "",
                  "Source: https://heasarc.gsfc.nasa.gov/docs/software/fitsio/",
              });
  line(blanks(71));
  // This version is a literal in the code and is not read from the linked library, so it has to be
  // updated by hand.
  library_box("MINPACK (cminpack) - nonlinear least squares", "Version 1.3.6",
              {
                  "Copyright: (c) 1999 University of Chicago.  All rights reserved",
                  " 2011-2012 Mathieu Malaterre <malat@debian.org>,",
                  " 2014 Ole Streicher <olebole@debian.org> (Debian packaging)",
                  "License: BSD-3-Clause",
                  "",
                  "Minpack Copyright Notice (1999) University of Chicago.  All rights",
                  "reserved",
                  "",
                  "Redistribution and use in source and binary forms, with or",
                  "without modification, are permitted provided that the following",
                  "conditions are met:",
                  "",
                  "1. Redistributions of source code must retain the above",
                  "copyright notice, this list of conditions and the following",
                  "disclaimer.",
                  "",
                  "2. Redistributions in binary form must reproduce the above",
                  "copyright notice, this list of conditions and the following",
                  "disclaimer in the documentation and/or other materials provided",
                  "with the distribution.",
                  "",
                  "3. The end-user documentation included with the redistribution,",
                  "if any, must include the following acknowledgment:",
                  "",
                  "   \"This product includes software developed by the University",
                  "   of Chicago, as Operator of Argonne National Laboratory.",
                  "",
                  "Alternately, this acknowledgment may appear in the software",
                  "itself, if and wherever such third-party acknowledgments",
                  "normally appear.",
                  "",
                  "4. WARRANTY DISCLAIMER. THE SOFTWARE IS SUPPLIED \"AS IS\"",
                  "WITHOUT WARRANTY OF ANY KIND. THE COPYRIGHT HOLDER, THE UNITED",
                  "STATES, THE UNITED STATES DEPARTMENT OF ENERGY, AND THEIR",
                  "EMPLOYEES: (1) DISCLAIM ANY WARRANTIES, EXPRESS OR IMPLIED,",
                  "INCLUDING BUT NOT LIMITED TO ANY IMPLIED WARRANTIES OF",
                  "MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE, TITLE OR",
                  "NON-INFRINGEMENT, (2) DO NOT ASSUME ANY LEGAL LIABILITY OR",
                  "RESPONSIBILITY FOR THE ACCURACY, COMPLETENESS, OR USEFULNESS OF",
                  "THE SOFTWARE, (3) DO NOT REPRESENT THAT USE OF THE SOFTWARE",
                  "WOULD NOT INFRINGE PRIVATELY OWNED RIGHTS, (4) DO NOT WARRANT",
                  "THAT THE SOFTWARE WILL FUNCTION UNINTERRUPTED, THAT IT IS",
                  "ERROR-FREE OR THAT ANY ERRORS WILL BE CORRECTED.",
                  "",
                  "5. LIMITATION OF LIABILITY. IN NO EVENT WILL THE COPYRIGHT",
                  "HOLDER, THE UNITED STATES, THE UNITED STATES DEPARTMENT OF",
                  "ENERGY, OR THEIR EMPLOYEES: BE LIABLE FOR ANY INDIRECT,",
                  "INCIDENTAL, CONSEQUENTIAL, SPECIAL OR PUNITIVE DAMAGES OF ANY",
                  "KIND OR NATURE, INCLUDING BUT NOT LIMITED TO LOSS OF PROFITS OR",
                  "LOSS OF DATA, FOR ANY REASON WHATSOEVER, WHETHER SUCH LIABILITY",
                  "IS ASSERTED ON THE BASIS OF CONTRACT, TORT (INCLUDING NEGLIGENCE",
                  "OR STRICT LIABILITY), OR OTHERWISE, EVEN IF ANY OF SAID PARTIES",
                  "HAS BEEN WARNED OF THE POSSIBILITY OF SUCH LOSS OR DAMAGES.",
                  "",
                  "Source: http://devernay.free.fr/hacks/cminpack/cminpack.html",
              });
}

// Title, version and name lines of the version, demonstration and options
// screens; `width` is 68 or 72.
void version_head(const VersionInfo& vi, std::size_t width) {
  // The full name goes in a box of the given width. The filler after the version and release words
  // grows by 4 for the 72-wide screens, so the closing bar moves with the width.
  line(boxed(std::string(" ") + std::string(kFullName), width));
  line("♪ Version: " + pad_cols(vi.version_word, 13) + blanks(width == 68 ? 53 : 57) + "|");
  line("♪ NAME ->: VESK " + pad_cols(vi.release_word, 13) + " release" +
       blanks(width == 68 ? 30 : 34) + "|");
}

// Only the title block between two 68-column note rules.
void version_screen(const VersionInfo& vi) {
  line("");
  line(notes(68));
  version_head(vi, 68);
  line(notes(68));
  line("");
}

// Prints the header before the demonstration. call4help flushes stdout before DemoFit so this
// header appears ahead of the fit's own output.
void demo_screen(const VersionInfo& vi) {
  line("");
  line(notes(68));
  version_head(vi, 68);
  line(boxed("", 68));
  line(dash_rule(68));
  line("");
}

// Prints the keywords, the options with their path spellings, and the extras, in three blocks.
// Blocks are separated by blank boxed lines and the sep rule. The rows are fixed 72-column
// literals, so editing one means keeping its width.
void options_screen(const VersionInfo& vi) {
  static const char* const kKeywords[] = {
      "♪ -help      |              Help: -help                                |",
      "♪ -demo      |     Demonstration: -demo                                |",
      "♪ -license   |   License KeyType: -license                             |",
      "♪ -version   |   Current version: -version                             |",
      "♪ -verbosity |   Verbosity modes: -verbosity                           |",
  };
  static const char* const kOptions[] = {
      "♪ -b         |  file & directory: -b    basefile base_dir              |",
      "♪               directory & file: -b    base_dir basefile              |",
      "♪               directory / file: -b    base_dir/basefile              |",
      "♪ -c         |  file & directory: -c    filename conf_dir              |",
      "♪               directory & file: -c    conf_dir filename              |",
      "♪               directory / file: -c    conf_dir/filename              |",
      "♪ -d         |          distance: -d    Distance                       |",
      "♪ -g         |    Gas conditions: -g    Condition                      |",
      "♪ -i         |  file & directory: -i    filename file_dir              |",
      "♪               directory & file: -i    file_dir filename              |",
      "♪               directory / file: -i    file_dir/filename              |",
      "♪ -l         |  list & directory: -l    listname file_dir              |",
      "♪               directory & list: -l    file_dir listname              |",
      "♪               directory / list: -l    file_dir/listname              |",
      "♪ -o         |  file & directory: -o    filename file_dir              |",
      "♪               directory & file: -o    file_dir filename              |",
      "♪               directory / file: -o    file_dir/filename              |",
      "♪ -p         |  file & directory: -p    filename file_dir              |",
      "♪               directory & file: -p    file_dir filename              |",
      "♪               directory / file: -p    file_dir/filename              |",
      "♪ -r         |                  : -r    Resolution                     |",
      "♪ -s         |     Synthesis par: -s    lambdamin lambdamax lambdastep |",
      "♪ -u         |                  : -u    FluxUnit                       |",
      "♪ -v         |      Set velocity: -v    min_vel max_vel deltavel       |",
  };
  static const char* const kExtras[] = {
      "♪ -mdir      |  file & directory: -mdir arq_mask mask_dir              |",
      "♪ -mode      |          Run mode: -mode Run_Mode                       |",
      "♪ -pdir      |  file & directory: -pdir filename plot_con              |",
      "♪               directory & file: -pdir plot_con filename              |",
      "♪               directory / file: -pdir plot_con/filename              |",
      "♪ -verbose   |     Set verbosity: -verbose Number_v (00 -- 10)         |",
  };
  // The separator between blocks is written out in full rather than built, with note marks at both
  // ends.
  const std::string sep = "♪ -------------------------------------------------------------------- ♪";
  line("");
  line(notes(72));
  version_head(vi, 72);
  line(boxed("", 72));
  line(dash_rule(72));
  line("♪ Options     | Description        Usage                               |");
  line(dash_rule(72));
  line(boxed("", 72));
  for (const char* r : kKeywords) line(r);
  line(boxed("", 72));
  line(sep);
  line(boxed("", 72));
  for (const char* r : kOptions) line(r);
  line(boxed("", 72));
  line(sep);
  line(boxed("", 72));
  line("♪ EXTRAS     |                                                         |");
  for (const char* r : kExtras) line(r);
  line(boxed("", 72));
  line("♪" + pad_cols(kReleaseDate, 70) + "♪");
  line("♪" + pad_cols(kReleaseDate, 70) + "♪");
  line(dash_rule(72));
  line("");
}

// Echoes the rejected text in cl.arq_lixo, indented by 18 blanks, then the table of modes, closed
// by a row of 68 exclamation marks.
void verbosity_screen(const CommandLine& cl) {
  static const char* const kLines[] = {
      "! *** Fverbose = VESK verbosity mode *******************************",
      "!     Verbosity mode for VESK are set to:                          !",
      "!                                                                  !",
      "!     00) Minimum                      -> VESK body structure      !",
      "!     01) Read                         -> Read routines stuff      !",
      "!     02) Processing                   -> Process routines stuff   !",
      "!     03) Read + Processing            -> 1 + 2                    !",
      "!     04) Fitting Routines             -> Fitting routines         !",
      "!     05) Read + Fit                   -> 1 + 4                    !",
      "!     06) Processing + Fit             -> 2 + 4                    !",
      "!     07) Read + Processing + Fit      -> 1 + 2 + 4                !",
      "!     08) Verborragic mode             -> Basic routines in VESK   !",
      "!     09) Super verborragic mode       -> All   routines in VESK   !",
      "!     10) Ultra-Super verborragic mode -> All   routines used      !",
  };
  line(blanks(18) + trim_blanks(cl.arq_lixo));
  for (const char* l : kLines) line(l);
  line(std::string(68, '!'));
}

// One help entry: the selector is compared exactly with the trimmed argument, and the usage lines
// are printed in order.
struct OptionHelp {
  const char* selector;
  std::vector<const char*> usage;
};

// The table is a function-local static, built once on first use, with initialisation that C++11
// makes thread-safe. "stray" and "novalue" are not options; they are selectors the caller passes
// for an unknown option and for an option given without its value.
const std::vector<OptionHelp>& option_helps() {
  static const std::vector<OptionHelp> k = {
      {"-b", {"Command line: Incorrect path for -b", "              -b Base_File base_dir",
              "              -b base_dir Base_File", "              -b base_dir/Base_File"}},
      {"-c", {"Command line: Incorrect path for -c", "              -c arcconfig conf_dir",
              "              -c conf_dir arcconfig", "              -c conf_dir/arcconfig"}},
      {"-d", {"Command line: Incorrect value for -d", "              -d L_DisMpc"}},
      {"-e", {"Command line: Incorrect value for -e", "              -e R_lawOPT"}},
      {"-g", {"Command line: Incorrect value for -g", "              -g Condition ([0]:No || [1]:Yes)"}},
      {"-i", {"Command line: Incorrect path for -i", "              -i spectrum input_dir",
              "              -i input_dir spectrum", "              -i input_dir/spectrum"}},
      {"-l", {"Command line: Incorrect path for -l", "              -l spectrum input_dir",
              "              -l input_dir spectrum", "              -l input_dir/spectrum"}},
      {"-il", {"Command line: Incorrect path. Use either -i or -l option",
               "One spectrum: -i spectrum input_dir", "              -i input_dir spectrum",
               "              -i input_dir/spectrum", "List spectra: -l listspec input_dir",
               "              -l input_dir listspec", "              -l input_dir/listspec"}},
      {"-o", {"Command line: Incorrect path for -o", "              -o filename outputdir",
              "              -o outputdir filename", "              -o outputdir/filename"}},
      {"-p", {"Command line: Incorrect path for -p", "              -p filename plot__dir",
              "              -p plot__dir filename", "              -p plot__dir/filename"}},
      {"-r", {"Command line: Incorrect resolution -r", "              -r Resolution"}},
      {"-s", {"Command line: Incorrect set of variables for -s",
              "              -s Olsynini Olsynfin Olsyndel"}},
      {"-t", {"Command line: Incorrect path for -t", "              -t filename table_dir",
              "              -t table_dir filename", "              -t table_dir/filename"}},
      {"-u", {"Command line: Incorrect flux unit for -u", "              -u FluxUnit"}},
      {"-v", {"Command line: Incorrect redshift options for -v", "              -v  v_min v_max delta_v"}},
      {"-cosmo", {"Command line: Incorrect set of variables for -cosmo", "              -cosmo Cosmo_On"}},
      {"-delay", {"Command line: Incorrect set of variables for -delay", "              -delay day hour minute",
                  "              day, hour & minute are real numbers"}},
      {"-mdir", {"Command line: Incorrect set of variables for -mdir", "              -mdir maskfile mask_dir"}},
      {"-pdir", {"Command line: Incorrect path for -pdir", "              -pdir arq_plot plot__dir",
                 "              -pdir plot__dir arq_plot", "              -pdir plot__dir/arq_plot"}},
      {"-verbose", {"Command line: Incorrect number for -verbose", "              -verbose Fverbose"}},
      {"stray", {"Command line: Unknown option or surplus value"}},
      {"novalue", {"Command line: Option given without its value"}},
  };
  return k;
}

// Printed only after the -e usage lines, one indented line per attenuation-law code.
void extinction_laws() {
  static const char* const kLaws[] = {
      "R_lawOPT stands for the attenuation law",
      "",
      "ALLR -> Allen (1976) for the MW",
      "CALR -> Calzetti et al. (2000)",
      "CALE -> Calzetti et al. (2000) extended to the FUV",
      "CCMR -> Clayton, Cardelli & Mathis (1989)",
      "FLMC -> Fitzpatrick (1986) for the LMC",
      "GOR1 -> Gordon et al. 2003 - SMC Bar",
      "GOR2 -> Gordon et al. 2003 - LMC SuperShell",
      "GOR3 -> Gordon et al. 2003 - LMC Average",
      "PREV -> Prevot et al. (1984) and Bouchet et al. (1985) for the SMC",
      "SFMW -> Seaton (1979) plus Fitzpatrick (1986) for the MW",
  };
  for (const char* l : kLaws) line(std::string("    ") + l);
}

}  // namespace

// Flushes stdout, so the pointer to -help and -options appears even if the run ends right after.
void helpprint() {
  line("");
  line("    * Please type: -help for help");
  line("                  ./VESK -help");
  line("    * Please type: -options to see available options");
  line("                  ./VESK -options");
  std::fflush(stdout);
}

// With no arguments, only the pointer to -help and -options is printed. With exactly one argument,
// the keyword is compared in lower case after trimming, so "-HELP" and "help" give the same
// screen. Two or more arguments select the option-error mode further down.
void call4help(const CommandLine& cl, const VersionInfo& vi) {
  const std::string key = trim_blanks(fmt::lower_case(cl.arq_aux1));
  if (cl.nargs <= 0) {
    helpprint();
    return;
  }
  // "-il" is accepted silently here: it prints nothing, flushes and returns. Any other unknown
  // keyword prints an error and the help pointer, then throws RunEnd{2}, so the caller has to
  // catch it to end the run with that code.
  if (cl.nargs == 1) {
    if (key == "help" || key == "h" || key == "-h" || key == "-help" || key == "--help") {
      help_window();
    } else if (key == "license" || key == "-license") {
      license_screen();
    } else if (key == "thirdpartylicenses" || key == "-thirdpartylicenses" || key == "thirdparty" ||
               key == "-thirdparty") {
      third_party();
    } else if (key == "demo" || key == "-demo") {
      demo_screen(vi);
      std::fflush(stdout);
      // The demonstration screen is flushed first, so it shows before DemoFit writes anything.
      DemoFit("SF");
    } else if (key == "options" || key == "-options") {
      options_screen(vi);
    } else if (key == "version" || key == "-version") {
      version_screen(vi);
    } else if (key == "verbosity" || key == "-verbosity") {
      verbosity_screen(cl);
    } else if (key != "-il") {
      line("Wrong command line -> RunTime Error");
      helpprint();
      throw RunEnd{2};
    }
    std::fflush(stdout);
    return;
  }
  // Option-error mode: the selector is matched as given (case-sensitive).
  const std::string sel = trim_blanks(cl.arq_aux1);
  // The selector is not lower-cased here, so "-B" matches no entry. A selector with no entry
  // prints nothing beyond the final flush.
  for (const auto& h : option_helps()) {
    if (sel != h.selector) continue;
    for (const char* u : h.usage) line(std::string("    ") + u);
    std::string echo = blanks(18);
    // Only the path options -b, -i, -l and -p repeat the selector before the rejected text, so the
    // echo reads like the failing command line.
    if (sel == "-b" || sel == "-i" || sel == "-l" || sel == "-p") echo += sel + " ";
    echo += trim_blanks(cl.arq_lixo);
    line(echo);
    // Only -e adds the list of attenuation-law codes after its usage lines.
    if (sel == "-e") extinction_laws();
    helpprint();
    // Selectors in the table are distinct, so at most one entry is printed before the loop stops.
    break;
  }
  std::fflush(stdout);
}

}  // namespace vesk

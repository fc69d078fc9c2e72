// The welcome banner printed as the first output of every run.
#include "config/screen.h"

#include <cstdio>
#include <string>

#include "config/textout.h"

namespace vesk {

namespace {

// A stringed instrument (29 columns at its widest) with notes rising beside
// it: 30 rows of 62 columns.
const char* const kPicture[30] = {
    "                         _______                              ",
    "                        |o  _  o|           ♪♪♪               ",
    "                        |o | | o|                             ",
    "                        |o |_| o|                 ♪♪♪         ",
    "                        |_______|                             ",
    "                          |||||       ♪♪♪                     ",
    "        ♪♪♪               |||||                               ",
    "                          |||||                               ",
    "                          |||||               ♪♪♪             ",
    "            ♪♪♪           |||||                               ",
    "                          |||||                               ",
    "                          |||||         ♪♪♪                   ",
    "                          |||||                               ",
    "      ♪♪♪                 |||||                               ",
    "                       ___|||||___                            ",
    "                   _.-'   |||||   '-._          ♪♪♪           ",
    "                  /       |||||       \\                       ",
    "          ♪♪♪    |        |||||        |                      ",
    "                  \\       |||||       /                       ",
    "                   )      |||||      (               ♪♪♪      ",
    "                 /       /     \\       \\                      ",
    "               /        |  ( )  |        \\                    ",
    "    ♪♪♪       |          \\_____/          |                   ",
    "              |           |||||           |                   ",
    "              |          [=====]          |        ♪♪♪        ",
    "              |           |||||           |                   ",
    "               \\          '''''          /                    ",
    "                \\                       /                     ",
    "                 '-._________________.-'                      ",
    "                                                              ",
};

}  // namespace

// Builds every row from three-note frames around 62 columns of content, so framed rows match the
// 68-column note rules; the 12 rows around the 30 picture rows make 42 lines.
void screen(const std::string& version, int length) {
  using namespace textout;
  std::string v = version;
  // A negative length, or one at or past the text's size, keeps the whole version; for example,
  // length 4 turns "v1b-zizer1.0 " into "v1b-".
  if (length >= 0 && static_cast<std::size_t>(length) < v.size()) v.resize(static_cast<std::size_t>(length));
  // Trimming after the cut drops blanks the cut left at the end, such as the trailing blank of a
  // 13-character version word.
  v = trim_blanks(v);
  const std::string n3 = "♪♪♪";
  // An empty line before the banner and another after it set it apart from the surrounding output.
  line("");
  line(notes(68));
  // The ten characters of "Welcome to" plus 26 blanks on each side fill the 62 columns between the
  // frames.
  line(n3 + blanks(26) + "Welcome to" + blanks(26) + n3);
  line(n3 + blanks(62) + n3);
  line(n3 + "  " + std::string(kFullName) + "  " + n3);
  line(n3 + blanks(27) + "VESK " + v + blanks(27) + n3);
  line(n3 + blanks(62) + n3);
  line(notes(68));
  line(n3 + blanks(62) + n3);
  // Each picture row is 62 columns wide, so every framed row spans 68 columns like the note rules.
  for (const char* row : kPicture) line(n3 + row + n3);
  line(n3 + blanks(62) + n3);
  line(notes(68));
  line("");
  // Flushing pushes the whole banner out of the stdout buffer before any later output of the run.
  std::fflush(stdout);
}

}  // namespace vesk

// Fortran-style formatted output: every number written to a file, a log, the
// screen or a plot label goes through this one layer.
//
// Supported edit descriptors (case-insensitive): Iw, Iw.m, Fw.d, Ew.d, Ew.dEe,
// ESw.d, Gw.d, Aw, A, nX, Tn, TLn, TRn, Lw, '/', quoted literals ('..' or ".."),
// repeat counts (3f8.2) and parenthesised repeat groups (10(e15.5)) with
// format reversion. Behaviour follows gfortran: fields that cannot hold the
// value are filled with '*'; a negative value that rounds to zero keeps its
// sign; E fields print 0.ddd mantissas with "E+ee", dropping the letter E for
// three-digit exponents; Inf/NaN print "Infinity"/"Inf"/"NaN" right-adjusted.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::fmt {

// One value handed to a format: integer, real, logical or text.
struct Arg {
  enum class Kind { Int, Real, Logical, Text };
  Kind kind;
  long long i = 0;
  double d = 0.0;
  std::string_view s;
  bool single = false;  // a single-precision real (list-directed output prints 9 digits)
  Arg(int v) : kind(Kind::Int), i(v) {}
  Arg(long v) : kind(Kind::Int), i(v) {}
  Arg(long long v) : kind(Kind::Int), i(v) {}
  Arg(unsigned v) : kind(Kind::Int), i(v) {}
  Arg(unsigned long v) : kind(Kind::Int), i(static_cast<long long>(v)) {}
  Arg(unsigned long long v) : kind(Kind::Int), i(static_cast<long long>(v)) {}
  Arg(double v) : kind(Kind::Real), d(v) {}
  Arg(float v) : kind(Kind::Real), d(v), single(true) {}
  Arg(bool v) : kind(Kind::Logical), i(v ? 1 : 0) {}
  Arg(const char* v) : kind(Kind::Text), s(v) {}
  Arg(std::string_view v) : kind(Kind::Text), s(v) {}
  Arg(const std::string& v) : kind(Kind::Text), s(v) {}
};

// Formats the values with a format such as "(4x,a,f8.3)". Also understood:
// kP scale factors, S/SP/SS sign control and ':' (stop when no value is
// left). An integer value may be given to a real descriptor (F, E, ES, D, G);
// it is written as the equal real. The result holds one or more records
// separated by '\n' ('/' and format reversion start a new record), without a
// final newline. Throws std::invalid_argument for a
// malformed format or a value whose kind does not fit its descriptor (a
// programming error, never a data error).
std::string format(std::string_view fmt, std::initializer_list<Arg> args);
std::string format(std::string_view fmt, const std::vector<Arg>& args);

// Single-field shortcuts, identical to format("(Iw)") etc.
std::string fmt_i(long long v, int w);
std::string fmt_f(double v, int w, int d);
std::string fmt_e(double v, int w, int d);

// Field written then left-adjusted and trimmed, as the reports print their
// labelled values ("... label   : " + value). The format may be given with or
// without its parentheses ("(f15.5)" or "f15.5").
std::string fmt_trim(std::string_view fmt, const Arg& v);

// List-directed output ("print *, ..."), as gfortran writes it: a leading
// blank, integers in width 12, reals in 1PG-like form with 17 significant
// digits for doubles, texts as they are. Returns one record.
std::string list_directed(std::initializer_list<Arg> args);

// Writes the records of format(fmt, args) to standard output, each followed by
// '\n'.
void print(std::string_view fmt, std::initializer_list<Arg> args);

// One message line: four blanks and the text ("(4x,a)"), or a label and its
// value ("(4x,a,a)").
void say(std::string_view text);
void say(std::string_view label, std::string_view value);

// Text helpers used across the system.
std::string rtrim(std::string_view s);                    // remove trailing blanks
std::string trim(std::string_view s);                     // remove leading and trailing blanks
std::string lower_case(std::string_view s);               // A..Z as a..z, every other byte kept
std::string pad(std::string_view s, std::size_t width);   // blank-pad or cut to width
std::string first_word(std::string_view s);               // up to the first blank (leading blanks skipped)
std::string pad_at(std::string_view s, std::size_t width = 38);  // pad with '@' (UTF-8 aware) to width characters

}  // namespace vesk::fmt

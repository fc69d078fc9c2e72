// Free-format (list-directed) reading, as Fortran's "read(unit,*)" does it:
// values separated by blanks, commas or record ends; quoted or plain words;
// "/" ends a statement's values (the rest keep their values); "r*v" repeats;
// ",," leaves a value unchanged; exponents with E or D; an integer target
// rejects "1.5". A statement that needs more values than a record holds goes
// on to the following records; what is left of the last record it touched is
// discarded.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <istream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vesk::io {

// Where one value goes.
using Target = std::variant<int*, long*, long long*, double*, float*, std::string*>;

enum class ReadStatus { Ok = 0, End = -1, Error = 1 };

// Reads statements from a text stream, record by record.
class ListReader {
 public:
  explicit ListReader(std::istream& in);

  // One list-directed read statement. End: end of file before every target
  // was given a value (targets read so far keep their new values). Error: a
  // token that does not fit its target; message() then says which.
  // Once a statement has met the end of the file, every later statement
  // (read, read_line, skip_record) returns Error: a second read past the end
  // is a read error, as the configuration readers rely on.
  ReadStatus read(std::initializer_list<Target> targets);

  // One whole record read with "(a)": the line, blank-padded or cut to width
  // (width 0 keeps the line as it is). At the end of the file the line is
  // left unchanged.
  ReadStatus read_line(std::string& line, std::size_t width = 300);

  // Skips one record ("read(unit,*)" with no targets).
  ReadStatus skip_record();

  const std::string& message() const { return message_; }
  long record_number() const { return record_; }
  bool end_met() const { return eof_met_; }

 private:
  bool next_record(std::string& rec);  // false at the end of the file
  ReadStatus after_end();

  std::istream& in_;
  std::string message_;
  long record_ = 0;
  bool eof_met_ = false;
};

// Reads values from one text ("internal file"), as read(text,*) does. The
// text is one record (a '\n' inside it starts another); End when it holds
// fewer values than targets.
ReadStatus read_text(std::string_view text, std::initializer_list<Target> targets,
                     std::string* message = nullptr);

// Convenience for a single numeric or word value from a text: the first item
// of the text, as read(text,*) takes it. False (value unchanged) when the
// item is missing, null or does not fit.
bool parse_int(std::string_view text, int& value);
bool parse_real(std::string_view text, double& value);

// Where a text is meant to hold exactly one number (a command-line value, a
// configuration value, one column of a data row, a list distance), free-format
// reading would take "1,5" as 1, "9 1" as 9 and "/" as no value at all. These
// take the whole text (blanks around it aside) as one number in the forms
// free-format reading accepts (sign, decimals, exponent with E or D; Inf and
// NaN for reals) and are false for anything else, the value then unchanged.
bool whole_real(std::string_view text, double& value);
bool whole_int(std::string_view text, int& value);

// The fields of a record that holds one number per field: runs of characters
// between blanks (tabs count as blanks) and commas, as in free-format reading
// ("5000, 21.3", "3200.,0.,0.,99", "5000.0,21.3"). A comma that stands
// between digits as a decimal comma would ("21,328", "1,5", "1,0e-17"), or
// next to another comma, does not separate: such a field is no number and is
// refused as written instead of being read as two values.
std::vector<std::string_view> number_fields(std::string_view record);

// One line of a list of names, each optionally followed by a number (a list
// of spectra and their distances). The name is a quoted word or the text up
// to the first blank or comma, whatever "/" it holds. After it, blanks and
// one comma separate the number field, which ends at the next blank or at a
// comma that separates (as number_fields reads it); a field that starts with
// "/" ends the values, as in free-format reading. A second word that is no
// number is a Word: the line's entry is its name, and the rest of the line is
// passed over ("g.txt seen twice", "# my spectra"); one that begins like a
// number and is none ("91,3", "4636.fits") is NotANumber.
struct NamedNumber {
  enum class Kind {
    Blank,       // no name at all
    NameOnly,    // nothing after the name (or "/" and what follows)
    Number,      // the name and one number (value)
    NotANumber,  // a field written like a number that is not one ("91,3", "1.5.2")
    Word,        // a word after the name that is no number ("galaxy one.fits")
  };
  Kind kind = Kind::Blank;
  std::string name;
  double value = 0.0;
  std::string field;  // the text after the name that was read (or refused)
  std::string rest;   // the line after the name (and a comma after it), blanks around it removed
};
NamedNumber read_named_number(std::string_view line);
// A list line whose name was cut at a blank (a second word that is no
// number), written as the one name it may be: the line without the blanks
// around it and without a last word that is a number, its distance, in
// quotes ("NGC 4636.fits 16.5" gives "\"NGC 4636.fits\"").
std::string as_quoted_name(std::string_view line);

}  // namespace vesk::io

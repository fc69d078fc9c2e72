// Helpers for file and directory names given on the command line.
#pragma once

#include <string>
#include <string_view>

namespace vesk::names {

std::string ltrim(std::string_view s);
std::string rtrim(std::string_view s);
std::string trim(std::string_view s);
std::string first_word(std::string_view s);   // up to the first blank, leading blanks skipped

// Directory completed with a final "/" ("./" for an empty value).
std::string complete_dir(std::string_view d);
// Directory followed by the file part without leading blanks.
std::string joined(std::string_view dir, std::string_view file);
// Splits a name at its last "/": directory (ending in "/", "./" when there
// is none) and file part (possibly empty).
void split_last_slash(std::string_view value, std::string& dir, std::string& file);

bool is_file(const std::string& name);        // exists and is no directory
bool is_dir(const std::string& name);
bool exists(const std::string& name);
// A name that could be opened as a file: an existing plain file, or nothing
// yet in a directory where a file can be created. Creates nothing.
bool can_open_as_file(const std::string& name);

// A text as a message shows it: control bytes and bytes that are no part of
// a UTF-8 character written as escapes ("\t", "\r", "\x01", "\xff"), the rest
// as it is.
std::string printable(std::string_view s);

// Integer read with the field description "(i15)": the first 15 characters,
// blanks ignored, an optional sign and digits; a blank field reads as 0.
bool read_i15(std::string_view text, int& value);

}  // namespace vesk::names

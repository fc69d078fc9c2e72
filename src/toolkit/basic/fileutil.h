// File utilities: existence test, removal, byte comparison and copy. Names
// may carry trailing blanks (300-character texts); they are ignored.
#pragma once

#include <string>

namespace vesk {

// `exists` is true when a file or directory of that name exists; a name that
// ends in "/" exists only as a directory, a blank name never exists. With
// verbose 1 it prints its "[Ver_Dir_Arc]" report.
void ver_dir_arc(const std::string& name, bool& exists, int verbose = 0);

// Deletes the file when it exists; a missing file is no error.
void remove_file(const std::string& name, int verbose = 0);

// `equal` is true when both files have the same length and bytes. A file that
// cannot be read gives false.
void comparefile(const std::string& first, const std::string& second, bool& equal, int verbose);

// Makes `target` an exact copy of `source` (an existing target is removed and
// created anew). Returns false when a file could not be read or written.
bool copytofiles(const std::string& source, const std::string& target, int verbose);

}  // namespace vesk

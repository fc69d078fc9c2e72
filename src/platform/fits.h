// Thin adapter over CFITSIO: one File object per open file, closed on every
// way out (RAII), each holding its own handle number and status. CFITSIO does
// nothing while the status it is given is above 0, so a group of calls can be
// checked once through ok()/status().
#pragma once

#include <fitsio.h>

#include <string>
#include <vector>

namespace vesk::fits {

// Handle numbers 50 .. 999, one per open file.
int take_unit();
void give_unit(int unit);

class File {
 public:
  File() = default;
  ~File() { close(); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& o) noexcept;
  File& operator=(File&& o) noexcept;

  // Takes a handle and opens the file read-only at its primary header
  // (CFITSIO's file-name syntax applies). False on failure (status set).
  bool open_readonly(const std::string& name);
  // Creates a new file (fails when it exists). False on failure.
  bool create(const std::string& name);
  // Closes (also under a non-zero status) and returns the handle. Returns the
  // status of the close itself (0 when nothing was open).
  int close();

  bool is_open() const { return fptr_ != nullptr; }
  bool ok() const { return status_ == 0; }
  int status() const { return status_; }
  void set_status(int s) { status_ = s; }
  void clear_status() { status_ = 0; }
  int unit() const { return unit_; }
  fitsfile* raw() { return fptr_; }
  int* status_ptr() { return &status_; }

  // Number of keywords of the current header (fits_get_hdrspace).
  int num_keys();
  // Header keywords of the current HDU; false (status set) when missing.
  bool read_key(const char* name, long& value, std::string* comment = nullptr);
  bool read_key(const char* name, float& value, std::string* comment = nullptr);
  bool read_key(const char* name, double& value, std::string* comment = nullptr);
  bool read_key(const char* name, std::string& value, std::string* comment = nullptr);
  // The raw value text as it stands in the header (strings keep their
  // apostrophes) and its comment (fits_read_keyword).
  bool read_keyword(const char* name, std::string& value, std::string& comment);
  // Indexed string keywords root + start .. root + start + max - 1
  // (fits_read_keys_str); nfound is the highest index found relative to start.
  bool read_keys_str(const char* root, int start, int max, std::vector<std::string>& values,
                     int& nfound);

  // Moves by `n` HDUs; hdutype receives IMAGE_HDU, ASCII_TBL or BINARY_TBL.
  bool move_rel(int n, int* hdutype = nullptr);
  bool move_abs(int n, int* hdutype = nullptr);

  // Image subset of an image of axis lengths `naxes`, corners fpixel ..
  // lpixel (1-based) in storage order (fits_read_subset_flt / _dbl);
  // undefined pixels become nullval. The corner vectors need naxes.size()
  // entries.
  bool read_subset(const std::vector<long>& naxes, const std::vector<long>& fpixel, const std::vector<long>& lpixel,
                   const std::vector<long>& inc, float nullval, float* out);
  bool read_subset(const std::vector<long>& naxes, const std::vector<long>& fpixel,
                   const std::vector<long>& lpixel, const std::vector<long>& inc, double nullval, double* out);

  // Table columns.
  long num_rows();
  int num_cols();
  // Column number (1-based) of an exactly named column; 0 when absent (the
  // status is left untouched then).
  int column_number(const std::string& name);
  bool read_col(int colnum, long firstrow, long nelem, float nullval, float* out);
  bool read_col(int colnum, long firstrow, long nelem, double nullval, double* out);

  // Writing. Like every call of the library, each does nothing while the
  // status is above 0, so a sequence of writes can be checked once at its end.
  //
  // Primary-array keys (fits_write_grphdr): SIMPLE = T, the bitpix, NAXIS =
  // naxes.size(), the axis lengths, PCOUNT 0, GCOUNT 1, EXTEND = T.
  bool write_image_header(int bitpix, const std::vector<long>& naxes);
  // String, integer and single-precision float keys (fits_write_key_str,
  // _lng, _flt). An empty comment writes no comment. Float keys are written
  // in exponential form with `decimals` decimals (3 for every result key).
  bool write_key(const char* name, const std::string& value, const std::string& comment = "");
  bool write_key(const char* name, long value, const std::string& comment = "");
  bool write_key_flt(const char* name, float value, const std::string& comment = "",
                     int decimals = 3);
  // A string key of any length (fits_write_key_longstr): a value that does
  // not fit one card goes on in CONTINUE cards, after a LONGSTRN card that
  // names that convention; one that fits is written as write_key writes it.
  bool write_key_long(const char* name, const std::string& value);
  // Deletes the first card of that name (fits_delete_key).
  bool delete_key(const char* name);
  // Replaces the comment text of the first card of that name (fits_modify_comment).
  bool modify_comment(const char* name, const std::string& comment);
  // Writes single-precision pixels of the primary array from fpixel to lpixel
  // (1-based corners, naxes.size() entries each) in storage order
  // (fits_write_subset_flt, group 1). `values` holds every pixel of the range.
  bool write_subset(const std::vector<long>& naxes, const std::vector<long>& fpixel,
                    const std::vector<long>& lpixel, const float* values);

 private:
  fitsfile* fptr_ = nullptr;
  int status_ = 0;
  int unit_ = 0;
};

// CFITSIO's text for a status and the messages on its error stack (emptied).
std::string error_text(int status);
std::string error_stack();
// The messages on CFITSIO's error stack, oldest first, one element each
// (emptied).
std::vector<std::string> error_messages();

}  // namespace vesk::fits

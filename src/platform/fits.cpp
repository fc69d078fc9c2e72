/*
 * Wraps CFITSIO so that each File owns one fitsfile pointer, one running status and one handle
 * number drawn from a process-wide table of the numbers 50 to 999. open_readonly or create resets
 * the status and takes a number, and close, also run by the destructor and by move assignment,
 * releases both. Every reading and writing method passes the address of status_ to CFITSIO, so
 * after the first failure later calls do nothing and the first error code stays in place. Each
 * method reports only whether the status is still 0. The free functions at the end empty CFITSIO's
 * error stack into strings.
 */
#include "platform/fits.h"

#include <array>
#include <cstring>
#include <utility>

namespace vesk::fits {

namespace {
// Handle numbers in use (index = number); the run has one thread.
std::array<bool, 1000> g_units_used{};
}  // namespace

// Scans upward from 50 and marks the first free number; with 50 and 51 taken it returns 52.
// Numbers below 50 are never handed out, and 0 means all 950 are in use.
int take_unit() {
  for (int u = 50; u < 1000; ++u) {
    if (!g_units_used[u]) {
      g_units_used[u] = true;
      return u;
    }
  }
  return 0;  // none free: the file gets no number but still works
}

// Numbers outside 50..999 are ignored, among them the 0 that take_unit returns when the table is
// full, so close() can pass any stored number.
void give_unit(int unit) {
  if (unit >= 50 && unit < 1000) g_units_used[unit] = false;
}

// The source is left with a null handle and unit 0, so its destructor closes nothing and releases
// no number; the status is copied, not cleared.
File::File(File&& o) noexcept
    : fptr_(std::exchange(o.fptr_, nullptr)), status_(o.status_), unit_(std::exchange(o.unit_, 0)) {}

File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    // Closing first releases this object's own file and number before it takes over the other's;
    // the self check keeps an object from closing the file it is about to keep.
    close();
    fptr_ = std::exchange(o.fptr_, nullptr);
    status_ = o.status_;
    unit_ = std::exchange(o.unit_, 0);
  }
  return *this;
}

bool File::open_readonly(const std::string& name) {
  // An object that already holds a file closes it first, and the status is reset so that an
  // earlier failure does not turn the open into a no-op.
  close();
  status_ = 0;
  // The number is taken even if the open then fails; it stays held until close() or the
  // destructor.
  unit_ = take_unit();
  fits_open_file(&fptr_, name.c_str(), READONLY, &status_);
  if (status_ != 0) {
    // CFITSIO frees the handle on a failed open.
    fptr_ = nullptr;
    return false;
  }
  return true;
}

bool File::create(const std::string& name) {
  close();
  status_ = 0;
  unit_ = take_unit();
  fits_create_file(&fptr_, name.c_str(), &status_);
  if (status_ != 0) {
    fptr_ = nullptr;
    return false;
  }
  return true;
}

int File::close() {
  int cst = 0;
  if (fptr_ != nullptr) {
    // The close runs on its own status cst, so its result can be told apart from errors recorded
    // before it.
    fits_close_file(fptr_, &cst);
    fptr_ = nullptr;
  }
  if (unit_ != 0) {
    give_unit(unit_);
    unit_ = 0;
  }
  // An earlier error wins: the close's code becomes status_ only when nothing had failed before.
  if (cst != 0 && status_ == 0) status_ = cst;
  return cst;
}

int File::num_keys() {
  int nkeys = 0, more = 0;
  if (fptr_ == nullptr) return 0;
  // The free-space count is discarded; a failure also returns 0, the same as an empty header, so
  // ok() tells the two apart.
  fits_get_hdrspace(fptr_, &nkeys, &more, &status_);
  return status_ == 0 ? nkeys : 0;
}

namespace {
std::string c_str_of(const char* s) { return std::string(s); }
}  // namespace

bool File::read_key(const char* name, long& value, std::string* comment) {
  // The zeroed buffer makes the comment an empty string whenever the read fills nothing, as after
  // a failure.
  char com[FLEN_COMMENT] = {0};
  if (fptr_ == nullptr) return false;
  fits_read_key_lng(fptr_, name, &value, com, &status_);
  if (comment) *comment = c_str_of(com);
  return status_ == 0;
}

bool File::read_key(const char* name, float& value, std::string* comment) {
  char com[FLEN_COMMENT] = {0};
  if (fptr_ == nullptr) return false;
  fits_read_key_flt(fptr_, name, &value, com, &status_);
  if (comment) *comment = c_str_of(com);
  return status_ == 0;
}

bool File::read_key(const char* name, double& value, std::string* comment) {
  char com[FLEN_COMMENT] = {0};
  if (fptr_ == nullptr) return false;
  fits_read_key_dbl(fptr_, name, &value, com, &status_);
  if (comment) *comment = c_str_of(com);
  return status_ == 0;
}

bool File::read_key(const char* name, std::string& value, std::string* comment) {
  char val[FLEN_VALUE] = {0};
  char com[FLEN_COMMENT] = {0};
  if (fptr_ == nullptr) return false;
  fits_read_key_str(fptr_, name, val, com, &status_);
  // value is overwritten even on failure, and then holds an empty string.
  value = c_str_of(val);
  if (comment) *comment = c_str_of(com);
  return status_ == 0;
}

bool File::read_keyword(const char* name, std::string& value, std::string& comment) {
  char val[FLEN_VALUE] = {0};
  char com[FLEN_COMMENT] = {0};
  if (fptr_ == nullptr) return false;
  fits_read_keyword(fptr_, name, val, com, &status_);
  value = c_str_of(val);
  comment = c_str_of(com);
  return status_ == 0;
}

bool File::read_keys_str(const char* root, int start, int max, std::vector<std::string>& values,
                         int& nfound) {
  nfound = 0;
  // values always ends with max empty slots before any check; a max of 0 or below leaves it empty
  // and returns false.
  values.assign(max > 0 ? max : 0, std::string());
  if (fptr_ == nullptr || max <= 0) return false;
  // Each slot gets its own FLEN_VALUE buffer, and ptrs holds their addresses because CFITSIO fills
  // an array of char pointers.
  std::vector<std::array<char, FLEN_VALUE>> buf(max);
  std::vector<char*> ptrs(max);
  for (int i = 0; i < max; ++i) {
    buf[i].fill(0);
    ptrs[i] = buf[i].data();
  }
  fits_read_keys_str(fptr_, root, start, max, ptrs.data(), &nfound, &status_);
  // All max slots are copied back; slots whose keyword is absent stay empty.
  for (int i = 0; i < max; ++i) values[i] = c_str_of(buf[i].data());
  return status_ == 0;
}

bool File::move_rel(int n, int* hdutype) {
  int t = 0;
  if (fptr_ == nullptr) return false;
  // hdutype is written even when the move fails, but not when no file is open.
  fits_movrel_hdu(fptr_, n, &t, &status_);
  if (hdutype) *hdutype = t;
  return status_ == 0;
}

bool File::move_abs(int n, int* hdutype) {
  int t = 0;
  if (fptr_ == nullptr) return false;
  fits_movabs_hdu(fptr_, n, &t, &status_);
  if (hdutype) *hdutype = t;
  return status_ == 0;
}

namespace {
// One typed subset read (fits_read_subset_flt / _dbl) after the checks of the
// axis lists; a list shorter than naxes is a bad axis count.
template <typename T, typename Reader>
bool read_subset_as(fitsfile* fptr, int& status, Reader reader, const std::vector<long>& naxes,
                    const std::vector<long>& fpixel, const std::vector<long>& lpixel,
                    const std::vector<long>& inc, T nullval, T* out) {
  int anynul = 0;
  if (fptr == nullptr) return false;
  const std::size_t nd = naxes.size();
  // The lists may be longer than naxes and only their first nd entries are used; BAD_NAXIS is set
  // only when no earlier error is recorded, so the first error code stays.
  if (nd == 0 || fpixel.size() < nd || lpixel.size() < nd || inc.size() < nd) {
    if (status == 0) status = BAD_NAXIS;
    return false;
  }
  // Mutable copies are needed because CFITSIO takes non-const long pointers; group 1 is always
  // read, and anynul is discarded, so a caller cannot tell whether nullval was substituted.
  std::vector<long> ax(naxes), f(fpixel), l(lpixel), s(inc);
  reader(fptr, 1, static_cast<long>(nd), ax.data(), f.data(), l.data(), s.data(), nullval, out,
         &anynul, &status);
  return status == 0;
}
}  // namespace

bool File::read_subset(const std::vector<long>& naxes, const std::vector<long>& fpixel,
                       const std::vector<long>& lpixel, const std::vector<long>& inc,
                       float nullval, float* out) {
  // T is deduced as float from nullval, and the CFITSIO reader is passed as a plain function.
  return read_subset_as(fptr_, status_, fits_read_subset_flt, naxes, fpixel, lpixel, inc, nullval,
                        out);
}

bool File::read_subset(const std::vector<long>& naxes, const std::vector<long>& fpixel,
                       const std::vector<long>& lpixel, const std::vector<long>& inc,
                       double nullval, double* out) {
  return read_subset_as(fptr_, status_, fits_read_subset_dbl, naxes, fpixel, lpixel, inc, nullval,
                        out);
}

long File::num_rows() {
  long n = 0;
  if (fptr_ == nullptr) return 0;
  fits_get_num_rows(fptr_, &n, &status_);
  return status_ == 0 ? n : 0;
}

int File::num_cols() {
  int n = 0;
  if (fptr_ == nullptr) return 0;
  fits_get_num_cols(fptr_, &n, &status_);
  return status_ == 0 ? n : 0;
}

int File::column_number(const std::string& name) {
  // Unlike the other readers, this returns 0 at once under an earlier error, and it works on a
  // private status st, so a missing column neither sets status_ nor leaves a message on CFITSIO's
  // error stack.
  if (fptr_ == nullptr || status_ != 0) return 0;
  int colnum = 0;
  int st = 0;
  std::vector<char> templ(name.begin(), name.end());
  templ.push_back('\0');
  // CASESEN makes the match case-sensitive: "flux" does not find a column named FLUX.
  fits_get_colnum(fptr_, CASESEN, templ.data(), &colnum, &st);
  if (st != 0) {
    fits_clear_errmsg();
    return 0;
  }
  return colnum;
}

bool File::read_col(int colnum, long firstrow, long nelem, float nullval, float* out) {
  int anynul = 0;
  if (fptr_ == nullptr) return false;
  // Reads nelem values from element 1 of firstrow onward; anynul is discarded.
  fits_read_col_flt(fptr_, colnum, firstrow, 1, nelem, nullval, out, &anynul, &status_);
  return status_ == 0;
}

bool File::read_col(int colnum, long firstrow, long nelem, double nullval, double* out) {
  int anynul = 0;
  if (fptr_ == nullptr) return false;
  fits_read_col_dbl(fptr_, colnum, firstrow, 1, nelem, nullval, out, &anynul, &status_);
  return status_ == 0;
}

bool File::write_image_header(int bitpix, const std::vector<long>& naxes) {
  if (fptr_ == nullptr) return false;
  std::vector<long> ax(naxes);
  // Passes pcount 0, gcount 1 and extend true after the axis count and lengths.
  fits_write_grphdr(fptr_, 1, bitpix, static_cast<int>(ax.size()), ax.data(), 0L, 1L, 1,
                    &status_);
  return status_ == 0;
}

namespace {
// CFITSIO takes non-const texts; an empty comment is passed as an empty text.
std::vector<char> c_text(const std::string& s) {
  std::vector<char> t(s.begin(), s.end());
  t.push_back('\0');
  return t;
}
}  // namespace

bool File::write_key(const char* name, const std::string& value, const std::string& comment) {
  if (fptr_ == nullptr) return false;
  std::vector<char> v = c_text(value), c = c_text(comment);
  fits_write_key_str(fptr_, name, v.data(), c.data(), &status_);
  return status_ == 0;
}

bool File::write_key_long(const char* name, const std::string& value) {
  // Also stops before any work when an error is already recorded.
  if (fptr_ == nullptr || status_ > 0) return false;
  // A card holds 68 characters of a value between its quotes, a quote counting twice.
  std::size_t quoted = value.size();
  // Each apostrophe adds one, so "it's" counts 5; beyond 68 the value needs CONTINUE cards.
  for (char c : value) quoted += c == '\'' ? 1 : 0;
  if (quoted > 68) {
    int st = 0;
    char card[FLEN_CARD];
    // The LONGSTRN card is written only when the header lacks one, so repeated long writes add it
    // once; clearing the message removes the "not found" entry the lookup left on the stack.
    if (fits_read_card(fptr_, "LONGSTRN", card, &st) == KEY_NO_EXIST) {
      fits_clear_errmsg();
      std::vector<char> k = c_text("LONGSTRN"), v = c_text("OGIP 1.0"),
                        c = c_text("The OGIP long string convention may be used");
      fits_write_key_str(fptr_, k.data(), v.data(), c.data(), &status_);
    } else if (st != 0) {
      // Any other lookup error moves into status_, so the long-string write that follows does
      // nothing.
      status_ = st;
    }
  }
  std::vector<char> v = c_text(value), none = c_text("");
  // The long string is always written with an empty comment.
  fits_write_key_longstr(fptr_, name, v.data(), none.data(), &status_);
  return status_ == 0;
}

bool File::write_key(const char* name, long value, const std::string& comment) {
  if (fptr_ == nullptr) return false;
  std::vector<char> c = c_text(comment);
  fits_write_key_lng(fptr_, name, value, c.data(), &status_);
  return status_ == 0;
}

bool File::write_key_flt(const char* name, float value, const std::string& comment, int decimals) {
  if (fptr_ == nullptr) return false;
  std::vector<char> c = c_text(comment);
  fits_write_key_flt(fptr_, name, value, decimals, c.data(), &status_);
  return status_ == 0;
}

bool File::delete_key(const char* name) {
  if (fptr_ == nullptr) return false;
  fits_delete_key(fptr_, name, &status_);
  return status_ == 0;
}

bool File::modify_comment(const char* name, const std::string& comment) {
  if (fptr_ == nullptr) return false;
  std::vector<char> c = c_text(comment);
  fits_modify_comment(fptr_, name, c.data(), &status_);
  return status_ == 0;
}

bool File::write_subset(const std::vector<long>& naxes, const std::vector<long>& fpixel,
                        const std::vector<long>& lpixel, const float* values) {
  if (fptr_ == nullptr) return false;
  const std::size_t nd = naxes.size();
  // A null values pointer is reported the same way as a bad axis list.
  if (nd == 0 || fpixel.size() < nd || lpixel.size() < nd || values == nullptr) {
    if (status_ == 0) status_ = BAD_NAXIS;
    return false;
  }
  std::vector<long> ax(naxes), f(fpixel), l(lpixel);
  // const_cast only fits CFITSIO's non-const parameter; group 1 is written.
  fits_write_subset_flt(fptr_, 1, static_cast<long>(nd), ax.data(), f.data(), l.data(),
                        const_cast<float*>(values), &status_);
  return status_ == 0;
}

std::vector<std::string> error_messages() {
  std::vector<std::string> out;
  char msg[FLEN_ERRMSG] = {0};
  // fits_read_errmsg pops the oldest message and returns nonzero while one was there; the buffer
  // is zeroed between messages.
  while (fits_read_errmsg(msg)) {
    out.emplace_back(msg);
    std::memset(msg, 0, sizeof msg);
  }
  return out;
}

std::string error_text(int status) {
  char text[FLEN_STATUS] = {0};
  fits_get_errstatus(status, text);
  return std::string(text);
}

std::string error_stack() {
  std::string all;
  for (const std::string& msg : error_messages()) {
    // Messages are joined by newlines with none trailing; an empty stack gives an empty string.
    if (!all.empty()) all += '\n';
    all += msg;
  }
  return all;
}

}  // namespace vesk::fits

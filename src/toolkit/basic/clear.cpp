/*
 * Each routine overwrites its target with one fill value: -999 when flag is 1, and 0 for any other
 * flag. When verbose is 1, it then prints the contents between two identical tag lines. Vectors
 * and scalars are filled whole. The matrix and three-dimensional forms take raw column-major
 * storage, and the ColMatrix overload hands its vector's storage to the raw matrix form, so both
 * share one fill and one report. The matrix and array reports show at most the first 10 indices
 * along each dimension.
 */
#include "toolkit/basic/clear.h"

#include <algorithm>
#include <string>

#include "platform/format.h"

namespace vesk {

namespace {

// Fill value for flag 1 in the real and complex forms; the integer forms write the literal -999 to
// match it.
constexpr double kMissing = -999.0;

// Prints the routine's bracketed name, which opens and closes every verbose report.
void tag(const char* name) { fmt::print("(4x,a)", {name}); }

}  // namespace

void cleanaclear(std::span<double> a, int flag, int verbose) {
  std::fill(a.begin(), a.end(), flag == 1 ? kMissing : 0.0);
  if (verbose == 1) {
    tag("[CleanAClear]");
    for (double v : a) fmt::print("(4x,a)", {"... a(n): " + fmt::fmt_trim("(f15.8)", v)});
    tag("[CleanAClear]");
  }
}

void cleancclear(std::span<std::complex<double>> a, int flag, int verbose) {
  const double v = flag == 1 ? kMissing : 0.0;
  // Both parts of each complex element get the same value, so flag 1 gives (-999, -999).
  std::fill(a.begin(), a.end(), std::complex<double>(v, v));
  if (verbose == 1) {
    tag("[CleanCClear]");
    for (const std::complex<double>& c : a)
      fmt::print("(4x,a)", {"... real(a(n)) & imag(a(n)): " + fmt::fmt_trim("(e15.8)", c.real()) + " & " +
                                fmt::fmt_trim("(e15.8)", c.imag())});
    tag("[CleanCClear]");
  }
}

void cleanlclear(std::span<int> a, int flag, int verbose) {
  std::fill(a.begin(), a.end(), flag == 1 ? -999 : 0);
  if (verbose == 1) {
    tag("[CleanLClear]");
    for (int v : a) fmt::print("(4x,a)", {"... a(n): " + fmt::fmt_trim("(i15)", v)});
    tag("[CleanLClear]");
  }
}

void cleanmclear(double* a, int nrows, int ncols, int flag, int verbose) {
  const double v = flag == 1 ? kMissing : 0.0;
  // A null pointer or a non-positive size skips the fill. The size product is taken in size_t so
  // that nrows*ncols cannot overflow int, e.g. 50000 x 50000.
  if (a != nullptr && nrows > 0 && ncols > 0)
    std::fill(a, a + static_cast<std::size_t>(nrows) * static_cast<std::size_t>(ncols), v);
  if (verbose == 1) {
    tag("[CleanMClear]");
    // The report covers at most a 10 x 10 corner. With a null pointer ni is 0, so the loops never
    // read storage.
    const int ni = a != nullptr ? std::min(nrows, 10) : 0, nj = std::min(ncols, 10);
    for (int i = 0; i < ni; ++i) {
      for (int j = 0; j < nj; ++j) {
        // Column-major index j*nrows + i, printed with 1-based row and column numbers; e.g. i=2,
        // j=1, nrows=5 reads element 7.
        double x = a[static_cast<std::size_t>(j) * static_cast<std::size_t>(nrows) + static_cast<std::size_t>(i)];
        fmt::print("(4x,a)", {"... a(n,m): " + fmt::fmt_trim("(e15.8)", x) + " " + fmt::fmt_trim("(i8)", i + 1) +
                                  " " + fmt::fmt_trim("(i8)", j + 1)});
      }
    }
    tag("[CleanMClear]");
  }
}

void cleanmclear(ColMatrix& a, int flag, int verbose) {
  // An empty ColMatrix is passed as null with sizes 0, so leftover nrows/ncols on empty storage
  // neither fill nor print.
  cleanmclear(a.data.empty() ? nullptr : a.data.data(), a.data.empty() ? 0 : a.nrows, a.data.empty() ? 0 : a.ncols,
              flag, verbose);
}

void cleantclear(double* a, int n1, int n2, int n3, int flag, int verbose) {
  // Guards both the fill and the report; with a null pointer or a zero size, ni becomes 0 and no
  // element is read.
  const bool any = a != nullptr && n1 > 0 && n2 > 0 && n3 > 0;
  if (any)
    std::fill(a, a + static_cast<std::size_t>(n1) * static_cast<std::size_t>(n2) * static_cast<std::size_t>(n3),
              flag == 1 ? kMissing : 0.0);
  if (verbose == 1) {
    tag("[CleanTClear]");
    const int ni = any ? std::min(n1, 10) : 0, nj = std::min(n2, 10), nk = std::min(n3, 10);
    for (int i = 0; i < ni; ++i) {
      for (int j = 0; j < nj; ++j) {
        for (int k = 0; k < nk; ++k) {
          // The first index runs fastest, so element (i,j,k) sits at (k*n2 + j)*n1 + i; e.g. n1=2,
          // n2=3 and (1,2,1) gives (3+2)*2+1 = 11.
          const std::size_t at = (static_cast<std::size_t>(k) * static_cast<std::size_t>(n2) +
                                  static_cast<std::size_t>(j)) * static_cast<std::size_t>(n1) +
                                 static_cast<std::size_t>(i);
          fmt::print("(4x,a)", {"... a(n,m,o): " + fmt::fmt_trim("(e15.8)", a[at]) + " " +
                                    fmt::fmt_trim("(i8)", i + 1) + " " + fmt::fmt_trim("(i8)", j + 1) + " " +
                                    fmt::fmt_trim("(i8)", k + 1)});
        }
      }
    }
    tag("[CleanTClear]");
  }
}

void cleanrclear(double& a, int flag, int verbose) {
  a = flag == 1 ? kMissing : 0.0;
  if (verbose == 1) {
    tag("[CleanRClear]");
    fmt::print("(4x,a)", {"... a: " + fmt::fmt_trim("(e15.8)", a)});
    tag("[CleanRClear]");
  }
}

void cleaniclear(int& a, int flag, int verbose) {
  a = flag == 1 ? -999 : 0;
  if (verbose == 1) {
    tag("[CleanIClear]");
    fmt::print("(4x,a)", {"... a: " + fmt::fmt_trim("(i8)", a)});
    tag("[CleanIClear]");
  }
}

}  // namespace vesk

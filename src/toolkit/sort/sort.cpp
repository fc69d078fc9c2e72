// Quicksort and Shell sort of double vectors, alone or carrying a companion.
#include "toolkit/sort/sort.h"

#include <algorithm>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/format.h"

namespace vesk {
namespace {

using fmt::say;

void print_vector(std::span<const double> a) {
  if (a.empty()) {
    std::cout << '\n';
    return;
  }
  std::vector<fmt::Arg> args;
  args.reserve(a.size());
  for (double v : a) args.emplace_back(v);
  std::cout << fmt::format("(10(e15.5))", args) << '\n';
}

bool in_order(std::span<const double> a) {
  for (std::size_t i = 0; i + 1 < a.size(); ++i)
    if (a[i] > a[i + 1]) return false;
  return true;
}

void check_report(bool ok, const char* tag) {
  if (ok) {
    say(tag);
    say("... Sorted array is OK");
    say(tag);
  } else {
    say("[PROBLEM_BAS] @@@@@@@@@@@@@@@@@@@@@@@@");
    say(std::string(tag) + " A not sorted @@@@@@@@@@@");
  }
}

// Hoare partition of a[lo..hi] around the pivot a[lo]; returns the first
// index of the upper part. `carry` (may be null) follows every exchange.
int partition(double* a, double* carry, int lo, int hi) {
  const double x = a[lo];
  int i = lo - 1;
  int j = hi + 1;
  for (;;) {
    --j;
    while (j > lo && a[j] > x) --j;
    ++i;
    while (i < hi && a[i] < x) ++i;
    if (i < j) {
      std::swap(a[i], a[j]);
      if (carry) std::swap(carry[i], carry[j]);
      continue;
    }
    int m = (i == j) ? i + 1 : i;
    // Both parts must be non-empty and shorter than the whole; only a NaN
    // pivot can push the split to an end, so keep the loop finite there.
    return std::clamp(m, lo + 1, hi);
  }
}

// Quicksort with an explicit stack: the smaller part is handled first, so
// the stack stays shallow even for input in reverse order. The parts are
// disjoint, so the order in which they are sorted does not change the result.
void quick_core(double* a, double* carry, int n) {
  if (n < 2) return;
  std::vector<std::pair<int, int>> stack;
  stack.reserve(64);
  stack.emplace_back(0, n - 1);
  while (!stack.empty()) {
    auto [lo, hi] = stack.back();
    stack.pop_back();
    while (hi - lo >= 1) {
      int m = partition(a, carry, lo, hi);
      if (m - lo < hi - m + 1) {
        stack.emplace_back(m, hi);
        hi = m - 1;
      } else {
        stack.emplace_back(lo, m - 1);
        lo = m;
      }
    }
  }
}

void shell_core(double* a, double* carry, int n) {
  int gap = n / 2;
  while (gap > 0) {
    for (int i = gap; i < n; ++i) {
      const double t = a[i];
      const double tc = carry ? carry[i] : 0.0;
      int j = i;
      while (j >= gap && a[j - gap] > t) {
        a[j] = a[j - gap];
        if (carry) carry[j] = carry[j - gap];
        j -= gap;
      }
      a[j] = t;
      if (carry) carry[j] = tc;
    }
    gap = (gap == 2) ? 1 : gap * 5 / 11;
  }
}

int clamp_n(int n, std::size_t size) {
  return std::clamp(n, 0, static_cast<int>(std::min<std::size_t>(size, 2147483647u)));
}

template <bool Quick>
void nsort1(std::span<double> a, int verbose, const char* tag) {
  if (verbose == 1) {
    say(tag);
    say("... Origin array is ==");
    print_vector(a);
  }
  if (!in_order(a)) {
    if constexpr (Quick)
      quick_sort1(a, clamp_n(static_cast<int>(a.size()), a.size()));
    else
      shell_sort1(a, clamp_n(static_cast<int>(a.size()), a.size()));
  }
  if (verbose == 1) {
    say("... Sorted array is ==");
    print_vector(a);
    say(tag);
  }
}

template <bool Quick>
void nsort2(std::span<double> a, std::span<double> b, int verbose, const char* tag) {
  if (a.size() != b.size()) {
    say("[PROBLEM_BAS] @@@@@@@@@@@@@@@@@@@@@@@@");
    say(Quick ? "[Quick_Sort2] A & B ==> sizes are diff" : "[Shell_Sort2] A & B ==> sizes are diff");
    return;
  }
  if (verbose == 1) {
    say(tag);
    say("... Origin array is ==");
    print_vector(a);
    say("... Origin array is ==");
    print_vector(b);
  }
  if (!in_order(a)) {
    const int n = clamp_n(static_cast<int>(a.size()), a.size());
    if constexpr (Quick)
      quick_sort2(a, b, n);
    else
      shell_sort2(a, b, n);
  }
  if (verbose == 1) {
    say("... Sorted array is ==");
    print_vector(a);
    say("... Sorted array is ==");
    print_vector(b);
    say(tag);
  }
}

}  // namespace

void quick_sort1(std::span<double> a, int n) { quick_core(a.data(), nullptr, clamp_n(n, a.size())); }

void quick_sort2(std::span<double> a, std::span<double> b, int n) {
  quick_core(a.data(), b.data(), clamp_n(n, std::min(a.size(), b.size())));
}

void shell_sort1(std::span<double> a, int n) { shell_core(a.data(), nullptr, clamp_n(n, a.size())); }

void shell_sort2(std::span<double> a, std::span<double> b, int n) {
  shell_core(a.data(), b.data(), clamp_n(n, std::min(a.size(), b.size())));
}

void quickcheck1(std::span<const double> a, int& sorted, int verbose) {
  const bool ok = in_order(a);
  sorted = ok ? 1 : 0;
  if (verbose == 1) check_report(ok, "[QuickCheck1]");
}

void shellcheck1(std::span<const double> a, int& sorted, int verbose) {
  const bool ok = in_order(a);
  sorted = ok ? 1 : 0;
  if (verbose == 1) check_report(ok, "[ShellCheck1]");
}

void quicknsort1(std::span<double> a, int verbose) { nsort1<true>(a, verbose, "[QuickNSort1]"); }
void shellnsort1(std::span<double> a, int verbose) { nsort1<false>(a, verbose, "[ShellNSort1]"); }
void quicknsort2(std::span<double> a, std::span<double> b, int verbose) {
  nsort2<true>(a, b, verbose, "[QuickNSort2]");
}
void shellnsort2(std::span<double> a, std::span<double> b, int verbose) {
  nsort2<false>(a, b, verbose, "[ShellNSort2]");
}

}  // namespace vesk

// Ascending in-place sorts of double vectors: quicksort (first element as
// pivot) and Shell sort, each alone or carrying a companion vector, with the
// order checks that let an already sorted vector cost one pass.
#pragma once

#include <span>

namespace vesk {

// Sorts a by quicksort unless it is already in order; verbose 1 prints it before and after.
void quicknsort1(std::span<double> a, int verbose = 0);
// Sorts a by Shell sort unless it is already in order; verbose 1 prints it before and after.
void shellnsort1(std::span<double> a, int verbose = 0);
// Sorts a by quicksort carrying b through the same exchanges, unless a is in order; refuses (report, no change) when the lengths differ.
void quicknsort2(std::span<double> a, std::span<double> b, int verbose = 0);
// Sorts a by Shell sort carrying b, unless a is in order; refuses (report, no change) when the lengths differ.
void shellnsort2(std::span<double> a, std::span<double> b, int verbose = 0);
// sorted := 1 when no adjacent pair of a has a(i) > a(i+1), else 0; verbose 1 prints the verdict ("[QuickCheck1]").
void quickcheck1(std::span<const double> a, int& sorted, int verbose = 0);
// The same check with the tag "[ShellCheck1]".
void shellcheck1(std::span<const double> a, int& sorted, int verbose = 0);
// Quicksort of a[0 .. n-1] (n clamped to the vector's length); explicit stack, no deep recursion.
void quick_sort1(std::span<double> a, int n);
// Quicksort of a[0 .. n-1] carrying b[0 .. n-1] (n clamped to both lengths).
void quick_sort2(std::span<double> a, std::span<double> b, int n);
// Shell sort (gaps n/2, then x5/11, ending with 1) of a[0 .. n-1].
void shell_sort1(std::span<double> a, int n);
// Shell sort of a[0 .. n-1] carrying b[0 .. n-1] (n clamped to both lengths).
void shell_sort2(std::span<double> a, std::span<double> b, int n);

}  // namespace vesk

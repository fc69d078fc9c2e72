// The one process-wide uniform random stream: xoshiro256** seeded through
// splitmix64 from a seed vector of seed_size() integers. Results repeat for
// one seed and one order of draws. Before any seeding the stream starts as
// seed_from(0) would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vesk::rng {

// Number of integer elements in the generator's seed.
int seed_size();

// Seeds with s, s+10, s+20, ... (one element for every seed element).
void seed_from(int s);

// Seeds with an explicit vector (size seed_size(); any other size is used as
// it is).
void seed(const std::vector<int>& s);

// While a Detour lives, draws come from the stream seed_from(s) starts; when
// it ends, the stream before it goes on where it was left.
class Detour {
 public:
  explicit Detour(int s);
  ~Detour();
  Detour(const Detour&) = delete;
  Detour& operator=(const Detour&) = delete;

 private:
  std::uint64_t saved_[4];
};

// Next uniform value in [0, 1).
double uniform();

// Fills n values in [0, 1).
void uniform_fill(double* out, std::size_t n);

}  // namespace vesk::rng

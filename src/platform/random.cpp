// The process-wide uniform stream: xoshiro256** (Blackman and Vigna, 2018),
// its 256-bit state filled by splitmix64 from the seed vector. A value in
// [0, 1) takes the upper 53 bits of one output, so 1 is never returned.
#include "platform/random.h"

#include <cstdint>

namespace vesk::rng {

namespace {

constexpr int kSeedSize = 4;

struct State {
  std::uint64_t s[4];
};

std::uint64_t splitmix64(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

inline std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

void fill_state(State& st, const int* seed, std::size_t n) {
  // Every seed element enters the splitmix64 stream in turn, so two seed
  // vectors that differ in any element give unrelated states.
  std::uint64_t x = 0x6A09E667F3BCC909ULL;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t t = x ^ (static_cast<std::uint64_t>(static_cast<std::uint32_t>(seed[i])) +
                           (static_cast<std::uint64_t>(i) << 32));
    x = splitmix64(t);
  }
  for (auto& w : st.s) w = splitmix64(x);
  if ((st.s[0] | st.s[1] | st.s[2] | st.s[3]) == 0) st.s[0] = 1;  // the all-zero state is not allowed
}

State make_default() {
  State st{};
  int seed[kSeedSize];
  for (int i = 0; i < kSeedSize; ++i) seed[i] = 10 * i;
  fill_state(st, seed, kSeedSize);
  return st;
}

State g_state = make_default();

inline std::uint64_t next() {
  std::uint64_t* s = g_state.s;
  const std::uint64_t result = rotl(s[1] * 5, 7) * 9;
  const std::uint64_t t = s[1] << 17;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = rotl(s[3], 45);
  return result;
}

}  // namespace

int seed_size() { return kSeedSize; }

void seed_from(int s) {
  int seed[kSeedSize];
  for (int i = 0; i < kSeedSize; ++i) {
    // s + 10 i without signed overflow.
    seed[i] = static_cast<int>(static_cast<std::uint32_t>(s) + static_cast<std::uint32_t>(10 * i));
  }
  fill_state(g_state, seed, kSeedSize);
}

void seed(const std::vector<int>& s) { fill_state(g_state, s.data(), s.size()); }

Detour::Detour(int s) {
  for (int i = 0; i < 4; ++i) saved_[i] = g_state.s[i];
  seed_from(s);
}

Detour::~Detour() {
  for (int i = 0; i < 4; ++i) g_state.s[i] = saved_[i];
}

// The 53 bits fit a signed integer, whose conversion to double is one
// instruction (an unsigned one is not, without AVX-512); the value is exact
// either way.
inline double to_unit(std::uint64_t r) {
  return static_cast<double>(static_cast<std::int64_t>(r >> 11)) * 0x1.0p-53;
}

double uniform() { return to_unit(next()); }

void uniform_fill(double* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = to_unit(next());
}

}  // namespace vesk::rng

// Deterministic pseudo-random numbers for the simulator.
//
// SplitMix64 is used instead of the <random> engines and distributions
// because its output is fixed by this code alone: the same --seed gives the
// same price paths, tokens and identifiers on every platform and library.
// derive_seed() gives independent streams (one per symbol, one for tokens)
// from one seed and a label.
//
// Thread-safety: a generator is a plain value; use one per thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quilldesk::sim {

class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }

  // Uniform-enough value in [0, n); n must be > 0.
  std::uint64_t below(std::uint64_t n) { return next() % n; }

 private:
  std::uint64_t state_;
};

// A seed for the stream named `label` (FNV-1a of the label mixed with seed).
std::uint64_t derive_seed(std::uint64_t seed, std::string_view label);

// Version-4 UUID text, lower-case, hyphenated (36 characters).
std::string uuid_v4(SplitMix64& rng);

// `length` lower-case hexadecimal digits.
std::string hex_token(SplitMix64& rng, std::size_t length);

}  // namespace quilldesk::sim

/*
 * Derives stream seeds from a seed and a label, and spells generator output as hex text and UUIDs.
 * Callers share the generator by reference, so the order and number of draws decide every later
 * value.
 */
#include "common/rng.hpp"

namespace quilldesk::sim {

std::uint64_t derive_seed(std::uint64_t seed, std::string_view label) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : label) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  SplitMix64 mix(seed ^ h);
  return mix.next();
}

std::string hex_token(SplitMix64& rng, std::size_t length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(length);
  std::uint64_t bits = 0;
  int left = 0;
  // One draw gives 16 digits, lowest four bits first; 17 digits take two draws and drop the other
  // 15.
  while (out.size() < length) {
    if (left == 0) {
      bits = rng.next();
      left = 16;
    }
    out.push_back(kDigits[bits & 0xF]);
    bits >>= 4;
    --left;
  }
  return out;
}

std::string uuid_v4(SplitMix64& rng) {
  std::string hex = hex_token(rng, 32);
  hex[12] = '4';
  static constexpr char kVariant[] = "89ab";
  hex[16] = kVariant[rng.below(4)];
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

}  // namespace quilldesk::sim

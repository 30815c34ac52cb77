// The fuzz targets' own assertion: a broken invariant ends the run at once,
// in the libFuzzer build and in the replay tests alike (NDEBUG or not).
#pragma once

#include <cstdlib>

namespace quilldesk::fuzz {

inline void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace quilldesk::fuzz

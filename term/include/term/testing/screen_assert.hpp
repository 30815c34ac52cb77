// Screen comparison for GoogleTest tests of anything drawn with this layer:
//
//   EXPECT_TRUE(ScreensEqual(backend.buffer(), expected));
//
// compares whole buffers (text and the style of every cell) and on failure
// prints both screens and the differing cells. Include it from tests only:
// it needs GoogleTest, which the library itself does not link.
#pragma once

#include <gtest/gtest.h>

#include "term/buffer.hpp"
#include "term/buffer_debug.hpp"

namespace term {

inline ::testing::AssertionResult ScreensEqual(const Buffer& actual, const Buffer& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "\nactual " << describe(actual) << "expected " << describe(expected) << "differences:\n"
         << describe_difference(actual, expected);
}

}  // namespace term

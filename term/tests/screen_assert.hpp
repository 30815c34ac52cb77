// Screen comparison for tests: whole buffers, with both screens and the
// differing cells printed on failure.
#pragma once

#include <gtest/gtest.h>

#include "term/buffer.hpp"
#include "term/buffer_debug.hpp"

namespace term {

inline ::testing::AssertionResult ScreensEqual(const Buffer& actual, const Buffer& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\nactual " << describe(actual) << "expected "
                                       << describe(expected) << "differences:\n"
                                       << describe_difference(actual, expected);
}

}  // namespace term

// Human-readable forms of a Buffer, for test failures and debugging.
//
// describe() shows a buffer as its rows of text, each between quotes, followed
// by the runs of cells whose style is not the default; describe_difference()
// lists the cells where two buffers differ. PrintTo lets GoogleTest print a
// Buffer with describe() when an equality check fails, without this library
// depending on GoogleTest.
//
// Pure functions; safe from any thread on buffers no one is writing.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "term/buffer.hpp"

namespace term {

// The symbols of each row, continuation cells skipped.
std::vector<std::string> buffer_lines(const Buffer& buffer);

std::string describe(const Buffer& buffer);

// Empty when the buffers are equal; otherwise their areas when those differ,
// else the first differing cells with both versions.
std::string describe_difference(const Buffer& actual, const Buffer& expected);

void PrintTo(const Buffer& buffer, std::ostream* out);

}  // namespace term

/*
 * Prints a disconnected app's screen to stdout; it compares nothing, so changed output cannot fail
 * it.
 */
#include <gtest/gtest.h>
#include <iostream>
#include "screen_check.hpp"
#include "test_app.hpp"
using namespace quilldesk;
using namespace quilldesk::testing;
TEST(Dump, Screens) {
  auto app = test_app();
  auto s = draw_screen(app, 120, 20);
  // The quotes make any trailing spaces visible.
  for (auto& l : screen_lines(s)) std::cout << "\"" << l << "\",\n";
  std::cout << term::describe(s);
}

/*
 * Renders absent text as None and present text as its debug form inside Some(...), for strings and
 * streams.
 */
#include "types/optional_text.hpp"

#include <ostream>

#include "base/debug_form.hpp"

namespace quilldesk {

std::string debug_form(const OptionalText& text) {
  if (!text) return "None";
  return "Some(" + debug_form(*text) + ")";
}

std::ostream& operator<<(std::ostream& out, const OptionalText& text) {
  return out << debug_form(text);
}

}  // namespace quilldesk

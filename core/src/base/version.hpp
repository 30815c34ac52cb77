// The version of the programs built from this tree.
#pragma once

#include <string_view>

namespace quilldesk {

// The version and, when the program was built from a git checkout, the
// commit it was built from: "0.9.137 (4d7e0b2a)", else "0.9.137". Defined in
// a source file written at build time (cmake/version_text.cmake).
std::string_view version_text();

}  // namespace quilldesk

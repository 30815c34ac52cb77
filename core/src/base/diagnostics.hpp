// Diagnostic lines of package core on the standard error stream.
//
// Each module that writes optional lines keeps its own switch, read once on
// first use from QUILLDESK_DEBUG (set to any text, the empty text included,
// means on):
//
//   bool debug_on() { static const bool on = debug_switch_from_environment(); return on; }
//
// diag_line writes one whole line with a single write so that lines from
// different threads never interleave mid-line. The line's control
// characters are escaped first (escape_controls, debug_form.hpp): the server
// texts that lines quote (symbols, reasons, routes, bodies) cannot break a
// line in two. Thread-safe.
#pragma once

#include <string_view>

namespace quilldesk {

bool debug_switch_from_environment();
void diag_line(std::string_view line);

}  // namespace quilldesk

/*
 * Caches the switch in a function-local static, initialised under the language's own lock.
 */
#include "dxtrade/http/debug_switch.hpp"

#include "base/diagnostics.hpp"

namespace quilldesk::dxtrade {

bool debug_enabled() {
  static const bool on = debug_switch_from_environment();
  return on;
}

}  // namespace quilldesk::dxtrade

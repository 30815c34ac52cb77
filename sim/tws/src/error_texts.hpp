// The texts TWS sends with the error and notice codes this server uses.
//
// Thread-safety: pure function.
#pragma once

#include <string>

namespace quilldesk::twssim {

// The text of `code` about request or order `id` (some texts name the id);
// "Simulated error <code>" for codes without a known text; "" for 320, whose
// whole text the caller writes.
std::string error_text(int code, long long id);

}  // namespace quilldesk::twssim

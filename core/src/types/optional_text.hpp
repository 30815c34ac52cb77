// OptionalText: an order's optional text, a std::optional<std::string>.
//
// The name the records use for their free texts (ids, times, reasons); the
// words an order is reported in have codes of their own
// (types/order_codes.hpp).
#pragma once

#include <optional>
#include <string>

namespace quilldesk {

using OptionalText = std::optional<std::string>;

}  // namespace quilldesk

// The REST paths an order goes to, spelled out as the server receives them.
#pragma once

namespace quilldesk::testing {

inline constexpr const char* kOrderPath = "/api/orders/single";
inline constexpr const char* kPreCheckPath = "/api/prospectiveMetrics/orders/single";

}  // namespace quilldesk::testing

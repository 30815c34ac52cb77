// Json: the JSON library's value tree, the one tree type every reader here
// builds (json_tree_builder.hpp) and every field table reads
// (json_field_table.hpp). Declared only; include <nlohmann/json.hpp> to use it.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace quilldesk {

using Json = nlohmann::json;

}  // namespace quilldesk

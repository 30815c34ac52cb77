// The bytes a kernel keyring entry of ours holds around its secret.
//
// The kernel refuses empty payloads for "user" keys, so every payload starts
// with a short format tag ("qd1:") and an empty secret is stored as the tag
// alone. Whatever follows the tag is the secret, byte for byte (NULs and
// invalid UTF-8 included).
//
// Pure; thread-safe. The results hold secrets: callers wipe them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quilldesk {

// The payload stored for `secret`.
[[nodiscard]] std::string keyring_payload(std::string_view secret);

// The secret of a stored payload; nothing when the payload lacks the tag
// (an entry of another program or an unknown format).
[[nodiscard]] std::optional<std::string> secret_from_keyring_payload(std::string_view payload);

}  // namespace quilldesk

// libFuzzer target: the bytes of a kernel keyring entry as the credential
// store reads them back, and any secret as it is stored.
//
// Besides the sanitizers' findings it checks the format's promises: a
// payload that reads as a secret is exactly that secret's payload (nothing
// before the tag, nothing lost after it), and every secret, whatever its
// bytes, reads back unchanged from its own payload.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/keyring_payload.hpp"
#include "fuzz_check.hpp"

namespace {

using quilldesk::fuzz::check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quilldesk;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (const auto secret = secret_from_keyring_payload(bytes)) {
    check(keyring_payload(*secret) == bytes);
  }
  const auto payload = keyring_payload(bytes);
  check(!payload.empty());
  const auto back = secret_from_keyring_payload(payload);
  check(back.has_value() && *back == bytes);
  return 0;
}

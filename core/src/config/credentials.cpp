/*
 * Stores a login as two secrets, in a kernel keyring or in memory, and wraps loading, saving and
 * verified saving around either store. The keyring store turns the user into a key description and
 * the secret into a tagged payload, so reading and writing must agree on description, key type and
 * tag. Store failures travel as plain text until load_credentials and save_credentials turn them
 * into config errors. The keyring store keeps just its settings between calls, while the memory
 * store guards three maps with one mutex.
 */
#include "config/credentials.hpp"

#include "config/keyring_payload.hpp"

#include <keyutils.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>

#include <fmt/format.h>

namespace quilldesk {

namespace {

constexpr std::string_view kPayloadTag = "qd1:";
// The kernel's key type, not the name of a keyring. Searching and adding must pass the same type,
// or a stored key is not found.
constexpr const char* kKeyType = "user";

// The kernel gives a new key to its possessor alone (the owning user may only
// view it). A process started outside the login session (by a service
// manager, in a container) does not possess the user keyring's keys, so the
// owning user may also find and read them. Group and others get nothing.
constexpr key_perm_t kKeyPermissions = KEY_POS_ALL | KEY_USR_VIEW | KEY_USR_READ | KEY_USR_SEARCH;

// These are special ids that the kernel resolves for the calling process at each call. The User
// case leaves the switch so that the function ends in a return for any value.
key_serial_t keyring_id(KeyringKind kind) {
  switch (kind) {
    case KeyringKind::Session:
      return KEY_SPEC_SESSION_KEYRING;
    case KeyringKind::Process:
      return KEY_SPEC_PROCESS_KEYRING;
    case KeyringKind::User:
      break;
  }
  return KEY_SPEC_USER_KEYRING;
}

// The same words that from_environment accepts, so an error text names the keyring as the setting
// spells it.
std::string_view keyring_name(KeyringKind kind) {
  switch (kind) {
    case KeyringKind::Session:
      return "session";
    case KeyringKind::Process:
      return "process";
    case KeyringKind::User:
      break;
  }
  return "user";
}

// The user "username" gives "quilldesk:username". Reads and writes both build the description
// here, so changing the format would orphan entries already stored.
std::string key_description(std::string_view user) {
  return fmt::format("{}:{}", kCredentialService, user);
}

// Takes the error number as an argument because later calls may overwrite errno. ENOKEY gets its
// own wording as the ordinary case of a missing entry.
std::string system_failure(int error, std::string_view description, KeyringKind kind) {
  if (error == ENOKEY) {
    return fmt::format("no entry {} in the {} keyring", description, keyring_name(kind));
  }
  return fmt::format("{} ({} in the {} keyring)", std::generic_category().message(error),
                     description, keyring_name(kind));
}

// Owns a buffer from keyctl_read_alloc and wipes it before freeing: it holds a
// secret.
struct KeyPayload {
  // Null until a read succeeds, and then the destructor has nothing to do. The struct is the
  // buffer's sole owner, so a copy would free it twice.
  void* data = nullptr;
  long size = 0;
  ~KeyPayload() {
    if (data) {
      explicit_bzero(data, static_cast<std::size_t>(size));
      std::free(data);
    }
  }
};

}  // namespace

std::string keyring_payload(std::string_view secret) {
  std::string payload;
  payload.reserve(kPayloadTag.size() + secret.size());
  payload.append(kPayloadTag).append(secret);
  return payload;
}

std::optional<std::string> secret_from_keyring_payload(std::string_view payload) {
  if (!payload.starts_with(kPayloadTag)) return std::nullopt;
  // Copies the bytes, so the result outlives the buffer behind the view. "qd1:abc" gives "abc",
  // and "qd1:" gives an empty secret, which is still a value and differs from nullopt.
  return std::string(payload.substr(kPayloadTag.size()));
}

// ---- KeyringCredentialStore ----

KeyringCredentialStore::KeyringCredentialStore(KeyringKind keyring) : keyring_(keyring) {}

// The message must not be empty, since an empty one means a usable store. keyring_ keeps its
// default here but is not consulted, as reads and writes check the message first.
KeyringCredentialStore::KeyringCredentialStore(std::string configuration_error)
    : configuration_error_(std::move(configuration_error)) {}

KeyringCredentialStore KeyringCredentialStore::from_environment() {
  // getenv needs a terminated string, which a string_view does not promise, hence the temporary
  // std::string.
  const char* value = std::getenv(std::string(kEnvironmentVariable).c_str());
  if (value == nullptr) return KeyringCredentialStore(KeyringKind::User);
  const std::string_view name = value;
  if (name == "user") return KeyringCredentialStore(KeyringKind::User);
  if (name == "session") return KeyringCredentialStore(KeyringKind::Session);
  if (name == "process") return KeyringCredentialStore(KeyringKind::Process);
  // The comparisons are exact, so "User" ends up here, and so does a variable that is set but
  // empty.
  return KeyringCredentialStore(fmt::format(
      "{} is \"{}\"; expected \"user\", \"session\" or \"process\"", kEnvironmentVariable, name));
}

StoreResult KeyringCredentialStore::read_secret(std::string_view user) {
  if (!configuration_error_.empty()) return std::unexpected(configuration_error_);
  const std::string description = key_description(user);
  // keyctl_search looks only in the chosen keyring (and keyrings linked from
  // it), unlike request_key, which walks all of the process's keyrings.
  const long key = keyctl_search(keyring_id(keyring_), kKeyType, description.c_str(), 0);
  if (key < 0) return std::unexpected(system_failure(errno, description, keyring_));
  KeyPayload payload;
  // The call allocates the buffer and payload takes ownership of it, so every return below wipes
  // and frees it.
  payload.size = keyctl_read_alloc(static_cast<key_serial_t>(key), &payload.data);
  if (payload.size < 0) {
    // The destructor converts size to an unsigned length, where -1 would become a huge count.
    payload.size = 0;
    return std::unexpected(system_failure(errno, description, keyring_));
  }
  // Built with an explicit length because a secret may contain NUL bytes. The view is valid only
  // while payload lives.
  const std::string_view bytes(static_cast<const char*>(payload.data),
                               static_cast<std::size_t>(payload.size));
  auto secret = secret_from_keyring_payload(bytes);
  if (!secret) {
    return std::unexpected(fmt::format("entry {} in the {} keyring has an unknown format",
                                       description, keyring_name(keyring_)));
  }
  return std::move(*secret);
}

StoreStatus KeyringCredentialStore::write_secret(std::string_view user, std::string_view secret) {
  if (!configuration_error_.empty()) return std::unexpected(configuration_error_);
  const std::string description = key_description(user);
  // Not const, so that it can be wiped after the call.
  std::string payload = keyring_payload(secret);
  // add_key replaces the payload of an existing key with the same type and
  // description in that keyring, so this both creates and updates.
  const key_serial_t key =
      add_key(kKeyType, description.c_str(), payload.data(), payload.size(), keyring_id(keyring_));
  // Saved at once, before the wipe or the formatting can change errno.
  const int error = errno;
  // Wiped ahead of both outcomes. Unlike a plain memset, explicit_bzero is not optimised away.
  explicit_bzero(payload.data(), payload.size());
  if (key < 0) return std::unexpected(system_failure(error, description, keyring_));
  // Also for a key that existed already: one stored by an older version
  // still has the kernel's possessor-only permissions.
  if (keyctl_setperm(key, kKeyPermissions) < 0) {
    // The new payload is already in the keyring at this point, although the caller is told of a
    // failure.
    return std::unexpected(
        fmt::format("cannot set permissions: {}", system_failure(errno, description, keyring_)));
  }
  return {};
}

// ---- MemoryCredentialStore ----

StoreResult MemoryCredentialStore::read_secret(std::string_view user) {
  std::lock_guard lock(mutex_);
  // An injected failure hides a stored entry without removing it, so the entry can be read again
  // after clear_failures.
  if (auto f = read_failures_.find(user); f != read_failures_.end()) {
    return std::unexpected(f->second);
  }
  auto it = secrets_.find(user);
  if (it == secrets_.end()) {
    return std::unexpected(fmt::format("no entry {}", key_description(user)));
  }
  return it->second;
}

StoreStatus MemoryCredentialStore::write_secret(std::string_view user, std::string_view secret) {
  std::lock_guard lock(mutex_);
  // Checked before the map is touched, so a failing write leaves the previous secret in place.
  if (auto f = write_failures_.find(user); f != write_failures_.end()) {
    return std::unexpected(f->second);
  }
  secrets_.insert_or_assign(std::string(user), std::string(secret));
  return {};
}

// A second call for the same user replaces the message. Reads and writes have separate tables, so
// failing one does not affect the other.
void MemoryCredentialStore::fail_reads(std::string_view user, std::string message) {
  std::lock_guard lock(mutex_);
  read_failures_.insert_or_assign(std::string(user), std::move(message));
}

void MemoryCredentialStore::fail_writes(std::string_view user, std::string message) {
  std::lock_guard lock(mutex_);
  write_failures_.insert_or_assign(std::string(user), std::move(message));
}

// Drops the injected failures only; stored secrets stay.
void MemoryCredentialStore::clear_failures() {
  std::lock_guard lock(mutex_);
  read_failures_.clear();
  write_failures_.clear();
}

std::size_t MemoryCredentialStore::size() const {
  std::lock_guard lock(mutex_);
  return secrets_.size();
}

// ---- load / save ----

namespace config {

Result<Credentials> load_credentials(CredentialStore& store) {
  auto username = store.read_secret(kUsernameEntry);
  if (!username) {
    return fail(
        Error::config(fmt::format("Failed to load username from keyring: {}", username.error())));
  }
  auto password = store.read_secret(kPasswordEntry);
  if (!password) {
    return fail(
        Error::config(fmt::format("Failed to load password from keyring: {}", password.error())));
  }
  return Credentials{std::move(*username), std::move(*password)};
}

Result<void> save_credentials(CredentialStore& store, std::string_view username,
                              std::string_view password) {
  // The two writes are separate steps. If the password write fails, the username written here is
  // not rolled back.
  if (auto r = store.write_secret(kUsernameEntry, username); !r) {
    return fail(Error::config(fmt::format("Failed to save username to keyring: {}", r.error())));
  }
  if (auto r = store.write_secret(kPasswordEntry, password); !r) {
    return fail(Error::config(fmt::format("Failed to save password to keyring: {}", r.error())));
  }
  return {};
}

std::expected<void, std::string> store_login_checked(CredentialStore& store,
                                                     std::string_view username,
                                                     std::string_view password) {
  if (auto saved = save_credentials(store, username, password); !saved) {
    return std::unexpected(saved.error().display());
  }
  // Goes through load_credentials, so the check takes the same path as a later load and reports
  // its errors in the same words.
  auto stored = load_credentials(store);
  if (!stored) return std::unexpected(stored.error().display());
  if (stored->username != username) {
    return std::unexpected(std::string("the keyring gave back a different username"));
  }
  if (stored->password != password) {
    return std::unexpected(std::string("the keyring gave back a different password"));
  }
  return {};
}

}  // namespace config
}  // namespace quilldesk

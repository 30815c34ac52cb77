// The DXtrade login kept in the platform's secret store, never in config.toml.
//
// Two entries under the service "quilldesk": user "username" holds the login
// name, user "password" the password; both are secrets. CredentialStore is the
// seam: KeyringCredentialStore reaches the Linux kernel key-retention service,
// MemoryCredentialStore keeps the entries in memory for tests. Nothing is
// cached: every load reads the store again.
//
// load_credentials / save_credentials wrap a store and fail with
// Error::config carrying one of four fixed texts around the store's own
// message:
//   "Failed to load username from keyring: {}"
//   "Failed to load password from keyring: {}"
//   "Failed to save username to keyring: {}"   (the password is not touched)
//   "Failed to save password to keyring: {}"
// Secrets never appear in an error text or a diagnostic line.
//
// Thread-safety: both stores may be called from several threads at once (the
// event loop and the connect thread do so); they hold no lock of the caller.
#pragma once

#include <expected>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace quilldesk {

inline constexpr std::string_view kCredentialService = "quilldesk";
inline constexpr std::string_view kUsernameEntry = "username";
inline constexpr std::string_view kPasswordEntry = "password";

// The store's own description of a failure, e.g. "no entry quilldesk:username
// in the user keyring". Never contains a secret.
using StoreResult = std::expected<std::string, std::string>;
using StoreStatus = std::expected<void, std::string>;

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The secret of (service "quilldesk", user). A missing entry is a failure.
  [[nodiscard]] virtual StoreResult read_secret(std::string_view user) = 0;
  // Creates or replaces the secret; empty secrets are stored as given.
  [[nodiscard]] virtual StoreStatus write_secret(std::string_view user,
                                                 std::string_view secret) = 0;
};

// Which kernel keyring holds the entries.
enum class KeyringKind { User, Session, Process };

// Entries are kernel "user" keys described "quilldesk:<user>" in the chosen
// keyring (searched there, and in keyrings linked from it). The payload carries
// a short format tag because the kernel refuses an empty payload while an
// empty password must round-trip. Every write also sets the key's
// permissions so that the owning user can find and read it without
// possessing it (a process outside the login session); group and others get
// nothing. A write whose permissions cannot be set fails.
class KeyringCredentialStore final : public CredentialStore {
 public:
  static constexpr std::string_view kEnvironmentVariable = "QUILLDESK_KEYRING";

  explicit KeyringCredentialStore(KeyringKind keyring);

  // The keyring named by QUILLDESK_KEYRING: "user" (also when unset),
  // "session" or "process". Any other value gives a store whose every call
  // fails naming the value: a typo must never fall back to the user's real
  // entries, which is what tests and the demo rely on.
  static KeyringCredentialStore from_environment();

  StoreResult read_secret(std::string_view user) override;
  StoreStatus write_secret(std::string_view user, std::string_view secret) override;

 private:
  explicit KeyringCredentialStore(std::string configuration_error);

  // Constant after construction.
  KeyringKind keyring_ = KeyringKind::User;
  std::string configuration_error_;  // non-empty: every call fails with it
};

// In-memory entries for tests, with failures injectable per user.
class MemoryCredentialStore final : public CredentialStore {
 public:
  StoreResult read_secret(std::string_view user) override;
  StoreStatus write_secret(std::string_view user, std::string_view secret) override;

  // Every later read (write) of `user` fails with `message` until cleared.
  void fail_reads(std::string_view user, std::string message);
  void fail_writes(std::string_view user, std::string message);
  void clear_failures();
  // Number of entries held (lets tests check that nothing was stored).
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  // Guarded by mutex_.
  std::map<std::string, std::string, std::less<>> secrets_;
  std::map<std::string, std::string, std::less<>> read_failures_;
  std::map<std::string, std::string, std::less<>> write_failures_;
};

struct Credentials {
  std::string username;
  std::string password;
};

namespace config {

[[nodiscard]] Result<Credentials> load_credentials(CredentialStore& store);
[[nodiscard]] Result<void> save_credentials(CredentialStore& store, std::string_view username,
                                            std::string_view password);

// Stores the login and reads it back. A store may accept writes it cannot
// read back (a kernel keyring this process does not possess, as under a
// service manager or in a container); whoever then drops the login from
// elsewhere would leave the password nowhere. The failure names what went
// wrong ("config error: Failed to save ...", "the keyring gave back a
// different password"), never a secret.
[[nodiscard]] std::expected<void, std::string> store_login_checked(CredentialStore& store,
                                                                   std::string_view username,
                                                                   std::string_view password);

}  // namespace config
}  // namespace quilldesk

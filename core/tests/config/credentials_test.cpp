/*
 * Checks that a username and password pair survives saving and loading through a credential store,
 * and that a failure yields an exact message naming the entry at fault. The first group uses an
 * in-memory store whose reads and writes can be made to fail on demand. The second runs the same
 * save and load functions against the Linux kernel keyring, with a fixture that swaps in an empty
 * session keyring before each test body. There, direct keyctl calls check presence, permissions
 * and access from another process independently of the store.
 */
#include "config/credentials.hpp"

#include <keyutils.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"

namespace quilldesk {
namespace {

using test_support::ScopedEnv;

// ---- the four texts around any store ----

TEST(Credentials, EmptyStoreFailsWithUsernameMessage) {
  MemoryCredentialStore store;
  auto loaded = config::load_credentials(store);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().display(),
            "config error: Failed to load username from keyring: no entry quilldesk:username");
}

// A login is saved first, so both entries exist and the injected "denied" is the sole cause of
// failure. In the password case the username read succeeds, which shows that the error names the
// entry that failed rather than the first one read.
TEST(Credentials, LoadFailuresNameTheEntry) {
  struct Case {
    const char* name;
    const char* failing_user;
    std::string display;
  };
  const std::vector<Case> cases = {
      {"username", "username", "config error: Failed to load username from keyring: denied"},
      {"password", "password", "config error: Failed to load password from keyring: denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryCredentialStore store;
    ASSERT_TRUE(config::save_credentials(store, "trader", "pw").has_value());
    store.fail_reads(c.failing_user, "denied");
    auto loaded = config::load_credentials(store);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().display(), c.display);
  }
}

TEST(Credentials, EmptyPasswordIsStoredAsGiven) {
  MemoryCredentialStore store;
  ASSERT_TRUE(config::save_credentials(store, " trader ", "").has_value());
  auto loaded = config::load_credentials(store);
  // The streamed text is evaluated only when the assertion fails, so error() is not called on a
  // result that holds a value.
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  EXPECT_EQ(loaded->username, " trader ");
  EXPECT_EQ(loaded->password, "");
}

// Relies on the username being written before the password: when the first write fails, the save
// must stop there. Otherwise the store would pair "old-user" with "new-pw".
TEST(Credentials, FailedUsernameSaveLeavesOldPasswordAlone) {
  MemoryCredentialStore store;
  ASSERT_TRUE(config::save_credentials(store, "old-user", "old-pw").has_value());
  store.fail_writes("username", "read-only");
  auto saved = config::save_credentials(store, "new-user", "new-pw");
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().display(), "config error: Failed to save username to keyring: read-only");
  store.clear_failures();
  // Reads each entry directly instead of through load_credentials, so each half of the old login
  // is checked separately.
  EXPECT_EQ(store.read_secret("password"), "old-pw");
  EXPECT_EQ(store.read_secret("username"), "old-user");
}

TEST(Credentials, FailedPasswordSaveNamesPassword) {
  MemoryCredentialStore store;
  store.fail_writes("password", "quota");
  auto saved = config::save_credentials(store, "u", "p");
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().display(), "config error: Failed to save password to keyring: quota");
}

// ---- the kernel keyring ----

// Each test runs in a fresh anonymous session keyring of this process, so
// the user's own keyrings are never read or written.
class KernelKeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A null name asks for a new anonymous keyring. Skipping in SetUp also keeps the test body
    // from running, so a system that refuses the call reports a skip, not a failure.
    if (keyctl_join_session_keyring(nullptr) < 0) {
      GTEST_SKIP() << "kernel keyring unavailable: " << std::strerror(errno);
    }
  }

  // Whether the session keyring holds an entry, looked up without the store.
  static bool session_has(const char* description) {
    // The final 0 means a found key is not linked into another keyring, so the lookup changes
    // nothing. The result is a key serial, or -1 when nothing matches.
    return keyctl_search(KEY_SPEC_SESSION_KEYRING, "user", description, 0) >= 0;
  }
};

TEST_F(KernelKeyringTest, StoresReadsAndReplacesLogin) {
  KeyringCredentialStore store(KeyringKind::Session);

  auto empty = config::load_credentials(store);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().display(),
            "config error: Failed to load username from keyring: no entry quilldesk:username in "
            "the session keyring");

  // The kernel refuses a "user" key with a zero-length payload, so an empty password has to be
  // held in some non-empty form and still load as "".
  ASSERT_TRUE(config::save_credentials(store, "trader", "").has_value());
  auto first = config::load_credentials(store);
  ASSERT_TRUE(first.has_value()) << first.error().display();
  EXPECT_EQ(first->username, "trader");
  EXPECT_EQ(first->password, "");

  using namespace std::string_literals;
  // The s suffix keeps the bytes after the embedded NUL; a plain char pointer would end the string
  // there. The value also covers non-ASCII bytes, a colon, a newline and quotes.
  const std::string awkward = "p\xc3\xa4ss:\n\"quoted\"\0end"s;
  ASSERT_TRUE(config::save_credentials(store, "trader2", awkward).has_value());
  auto second = config::load_credentials(store);
  ASSERT_TRUE(second.has_value()) << second.error().display();
  EXPECT_EQ(second->username, "trader2");
  EXPECT_EQ(second->password, awkward);
  EXPECT_TRUE(session_has("quilldesk:username"));
  EXPECT_TRUE(session_has("quilldesk:password"));
}

// The permission field of `keyctl describe`: "type;uid;gid;perm;description".
std::optional<key_perm_t> key_permissions(key_serial_t key) {
  char* text = nullptr;
  if (keyctl_describe_alloc(key, &text) < 0) return std::nullopt;
  const std::string description = text;
  std::free(text);
  // Finds the third semicolon. For "user;1000;1000;3f0b0000;name" the positions are 4, 9 and 14,
  // so parsing starts at 15 and stoul stops at the next semicolon, giving 0x3f0b0000. The npos
  // check in the loop matters because npos + 1 wraps to 0 and would restart the search.
  std::size_t field = 0;
  for (int i = 0; i < 3 && field != std::string::npos; ++i)
    field = description.find(';', field + 1);
  if (field == std::string::npos) return std::nullopt;
  return static_cast<key_perm_t>(std::stoul(description.substr(field + 1), nullptr, 16));
}

// Whether a child process, in a session keyring of its own and so no longer
// possessing `key`, can read it as its owning user.
bool readable_without_possession(key_serial_t key) {
  const pid_t child = ::fork();
  if (child == 0) {
    char buffer[256];
    // Joining a new session keyring affects the child alone; the parent still possesses the key.
    // The child leaves through _exit so that it neither runs the parent's exit handlers nor
    // flushes copied output buffers.
    const bool read =
        keyctl_join_session_keyring(nullptr) >= 0 && keyctl_read(key, buffer, sizeof buffer) >= 0;
    ::_exit(read ? 0 : 1);
  }
  int status = 0;
  // A failed fork or wait counts as not readable, as does a child killed by a signal.
  if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(KernelKeyringTest, OwningUserCanReadEntriesWithoutPossessingThem) {
  // An entry stored before keys got their permissions set: the kernel's
  // default lets only the possessor read it.
  constexpr std::string_view kOld = "qd1:old-user";
  ASSERT_GE(
      add_key("user", "quilldesk:username", kOld.data(), kOld.size(), KEY_SPEC_SESSION_KEYRING), 0);

  KeyringCredentialStore store(KeyringKind::Session);
  // The username entry already exists with default permissions while the password entry is new, so
  // this one save covers setting permissions on both a replaced and a newly created key.
  ASSERT_TRUE(config::save_credentials(store, "trader", "pw").has_value());
  for (const char* entry : {"quilldesk:username", "quilldesk:password"}) {
    SCOPED_TRACE(entry);
    const long key = keyctl_search(KEY_SPEC_SESSION_KEYRING, "user", entry, 0);
    ASSERT_GE(key, 0);
    // The expected mask is 0x3f0b0000: all possessor bits, plus view, read and search for the
    // owning user. Equality also rejects extra bits, such as user write or any group access.
    EXPECT_EQ(key_permissions(static_cast<key_serial_t>(key)),
              KEY_POS_ALL | KEY_USR_VIEW | KEY_USR_READ | KEY_USR_SEARCH);
    EXPECT_TRUE(readable_without_possession(static_cast<key_serial_t>(key)));
  }
}

TEST_F(KernelKeyringTest, MissingPasswordEntryNamesPassword) {
  KeyringCredentialStore store(KeyringKind::Session);
  // Writes one half of a login directly, since save_credentials would store both.
  ASSERT_TRUE(store.write_secret("username", "trader").has_value());
  auto loaded = config::load_credentials(store);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().display(),
            "config error: Failed to load password from keyring: no entry quilldesk:password in "
            "the session keyring");
}

TEST_F(KernelKeyringTest, EnvironmentChoosesKeyringAndRejectsUnknownNames) {
  {
    ScopedEnv env("QUILLDESK_KEYRING", "session");
    KeyringCredentialStore store = KeyringCredentialStore::from_environment();
    ASSERT_TRUE(config::save_credentials(store, "env-user", "env-pw").has_value());
    EXPECT_TRUE(session_has("quilldesk:username"));
  }
  {
    // Differs from the accepted name only in its capital S, so matching must be case-sensitive.
    ScopedEnv env("QUILLDESK_KEYRING", "Session");
    // An unknown name still produces a store; the refusal surfaces as an error from each later
    // save or load, with the usual prefix for the username entry.
    KeyringCredentialStore store = KeyringCredentialStore::from_environment();
    auto saved = config::save_credentials(store, "other", "other");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().display(),
              "config error: Failed to save username to keyring: QUILLDESK_KEYRING is "
              "\"Session\"; expected \"user\", \"session\" or \"process\"");
    auto loaded = config::load_credentials(store);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().display(),
              "config error: Failed to load username from keyring: QUILLDESK_KEYRING is "
              "\"Session\"; expected \"user\", \"session\" or \"process\"");
  }
  // The refused store wrote nothing: the earlier login is intact.
  KeyringCredentialStore session(KeyringKind::Session);
  // This store is given its keyring kind directly, so the check does not depend on the variable.
  // Had the refused save reached the session keyring, "other" would appear here.
  auto loaded = config::load_credentials(session);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  EXPECT_EQ(loaded->username, "env-user");
  EXPECT_EQ(loaded->password, "env-pw");
}

}  // namespace
}  // namespace quilldesk

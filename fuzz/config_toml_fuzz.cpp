// libFuzzer target: arbitrary bytes as the configuration file, through
// Config::load (file reading, UTF-8 check, TOML parsing, the records, the
// login move into the credential store) and back through config::to_toml,
// the text Config::save writes.
//
// Loading only reads a path, so each input is written to a file in a private
// temporary directory (under TMPDIR), made once per process and removed at
// exit. An in-memory credential store stands in for the keyring.
//
// Besides the sanitizers' findings it checks what config.hpp promises:
//   - a failed load is a config error, stores nothing and leaves the file as
//     it was;
//   - a successful load either leaves the file alone and stores nothing, or
//     stores the login and rewrites the file as the loaded configuration;
//   - a loaded configuration can be written, and the written text loads
//     again to the same configuration (a NaN quantity counts as equal to a
//     NaN), without a login, and writes the same text again.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "config/credentials.hpp"
#include "config/key_spec.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace quilldesk;
namespace fs = std::filesystem;

using quilldesk::fuzz::check;

class WorkDir {
 public:
  WorkDir() {
    std::string pattern = (fs::temp_directory_path() / "qd-config-fuzz-XXXXXX").string();
    check(::mkdtemp(pattern.data()) != nullptr);
    path_ = pattern;
  }
  ~WorkDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  fs::path operator/(const char* name) const { return path_ / name; }

 private:
  fs::path path_;
};

const WorkDir& work_dir() {
  static const WorkDir dir;
  return dir;
}

void write_file(const fs::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  check(fd >= 0);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    check(n > 0);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

std::string read_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  check(fd >= 0);
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    check(n >= 0);
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

bool same_number(std::optional<double> a, std::optional<double> b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  if (std::isnan(*a) || std::isnan(*b)) return std::isnan(*a) && std::isnan(*b);
  return *a == *b;
}

// Config::operator==, except that NaN equals NaN.
bool same_config(Config a, Config b) {
  if (a.hotkeys.size() != b.hotkeys.size()) return false;
  for (std::size_t i = 0; i < a.hotkeys.size(); ++i) {
    auto& x = a.hotkeys[i];
    auto& y = b.hotkeys[i];
    if (!same_number(x.quantity, y.quantity) || !same_number(x.price_offset, y.price_offset)) {
      return false;
    }
    x.quantity = y.quantity = std::nullopt;
    x.price_offset = y.price_offset = std::nullopt;
  }
  return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const fs::path path = work_dir() / "config.toml";
  write_file(path, input);

  MemoryCredentialStore store;
  const auto loaded = Config::load(path, store);
  if (!loaded) {
    check(loaded.error().is<ConfigError>());
    check(store.size() == 0);
    check(read_file(path) == input);
    return 0;
  }
  const Config& config = *loaded;

  // The hotkey strings are parsed as the file loads.
  for (const auto& binding : config.hotkeys) {
    const KeySpec& parsed = binding.key.spec();
    check(parsed.never_fires() == (parsed == KeySpec{}));
    static_cast<void>(debug_form(parsed));
  }

  const auto text = config::to_toml(config);
  check(text.has_value());
  if (store.size() == 0) {
    check(read_file(path) == input);
  } else {
    check(store.size() == 2);
    check(read_file(path) == *text);
  }

  const fs::path copy = work_dir() / "saved.toml";
  write_file(copy, *text);
  MemoryCredentialStore second_store;
  const auto reloaded = Config::load(copy, second_store);
  check(reloaded.has_value());
  check(second_store.size() == 0);
  check(same_config(*reloaded, config));
  const auto text_again = config::to_toml(*reloaded);
  check(text_again.has_value() && *text_again == *text);
  return 0;
}

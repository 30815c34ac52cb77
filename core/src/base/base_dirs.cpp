#include "base/base_dirs.hpp"

#include <cstdlib>

namespace quilldesk {

std::optional<std::filesystem::path> base_dir_from_environment(BaseDir dir) {
  const char* value = std::getenv(dir == BaseDir::Config ? "XDG_CONFIG_HOME" : "XDG_DATA_HOME");
  if (value == nullptr || *value != '/') return std::nullopt;
  return std::filesystem::path(value);
}

std::filesystem::path default_base_suffix(BaseDir dir) {
  return dir == BaseDir::Config ? std::filesystem::path(".config")
                                : std::filesystem::path(".local") / "share";
}

}  // namespace quilldesk

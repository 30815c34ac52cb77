// Where the program keeps its files: the XDG base directories, the one rule
// for the configuration (config::default_config_path) and the journal
// (the terminal's default_journal_path).
//
// XDG_CONFIG_HOME and XDG_DATA_HOME are honoured when set to an absolute
// path; unset, empty or relative values are ignored, as the XDG Base
// Directory Specification asks. Their defaults, $HOME/.config and
// $HOME/.local/share, are the paths the program always used.
//
// Read the environment on each call; thread-safe as getenv is.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace quilldesk {

enum class BaseDir { Config, Data };

// The path named by the base directory's variable, when it is set to an
// absolute path; otherwise nullopt (the caller joins HOME with the default,
// default_base_suffix).
std::optional<std::filesystem::path> base_dir_from_environment(BaseDir dir);

// ".config" or ".local/share": the default under HOME.
std::filesystem::path default_base_suffix(BaseDir dir);

}  // namespace quilldesk

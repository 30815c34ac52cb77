// ConfigEditor: the fields of the configuration editor popup.
// Owned by App on the event-loop thread; rebuilt on every opening.
#pragma once

#include <string>
#include <vector>

#include "config/config.hpp"
#include "config/credentials.hpp"

namespace quilldesk::tui {

struct ConfigEditor {
  int broker_type = 0;      // field 0: 0 dxTrade, 1 IBKR
  std::string base_url;     // 1
  std::string username;     // 2
  std::string password;     // 3, shown masked
  std::string gateway;      // 4
  std::string client_id;    // 5, digits only
  std::string account;      // 6
  bool allow_live = false;  // 7
  std::string debug_log;    // 8
  bool reconnect = true;    // 9, on the line of allow_live
  std::string message;      // empty shows the key help
  int field = 0;            // focused field 0..9
  // The file's keys and tables the program does not know, as "broker.bse_url"
  // or "[acount]": shown, not editable, and kept on save (they stay in
  // Config::unknown_keys).
  std::vector<std::string> unknown_keys;

  // A fresh editor over `config` and the stored login (both empty when the
  // store cannot be read; that error is not shown).
  static ConfigEditor from_config(const Config& config, CredentialStore& credentials);
};

}  // namespace quilldesk::tui

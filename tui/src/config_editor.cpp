/*
 * Flattens the configuration and the stored login into the plain strings, flags and broker index
 * that the popup edits. An absent text setting becomes an empty field, and an absent reconnect
 * setting shows as on.
 */
#include "config_editor.hpp"

#include <fmt/format.h>

namespace quilldesk::tui {

ConfigEditor ConfigEditor::from_config(const Config& config, CredentialStore& credentials) {
  ConfigEditor editor;
  editor.broker_type = config.broker.broker_type == BrokerType::Ibkr ? 1 : 0;
  editor.base_url = config.broker.base_url;
  if (auto login = config::load_credentials(credentials)) {
    editor.username = std::move(login->username);
    editor.password = std::move(login->password);
  }
  editor.gateway = config.broker.gateway_address.value_or("");
  if (config.broker.client_id) editor.client_id = fmt::format("{}", *config.broker.client_id);
  editor.account = config.account.id.value_or("");
  editor.allow_live = config.account.allow_live;
  editor.reconnect = config.broker.reconnect.value_or(true);
  editor.debug_log = config.tui.debug_log.value_or("");
  // The is_table flag matters only at the top level, where it adds the brackets; a name inside a
  // table is written as table.key either way.
  for (const auto& unknown : config.unknown_keys) {
    if (unknown.table.empty()) {
      editor.unknown_keys.push_back(unknown.is_table ? fmt::format("[{}]", unknown.key)
                                                     : unknown.key);
    } else {
      editor.unknown_keys.push_back(fmt::format("{}.{}", unknown.table, unknown.key));
    }
  }
  return editor;
}

}  // namespace quilldesk::tui

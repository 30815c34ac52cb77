/*
 * Resolves a position's symbol, close id and identity, reaching the nested position key through
 * one helper that treats a missing key like a missing code.
 */
#include "trading/position_view.hpp"

namespace quilldesk {

namespace {

const std::optional<std::string>& position_code(const Position& position) {
  // Static because the function returns a reference, which must outlive the call.
  static const std::optional<std::string> kNone;
  return position.positionKey ? position.positionKey->positionCode : kNone;
}

}  // namespace

std::optional<std::string> position_symbol(const Position& position) {
  return position.symbol ? position.symbol : position_code(position);
}

std::string position_id(const Position& position) {
  if (position.uid) return *position.uid;
  return position_code(position).value_or("");
}

std::string position_key(const Position& position) {
  // Unlike in position_id, an empty code is passed over: code "" with uid "7" gives "7".
  if (const auto& code = position_code(position); code && !code->empty()) return *code;
  if (position.uid && !position.uid->empty()) return *position.uid;
  return position.symbol.value_or("");
}

}  // namespace quilldesk

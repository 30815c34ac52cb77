// Error: the single failure type of package core.
//
// Every fallible operation of core returns std::expected<T, Error>. An Error is
// one of nine variants; display() gives the fixed text shown to the trader
// (status lines prefix it with an action, e.g. "Buy error: {}").
// Plain value type; safe to copy and move between threads.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include <fmt/format.h>

namespace quilldesk {

struct ConfigError {
  std::string text;
};
struct LoginError {
  std::string text;
};
struct HttpError {
  std::string text;
};
struct WebSocketError {
  std::string text;
};
// The JSON reader's own description of what went wrong (kept as text: the
// reader's exception types do not outlive the parse).
struct JsonError {
  std::string text;
};
struct IoError {
  std::error_code code;
};
// The network between us and the broker failed: refused, reset, timed out.
struct NetworkError {
  std::string text;
};
// The broker turned a request down, or ended the session, in its own words
// ("TWS closed the connection", "Cancel 26 refused: ..."): shown as is.
struct BrokerError {
  std::string text;
};
struct LiveAccountGuardError {
  std::string account;
  std::optional<bool> paper_money;
};

class Error {
 public:
  using Variant = std::variant<ConfigError, LoginError, HttpError, WebSocketError, JsonError,
                               IoError, LiveAccountGuardError, NetworkError, BrokerError>;

  Error(Variant value) : value_(std::move(value)) {}  // NOLINT: implicit by design

  static Error config(std::string text) { return Error{ConfigError{std::move(text)}}; }
  static Error login(std::string text) { return Error{LoginError{std::move(text)}}; }
  static Error http(std::string text) { return Error{HttpError{std::move(text)}}; }
  // An HTTP error status: "HTTP {status} from {url}: {body}".
  static Error http_status(long status, std::string_view url, std::string_view body);
  static Error websocket(std::string text) { return Error{WebSocketError{std::move(text)}}; }
  static Error json(std::string text) { return Error{JsonError{std::move(text)}}; }
  static Error io(std::error_code code) { return Error{IoError{code}}; }
  static Error network(std::string text) { return Error{NetworkError{std::move(text)}}; }
  static Error broker(std::string text) { return Error{BrokerError{std::move(text)}}; }
  static Error live_account_guard(std::string account, std::optional<bool> paper_money) {
    return Error{LiveAccountGuardError{std::move(account), paper_money}};
  }

  const Variant& value() const { return value_; }
  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }

  // The display text, e.g. "HTTP error: Short locate not supported".
  // A BrokerError displays its text alone.
  std::string display() const;

  friend bool operator==(const Error& a, const Error& b) { return a.display() == b.display(); }

 private:
  Variant value_;
};

template <typename T>
using Result = std::expected<T, Error>;

// Convenience: an unexpected Error for `return fail(Error::http("..."));`.
inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }

}  // namespace quilldesk

template <>
struct fmt::formatter<quilldesk::Error> : fmt::formatter<std::string> {
  auto format(const quilldesk::Error& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string>::format(e.display(), ctx);
  }
};

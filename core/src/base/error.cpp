#include "base/error.hpp"

namespace quilldesk {

namespace {
// Gathers the call operators of several lambdas in one object, so std::visit picks one by
// alternative; an alternative without a matching lambda fails to compile.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
// Spelled out for compilers without aggregate deduction (clang before 17).
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;
}  // namespace

Error Error::http_status(long status, std::string_view url, std::string_view body) {
  return http(fmt::format("HTTP {} from {}: {}", status, url, body));
}

std::string Error::display() const {
  return std::visit(
      Overloaded{
          [](const ConfigError& e) { return fmt::format("config error: {}", e.text); },
          [](const LoginError& e) { return fmt::format("login failed: {}", e.text); },
          [](const HttpError& e) { return fmt::format("HTTP error: {}", e.text); },
          [](const WebSocketError& e) { return fmt::format("WebSocket error: {}", e.text); },
          [](const JsonError& e) { return fmt::format("JSON error: {}", e.text); },
          [](const IoError& e) { return fmt::format("IO error: {}", e.code.message()); },
          [](const LiveAccountGuardError& e) {
            const char* what = e.paper_money == false ? "is a live account"
                                                      : "may be a live account (the broker does "
                                                        "not say it is a paper account)";
            return fmt::format(
                "live account guard: account {} {}. Set allow_live = true to trade on live "
                "accounts.",
                e.account, what);
          },
          [](const NetworkError& e) { return fmt::format("network error: {}", e.text); },
          [](const BrokerError& e) { return e.text; },
      },
      value_);
}

}  // namespace quilldesk

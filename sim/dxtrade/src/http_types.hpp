// Plain HTTP request and reply values passed between the Beast connections
// and the simulator's routes, plus the small parsing helpers the routes use.
// They keep Boost out of everything but the connection code.
//
// Query values are taken as sent (clients insert them without
// percent-encoding); only the control endpoint decodes its own queries.
//
// Thread-safety: plain values and pure functions.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace quilldesk::sim {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequestData {
  std::string method;
  std::string target;  // path and query as received
  HeaderList headers;  // in the order and spelling received
  std::string body;
  bool websocket_upgrade = false;

  std::string_view path() const;
  std::string_view query() const;  // after "?", empty when none
  // First header with this name, compared without case.
  std::optional<std::string_view> header(std::string_view name) const;
};

struct HttpReply {
  unsigned status = 200;
  std::string content_type = "application/json";
  HeaderList headers;  // extra headers, e.g. Set-Cookie
  std::string body;
};

using QueryList = std::vector<std::pair<std::string, std::string>>;

// "a=1&b=&c" → (a,1) (b,"") (c,""); values raw.
QueryList parse_query(std::string_view query);
// Value of the first parameter named `key`.
std::optional<std::string> query_value(const QueryList& query, std::string_view key);
// Every value of the parameters named `key`, in order.
std::vector<std::string> query_values(const QueryList& query, std::string_view key);
// %XX and "+" decoding, for the control endpoint.
std::string percent_decode(std::string_view text);

// "a=1; b=2" → {a:1, b:2}; the first value of a name wins.
std::map<std::string, std::string> parse_cookies(std::string_view header);

HttpReply json_reply(unsigned status, const nlohmann::json& body);
// {"error": message}
HttpReply error_reply(unsigned status, std::string_view message);

}  // namespace quilldesk::sim

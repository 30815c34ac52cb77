// CookieJar: the DXtrade session's own cookies, name -> value.
//
// Only names and values are kept; the attributes of a cookie (path, domain,
// expiry, flags) are discarded and a cookie is never removed, because the
// server's browser client relies on nothing more. Storing an existing name
// replaces its value and keeps its place; new names go last, so the "Cookie"
// header lists cookies in the order they were first received.
//
// Not synchronised: the session keeps its jar behind a lock of its own
// (DxTradeSession); during connect the jar belongs to one thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dxtrade/http/http_agent.hpp"

namespace quilldesk::dxtrade {

class CookieJar {
 public:
  // "name=value" for every cookie, joined with "; "; "" for an empty jar.
  std::string to_header_string() const;

  // Takes every "set-cookie" header (any case) of a response, in order: the
  // part before the first ";" must hold an "=" (else the header is ignored);
  // name and value are the texts around the first "=", white space trimmed.
  void merge_from_response(std::span<const HttpHeader> headers);
  void merge_from_response(const HttpResponse& response) { merge_from_response(response.headers); }

  void set(std::string name, std::string value);
  std::optional<std::string_view> get(std::string_view name) const;
  std::size_t size() const { return cookies_.size(); }
  bool empty() const { return cookies_.empty(); }

 private:
  std::vector<std::pair<std::string, std::string>> cookies_;  // in first-received order
};

}  // namespace quilldesk::dxtrade

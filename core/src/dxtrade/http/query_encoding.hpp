// Percent-encoding of the values put into query strings of DXtrade URLs.
//
// Account ids, order ids, symbols and search texts come from the trader or
// the server; inserted raw, a value holding "&", "#", "?", "+", "%" or a
// space would change or break the request. Every byte outside the unreserved
// set of RFC 3986 (A-Z a-z 0-9 - . _ ~) becomes %XX with upper-case hex, so
// ordinary ids and symbols ("ACC-1", "BRK.B", "12345") come out unchanged.
// UTF-8 text is encoded byte by byte.
//
// Pure function; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace quilldesk::dxtrade {

std::string percent_encode_query_value(std::string_view value);

}  // namespace quilldesk::dxtrade

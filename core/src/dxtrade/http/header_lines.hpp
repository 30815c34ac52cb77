// The header lines of an HTTP answer as libcurl hands them over, one at a
// time, to the agent's header callback (http_agent.cpp), folded into what the
// agent keeps of the answer.
//
// Lines come as the server sent them, line end included. A status line
// ("HTTP/...") starts a new answer: an interim 1xx answer or a redirect hop
// before it leaves nothing behind. A blank line ends a header block; a line
// without a colon is no header and is skipped.
//
// Not synchronised: one transfer belongs to the thread performing it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dxtrade/http/http_agent.hpp"

namespace quilldesk::dxtrade {

// Everything libcurl's callbacks collect during one perform.
struct Transfer {
  long status = 0;
  bool headers_ended = false;  // the blank line after this response's headers came
  bool redirect_hop = false;   // ... and libcurl is about to follow its Location
  bool block_has_location = false;
  std::vector<HttpHeader> headers;
  std::string body;
};

void take_header_line(Transfer& transfer, std::string_view line);

}  // namespace quilldesk::dxtrade

// Decoding of the payloads TWS sends, at server versions 176..178.
//
// decode_message reads one payload (as cut by FrameCutter) into an
// InboundMessage. Messages we do not need, and ids we do not know, decode to
// SkippedMessage: the frame length makes skipping them safe. Fields after the
// last one a message needs are ignored. A payload that ends early or holds an
// unreadable number gives an error text naming the message. Pure functions;
// thread-safe; never throw.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "tws/messages.hpp"

namespace quilldesk::tws {

struct ServerHello {
  int server_version = 0;
  std::string connection_time;
};

// The first frame of the session: the server version and connection time.
std::expected<ServerHello, std::string> decode_server_hello(std::string_view payload);

std::expected<InboundMessage, std::string> decode_message(std::string_view payload,
                                                          int server_version);

}  // namespace quilldesk::tws

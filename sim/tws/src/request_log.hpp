// The request log: one JSON line per message a client sent, written and
// flushed as it is decoded, so a test can read it while the server runs.
//
//   {"seq":1,"timeUs":1734260000123456,"conn":1,"clientId":null,
//    "msgId":0,"name":"handshake","fields":["v176..178"]}
//   {"seq":7,"timeUs":…,"conn":1,"clientId":2001,"msgId":3,"name":"placeOrder",
//    "fields":["3","5","0","AAPL",…]}
//
// "timeUs" is the wall clock in microseconds when the message was cut from
// the stream; "fields" are every field as received, the message id included
// (the handshake: its version text). Fields that are not UTF-8 are written
// with invalid bytes replaced by U+FFFD.
//
// Thread-safety: none; used on the server's loop thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <expected>
#include <optional>
#include <string>

#include "wire.hpp"

namespace quilldesk::twssim {

class RequestLog {
 public:
  RequestLog() = default;
  ~RequestLog();
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;

  // Creates or truncates the file (mode 0600).
  std::expected<void, std::string> open(const std::string& path);
  bool is_open() const { return file_ != nullptr; }

  void write(std::uint64_t conn, std::optional<int> client_id, int msg_id, const Fields& fields);

 private:
  std::FILE* file_ = nullptr;
  std::uint64_t seq_ = 0;
};

}  // namespace quilldesk::twssim

// ByteStream: the narrow seam between the TWS client and the operating
// system. The client needs only blocking reads on its reader thread, whole
// writes from any thread (it serialises them itself) and a shutdown that
// wakes a blocked read from another thread.
//
// connect_tcp opens a TCP connection to "host:port", trying every address
// the name resolves to, in order. FdStream wraps any connected stream socket
// (tests use one end of a socketpair as a fake TWS).
//
// Thread-safety: read_some on one thread, write_all on one thread at a time,
// shutdown from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "base/error.hpp"

namespace quilldesk::tws {

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Bytes read into buffer; 0 when the peer closed the stream.
  [[nodiscard]] virtual Result<std::size_t> read_some(std::span<char> buffer) = 0;
  [[nodiscard]] virtual Result<void> write_all(std::string_view bytes) = 0;
  // Ends both directions; a blocked read_some returns. Idempotent.
  virtual void shutdown() = 0;
};

class FdStream final : public ByteStream {
 public:
  explicit FdStream(int fd) : fd_(fd) {}
  ~FdStream() override;
  FdStream(const FdStream&) = delete;
  FdStream& operator=(const FdStream&) = delete;

  Result<std::size_t> read_some(std::span<char> buffer) override;
  Result<void> write_all(std::string_view bytes) override;
  void shutdown() override;

 private:
  const int fd_;
};

// Failure texts carry the system's wording, e.g.
// "connect to 127.0.0.1:4002 failed: Connection refused".
[[nodiscard]] Result<std::unique_ptr<ByteStream>> connect_tcp(std::string_view address,
                                                              std::chrono::milliseconds timeout);

}  // namespace quilldesk::tws

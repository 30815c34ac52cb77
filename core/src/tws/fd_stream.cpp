/*
 * Opens TCP connections with a time limit on the handshake and wraps the socket as a blocking byte
 * stream. connect_tcp splits and resolves the address, then tries the results in turn; the
 * FdStream built on the first connected descriptor closes it on destruction. Reads return whatever
 * has arrived, while writes loop until all bytes are handed to the kernel.
 */
#include "tws/byte_stream.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fmt/format.h>

namespace quilldesk::tws {

namespace {

constexpr long kSendTimeoutSeconds = 10;

Error system_failure(std::string_view what, int err) {
  return Error::network(fmt::format("{}: {}", what, std::strerror(err)));
}

// One address, with a deadline on the TCP handshake. The socket is left in
// blocking mode for the reader thread.
Result<int> connect_one(const addrinfo& ai, std::chrono::milliseconds timeout) {
  const int fd =
      ::socket(ai.ai_family, ai.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai.ai_protocol);
  if (fd < 0) return fail(system_failure("socket", errno));
  int err = 0;
  if (::connect(fd, ai.ai_addr, ai.ai_addrlen) != 0) {
    err = errno;
    if (err == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
      if (ready == 0) {
        err = ETIMEDOUT;
      } else if (ready < 0) {
        err = errno;
      } else {
        // Writable only means the handshake has ended, not that it succeeded. SO_ERROR replaces
        // EINPROGRESS in err with 0 or the real failure.
        socklen_t len = sizeof err;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      }
    }
  }
  if (err != 0) {
    ::close(fd);
    return std::unexpected(Error::network(std::strerror(err)));
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // small requests go out at once
  // A peer that stops reading must not hold a writer forever: the write
  // fails and the session ends.
  const timeval send_limit{kSendTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);
  return fd;
}

}  // namespace

FdStream::~FdStream() { ::close(fd_); }

Result<std::size_t> FdStream::read_some(std::span<char> buffer) {
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    // 0 is passed on as success: for a non-empty buffer it means the peer has closed its side, so
    // callers must treat it as the end.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    return fail(system_failure("read from TWS failed", errno));
  }
}

Result<void> FdStream::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a SIGPIPE
    // that could end the process.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      // SO_SNDTIMEO expiry shows up as EAGAIN even on a blocking socket. The limit applies to each
      // send, and earlier rounds may already have sent part of bytes.
      if (errno == EAGAIN || errno == EWOULDBLOCK)
        return fail(Error::network("write to TWS timed out"));
      return fail(system_failure("write to TWS failed", errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// The descriptor stays open until the destructor, so a reader blocked in recv wakes up and its
// number cannot be reused meanwhile.
void FdStream::shutdown() { ::shutdown(fd_, SHUT_RDWR); }

Result<std::unique_ptr<ByteStream>> connect_tcp(std::string_view address,
                                                std::chrono::milliseconds timeout) {
  // The last colon splits, so "[::1]:80" gives host "[::1]", stripped to "::1" below, and port
  // "80".
  const auto colon = address.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == address.size()) {
    return fail(Error::config(fmt::format("invalid address {} (expected host:port)", address)));
  }
  std::string host(address.substr(0, colon));
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  const std::string port(address.substr(colon + 1));

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    return fail(Error::network(fmt::format("cannot resolve {}: {}", address, ::gai_strerror(rc))));
  }
  std::string last_error = "no address";
  // Each address gets the full timeout: three unresponsive ones at 5 s take about 15 s.
  for (const addrinfo* ai = found; ai; ai = ai->ai_next) {
    auto fd = connect_one(*ai, timeout);
    if (fd) {
      ::freeaddrinfo(found);
      return std::make_unique<FdStream>(*fd);
    }
    // std::get throws on any other alternative, so connect_one must keep failing with network
    // errors only.
    last_error = std::get<NetworkError>(fd.error().value()).text;
  }
  ::freeaddrinfo(found);
  return fail(Error::network(fmt::format("connect to {} failed: {}", address, last_error)));
}

}  // namespace quilldesk::tws

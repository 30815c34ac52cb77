// One accepted stream: the WebSocket side of /client/connector. It writes
// the frames the simulator gives it one at a time, in order, reads the
// client's frames for the simulator, sends heartbeats, and ends the stream
// with a close frame or a bare TCP close when told to.
#include <cstdint>
#include <deque>
#include <string>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "connections.hpp"

namespace quilldesk::sim {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

class WsConnection : public StreamPeer, public std::enable_shared_from_this<WsConnection> {
 public:
  WsConnection(beast::tcp_stream stream, Simulation& sim)
      : ws_(std::move(stream)), sim_(sim), heartbeat_(ws_.get_executor()) {}

  ~WsConnection() override { finish(); }

  void start(http::request<http::string_body> upgrade, StreamAcceptance acceptance) {
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "quilldesk-dxsim"); }));
    ws_.auto_fragment(false);
    ws_.text(true);
    ws_.async_accept(upgrade, [self = shared_from_this(), acceptance](beast::error_code ec) {
      if (ec) return;
      self->peer_ = self->sim_.open_stream(self->weak_from_this(), acceptance);
      if (self->finished_) {
        self->sim_.stream_closed(self->peer_);
        return;
      }
      self->read();
      self->arm_heartbeat();
    });
  }

  void write_frame(std::string frame) override {
    if (ending_ || finished_) return;
    queue_.push_back(std::move(frame));
    if (!writing_) write_next();
  }

  void end(StreamEnd how) override {
    if (ending_ || finished_) return;
    pending_end_ = how;
    if (!writing_) do_end();
  }

 private:
  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        self->finish();
        return;
      }
      if (self->ws_.got_text()) {
        self->sim_.stream_text(self->peer_, beast::buffers_to_string(self->buffer_.data()));
      }
      self->buffer_.consume(self->buffer_.size());
      self->read();
    });
  }

  void write_next() {
    writing_ = true;
    ws_.async_write(boost::asio::buffer(queue_.front()),
                    [self = shared_from_this()](beast::error_code ec, std::size_t) {
                      self->queue_.pop_front();
                      if (ec) {
                        self->writing_ = false;
                        self->queue_.clear();
                        self->finish();
                        return;
                      }
                      if (!self->queue_.empty()) {
                        self->write_next();
                        return;
                      }
                      self->writing_ = false;
                      if (self->pending_end_) self->do_end();
                    });
  }

  void do_end() {
    ending_ = true;
    heartbeat_.cancel();
    if (*pending_end_ == StreamEnd::Close) {
      ws_.async_close(websocket::close_code::normal,
                      [self = shared_from_this()](beast::error_code) {
                        // The pending read ends with an error once the client answers; a
                        // client that never answers is cut off here anyway.
                        beast::error_code ignored;
                        beast::get_lowest_layer(self->ws_).socket().close(ignored);
                        self->finish();
                      });
    } else if (*pending_end_ == StreamEnd::Cut) {
      // A text frame that announces kCutAnnounced payload bytes, of which
      // only the start of a message follows before the connection is cut.
      cut_ = cut_frame();
      boost::asio::async_write(beast::get_lowest_layer(ws_).socket(), boost::asio::buffer(cut_),
                               [self = shared_from_this()](beast::error_code, std::size_t) {
                                 beast::error_code ignored;
                                 beast::get_lowest_layer(self->ws_).socket().close(ignored);
                                 self->finish();
                               });
    } else {
      beast::error_code ignored;
      beast::get_lowest_layer(ws_).socket().close(ignored);
      finish();
    }
  }

  static constexpr std::uint64_t kCutAnnounced = 1 << 20;

  // Server frames are unmasked: FIN + text opcode, the 64-bit length form,
  // then the first bytes of a framed message that never ends.
  static std::string cut_frame() {
    std::string frame = {static_cast<char>(0x81), static_cast<char>(127)};
    for (int shift = 56; shift >= 0; shift -= 8) {
      frame += static_cast<char>((kCutAnnounced >> shift) & 0xFF);
    }
    frame +=
        std::to_string(kCutAnnounced - 8) +
        // clang-format off
             R"(|{"type":"MESSAGE","body":[{"messageCategory":"TRADE_LOG","parametersTO":{"orderStatus":"REJECTED",)"
             R"("rejectReason":"cut mid-frame"}}]})";
    // clang-format on
    return frame;
  }

  void arm_heartbeat() {
    const std::int64_t ms = sim_.heartbeat_ms();
    if (ms <= 0 || ending_ || finished_) return;
    heartbeat_.expires_after(std::chrono::milliseconds(ms));
    heartbeat_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec || self->ending_ || self->finished_) return;
      self->sim_.stream_heartbeat(self->peer_);
      self->arm_heartbeat();
    });
  }

  // The stream is over for the simulator (once).
  void finish() {
    if (finished_) return;
    finished_ = true;
    heartbeat_.cancel();
    if (peer_ != 0) sim_.stream_closed(peer_);
  }

  websocket::stream<beast::tcp_stream> ws_;
  Simulation& sim_;
  boost::asio::steady_timer heartbeat_;
  beast::flat_buffer buffer_;
  std::deque<std::string> queue_;
  PeerId peer_ = 0;
  bool writing_ = false;
  bool ending_ = false;
  bool finished_ = false;
  std::optional<StreamEnd> pending_end_;
  std::string cut_;
};

}  // namespace

void start_ws_connection(beast::tcp_stream stream, http::request<http::string_body> upgrade,
                         Simulation& sim, StreamAcceptance acceptance) {
  std::make_shared<WsConnection>(std::move(stream), sim)
      ->start(std::move(upgrade), std::move(acceptance));
}

}  // namespace quilldesk::sim

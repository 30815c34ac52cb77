// libFuzzer target: a hostile TWS byte stream through the whole client: the
// handshake, the reader thread's routing of answers, notices and errors to
// the requests that are open, and the end of every request when the
// connection ends.
//
// Input: byte 0 picks how many bytes each read delivers (1..64, low six
// bits) and which one-shot request runs besides the subscriptions (top two
// bits); the rest is what the server sends. It is served in two parts: the
// greeting, up to the frame that completes the handshake (server version,
// managed accounts and next valid id, as far as the frames say), then the
// answers. The greeting is served as soon as the client reads. The answers
// wait until the client has opened its requests: the order-update stream,
// positions, the open-orders snapshot, an account summary, P&L, market data
// and a cancel (in that order, so their ids follow the next valid id), then
// one of managed accounts, the next valid id, a symbol search or contract
// details. After the answers the server closes the connection.
//
// Besides the sanitizers' findings it checks what the client promises:
// every subscription and every waiting call ends once the connection has
// ended (none is left waiting), the client then reports itself
// disconnected, and managed accounts are names without commas.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "tws/byte_stream.hpp"
#include "tws/frame_cutter.hpp"
#include "tws/message_decoder.hpp"
#include "tws/tws_client.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace quilldesk;
using namespace quilldesk::tws;

using quilldesk::fuzz::check;

// Where the greeting ends: after the frame with which the server version, the
// managed accounts and the next valid id have all come; the whole stream when
// they never all come (the handshake then fails on the closed connection).
std::size_t greeting_length(std::string_view stream, bool& complete) {
  FrameCutter cutter;
  cutter.append(stream);
  std::size_t consumed = 0;
  int version = 0;
  bool accounts = false;
  bool next_id = false;
  complete = false;
  for (;;) {
    auto frame = cutter.next();
    if (!frame || !*frame) return stream.size();
    consumed += 4 + (*frame)->size();
    if (version == 0) {
      const auto hello = decode_server_hello(**frame);
      if (!hello) return stream.size();
      version = hello->server_version;
      continue;
    }
    const auto message = decode_message(**frame, version);
    if (!message) continue;
    accounts = accounts || std::holds_alternative<ManagedAccounts>(*message);
    next_id = next_id || std::holds_alternative<NextValidId>(*message);
    if (accounts && next_id) {
      complete = true;
      return consumed;
    }
  }
}

// The server's end: serves the greeting, holds the answers back until
// release() or the first write after arm(), then reports the connection
// closed.
class ScriptedTws final : public ByteStream {
 public:
  ScriptedTws(std::string_view stream, std::size_t step) : step_(step) {
    bool complete = false;
    const std::size_t length = greeting_length(stream, complete);
    greeting_ = stream.substr(0, length);
    answers_ = stream.substr(length);
    hold_ = complete;
  }

  Result<std::size_t> read_some(std::span<char> buffer) override {
    std::unique_lock lock(mutex_);
    std::string_view* source = &greeting_;
    if (greeting_.empty()) {
      if (!hold_) return std::size_t{0};
      changed_.wait(lock, [&] { return released_ || shut_; });
      source = &answers_;
    }
    if (shut_) return std::size_t{0};
    const std::size_t n = std::min({step_, buffer.size(), source->size()});
    std::memcpy(buffer.data(), source->data(), n);
    source->remove_prefix(n);
    return n;
  }

  Result<void> write_all(std::string_view) override {
    std::lock_guard lock(mutex_);
    if (armed_) released_ = true;
    changed_.notify_all();
    return {};
  }

  void shutdown() override {
    std::lock_guard lock(mutex_);
    shut_ = true;
    changed_.notify_all();
  }

  void arm() {
    std::lock_guard lock(mutex_);
    armed_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  const std::size_t step_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string_view greeting_;  // guarded by mutex_, as is everything below
  std::string_view answers_;
  bool hold_ = false;  // the answers wait for the requests
  bool armed_ = false;
  bool released_ = false;
  bool shut_ = false;
};

// Long enough for any input to be read and routed; a subscription still
// waiting this long after the connection closed was never ended.
constexpr std::chrono::seconds kEndWait{5};

template <typename T>
void drain(Result<Subscription<T>>& subscription) {
  if (!subscription) return;
  for (;;) {
    // Told apart by the time taken, not by the text: a server's error text
    // may read like the time-out's.
    const auto asked = std::chrono::steady_clock::now();
    if (!subscription->next(kEndWait)) {
      check(std::chrono::steady_clock::now() - asked < kEndWait);
      return;
    }
  }
}

ClientOptions fuzz_options() {
  ClientOptions options;
  options.handshake_timeout = std::chrono::milliseconds(2000);
  options.ready_timeout = std::chrono::milliseconds(2000);
  options.request_timeout = std::chrono::milliseconds(5000);
  options.max_messages_per_second = 1'000'000;
  options.pacing_margin = std::chrono::milliseconds(0);
  return options;
}

void one_shot(TwsClient& client, unsigned which) {
  Contract contract;
  contract.symbol = "AAPL";
  contract.sec_type = "STK";
  contract.exchange = "SMART";
  contract.currency = "USD";
  switch (which) {
    case 0:
      if (auto accounts = client.managed_accounts()) {
        for (const auto& account : *accounts)
          check(!account.empty() && account.find(',') == std::string::npos);
      }
      return;
    case 1:
      (void)client.request_next_valid_id();
      return;
    case 2:
      (void)client.matching_symbols("AA");
      return;
    default:
      (void)client.contract_details(contract);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t step = 1 + data[0] % 64;
  const unsigned which = data[0] / 64;
  auto owned = std::make_unique<ScriptedTws>(
      std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), step);
  ScriptedTws& server = *owned;  // owned by the client from here on
  auto connected = TwsClient::connect_over(std::move(owned), 7, fuzz_options());
  if (!connected) {
    check(!connected.error().display().empty());
    return 0;
  }
  TwsClient& client = **connected;

  Contract contract;
  contract.symbol = "AAPL";
  contract.sec_type = "STK";
  contract.exchange = "SMART";
  contract.currency = "USD";
  auto updates = client.order_updates();
  auto positions = client.positions();
  auto open_orders = client.all_open_orders();
  auto summary = client.account_summary("All", "NetLiquidation,BuyingPower");
  auto pnl = client.pnl("DU111", "");
  (void)client.request_market_data_type(MarketDataType::Delayed);
  auto quotes = client.market_data(contract);
  auto cancel = client.cancel_order(client.next_order_id(), "");

  server.arm();
  std::thread call([&] { one_shot(client, which); });
  drain(updates);
  drain(positions);
  drain(open_orders);
  drain(summary);
  drain(pnl);
  drain(quotes);
  drain(cancel);
  server.release();
  call.join();
  // The last subscription may end before the reader has read the close.
  const auto deadline = std::chrono::steady_clock::now() + kEndWait;
  while (client.connected() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  check(!client.connected());
  return 0;
}

/*
 * Keeps one TWS session going over a byte stream and turns its single flow of messages into
 * separate answers for each request. A caller's thread registers a StreamState in a session table,
 * sends an encoded request through the pacer, then waits on that state or wraps it in a
 * Subscription. One reader thread cuts the bytes into frames, decodes them and pushes each message
 * to the states it belongs to. Registration comes before sending, so that a quick answer finds its
 * receiver. When the connection ends, the first reason is kept, every registered state is ended
 * with it and later requests are refused.
 */
#include "tws/tws_client.hpp"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

#include "base/diagnostics.hpp"
#include "tws/frame_cutter.hpp"
#include "tws/message_decoder.hpp"
#include "tws/outbound_pacer.hpp"
#include "tws/request_encoder.hpp"

namespace quilldesk::tws {

namespace {

// What the refusal of a client id in use says, and is known by.
constexpr std::string_view kClientIdInUse = "is already in use; TWS rejected the session";

// The switch is read once, at the first call, and then kept for the life of the process; the
// static initialisation is thread-safe.
bool debug_on() {
  static const bool on = debug_switch_from_environment();
  return on;
}

// Inherits the call operator of each lambda given to it, so std::visit picks the handler by the
// type the variant holds. A message type without a handler fails to compile.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Shared between a session table and the holder of the answers: the reader can drop its entry
// while the holder still drains the queue, and the holder can let go while the reader is pushing.
template <typename T>
using StatePtr = std::shared_ptr<detail::StreamState<T>>;

template <typename T>
StatePtr<T> make_state() {
  return std::make_shared<detail::StreamState<T>>();
}

// Removes by pointer identity, so other holders' entries stay. A state that is no longer in the
// list is no error, which matters because the reader may have removed it first.
template <typename T>
void erase_state(std::vector<StatePtr<T>>& list, const StatePtr<T>& state) {
  list.erase(std::remove(list.begin(), list.end(), state), list.end());
}

// The client's own text of an error, without its kind's prefix.
std::string text_of(const Error& e) {
  // An error of some other kind falls through to display(), so the result is then the full text of
  // that error.
  if (const auto* config = std::get_if<ConfigError>(&e.value())) return config->text;
  if (const auto* network = std::get_if<NetworkError>(&e.value())) return network->text;
  if (const auto* broker = std::get_if<BrokerError>(&e.value())) return broker->text;
  return e.display();
}

// Code 200 with the message "No security" becomes the broker error "TWS error 200: No security".
Error tws_error(const ErrorMessage& e) {
  return Error::broker(fmt::format("TWS error {}: {}", e.code, e.message));
}

using DetailsEvent = std::variant<ContractDetails, ContractDataEnd>;

// The running quote of one market data request. Ticks change single values in it, and the holder
// is sent a copy of the whole quote after a change.
struct QuoteStream {
  StatePtr<StockQuote> state;
  StockQuote quote;
};

}  // namespace

namespace detail {

// The state shared by the client, its reader thread and the cancel actions of subscriptions. Two
// locks split it: write_mutex_ covers the pacer and writing, mutex_ the tables and the session's
// end. A thread that needs both takes write_mutex_ first, so nothing may send while holding
// mutex_.
class Session : public std::enable_shared_from_this<Session> {
 public:
  // The margin widens the pacer's window beyond one second: with 50 messages and a margin of 100
  // ms, at most 50 go out in any 1.1 s as measured here, which leaves room for uneven delivery on
  // the way to TWS.
  Session(std::unique_ptr<ByteStream> stream, std::int32_t client_id, ClientOptions options)
      : stream_(std::move(stream)),
        client_id_(client_id),
        options_(options),
        pacer_(options.max_messages_per_second, std::chrono::seconds(1) + options.pacing_margin) {}

  // ---- Constant after the handshake --------------------------------------
  int server_version() const { return server_version_; }
  // Returned by reference and without the lock, which is sound only after the handshake: the
  // reader writes it before that and leaves it alone afterwards.
  const std::string& connection_time() const { return connection_time_; }
  std::int32_t client_id() const { return client_id_; }
  const ClientOptions& options() const { return options_; }

  // Means only that no end has been recorded. It is true from construction on, so the handshake
  // itself can send.
  bool connected() const {
    std::lock_guard lock(mutex_);
    return !end_;
  }

  // Hands out the counter's value and moves it on by one: at 100, two calls give 100 and 101.
  // Order ids and request ids come from this one counter, so ids taken here do not collide in the
  // tables or in error messages.
  std::int32_t take_id() { return next_id_.fetch_add(1); }

  // ---- Writing -------------------------------------------------------------

  // One message (or the handshake bytes) through the pacer.
  Result<void> send_bytes(std::string_view bytes) {
    // Held through the pacing sleep and the write, so messages from several threads go out whole
    // and one after another. Other senders wait here meanwhile; the reader does not, since it
    // never takes this lock.
    std::lock_guard write_lock(write_mutex_);
    // The end is never cleared once set, so end_error finds the reason even though it locks again.
    if (!connected()) return fail(end_error());
    // The delay is asked for again after each sleep, and only a delay of zero lets the message go.
    for (;;) {
      const auto now = OutboundPacer::Clock::now();
      const auto delay = pacer_.delay_at(now);
      if (delay == OutboundPacer::Clock::duration::zero()) break;
      std::this_thread::sleep_for(delay);
    }
    // The clock is read afresh just before the write. As this happens under write_mutex_ with a
    // steady clock, the times reach the pacer in order, as record requires.
    pacer_.record(OutboundPacer::Clock::now());
    auto written = stream_->write_all(bytes);
    if (!written) {
      // The reader sees the shut-down stream and ends every request.
      stream_->shutdown();
      return written;
    }
    return {};
  }

  // Adds the frame around a payload. The opening handshake bytes go to send_bytes directly and get
  // no such frame.
  Result<void> send(std::string_view payload) { return send_bytes(encode_frame(payload)); }

  // Takes no lock, so it also works while another thread is sleeping or writing in send_bytes.
  void shutdown() { stream_->shutdown(); }

  // ---- The handshake, run by connect ---------------------------------------

  Result<void> handshake() {
    // Runs on the connecting thread while the reader is already going: the reader takes in the
    // replies and wakes the two waits below through changed_.
    if (auto sent = send_bytes(encode_handshake()); !sent) return handshake_failure();
    {
      std::unique_lock lock(mutex_);
      // Version 0 stands for "no hello yet". Watching end_ as well makes a refused or dropped
      // connection fail at once instead of using up the timeout.
      const bool answered = changed_.wait_for(lock, options_.handshake_timeout,
                                              [&] { return server_version_ != 0 || end_; });
      if (!answered) {
        return fail(Error::network(fmt::format("no reply from TWS within {} ms of the handshake",
                                               options_.handshake_timeout.count())));
      }
      if (end_) return handshake_failure_locked();
    }
    // The block above has released mutex_ by now. Sending locks it again inside connected(), so
    // holding it here would deadlock.
    if (auto sent = send(encode_start_api(client_id_)); !sent) return handshake_failure();
    std::unique_lock lock(mutex_);
    // The two answers may come in either order, and other messages may come between them; each
    // handler sets its own flag.
    const bool ready = changed_.wait_for(lock, options_.ready_timeout,
                                         [&] { return (accounts_seen_ && next_id_seen_) || end_; });
    // Looked at before the timeout, so that a session which ended is reported with its own reason,
    // such as a client id in use.
    if (end_) return handshake_failure_locked();
    if (!ready) {
      return fail(Error::broker(
          fmt::format("TWS did not send the managed accounts and next order id within {} ms",
                      options_.ready_timeout.count())));
    }
    return {};
  }

  // ---- Registration of requests --------------------------------------------

  // Runs `add` under the lock unless the connection has ended.
  template <typename F>
  Result<void> register_request(F&& add) {
    // The check and the insertion share one lock with end_session. A state is therefore either in
    // the tables when they are ended or refused here; it cannot slip in afterwards and be waited
    // on with nobody left to end it.
    std::lock_guard lock(mutex_);
    if (end_) return fail(*end_);
    add();
    return {};
  }

  // Needs no check for the end, since the tables are empty by then and removing finds nothing. The
  // callback runs under mutex_, so it must not call connected() or send(), which lock it again.
  template <typename F>
  void unregister(F&& remove) {
    std::lock_guard lock(mutex_);
    remove();
  }

  // Guarded by mutex_ (reached through register_request / unregister).
  std::vector<StatePtr<std::vector<std::string>>> account_waiters;
  // The vectors hold requests whose answers carry no request id, so each answer goes to every
  // entry of its list.
  std::vector<StatePtr<std::int32_t>> next_id_waiters;
  std::vector<StatePtr<PositionEvent>> position_streams;
  std::vector<StatePtr<OrderEvent>> open_order_snapshots;
  // Long-lived listeners for order traffic: order events, fills as they happen, commission
  // reports, errors of the connection and errors whose id no table claims.
  std::vector<StatePtr<OrderEvent>> order_streams;
  // The maps are keyed by the id sent with the request, which TWS repeats in its answers and
  // errors.
  std::unordered_map<std::int32_t, StatePtr<AccountSummaryEvent>> summaries;
  std::unordered_map<std::int32_t, StatePtr<PnlMessage>> pnls;
  std::unordered_map<std::int32_t, StatePtr<SymbolSamples>> symbol_searches;
  // Contracts and the end marker travel through one queue, so the caller sees the marker after the
  // last contract.
  std::unordered_map<std::int32_t, StatePtr<DetailsEvent>> details;
  std::unordered_map<std::int32_t, QuoteStream> quotes;
  // Keyed by the id of the order being cancelled, not by a fresh request id.
  std::unordered_map<std::int32_t, StatePtr<OrderEvent>> cancels;
  std::unordered_map<std::int32_t, StatePtr<ExecutionEvent>> execution_requests;
  // Holds at most one entry, because completed_orders refuses a second while one is there.
  std::vector<StatePtr<CompletedOrderEvent>> completed_order_requests;

  // ---- The reader thread -----------------------------------------------------

  void read_loop() {
    ::pthread_setname_np(::pthread_self(), "tws-reader");
    // An exception that left the thread function would terminate the process. Ending the session
    // instead wakes everyone who is waiting and gives them the reason.
    try {
      run_reader();
    } catch (const std::exception& e) {
      end_session(Error::config(fmt::format("TWS reader failed: {}", e.what())));
    } catch (...) {
      end_session(Error::config("TWS reader failed"));
    }
  }

 private:
  // The fallback text is for a caller that asks while no end has been recorded.
  Error end_error() const {
    std::lock_guard lock(mutex_);
    return end_ ? *end_ : Error::config("not connected to TWS");
  }

  Result<void> handshake_failure() {
    std::lock_guard lock(mutex_);
    return handshake_failure_locked();
  }

  // The words "connection reset" tell the caller that TWS let us in at TCP
  // level and then turned the session down.
  std::unexpected<Error> handshake_failure_locked() {
    // A refusal names the real cause, while end_ may only say that the stream closed, so the
    // refusal comes first. When a write failed before the reader noticed, neither is set and the
    // cause reads "write failed".
    if (refusal_) return fail(*refusal_);
    const std::string cause = end_ ? text_of(*end_) : "write failed";
    return fail(Error::broker(
        fmt::format("connection reset or closed by TWS during the handshake ({})", cause)));
  }

  // TWS often explains itself in an error with id -1 just before it closes the socket. The last
  // such error is put into the text, because the close itself carries no reason.
  std::string closed_by_tws_text() const {
    std::lock_guard lock(mutex_);
    if (!last_connection_error_) return "TWS closed the connection";
    return fmt::format("TWS closed the connection after error {}: {}", last_connection_error_->code,
                       last_connection_error_->message);
  }

  void run_reader() {
    // Lives across reads, so a frame split between two reads is completed by the second.
    FrameCutter cutter;
    std::array<char, 64 * 1024> buffer;
    for (;;) {
      // Three outcomes: a failed read ends the session with its own error, zero bytes mean that
      // TWS closed the stream, and any other count is data.
      auto n = stream_->read_some(buffer);
      if (!n) {
        end_session(n.error());
        return;
      }
      if (*n == 0) {
        end_session(Error::broker(closed_by_tws_text()));
        return;
      }
      // One read may bring part of a frame or several frames. The inner loop handles each complete
      // one before the next read, which may block.
      cutter.append(std::string_view(buffer.data(), *n));
      for (;;) {
        // An error means the framing itself is broken, and an empty result means that more bytes
        // are needed.
        auto frame = cutter.next();
        if (!frame) {
          // Once the frame boundaries are lost, the following bytes cannot be split reliably, so
          // the connection is given up rather than skipping one frame.
          stream_->shutdown();
          end_session(Error::broker(fmt::format("broken stream from TWS: {}", frame.error())));
          return;
        }
        if (!*frame) break;
        if (!handle_frame(**frame)) return;
      }
    }
  }

  // False when the session has ended.
  bool handle_frame(std::string_view payload) {
    // Runs on the reader thread without mutex_ and sees each incoming frame before it is decoded,
    // the hello included. A slow tap holds up all answers.
    if (options_.frame_tap) options_.frame_tap("tws", payload);
    // Read without the lock because only this thread writes it. The first frame is taken as the
    // hello, as later messages are decoded by the version it gives.
    if (server_version_ == 0) return handle_hello(payload);
    auto message = decode_message(payload, server_version_);
    // A message that cannot be decoded costs only itself: the frame boundaries are still known, so
    // the session goes on.
    if (!message) {
      if (debug_on()) diag_line(fmt::format("[ibkr] skipped a TWS frame: {}", message.error()));
      return true;
    }
    return route(std::move(*message));
  }

  bool handle_hello(std::string_view payload) {
    auto hello = decode_server_hello(payload);
    // Built before the range check but used only when the hello cannot be read or its version lies
    // outside the supported range.
    Error refusal =
        Error::broker(hello ? fmt::format("unsupported server version {}", hello->server_version)
                            : hello.error());
    if (hello && hello->server_version >= kMinServerVersion &&
        hello->server_version <= kMaxServerVersion) {
      // Both values are set under one lock, so the handshake, woken by the version, also finds the
      // connection time.
      std::lock_guard lock(mutex_);
      connection_time_ = hello->connection_time;
      server_version_ = hello->server_version;
      changed_.notify_all();
      return true;
    }
    {
      // The refusal is stored before the session ends, so the handshake finds it when the end
      // wakes it. The scope closes first because end_session takes mutex_ itself.
      std::lock_guard lock(mutex_);
      refusal_ = refusal;
    }
    stream_->shutdown();
    end_session(std::move(refusal));
    return false;
  }

  // Delivers one message while holding mutex_, so it sees the tables in one consistent state.
  // Pushing only queues an item and never waits for its holder. Each handler returns whether the
  // session goes on; the message is taken by value so that handlers can move its contents out.
  bool route(InboundMessage message) {
    std::unique_lock lock(mutex_);
    return std::visit(
        Overloaded{
            [&](ManagedAccounts& m) {
              accounts_seen_ = true;
              // Every waiter gets a copy of the same answer and the list is emptied, so two
              // callers asking at once may both be served by the first reply.
              for (auto& waiter : account_waiters) waiter->push(m.accounts);
              account_waiters.clear();
              changed_.notify_all();
              return true;
            },
            [&](NextValidId& m) {
              // Never lower the counter: ids already handed out stay used.
              std::int32_t current = next_id_.load();
              // With the counter at 105 and an id of 100 from TWS, it stays 105; at 0 it becomes
              // 100. A failed exchange reloads current, so an id taken by another thread in
              // between is taken into account.
              while (current < m.order_id && !next_id_.compare_exchange_weak(current, m.order_id)) {
              }
              next_id_seen_ = true;
              // The waiters get the number TWS sent, which can be lower than what take_id gives
              // next.
              for (auto& waiter : next_id_waiters) waiter->push(m.order_id);
              next_id_waiters.clear();
              changed_.notify_all();
              return true;
            },
            [&](ErrorMessage& m) { return route_error(std::move(m), lock); },
            [&](OpenOrder& m) {
              route_order_event(m.order_id, OrderEvent(std::move(m)));
              return true;
            },
            [&](OrderStatus& m) {
              route_order_event(m.order_id, OrderEvent(std::move(m)));
              return true;
            },
            [&](Execution& m) {
              // A fill as it happens (-1), or an answer to reqExecutions.
              if (m.req_id == -1) {
                for (auto& stream : order_streams) stream->push(OrderEvent(m));
              } else if (auto it = execution_requests.find(m.req_id);
                         it != execution_requests.end()) {
                it->second->push(std::move(m));
              }
              return true;
            },
            [&](CommissionReport& m) {
              // After the fill's execDetails, named by the execution, not by
              // a request: an executions request in flight may need it too.
              for (auto& stream : order_streams) stream->push(OrderEvent(m));
              for (auto& [id, request] : execution_requests) request->push(m);
              return true;
            },
            [&](ExecutionsEnd& m) {
              if (auto it = execution_requests.find(m.req_id); it != execution_requests.end()) {
                // The marker goes in as a last item and then the queue is ended, so a holder reads
                // the fills, the marker and finally the "executions complete" error. With the
                // entry erased, later commission reports no longer reach this request.
                it->second->push(m);
                it->second->end(Error::config("executions complete"));
                execution_requests.erase(it);
              }
              return true;
            },
            [&](CompletedOrder& m) {
              for (auto& request : completed_order_requests) request->push(m);
              return true;
            },
            [&](CompletedOrdersEnd& m) {
              // The same closing as for executions: marker first, then the end, then the entry
              // goes, which lets a new request in.
              for (auto& request : completed_order_requests) {
                request->push(m);
                request->end(Error::config("completed orders complete"));
              }
              completed_order_requests.clear();
              return true;
            },
            [&](OpenOrderEnd& m) {
              for (auto& snapshot : open_order_snapshots) {
                snapshot->push(m);
                snapshot->end(Error::config("open orders complete"));
              }
              open_order_snapshots.clear();
              return true;
            },
            [&](PositionMessage& m) {
              for (auto& stream : position_streams) stream->push(m);
              return true;
            },
            [&](PositionEnd& m) {
              // Marks the end of the first list only. The stream stays registered and goes on
              // receiving changes.
              for (auto& stream : position_streams) stream->push(m);
              return true;
            },
            [&](AccountSummaryEntry& m) {
              if (auto it = summaries.find(m.req_id); it != summaries.end())
                it->second->push(std::move(m));
              return true;
            },
            [&](AccountSummaryEnd& m) {
              // As with positions, the end marker does not close the request, so later values
              // still arrive.
              if (auto it = summaries.find(m.req_id); it != summaries.end()) it->second->push(m);
              return true;
            },
            [&](PnlMessage& m) {
              if (auto it = pnls.find(m.req_id); it != pnls.end()) it->second->push(m);
              return true;
            },
            [&](SymbolSamples& m) {
              // One message is the whole answer, so the entry goes with it.
              if (auto it = symbol_searches.find(m.req_id); it != symbol_searches.end()) {
                it->second->push(std::move(m));
                symbol_searches.erase(it);
              }
              return true;
            },
            [&](ContractData& m) {
              if (auto it = details.find(m.req_id); it != details.end())
                it->second->push(std::move(m.details));
              return true;
            },
            [&](ContractDataEnd& m) {
              if (auto it = details.find(m.req_id); it != details.end()) {
                // The queue is not ended here: contract_details stops reading at the marker.
                it->second->push(m);
                details.erase(it);
              }
              return true;
            },
            [&](TickPrice& m) {
              // Ticks of a cancelled request may still be in flight: dropped.
              if (auto it = quotes.find(m.req_id);
                  it != quotes.end() && apply_tick(it->second.quote, m)) {
                // The holder gets the full quote so far and need not merge ticks. Nothing is
                // queued when apply_tick returns false.
                it->second.state->push(it->second.quote);
              }
              return true;
            },
            [&](TickSize& m) {
              if (auto it = quotes.find(m.req_id);
                  it != quotes.end() && apply_tick(it->second.quote, m)) {
                it->second.state->push(it->second.quote);
              }
              return true;
            },
            [&](MarketDataTypeMessage& m) {
              if (auto it = quotes.find(m.req_id); it != quotes.end()) {
                apply_market_data_type(it->second.quote, m.market_data_type);
                it->second.state->push(it->second.quote);
              }
              return true;
            },
            [&](SkippedMessage&) { return true; },
        },
        message);
  }

  // Called with mutex_ held.
  void route_order_event(std::int32_t order_id, const OrderEvent& event) {
    // Order messages name no request, so an open-orders snapshot also receives events that merely
    // happen while it is open. A cancel request gets just those for its own order.
    for (auto& stream : order_streams) stream->push(event);
    for (auto& snapshot : open_order_snapshots) snapshot->push(event);
    if (auto it = cancels.find(order_id); it != cancels.end()) it->second->push(event);
  }

  // Called with mutex_ held (through `lock`); false when the session ended.
  bool route_error(ErrorMessage e, std::unique_lock<std::mutex>& lock) {
    // A notice leaves the request it names open; another error usually closes it. The lookups
    // below run from special cases to general ones, and their order matters.
    const bool notice = is_informational(e.code);
    if (e.id == -1) {
      if (e.code == 326) {
        refusal_ = Error::broker(fmt::format(
            "client id {} {} (error 326: {}) and the connection was reset", client_id_,
            kClientIdInUse, e.message));
        // end_session locks mutex_ itself, so it is released first. The refusal can still be read
        // after that because only this reader thread writes it.
        lock.unlock();
        stream_->shutdown();
        end_session(*refusal_);
        return false;
      }
      // Real errors are printed always, mere notices only in debug mode.
      if (debug_on() || !notice)
        diag_line(fmt::format("[ibkr] TWS notice {}: {}", e.code, e.message));
      // TWS may close the socket right after (pacing, 100): the close names it.
      if (!notice) last_connection_error_ = e;
      for (auto& stream : order_streams) stream->push(e);
      return true;
    }
    // Returns whether the map knows the id, not whether the request was ended. A notice for a
    // known request is thus used up here and does not show up as order traffic.
    const auto end_request = [&](auto& map) {
      auto it = map.find(e.id);
      if (it == map.end()) return false;
      if (!notice) {
        it->second->end(tws_error(e));
        map.erase(it);
      }
      return true;
    };
    // Has to come before the general lookup, which would turn code 200 into a failure. The caller
    // gets an empty list instead.
    if (auto it = details.find(e.id); it != details.end() && e.code == 200) {
      // An unknown contract: TWS sends this instead of an end marker.
      it->second->push(ContractDataEnd{e.id});
      details.erase(it);
      return true;
    }
    if (auto it = quotes.find(e.id); it != quotes.end()) {
      // The data will come delayed: the quote is marked and pushed at once, before any tick, and
      // the request stays open.
      if (e.code == 10167) {
        it->second.quote.delayed = true;
        it->second.state->push(it->second.quote);
      } else if (!notice) {
        it->second.state->end(tws_error(e));
        quotes.erase(it);
      }
      return true;
    }
    if (auto it = cancels.find(e.id); it != cancels.end()) {
      it->second->push(e);  // 202 confirms; the holder sees errors as items too
      if (!notice) {
        it->second->end(tws_error(e));
        cancels.erase(it);
      }
      return true;
    }
    // The first table that knows the id stops the search.
    if (end_request(summaries) || end_request(pnls) || end_request(symbol_searches) ||
        end_request(details) || end_request(execution_requests)) {
      return true;
    }
    // An order's own error (rejection, warning) or a late answer: order traffic.
    for (auto& stream : order_streams) stream->push(e);
    return true;
  }

  // Ends the session once: every request and waiter sees `why`.
  void end_session(Error why) {
    // Several paths can get here for one failure, for instance a refusal followed by the closing
    // stream. The first reason stays and later calls do nothing.
    std::lock_guard lock(mutex_);
    if (end_) return;
    end_ = why;
    if (debug_on()) diag_line(fmt::format("[ibkr] TWS session ended: {}", why.display()));
    // Holders keep their states after the lists are cleared, so they can still read what was
    // queued and then get `why`.
    const auto end_all = [&](auto& list) {
      for (auto& state : list) state->end(why);
      list.clear();
    };
    const auto end_map = [&](auto& map) {
      for (auto& [id, state] : map) state->end(why);
      map.clear();
    };
    end_all(account_waiters);
    end_all(next_id_waiters);
    end_all(position_streams);
    end_all(open_order_snapshots);
    end_all(order_streams);
    end_map(summaries);
    end_map(pnls);
    end_map(symbol_searches);
    end_map(details);
    end_map(cancels);
    end_map(execution_requests);
    end_all(completed_order_requests);
    for (auto& [id, stream] : quotes) stream.state->end(why);
    quotes.clear();
    // Wakes a handshake that is still waiting.
    changed_.notify_all();
  }

  // Read by the reader thread alone and written under write_mutex_, so a blocked read does not
  // hold up sending.
  const std::unique_ptr<ByteStream> stream_;
  const std::int32_t client_id_;
  const ClientOptions options_;
  // Atomic, so ids can be taken without mutex_ while the reader raises the counter.
  std::atomic<std::int32_t> next_id_{0};

  // Written by the reader before connect returns, constant afterwards;
  // guarded by mutex_ until then.
  int server_version_ = 0;
  std::string connection_time_;

  // Taken before mutex_, never while holding it.
  std::mutex write_mutex_;
  // Guarded by write_mutex_:
  OutboundPacer pacer_;

  mutable std::mutex mutex_;
  // Signals progress of the handshake and the end of the session; answers to requests wake their
  // own StreamState.
  std::condition_variable changed_;
  // Guarded by mutex_ (with the request tables above):
  bool accounts_seen_ = false;
  bool next_id_seen_ = false;
  std::optional<Error> refusal_;                       // why TWS turned the session down
  std::optional<ErrorMessage> last_connection_error_;  // the last error with id -1
  std::optional<Error> end_;                           // set once, when the session ends
};

}  // namespace detail

using detail::Session;

TwsClient::TwsClient(std::shared_ptr<Session> session) : session_(std::move(session)) {
  // The thread holds its own reference, so the session outlives the read loop. Reading starts
  // before the handshake sends its first bytes.
  reader_ = std::thread([session = session_] { session->read_loop(); });
}

TwsClient::~TwsClient() {
  // Shutting the stream down gets the reader out of a blocking read; it then ends every open
  // request, so remaining subscriptions report an error instead of hanging. This must not run on
  // the reader thread, for instance from the frame tap, because a thread cannot join itself.
  session_->shutdown();
  if (reader_.joinable()) reader_.join();
}

Result<std::shared_ptr<TwsClient>> TwsClient::connect(std::string_view address,
                                                      std::int32_t client_id,
                                                      ClientOptions options) {
  // connect_timeout is for the TCP connection only; the two handshake waits have their own limits
  // on top of it.
  auto stream = connect_tcp(address, options.connect_timeout);
  if (!stream) return std::unexpected(std::move(stream.error()));
  return connect_over(std::move(*stream), client_id, options);
}

// Recognises the refusal by its text, which route_error builds from the same constant. Changing
// the wording in one place only would break this test.
bool is_client_id_in_use(const Error& error) {
  const auto* refusal = std::get_if<BrokerError>(&error.value());
  return refusal && refusal->text.find(kClientIdInUse) != std::string::npos;
}

Result<std::shared_ptr<TwsClient>> TwsClient::connect_over(std::unique_ptr<ByteStream> stream,
                                                           std::int32_t client_id,
                                                           ClientOptions options) {
  std::shared_ptr<TwsClient> client;
  // The constructor starts a std::thread, which throws system_error when the system cannot provide
  // one; here that becomes an ordinary error result.
  try {
    client.reset(new TwsClient(std::make_shared<Session>(std::move(stream), client_id, options)));
  } catch (const std::system_error& e) {
    return fail(Error::config(fmt::format("cannot start the TWS reader thread: {}", e.what())));
  }
  // On failure the client goes out of scope, and its destructor shuts the stream down and joins
  // the reader.
  if (auto ready = client->session_->handshake(); !ready)
    return std::unexpected(std::move(ready.error()));
  return client;
}

int TwsClient::server_version() const { return session_->server_version(); }
const std::string& TwsClient::connection_time() const { return session_->connection_time(); }
std::int32_t TwsClient::client_id() const { return session_->client_id(); }
bool TwsClient::connected() const { return session_->connected(); }
// Reserves the id locally without asking TWS, so concurrent callers get different numbers.
std::int32_t TwsClient::next_order_id() { return session_->take_id(); }

namespace {

// Registers a one-shot waiter in `list`, sends the request and waits for the
// answer; the waiter is removed however the wait ends.
template <typename T>
Result<T> ask_once(Session& session, std::vector<StatePtr<T>> Session::*list,
                   std::string_view payload) {
  auto state = make_state<T>();
  // Registered before sending, since the reader could otherwise receive the answer and find no
  // waiter.
  if (auto added = session.register_request([&] { (session.*list).push_back(state); }); !added) {
    return std::unexpected(std::move(added.error()));
  }
  auto sent = session.send(payload);
  // The deadline is set after the send, so time spent waiting for the pacer does not count against
  // the answer.
  auto answer =
      sent ? state->wait(std::chrono::steady_clock::now() + session.options().request_timeout)
           : Result<T>(std::unexpected(std::move(sent.error())));
  // After an answer the reader has already cleared the list and this finds nothing; after a
  // timeout or a failed send it keeps a stale waiter from staying behind.
  session.unregister([&] { erase_state(session.*list, state); });
  return answer;
}

// Registers `state` under `id` in a request table and sends the request.
template <typename Map, typename Value>
Result<void> open_request(Session& session, Map Session::*map, std::int32_t id, Value value,
                          std::string_view payload) {
  // The id has to be known before the payload is encoded, because the answers are matched to this
  // entry by it.
  if (auto added = session.register_request([&] { (session.*map).emplace(id, std::move(value)); });
      !added) {
    return added;
  }
  auto sent = session.send(payload);
  // No Subscription exists yet that could clean up, so a failed send takes its entry out here.
  if (!sent) session.unregister([&] { (session.*map).erase(id); });
  return sent;
}

// As above for a payload the encoder may have refused: then nothing is
// registered or sent.
template <typename Map, typename Value>
Result<void> open_checked_request(Session& session, Map Session::*map, std::int32_t id, Value value,
                                  const Result<std::string>& payload) {
  // The payload was encoded before this call, so a refused text or number costs nothing but the id
  // already taken.
  if (!payload) return std::unexpected(payload.error());
  return open_request(session, map, id, std::move(value), std::string_view(*payload));
}

// A cancel action that outlives neither the session nor its own request.
template <typename F>
std::function<void()> on_cancel(const std::shared_ptr<Session>& session, F action) {
  // A weak reference lets a subscription outlive the client without keeping the session alive. If
  // the session is gone, cancelling only ends the local queue.
  return [weak = std::weak_ptr<Session>(session), action = std::move(action)] {
    if (auto s = weak.lock()) action(*s);
  };
}

}  // namespace

Result<std::vector<std::string>> TwsClient::managed_accounts() {
  return ask_once(*session_, &Session::account_waiters, encode_req_managed_accounts());
}

Result<std::int32_t> TwsClient::request_next_valid_id() {
  // Reports the number TWS names but does not reserve it; next_order_id does that.
  return ask_once(*session_, &Session::next_id_waiters, encode_req_ids());
}

Result<Subscription<PositionEvent>> TwsClient::positions() {
  auto state = make_state<PositionEvent>();
  if (auto added = session_->register_request([&] { session_->position_streams.push_back(state); });
      !added) {
    return std::unexpected(std::move(added.error()));
  }
  auto cancel = on_cancel(session_, [state](Session& s) {
    bool last = false;
    // Whether this was the last holder is decided under the same lock as the removal, so two
    // holders letting go together cannot both or neither be last. The send waits until the lock is
    // released.
    s.unregister([&] {
      erase_state(s.position_streams, state);
      last = s.position_streams.empty();
    });
    // TWS keeps one positions subscription per client: cancel it with the last holder.
    if (last && s.connected()) (void)s.send(encode_cancel_positions());
  });
  // Created before the send on purpose: if the send fails, its destructor runs the cancel action
  // and takes the entry out again.
  Subscription<PositionEvent> subscription(state, std::move(cancel));
  if (auto sent = session_->send(encode_req_positions()); !sent)
    return std::unexpected(std::move(sent.error()));
  return subscription;
}

// A one-time list that ends by itself: the orders, the end marker as an item, then the "open
// orders complete" error. Dropping it early only stops the listening, with no message to TWS.
Result<Subscription<OrderEvent>> TwsClient::all_open_orders() {
  auto state = make_state<OrderEvent>();
  if (auto added =
          session_->register_request([&] { session_->open_order_snapshots.push_back(state); });
      !added) {
    return std::unexpected(std::move(added.error()));
  }
  Subscription<OrderEvent> subscription(
      state, on_cancel(session_, [state](Session& s) {
        s.unregister([&] { erase_state(s.open_order_snapshots, state); });
      }));
  if (auto sent = session_->send(encode_req_all_open_orders()); !sent) {
    return std::unexpected(std::move(sent.error()));
  }
  return subscription;
}

Result<Subscription<ExecutionEvent>> TwsClient::executions() {
  const std::int32_t id = session_->take_id();
  auto state = make_state<ExecutionEvent>();
  auto opened = open_request(*session_, &Session::execution_requests, id, state,
                             encode_req_executions(id));
  if (!opened) return std::unexpected(std::move(opened.error()));
  // Nothing is sent to TWS on cancel. Once the entry is gone, late answers with this id find no
  // receiver and are dropped.
  return Subscription<ExecutionEvent>(state, on_cancel(session_, [id](Session& s) {
                                        s.unregister([&] { s.execution_requests.erase(id); });
                                      }));
}

Result<Subscription<CompletedOrderEvent>> TwsClient::completed_orders() {
  auto state = make_state<CompletedOrderEvent>();
  bool in_flight = false;
  // Checking and adding in one locked step means two callers cannot both find the list empty.
  if (auto added = session_->register_request([&] {
        // The answer names no request: with two in flight, the second would
        // see only the tail of the first's list.
        in_flight = !session_->completed_order_requests.empty();
        if (!in_flight) session_->completed_order_requests.push_back(state);
      });
      !added) {
    return std::unexpected(std::move(added.error()));
  }
  // Returned before a Subscription exists, so the request already running keeps its entry.
  if (in_flight) return fail(Error::config("a completed-orders request is already in flight"));
  Subscription<CompletedOrderEvent> subscription(
      state, on_cancel(session_, [state](Session& s) {
        s.unregister([&] { erase_state(s.completed_order_requests, state); });
      }));
  if (auto sent = session_->send(encode_req_completed_orders(false)); !sent) {
    return std::unexpected(std::move(sent.error()));
  }
  return subscription;
}

Result<Subscription<AccountSummaryEvent>> TwsClient::account_summary(std::string_view group,
                                                                     std::string_view tags) {
  const std::int32_t id = session_->take_id();
  auto state = make_state<AccountSummaryEvent>();
  auto opened = open_request(*session_, &Session::summaries, id, state,
                             encode_req_account_summary(id, group, tags));
  if (!opened) return std::unexpected(std::move(opened.error()));
  return Subscription<AccountSummaryEvent>(
      state, on_cancel(session_, [id](Session& s) {
        // The erase tells whether the request was still open. If an error from TWS or the end of
        // the session already removed it, no cancel is sent for an id that TWS has closed.
        bool open = false;
        s.unregister([&] { open = s.summaries.erase(id) > 0; });
        if (open) (void)s.send(encode_cancel_account_summary(id));
      }));
}

// Sends nothing and only listens from now on; earlier events are not replayed. Open it before
// placing an order to be sure of seeing that order's first events.
Result<Subscription<OrderEvent>> TwsClient::order_updates() {
  auto state = make_state<OrderEvent>();
  if (auto added = session_->register_request([&] { session_->order_streams.push_back(state); });
      !added) {
    return std::unexpected(std::move(added.error()));
  }
  return Subscription<OrderEvent>(state, on_cancel(session_, [state](Session& s) {
                                    s.unregister([&] { erase_state(s.order_streams, state); });
                                  }));
}

Result<Subscription<PnlMessage>> TwsClient::pnl(std::string_view account,
                                                std::string_view model_code) {
  const std::int32_t id = session_->take_id();
  auto state = make_state<PnlMessage>();
  auto opened = open_checked_request(*session_, &Session::pnls, id, state,
                                     encode_req_pnl(id, account, model_code));
  if (!opened) return std::unexpected(std::move(opened.error()));
  return Subscription<PnlMessage>(state, on_cancel(session_, [id](Session& s) {
                                    // Follows the rule of account_summary: the cancel goes out
                                    // only if the entry was still there.
                                    bool open = false;
                                    s.unregister([&] { open = s.pnls.erase(id) > 0; });
                                    if (open) (void)s.send(encode_cancel_pnl(id));
                                  }));
}

Result<void> TwsClient::place_order(std::int32_t order_id, const Contract& contract,
                                    const OrderRequest& order) {
  // The field layout depends on the negotiated version: at 176 the payload has one field more.
  // Success means the message was written, not that TWS took the order; a rejection arrives later
  // through order_updates as an error with this order id.
  const auto payload = encode_place_order(session_->server_version(), order_id, contract, order);
  if (!payload) return std::unexpected(payload.error());
  return session_->send(*payload);
}

// The subscription delivers what happens to the order after the request. Dropping it stops the
// listening but does not take the cancel request back.
Result<Subscription<OrderEvent>> TwsClient::cancel_order(std::int32_t order_id,
                                                         std::string_view manual_cancel_time) {
  auto state = make_state<OrderEvent>();
  auto opened = open_request(*session_, &Session::cancels, order_id, state,
                             encode_cancel_order(order_id, manual_cancel_time));
  if (!opened) return std::unexpected(std::move(opened.error()));
  return Subscription<OrderEvent>(state, on_cancel(session_, [order_id, state](Session& s) {
                                    s.unregister([&] {
                                      // An order id can be used for more than one cancel, and the
                                      // table keeps the entry it already has. The comparison stops
                                      // a holder from removing an entry that belongs to another.
                                      if (auto it = s.cancels.find(order_id);
                                          it != s.cancels.end() && it->second == state)
                                        s.cancels.erase(it);
                                    });
                                  }));
}

Result<std::vector<SymbolSample>> TwsClient::matching_symbols(std::string_view pattern) {
  const std::int32_t id = session_->take_id();
  auto state = make_state<SymbolSamples>();
  auto opened = open_checked_request(*session_, &Session::symbol_searches, id, state,
                                     encode_req_matching_symbols(id, pattern));
  if (!opened) return std::unexpected(std::move(opened.error()));
  auto answer = state->wait(std::chrono::steady_clock::now() + session_->options().request_timeout);
  // Needed after a timeout; after an answer the reader has already removed the entry.
  session_->unregister([&] { session_->symbol_searches.erase(id); });
  if (!answer) return std::unexpected(std::move(answer.error()));
  return std::move(answer->samples);
}

Result<std::vector<ContractDetails>> TwsClient::contract_details(const Contract& contract) {
  const std::int32_t id = session_->take_id();
  auto state = make_state<DetailsEvent>();
  auto opened = open_checked_request(*session_, &Session::details, id, state,
                                     encode_req_contract_details(id, contract));
  if (!opened) return std::unexpected(std::move(opened.error()));
  // One deadline for the whole answer, however many contracts it holds.
  const auto deadline = std::chrono::steady_clock::now() + session_->options().request_timeout;
  std::vector<ContractDetails> found;
  for (;;) {
    // With a timeout of 10 s and contracts arriving after 3 s and 6 s, the wait for the end marker
    // has 4 s left.
    auto event = state->wait(deadline);
    // A timeout or lost connection discards the contracts found so far, so a partial list is never
    // taken for the whole answer.
    if (!event) {
      session_->unregister([&] { session_->details.erase(id); });
      return std::unexpected(std::move(event.error()));
    }
    // The reader removed the table entry when it queued the marker, so no cleanup is needed here.
    // An unknown contract leads straight to this line with an empty list.
    if (std::holds_alternative<ContractDataEnd>(*event)) return found;
    found.push_back(std::move(std::get<ContractDetails>(*event)));
  }
}

Result<void> TwsClient::request_market_data_type(MarketDataType type) {
  // Waits for no answer: success means only that the request was written.
  return session_->send(encode_req_market_data_type(type));
}

Result<Subscription<StockQuote>> TwsClient::market_data(const Contract& contract) {
  const std::int32_t id = session_->take_id();
  auto state = make_state<StockQuote>();
  // The entry starts with a default quote, which the reader fills tick by tick, so the first
  // quotes a holder reads may be incomplete.
  auto opened = open_checked_request(*session_, &Session::quotes, id, QuoteStream{state, {}},
                                     encode_req_mkt_data(id, contract));
  if (!opened) return std::unexpected(std::move(opened.error()));
  return Subscription<StockQuote>(state, on_cancel(session_, [id](Session& s) {
                                    bool open = false;
                                    s.unregister([&] { open = s.quotes.erase(id) > 0; });
                                    // After a failure TWS has closed the request itself (a cancel
                                    // would get 300).
                                    if (open) (void)s.send(encode_cancel_mkt_data(id));
                                  }));
}

}  // namespace quilldesk::tws

// IbkrStreamer: the IBKR session's event stream.
//
// start() opens the event channel and starts the coordinator thread, which
// starts three more and then follows positions itself:
//   coordinator / positions  a standing positions subscription: Positions of
//                            the current account after its first list and on
//                            every change TWS reports; on an account switch,
//                            AccountSwitched with the new account's positions,
//                            then its open orders (Orders) and metrics; when
//                            the connection ends, ConnectionLost with the cause
//   PnL thread               a MetricsUpdate per PnL message, with a fresh
//                            account summary (also asked for after
//                            `probe_every` without a PnL message); follows
//                            an account switch
//   order thread             an Orders event holding the one changed order
//                            (filed under the order's own account), a
//                            rejection as that order REJECTED with its
//                            reason, Notice for warnings and farm trouble,
//                            BrokerLink for 1100-1102 (on 1101 the quote lines
//                            are requested again); polls every `order_poll`
//   quote thread             a PriceUpdate per quote change of each symbol
//                            asked for by subscribe_quotes, one line each:
//                            the whole line, with its number and the
//                            previous close; a line closed after quoting
//                            leaves a quote with no prices
// Each ends on its own and leaves an exit line: on the shutdown flag
// (disconnect), when the client is gone or its connection dropped, or when
// a send fails because the receiving end was dropped; so the channel ends
// when the connection does. The threads are detached;
// running_stream_threads() tells how many are still alive.
//
// Stalls: the positions and PnL threads tell a StallWatch when their
// requests (the first positions list, the account summaries) go out and are
// answered; the positions thread sends StreamStall when one has waited
// `stall_after` with no answer to any request since, and StreamStall with
// stalled false when answers come again. A positions list that does not end
// is never sent as the account's positions: Positions waits for the end.
//
// Quotes: when TWS answers that live data is not subscribed (10167 / 354),
// the quote thread asks for delayed data (market data type 3), once, and
// opens again every line opened before it asked; their quotes then carry
// `delayed`. With no data at all (354
// again, or 200 for an unknown symbol) the symbol gets no quote.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "broker/broker.hpp"
#include "ibkr/connect/fetch.hpp"
#include "ibkr/connect/ibkr_handle.hpp"
#include "tws/subscription.hpp"

namespace quilldesk::ibkr {

// The stream's fixed periods. Tests shorten them; the program uses the defaults.
struct StreamTimings {
  // Longest wait of the position and PnL threads for their subscription
  // before they look at the shutdown flag and the account again.
  std::chrono::milliseconds source_wait{50};
  std::chrono::milliseconds order_poll{100};
  // Longest wait of the quote thread for a tick before it looks at the
  // shutdown flag and the wanted symbol again.
  std::chrono::milliseconds quote_wait{50};
  // A request of the stream unanswered this long, with no answer to any
  // other since it went out, shows the stream stalled (StallWatch).
  std::chrono::milliseconds stall_after{10'000};
  // The PnL thread asks for the account summary after this long without a
  // PnL message, so that a silent stream always has a request out.
  std::chrono::milliseconds probe_every{5'000};
  // Longest wait of the stream's own requests (the first positions list,
  // the account summaries) for their next answer.
  std::chrono::milliseconds answer_wait{kFetchWait};
};

class IbkrStreamer final : public BrokerStreamer {
 public:
  IbkrStreamer(tws::Subscription<tws::OrderEvent> order_updates,
               tws::Subscription<tws::PnlMessage> pnl, std::shared_ptr<IbkrHandle> handle,
               std::shared_ptr<std::atomic<bool>> shutdown, StreamTimings timings = {});
  [[nodiscard]] Result<EventReceiver> start() && override;

 private:
  tws::Subscription<tws::OrderEvent> order_updates_;
  tws::Subscription<tws::PnlMessage> pnl_;
  std::shared_ptr<IbkrHandle> handle_;
  std::shared_ptr<std::atomic<bool>> shutdown_;
  StreamTimings timings_;
};

// Stream threads of every IBKR session of the process that have not ended yet.
int running_stream_threads();

}  // namespace quilldesk::ibkr

// DxTradeHandle: construction, cancel, search, instrument lookup, account
// switch, quote subscription and the order-history request. Orders and
// position closes are in dxtrade_orders.cpp, short locates in
// dxtrade_locates.cpp.
#include "dxtrade/connect/dxtrade_handle.hpp"

#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/diagnostics.hpp"
#include "base/text_format.hpp"
#include "dxtrade/connect/handle_requests.hpp"
#include "dxtrade/connect/rest_answers.hpp"
#include "dxtrade/http/debug_switch.hpp"
#include "dxtrade/http/query_encoding.hpp"
#include "dxtrade/wire/wire_records.hpp"
#include "types/records_json.hpp"

namespace quilldesk::dxtrade {

// Takes over the whole setup; the methods below draw the base URL, the agent and the request
// details from this one session.
DxTradeHandle::DxTradeHandle(DxTradeSessionSetup setup) : session_(std::move(setup)) {}

// Sends the order id as orderChainId and returns the response body unparsed. Both ids are
// percent-encoded so that a character such as "&" stays inside its parameter instead of starting a
// new one. A request error goes back to the caller unchanged.
Result<std::string> DxTradeHandle::cancel_order(std::string_view account_id,
                                                std::string_view order_id) {
  const std::string url =
      fmt::format("{}/api/orders/cancel?accountId={}&orderChainId={}", session_.base_url(),
                  percent_encode_query_value(account_id), percent_encode_query_value(order_id));
  auto response =
      session_.agent().request(detail::session_request(session_, HttpMethod::Delete, url));
  if (!response) return fail(std::move(response.error()));
  return std::move(response->body);
}

// Repeats instrumentTypes in the query to ask for stocks and ETFs together. Both request errors
// and a malformed answer reach the caller as failures.
Result<std::vector<SymbolSuggest>> DxTradeHandle::search_symbol(std::string_view text) {
  const std::string url = fmt::format(
      "{}/api/suggest/multiasset?text={}&instrumentTypes=STOCK&instrumentTypes=ETF&groupBy=NONE",
      session_.base_url(), percent_encode_query_value(text));
  auto response = session_.agent().request(detail::session_request(session_, HttpMethod::Get, url));
  if (!response) return fail(std::move(response.error()));
  return suggestions_from(response->body);
}

// Only the symbol varies between calls; the other query parameters are fixed. The body goes
// straight to parse_instrument, whose result is returned as it is.
Result<Instrument> DxTradeHandle::get_instrument_info(std::string_view symbol) {
  const std::string url =
      fmt::format("{}/api/instruments/info?symbol={}&timezoneOffset=-300&withExDividends=true",
                  session_.base_url(), percent_encode_query_value(symbol));
  auto response = session_.agent().request(detail::session_request(session_, HttpMethod::Get, url));
  if (!response) return fail(std::move(response.error()));
  return parse_instrument(response->body);
}

Result<void> DxTradeHandle::switch_account(std::string_view account_id) {
  return session_.switch_account(account_id);
}

// Sends two PUT requests one after the other, and the second goes out even if the first failed.
// Failures appear only in the debug lines: the result is a success either way, so a caller cannot
// take it as proof of a subscription.
Result<void> DxTradeHandle::subscribe_quotes(std::span<const std::string> symbols) {
  // Starting from an explicit array makes an empty symbol list serialize as [] rather than null.
  Json list = Json::array();
  for (const auto& symbol : symbols) list.push_back(symbol);
  // Read once so that a request line and its response line are either both printed or both left
  // out.
  const bool debug = debug_enabled();

  // The server wants both: the instrument subscription makes it stream the
  // instruments' details, the market-data one their quotes.
  const std::string instruments_url =
      session_.base_url() + "/api/instruments/subscribeInstrumentSymbols";
  // The replace handler substitutes invalid UTF-8 in a symbol; the default handler would throw
  // from dump(). The indent of -1 gives compact, single-line output.
  const std::string instruments_body =
      Json{{"instruments", list}}.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (debug) {
    diag_line(fmt::format("[instruments] PUT {} body={}", instruments_url, instruments_body));
  }
  const auto instruments = detail::send_lenient(
      session_.agent(),
      detail::session_request(session_, HttpMethod::Put, instruments_url, instruments_body));
  if (debug) {
    diag_line(instruments ? fmt::format("[instruments] subscribe response: {}",
                                        truncate_code_points(*instruments, 500))
                          : fmt::format("[instruments] subscribe failed: {}",
                                        detail::failure_text(instruments.error())));
  }

  // The removal list is always empty, so this call only adds: for "ABC" the body carries "ABC"
  // under symbolsToAdd and [] under symbolsToRemove.
  const std::string quotes_url = session_.base_url() + "/api/marketdata";
  const std::string quotes_body =
      Json{{"symbolsToAdd", list}, {"symbolsToRemove", Json::array()}}.dump(
          -1, ' ', false, Json::error_handler_t::replace);
  if (debug) diag_line(fmt::format("[quotes] PUT {} body={}", quotes_url, quotes_body));
  const auto quotes = detail::send_lenient(
      session_.agent(),
      detail::session_request(session_, HttpMethod::Put, quotes_url, quotes_body));
  if (debug) {
    diag_line(quotes ? fmt::format("[quotes] marketdata subscribe response: {}",
                                   truncate_code_points(*quotes, 500))
                     : fmt::format("[quotes] marketdata subscribe failed: {}",
                                   detail::failure_text(quotes.error())));
  }
  return {};
}

// Passes both bounds on as given, without checking their order. A failed request shows up only in
// the debug output, so success here does not mean that any orders will arrive.
Result<void> DxTradeHandle::request_order_history(std::int64_t from_ms, std::int64_t to_ms) {
  const bool debug = debug_enabled();
  const std::string url = fmt::format("{}/api/orders/historyToOrders?from={}&to={}",
                                      session_.base_url(), from_ms, to_ms);
  if (debug) diag_line(fmt::format("[orders] POST {}", url));
  // The orders of the range arrive through the stream; the answer itself
  // carries nothing the program needs.
  const auto answer = detail::send_lenient(
      session_.agent(), detail::session_request(session_, HttpMethod::Post, url));
  if (debug) {
    diag_line(answer ? std::string("[orders] historyToOrders request accepted")
                     : fmt::format("[orders] historyToOrders failed: {}",
                                   detail::failure_text(answer.error())));
  }
  return {};
}

}  // namespace quilldesk::dxtrade

// libFuzzer target: TWS messages through the IBKR record mapping, and every
// field of them through the texts the connector reads numbers, ids and
// trading hours from.
//
// Input: byte 0 picks the server version (176..178); the rest is a stream of
// TWS frames. Each payload is decoded; open orders (with the latest status of
// the same order id, when one came before them), contract details, symbol
// samples, positions, account-summary entries and P&L messages are mapped
// into our records as the connector maps them. Every NUL-ended field of every
// payload also goes through parse_decimal, parse_order_id,
// join_trading_hours and the status and security-type names.
//
// Besides the sanitizers' findings it checks:
//   - an order's id reads back as the TWS order id (cancel and modify find
//     the order by it), and the record writes as JSON;
//   - an order id is a signed 32-bit decimal that reads back from its own
//     decimal form; a text of up to 9 digits always is one;
//   - a finite decimal reads back from its shortest decimal form;
//   - joined trading hours have no empty entries; there are none only when
//     the text holds nothing but ";".
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "ibkr/connect/fetch.hpp"
#include "ibkr/types/record_mapping.hpp"
#include "tws/frame_cutter.hpp"
#include "tws/message_decoder.hpp"
#include "types/records_json.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace quilldesk;
using namespace quilldesk::ibkr;

using quilldesk::fuzz::check;

void check_field(std::string_view text) {
  if (const auto id = parse_order_id(text)) check(parse_order_id(std::to_string(*id)) == id);
  if (!text.empty() && text.size() <= 9 &&
      text.find_first_not_of("0123456789") == std::string_view::npos)
    check(parse_order_id(text).has_value());

  if (const auto value = parse_decimal(text); value && std::isfinite(*value))
    check(parse_decimal(fmt::format("{}", *value)) == value);

  const auto hours = join_trading_hours(text);
  check(hours.has_value() == (text.find_first_not_of(';') != std::string_view::npos));
  if (hours) {
    check(!hours->empty() && !hours->starts_with("; ") && !hours->ends_with("; "));
    check(hours->find("; ; ") == std::string::npos);
  }
  (void)normalize_order_status(text);
  (void)security_type_name(text);
}

void check_fields(std::string_view payload) {
  while (!payload.empty()) {
    const auto end = payload.find('\0');
    check_field(payload.substr(0, end));
    if (end == std::string_view::npos) return;
    payload.remove_prefix(end + 1);
  }
}

struct Mapper {
  std::map<std::int32_t, tws::OrderStatus> statuses;
  std::map<std::string, double> summary;

  void operator()(const tws::OpenOrder& open) {
    const auto status = statuses.find(open.order_id);
    const Order order = order_from_ibkr(
        open, status == statuses.end() ? std::nullopt : std::optional(status->second));
    check(order.orderId && parse_order_id(*order.orderId) == open.order_id);
    (void)to_json(order).dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
  }
  void operator()(const tws::OrderStatus& status) {
    statuses.insert_or_assign(status.order_id, status);
  }
  void operator()(const tws::ContractData& data) {
    (void)to_json(instrument_from_ibkr(data.details))
        .dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
  }
  void operator()(const tws::SymbolSamples& samples) {
    for (const auto& sample : samples.samples) (void)suggestion_from_ibkr(sample);
  }
  void operator()(const tws::PositionMessage& message) { (void)position_from_ibkr(message); }
  void operator()(const tws::AccountSummaryEntry& entry) {
    if (const auto value = parse_decimal(entry.value)) summary.insert_or_assign(entry.tag, *value);
    (void)account_from_ibkr(entry.account);
  }
  void operator()(const tws::PnlMessage& pnl) {
    (void)metrics_for_pnl(
        pnl, summary.empty() ? std::nullopt : std::optional(metrics_from_summary(summary)));
  }
  void operator()(const auto&) {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int version = tws::kMinServerVersion + data[0] % 3;
  tws::FrameCutter cutter;
  cutter.append(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  Mapper mapper;
  for (;;) {
    auto frame = cutter.next();
    if (!frame || !*frame) break;
    const std::string payload(**frame);
    check_fields(payload);
    if (auto message = tws::decode_message(payload, version)) std::visit(mapper, *message);
  }
  if (!mapper.summary.empty()) (void)metrics_from_summary(mapper.summary);
  return 0;
}

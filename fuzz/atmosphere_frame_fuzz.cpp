// libFuzzer target: one WebSocket text frame of the DXtrade stream through
// the whole message layer, as the stream thread runs it: frame cutting,
// envelope and body decoding, translation into broker events.
//
// Besides the sanitizers' findings it checks what every caller relies on:
// a reported tracking id is one of the frame's 36-character segments,
// translation gives the event counts the catalogue promises, and the text
// decoded as one envelope gives the same outcome on the stream's path as on
// the whole-tree path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "dxtrade/wire/atmosphere_frame.hpp"
#include "dxtrade/wire/broker_events.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace quilldesk::dxtrade;

using quilldesk::fuzz::check;

std::size_t expected_events(const DxTradeMessage& m) {
  if (const auto* q = std::get_if<message::Quotes>(&m)) return q->quotes.size();
  if (const auto* t = std::get_if<message::Trades>(&m)) return t->quotes.size();
  if (const auto* s = std::get_if<message::Summaries>(&m)) return s->quotes.size();
  if (const auto* l = std::get_if<message::ShortLocateList>(&m)) return l->requests.size();
  if (std::holds_alternative<message::Unhandled>(m)) return 0;
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto frame = ws::parse_atmosphere_frame(text);
  if (frame.tracking_id) {
    check(frame.tracking_id->size() == ws::kTrackingIdLength);
    check(text.find(*frame.tracking_id) != std::string_view::npos);
  }
  for (auto& m : frame.messages) {
    const std::size_t expected = expected_events(m);
    check(into_broker_events(std::move(m)).size() == expected);
  }
  // The whole text as one envelope: an ORDERS body read member by member
  // gives what the envelope's whole tree gives, message or error.
  auto direct = decode_ws_message(text);
  auto envelope = parse_ws_envelope(text);
  check(direct.has_value() == envelope.has_value());
  if (envelope) {
    check(*direct == std::move(*envelope).into_message());
  } else {
    check(direct.error().display() == envelope.error().display());
  }
  return 0;
}

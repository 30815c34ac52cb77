// libFuzzer target: arbitrary bytes through every JSON reader of the trading
// records (orders, order legs, positions, position keys, instruments, account
// metrics, symbol suggestions), one record and a list of each.
//
// Besides the sanitizers' findings it checks what the readers and writers
// promise:
//   - the copying reader (const Json&), the consuming reader (Json&&) and the
//     text reader agree: the same record, or the same error text;
//   - a record read from text, written with to_json and read again is the same
//     record (the parser refuses non-finite numbers, so every double it hands
//     over survives the writer), and writing that again gives the same text;
//   - a list reads item by item the way single records read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "types/records_json.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace quilldesk;

using quilldesk::fuzz::check;

template <typename T>
bool same_outcome(const Result<T>& a, const Result<T>& b) {
  if (a.has_value() != b.has_value()) return false;
  return a ? *a == *b : a.error() == b.error();
}

template <typename T>
std::string compact(const T& r) {
  return to_json(r).dump();
}

template <typename T>
std::string compact(const std::vector<T>& records) {
  OrderedJson out = OrderedJson::array();
  for (const auto& r : records) out.push_back(to_json(r));
  return out.dump();
}

// Written, read back, written again.
template <typename T>
void check_round_trip(const T& record) {
  const std::string text = compact(record);
  auto again = [&] {
    if constexpr (requires { typename T::value_type; }) {
      return parse_record_list<typename T::value_type>(text);
    } else {
      return parse_record<T>(text);
    }
  }();
  check(again.has_value());
  check(*again == record);
  check(compact(*again) == text);
}

template <JsonRecord T>
void read_one(const Json& tree) {
  const auto copied = record_from_json<T>(tree);
  const auto consumed = record_from_json<T>(Json(tree));
  check(same_outcome(copied, consumed));
  if (copied) check_round_trip(*copied);

  const auto list = record_list_from_json<T>(tree);
  check(same_outcome(list, record_list_from_json<T>(Json(tree))));
  if (!list) return;
  check(list->size() == tree.size());
  for (std::size_t i = 0; i < list->size(); ++i) {
    const auto item = record_from_json<T>(tree[i]);
    check(item.has_value() && *item == (*list)[i]);
  }
  check_round_trip(*list);
}

template <JsonRecord T>
void read_text(std::string_view text, const Result<Json>& tree) {
  const auto from_text = parse_record<T>(text);
  const auto list_from_text = parse_record_list<T>(text);
  if (!tree) {
    check(!from_text && from_text.error() == tree.error());
    check(!list_from_text && list_from_text.error() == tree.error());
    return;
  }
  check(same_outcome(from_text, record_from_json<T>(*tree)));
  check(same_outcome(list_from_text, record_list_from_json<T>(*tree)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto tree = parse_json(text);
  if (tree) {
    read_one<Order>(*tree);
    read_one<OrderLeg>(*tree);
    read_one<Position>(*tree);
    read_one<PositionKey>(*tree);
    read_one<Instrument>(*tree);
    read_one<AccountMetrics>(*tree);
    read_one<SymbolSuggest>(*tree);
  } else {
    check(tree.error().is<JsonError>());
  }
  // The text readers parse again; run one record type per input, chosen by
  // the length, so that every input is not parsed eight times.
  switch (size % 7) {
    case 0:
      read_text<Order>(text, tree);
      break;
    case 1:
      read_text<OrderLeg>(text, tree);
      break;
    case 2:
      read_text<Position>(text, tree);
      break;
    case 3:
      read_text<PositionKey>(text, tree);
      break;
    case 4:
      read_text<Instrument>(text, tree);
      break;
    case 5:
      read_text<AccountMetrics>(text, tree);
      break;
    default:
      read_text<SymbolSuggest>(text, tree);
      break;
  }
  return 0;
}

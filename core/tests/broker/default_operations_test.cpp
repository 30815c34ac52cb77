// The operations BrokerHandle gives an implementation that does not provide
// them: what a caller sees on a handle that keeps them.
#include "broker/broker.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quilldesk {
namespace {

// Provides only what the interface requires, so every other operation is
// the interface's own.
class BareHandle final : public BrokerHandle {
 public:
  Result<std::string> place_order(const OrderRequest&) override {
    return fail(Error::http("unused"));
  }
  Result<std::string> cancel_order(std::string_view, std::string_view) override {
    return fail(Error::http("unused"));
  }
  Result<std::string> close_position(std::string_view, std::string_view) override {
    return fail(Error::http("unused"));
  }
  Result<std::vector<SymbolSuggest>> search_symbol(std::string_view) override {
    return fail(Error::http("unused"));
  }
  Result<Instrument> get_instrument_info(std::string_view) override {
    return fail(Error::http("unused"));
  }
  Result<void> switch_account(std::string_view) override { return fail(Error::http("unused")); }
  std::string_view broker_name() const override { return "bare"; }
};

// The outcome of one call: nullopt for success, else the error's display text.
template <typename T>
std::optional<std::string> outcome(const Result<T>& result) {
  if (result) return std::nullopt;
  return result.error().display();
}

TEST(DefaultOperations, Table) {
  struct Case {
    const char* name;
    std::function<std::optional<std::string>(BrokerHandle&)> call;
    std::optional<std::string> error;  // nullopt: succeeds
  };
  const std::vector<std::string> symbols = {"AAPL"};
  const std::vector<Case> cases = {
      {"subscribe_quotes", [&](BrokerHandle& h) { return outcome(h.subscribe_quotes(symbols)); },
       std::nullopt},
      {"request_order_history",
       [](BrokerHandle& h) { return outcome(h.request_order_history(0, 1'700'000'000'000)); },
       std::nullopt},
      {"request_short_locate",
       [](BrokerHandle& h) { return outcome(h.request_short_locate("AAPL", 100)); },
       "HTTP error: Short locate not supported"},
      {"accept_short_locate", [](BrokerHandle& h) { return outcome(h.accept_short_locate("7")); },
       "HTTP error: Short locate not supported"},
      {"decline_short_locate", [](BrokerHandle& h) { return outcome(h.decline_short_locate("7")); },
       "HTTP error: Short locate not supported"},
  };
  BareHandle handle;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(handle), c.error);
  }
}

TEST(DefaultOperations, ListsAreEmptyAndDisconnectDoesNothing) {
  BareHandle handle;
  const auto positions = handle.get_positions();
  ASSERT_TRUE(positions.has_value());
  EXPECT_TRUE(positions->empty());
  const auto orders = handle.get_orders();
  ASSERT_TRUE(orders.has_value());
  EXPECT_TRUE(orders->empty());
  handle.disconnect();
}

}  // namespace
}  // namespace quilldesk

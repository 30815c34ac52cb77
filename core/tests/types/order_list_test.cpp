// OrderList shares its records: a decoded list goes in without copying its
// orders, copies of the list hold the same records, and a change made
// through one list never shows in another that shares the record.
#include "types/order_list.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quilldesk {
namespace {

// Fields not set here keep their defaults, so two calls with the same arguments give equal
// records; CopiesShareTheRecords needs that when it compares by value.
Order order(std::string id, std::string status) {
  Order o;
  o.orderId = std::move(id);
  o.status = std::move(status);
  // Longer than any short-string buffer: its characters live on the heap.
  o.clientOrderId = "client-order-id-long-enough-to-be-on-the-heap";
  return o;
}

TEST(OrderList, ADecodedListIsMovedInNotCopiedWithoutInstrumentBlocks) {
  std::vector<Order> decoded = {order("1", "WORKING"), order("2", "FILLED")};
  decoded[1].instrument = "AAPL";
  decoded[1].instruments = Json::parse(R"({"AAPL":{"id":1001}})");
  // Taken before the move: a moved heap string keeps its buffer, so finding the same address in
  // the list proves that the characters were not copied.
  const char* text = decoded[1].clientOrderId->data();
  const OrderList list = std::move(decoded);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].clientOrderId->data(), text) << "the order was copied, not moved";
  // Only the raw block is dropped on the way in; the plain instrument name beside it stays.
  EXPECT_EQ(list[1].instruments, std::nullopt);
  EXPECT_EQ(list[1].instrument, "AAPL");

  std::vector<std::string> ids;
  for (const Order& o : list) ids.push_back(*o.orderId);
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "2"}));
}

TEST(OrderList, ARecordMadeForTheListStaysInItsBlockWithoutInstrumentBlock) {
  auto record = std::make_shared<Order>(order("1", "WORKING"));
  record->instruments = Json::parse(R"({"AAPL":{"id":1001}})");
  // record is null once it has been moved into the list, so the address has to be kept beforehand.
  const Order* block = record.get();
  OrderList list;
  list.push_back(std::move(record));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(&list[0], block);
  EXPECT_EQ(list[0].instruments, std::nullopt);
  // A count of 1 also shows that shared(0) refers to the list's own pointer; a pointer returned by
  // value would count as a second owner.
  EXPECT_EQ(list.shared(0).use_count(), 1);
}

TEST(OrderList, CopiesShareTheRecords) {
  const OrderList list = {order("1", "WORKING")};
  const OrderList copy = list;  // NOLINT(performance-unnecessary-copy-initialization)
  EXPECT_EQ(&copy[0], &list[0]);
  EXPECT_EQ(list.shared(0).use_count(), 2);
  EXPECT_EQ(copy, list);
  EXPECT_EQ(copy, OrderList{order("1", "WORKING")}) << "equal by value, records apart";
  EXPECT_NE(copy, OrderList{order("1", "FILLED")});
}

TEST(OrderList, EditEachChangesOnlyThisList) {
  struct Case {
    const char* name;
    bool shared;
  };
  for (const Case c : {Case{"record held by this list alone", false},
                       Case{"record shared with another list", true}}) {
    SCOPED_TRACE(c.name);
    OrderList list = {order("1", "WORKING"), order("2", "WORKING")};
    std::optional<OrderList> other;
    if (c.shared) other = list;
    // Addresses tell an edit in place from a replacement. Record 0 must keep its address when held
    // alone and get a new one when shared; record 1 keeps its address in both cases.
    const Order* edited_before = &list[0];
    const Order* untouched_before = &list[1];

    list.edit_each([](const Order& o) { return o.orderId == "1"; },
                   [](Order& o) { o.status = "CANCELED"; });

    EXPECT_EQ(list[0].status, "CANCELED");
    EXPECT_EQ(list[1].status, "WORKING");
    EXPECT_EQ(&list[1], untouched_before) << "a record not wanted was replaced";
    if (c.shared) {
      EXPECT_EQ((*other)[0].status, "WORKING") << "the other list saw the change";
      EXPECT_NE(&list[0], edited_before);
    } else {
      EXPECT_EQ(&list[0], edited_before) << "a record held alone was copied";
    }
  }
}

}  // namespace
}  // namespace quilldesk

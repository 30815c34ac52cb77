// OrderList: a list of orders whose records are shared, not copied.
//
// A DXtrade server sends an account's whole order list in one message, tens
// of thousands of orders on a busy day, and the same list is read by the
// application state, the UI's session orders and the order journal. Each
// order lives once, in a block of its own; copying an OrderList copies
// pointers, so all three hold the same records.
//
// A record is never changed while another list shares it. edit_each()
// changes a record in place only when this list is its sole holder, and
// otherwise puts a changed copy in this list alone (copy on write), so a
// reader on another thread never sees a record change under it.
//
// Reads look like a std::vector<Order>: size(), operator[], iteration over
// const Order&. A std::vector<Order> converts implicitly (each order moved
// into its own block), so code that builds events from decoded vectors is
// unchanged.
//
// An order enters a list without the server's raw `instruments` block: the
// decoder took the symbol from it, nothing reads it afterwards, and it is the
// larger part of a decoded order. Dropping it while each order is moved in
// lets the new blocks reuse its memory, so a list of tens of thousands of
// orders does not hold both at once.
//
// Thread-safety: like a std::vector, one list is used by one thread at a
// time; distinct lists sharing records may be used on different threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "types/records.hpp"

namespace quilldesk {

class OrderList {
 public:
  using Shared = std::shared_ptr<const Order>;

  // Iterates the records as const Order&.
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Order;
    using difference_type = std::ptrdiff_t;
    using pointer = const Order*;
    using reference = const Order&;

    const_iterator() = default;
    explicit const_iterator(std::vector<Shared>::const_iterator at) : at_(at) {}
    reference operator*() const { return **at_; }
    pointer operator->() const { return at_->get(); }
    reference operator[](difference_type n) const { return *at_[n]; }
    const_iterator& operator++() { return ++at_, *this; }
    const_iterator operator++(int) { return const_iterator(at_++); }
    const_iterator& operator--() { return --at_, *this; }
    const_iterator operator--(int) { return const_iterator(at_--); }
    const_iterator& operator+=(difference_type n) { return at_ += n, *this; }
    const_iterator& operator-=(difference_type n) { return at_ -= n, *this; }
    friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
    friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
    friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return a.at_ - b.at_;
    }
    friend bool operator==(const const_iterator&, const const_iterator&) = default;
    friend auto operator<=>(const const_iterator&, const const_iterator&) = default;

   private:
    std::vector<Shared>::const_iterator at_;
  };

  OrderList() = default;
  // Moves each order, without its `instruments` block, into a block of its own.
  OrderList(std::vector<Order> orders) {  // NOLINT(google-explicit-constructor)
    records_.reserve(orders.size());
    for (Order& order : orders) {
      order.instruments.reset();
      records_.push_back(std::make_shared<Order>(std::move(order)));
    }
  }
  OrderList(std::initializer_list<Order> orders) {
    records_.reserve(orders.size());
    for (const Order& order : orders) {
      auto record = std::make_shared<Order>(order);
      record->instruments.reset();
      records_.push_back(std::move(record));
    }
  }

  // Takes a record made for this list (a decoder reads each order straight
  // into its own block), without its `instruments` block. `record` must not be
  // shared with anyone else.
  void push_back(std::shared_ptr<Order> record) {
    record->instruments.reset();
    records_.push_back(std::move(record));
  }

  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  const Order& operator[](std::size_t i) const { return *records_[i]; }
  const Order& front() const { return *records_.front(); }
  const Order& back() const { return *records_.back(); }
  const_iterator begin() const { return const_iterator(records_.begin()); }
  const_iterator end() const { return const_iterator(records_.end()); }

  // The shared record at `i`, for a holder that keeps it beyond this list.
  const Shared& shared(std::size_t i) const { return records_[i]; }

  // Calls `edit` on every record for which `wanted` holds: in place when
  // this list holds the record alone, else on a copy that replaces it here.
  template <typename Wanted, typename Edit>
  void edit_each(Wanted&& wanted, Edit&& edit) {
    for (Shared& record : records_) {
      if (!wanted(std::as_const(*record))) continue;
      if (record.use_count() == 1) {
        // The last other holder may have let go on another thread just now:
        // its reads of the record happen before this write.
        std::atomic_thread_fence(std::memory_order_acquire);
        // Every record is created non-const by this class, and nobody else
        // can read it: changing it in place is safe.
        edit(const_cast<Order&>(*record));
      } else {
        auto copy = std::make_shared<Order>(*record);
        edit(*copy);
        record = std::move(copy);
      }
    }
  }

  void clear() { records_.clear(); }

  // Equal when the records are equal in value, in order.
  friend bool operator==(const OrderList& a, const OrderList& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a.records_[i] != b.records_[i] && *a.records_[i] != *b.records_[i]) return false;
    }
    return true;
  }

 private:
  std::vector<Shared> records_;
};

}  // namespace quilldesk

/*
 * Sends values through the pair that make_channel returns and checks what the receiver reports.
 * Receiving has three outcomes that must stay apart: a value, Empty while a sender still lives,
 * and Disconnected once the senders are gone and the queue is drained. An end is dropped by moving
 * it into a local of a small block, because a structured binding itself lives until the test
 * returns. The wait_fd tests poll the descriptor that an event loop would watch.
 */
#include "base/channel.hpp"

#include <poll.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quilldesk {
namespace {

// The zero timeout makes poll return at once, so false means "not readable at this moment".
bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

TEST(Channel, DeliversInOrderThenReportsEmpty) {
  auto [tx, rx] = make_channel<int>();
  ASSERT_TRUE(tx.send(1));
  ASSERT_TRUE(tx.send(2));
  EXPECT_EQ(rx.try_recv().value(), 1);
  EXPECT_EQ(rx.try_recv().value(), 2);
  EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);
}

TEST(Channel, DisconnectedOnlyAfterAllSendersGoneAndQueueDrained) {
  auto [tx, rx] = make_channel<std::string>();
  {
    auto second = tx;
    ASSERT_TRUE(second.send("a"));
  }
  EXPECT_EQ(rx.try_recv().value(), "a");
  EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);  // tx still alive
  ASSERT_TRUE(tx.send("b"));
  { auto gone = std::move(tx); }
  EXPECT_EQ(rx.try_recv().value(), "b");
  EXPECT_EQ(rx.try_recv().error(), RecvError::Disconnected);
}

TEST(Channel, SendFailsOnceReceiverIsDropped) {
  auto [tx, rx] = make_channel<int>();
  { auto gone = std::move(rx); }
  EXPECT_FALSE(tx.send(1));
}

TEST(Channel, WaitFdIsReadableExactlyWhileSomethingCanBeReceived) {
  auto [tx, rx] = make_channel<int>();
  const int fd = rx.wait_fd();
  EXPECT_FALSE(readable(fd));
  ASSERT_TRUE(tx.send(7));
  ASSERT_TRUE(tx.send(8));
  EXPECT_TRUE(readable(fd));
  ASSERT_TRUE(rx.try_recv().has_value());
  EXPECT_TRUE(readable(fd)) << "one value still queued";
  ASSERT_TRUE(rx.try_recv().has_value());
  EXPECT_FALSE(readable(fd));
  { auto gone = std::move(tx); }
  EXPECT_TRUE(readable(fd)) << "a loop must wake to notice the stream ended";
}

TEST(Channel, WaitFdCreatedAfterSendsReflectsQueuedValues) {
  auto [tx, rx] = make_channel<int>();
  ASSERT_TRUE(tx.send(1));
  EXPECT_TRUE(readable(rx.wait_fd()));
}

TEST(Channel, ManyProducersLoseNothing) {
  auto [tx, rx] = make_channel<int>();
  constexpr int kThreads = 4;
  constexpr int kPerThread = 5000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Thread t sends t * 5000 + i, so the ranges 0..4999 up to 15000..19999 do not overlap and a
    // value is its own index into `seen`.
    threads.emplace_back([sender = tx, t] {
      for (int i = 0; i < kPerThread; ++i) ASSERT_TRUE(sender.send(t * kPerThread + i));
    });
  }
  { auto gone = std::move(tx); }
  std::vector<int> seen(kThreads * kPerThread, 0);
  int received = 0;
  // The loop ends on Disconnected, which needs the test's own sender dropped beforehand as well as
  // the workers' copies.
  while (true) {
    auto v = rx.recv();
    if (!v) {
      ASSERT_EQ(v.error(), RecvError::Disconnected);
      break;
    }
    ++seen[*v];
    ++received;
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(received, kThreads * kPerThread);
  // One lost and one repeated value would leave the total right, hence the check per value.
  for (int count : seen) EXPECT_EQ(count, 1);
}

TEST(Channel, RecvForTimesOutAsEmpty) {
  auto [tx, rx] = make_channel<int>();
  EXPECT_EQ(rx.recv_for(std::chrono::milliseconds(5)).error(), RecvError::Empty);
}

}  // namespace
}  // namespace quilldesk

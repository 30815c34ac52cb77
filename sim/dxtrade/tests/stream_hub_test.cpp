/*
 * Checks how a StreamHub turns envelopes into frames for its peers, using a peer that records what
 * it is given. Coalescing mode and batch kind decide whether envelopes sent together share a
 * frame, and a stream fault can end a peer part-way through a batch. The last test covers lookup
 * by session and account and a peer that has gone away.
 */
#include "stream_hub.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace quilldesk::sim {
namespace {

struct RecordingPeer : StreamPeer {
  std::vector<std::string> frames;
  std::optional<StreamEnd> ended;
  void write_frame(std::string f) override { frames.push_back(std::move(f)); }
  void end(StreamEnd how) override { ended = how; }
};

Envelope env(const char* type) { return make_envelope(type, nullptr, nlohmann::json::array()); }

TEST(StreamHub, CoalescingDecidesWhichEnvelopesShareAFrame) {
  struct Case {
    const char* name;
    Coalesce mode;
    Batch batch;
    std::size_t frames;
  };
  const Case cases[] = {
      {"none splits market data", Coalesce::None, Batch::Market, 2},
      {"market joins market data", Coalesce::Market, Batch::Market, 1},
      {"market leaves other batches alone", Coalesce::Market, Batch::Snapshot, 2},
      {"all joins every batch", Coalesce::All, Batch::Update, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultBoard faults;
    StreamHub hub(c.mode, faults);
    auto peer = std::make_shared<RecordingPeer>();
    const PeerId id = hub.attach(peer, PeerInfo{});
    hub.send(id, {env("TRADE"), env("QUOTE")}, c.batch);
    ASSERT_EQ(peer->frames.size(), c.frames);
    if (c.frames == 1) {
      // Each envelope text is 26 bytes long, and the joined frame has nothing between one
      // envelope's end and the next one's length.
      EXPECT_EQ(peer->frames[0], R"(26|{"type":"TRADE","body":[]}26|{"type":"QUOTE","body":[]})");
    }
  }
}

TEST(StreamHub, StreamFaultCutsTheBatchAfterTheTriggeringEnvelope) {
  FaultBoard faults;
  faults.add_stream({.action = StreamEnd::Close, .after_type = "ACCOUNTS"});
  StreamHub hub(Coalesce::All, faults);
  auto peer = std::make_shared<RecordingPeer>();
  const PeerId id = hub.attach(peer, PeerInfo{});
  // The fault names ACCOUNTS, so two of the three envelopes go out in one shared frame before the
  // stream ends, and envelopes_sent stays at 2 despite the later sends.
  hub.send(id, {env("INSTRUMENTS"), env("ACCOUNTS"), env("ORDERS")}, Batch::Snapshot);
  ASSERT_EQ(peer->frames.size(), 1u);
  EXPECT_EQ(peer->frames[0].find("ORDERS"), std::string::npos);
  EXPECT_NE(peer->frames[0].find("ACCOUNTS"), std::string::npos);
  EXPECT_EQ(peer->ended, StreamEnd::Close);
  hub.send(id, {env("QUOTE")}, Batch::Market);
  hub.send_raw(id, "1|X");
  EXPECT_EQ(peer->frames.size(), 1u);  // an ending stream gets nothing more
  EXPECT_EQ(hub.info(id)->envelopes_sent, 2);
}

TEST(StreamHub, AddressesPeersBySessionAndAccountAndForgetsDeadOnes) {
  FaultBoard faults;
  StreamHub hub(Coalesce::None, faults);
  auto a = std::make_shared<RecordingPeer>();
  auto b = std::make_shared<RecordingPeer>();
  const PeerId ia = hub.attach(a, PeerInfo{.session_id = "s1", .account_id = 4101});
  const PeerId ib = hub.attach(b, PeerInfo{.session_id = "s2", .account_id = 4102});
  EXPECT_EQ(hub.of_session("s2"), std::vector<PeerId>{ib});
  EXPECT_EQ(hub.of_account(4101), std::vector<PeerId>{ia});
  // This drops the test's only reference to the peer, so the hub must not be keeping it alive and
  // has to forget its id.
  b.reset();
  hub.send(ib, {env("QUOTE")}, Batch::Market);
  EXPECT_EQ(hub.all(), std::vector<PeerId>{ia});
}

}  // namespace
}  // namespace quilldesk::sim

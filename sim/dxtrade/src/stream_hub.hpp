// Registry of the open stream connections and the one place where envelopes
// become WebSocket frames.
//
// A connection (ws_connection.cpp) attaches itself as a StreamPeer; the
// simulator then addresses peers by id, by login session or by account. send()
// frames the envelopes (framing.hpp), joins several into one frame where the
// coalescing policy says so, and applies the stream fault rules: when a rule
// triggers on an envelope, the frames end with that envelope and the peer is
// told to end the stream; later sends to that peer are dropped.
//
// Coalescing policy: None — one envelope per frame; Market — the envelopes of
// one market-data batch (TRADE, QUOTE) share a frame; All — every batch is
// one frame.
//
// Thread-safety: none; used on the simulator's event-loop thread. Peers are
// held weakly: a peer that is gone is skipped and forgotten.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "faults.hpp"
#include "framing.hpp"
#include "wire_json.hpp"

namespace quilldesk::sim {

enum class Batch { Snapshot, Market, Update };

class StreamPeer {
 public:
  virtual ~StreamPeer() = default;
  // Queues one text frame; frames go out in call order.
  virtual void write_frame(std::string frame) = 0;
  // Ends the stream once the frames queued so far are written.
  virtual void end(StreamEnd how) = 0;
};

using PeerId = std::uint64_t;

struct PeerInfo {
  std::string session_id;
  std::int64_t account_id = 0;
  std::string tracking_id;
  std::int64_t envelopes_sent = 0;
  bool ending = false;
};

class StreamHub {
 public:
  StreamHub(Coalesce coalesce, FaultBoard& faults) : coalesce_(coalesce), faults_(faults) {}

  PeerId attach(std::weak_ptr<StreamPeer> peer, PeerInfo info);
  void detach(PeerId id) { peers_.erase(id); }

  void set_coalesce(Coalesce c) { coalesce_ = c; }
  Coalesce coalesce() const { return coalesce_; }

  void send(PeerId id, const std::vector<Envelope>& envelopes, Batch batch);
  // A frame sent as is (no framing, not counted as an envelope).
  void send_raw(PeerId id, std::string frame);
  // Ends every open stream now; returns how many were ended.
  std::size_t end_all(StreamEnd how);

  PeerInfo* info(PeerId id);
  const PeerInfo* info(PeerId id) const;
  std::vector<PeerId> all() const;
  std::vector<PeerId> of_session(const std::string& session_id) const;
  std::vector<PeerId> of_account(std::int64_t account_id) const;

 private:
  struct Entry {
    std::weak_ptr<StreamPeer> peer;
    PeerInfo info;
  };

  Coalesce coalesce_;
  FaultBoard& faults_;
  PeerId next_id_ = 1;
  std::map<PeerId, Entry> peers_;
};

}  // namespace quilldesk::sim

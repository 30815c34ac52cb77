/*
 * Keeps a table of attached stream peers and turns envelopes into frames written to them. attach()
 * hands out the id that later calls use, and the lookups by session or account return such ids for
 * a caller to pass to send(). The ending flag in an entry's info is the shared state: once a fault
 * rule or end_all() sets it, send() and send_raw() drop what follows. Entries whose peer has
 * expired are erased when a send finds them.
 */
#include "stream_hub.hpp"

#include "framing.hpp"

namespace quilldesk::sim {

PeerId StreamHub::attach(std::weak_ptr<StreamPeer> peer, PeerInfo info) {
  const PeerId id = next_id_++;
  peers_.emplace(id, Entry{std::move(peer), std::move(info)});
  return id;
}

PeerInfo* StreamHub::info(PeerId id) {
  auto it = peers_.find(id);
  return it == peers_.end() ? nullptr : &it->second.info;
}

const PeerInfo* StreamHub::info(PeerId id) const {
  auto it = peers_.find(id);
  return it == peers_.end() ? nullptr : &it->second.info;
}

void StreamHub::send(PeerId id, const std::vector<Envelope>& envelopes, Batch batch) {
  auto it = peers_.find(id);
  if (it == peers_.end() || it->second.info.ending || envelopes.empty()) return;
  auto peer = it->second.peer.lock();
  if (!peer) {
    peers_.erase(it);
    return;
  }
  PeerInfo& info = it->second.info;
  std::vector<std::string_view> texts;
  std::optional<StreamEnd> ending;
  for (const Envelope& envelope : envelopes) {
    texts.push_back(envelope.text);
    ++info.envelopes_sent;
    // The count goes up before the rule check, so a connection's first envelope is number 1. With
    // three envelopes and a rule hitting the second, two texts are written and the third is
    // neither sent nor counted.
    if ((ending = faults_.take_stream(info.envelopes_sent, envelope.type))) break;
  }
  const bool join =
      coalesce_ == Coalesce::All || (coalesce_ == Coalesce::Market && batch == Batch::Market);
  if (join) {
    peer->write_frame(frame_messages(texts));
  } else {
    for (std::string_view t : texts) peer->write_frame(frame_message(t));
  }
  if (ending) {
    // Set before end(), which may detach the peer and erase the entry that info refers to.
    info.ending = true;
    peer->end(*ending);
  }
}

void StreamHub::send_raw(PeerId id, std::string frame) {
  auto it = peers_.find(id);
  if (it == peers_.end() || it->second.info.ending) return;
  if (auto peer = it->second.peer.lock()) {
    peer->write_frame(std::move(frame));
  } else {
    peers_.erase(it);
  }
}

std::size_t StreamHub::end_all(StreamEnd how) {
  // Ending a peer may detach it (a dropped connection reports at once), so
  // the map is not walked while peers end.
  std::vector<std::shared_ptr<StreamPeer>> ending;
  for (auto& [id, entry] : peers_) {
    if (entry.info.ending) continue;
    // An entry with an expired peer is marked too, but not counted in the result.
    entry.info.ending = true;
    if (auto peer = entry.peer.lock()) ending.push_back(std::move(peer));
  }
  for (auto& peer : ending) peer->end(how);
  return ending.size();
}

std::vector<PeerId> StreamHub::all() const {
  std::vector<PeerId> out;
  for (const auto& [id, envelope] : peers_) out.push_back(id);
  return out;
}

std::vector<PeerId> StreamHub::of_session(const std::string& session_id) const {
  std::vector<PeerId> out;
  for (const auto& [id, envelope] : peers_) {
    if (envelope.info.session_id == session_id) out.push_back(id);
  }
  return out;
}

std::vector<PeerId> StreamHub::of_account(std::int64_t account_id) const {
  std::vector<PeerId> out;
  for (const auto& [id, envelope] : peers_) {
    if (envelope.info.account_id == account_id) out.push_back(id);
  }
  return out;
}

}  // namespace quilldesk::sim

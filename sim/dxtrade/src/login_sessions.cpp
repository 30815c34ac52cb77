#include "login_sessions.hpp"

namespace quilldesk::sim {

LoginSession& LoginSessions::create(std::int64_t account_id) {
  LoginSession created{
      .id = hex_token(rng_, 32), .csrf = hex_token(rng_, 40), .account_id = account_id};
  std::string key = created.id;
  return sessions_.emplace(std::move(key), std::move(created)).first->second;
}

LoginSession* LoginSessions::find(std::string_view id) {
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : &it->second;
}

LoginSession& LoginSessions::rotate(LoginSession& session) {
  auto node = sessions_.extract(session.id);
  node.key() = hex_token(rng_, 32);
  node.mapped().id = node.key();
  return sessions_.insert(std::move(node)).position->second;
}

std::vector<const LoginSession*> LoginSessions::all() const {
  std::vector<const LoginSession*> out;
  for (const auto& [id, stored] : sessions_) out.push_back(&stored);
  return out;
}

}  // namespace quilldesk::sim

// Login sessions of the simulated server, keyed by the session cookie.
//
// The landing page creates a session (cookie and CSRF token); a successful
// login marks it authenticated and gives it a new id (the cookie is renewed,
// as servers do against session fixation). Each session has its current
// account and its market-data subscriptions. Tokens and ids come from a
// generator seeded with --seed.
//
// Thread-safety: none; used on the simulator's event-loop thread. References
// to sessions stay valid until the session is removed (never, in this
// simulator), also across rotate().
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/rng.hpp"

namespace quilldesk::sim {

inline constexpr std::string_view kSessionCookie = "JSESSIONID";
inline constexpr std::string_view kAccountCookie = "QDSIM_ACCOUNT";

struct LoginSession {
  std::string id;
  std::string csrf;
  bool authenticated = false;
  std::string user;
  std::int64_t account_id = 0;
  std::vector<std::string> quotes;  // symbols subscribed for market data
};

class LoginSessions {
 public:
  explicit LoginSessions(std::uint64_t seed) : rng_(derive_seed(seed, "sessions")) {}

  LoginSession& create(std::int64_t account_id);
  LoginSession* find(std::string_view id);
  // Gives the session a new id; the reference stays valid.
  LoginSession& rotate(LoginSession& session);

  std::vector<const LoginSession*> all() const;
  SplitMix64& rng() { return rng_; }

 private:
  SplitMix64 rng_;
  std::map<std::string, LoginSession, std::less<>> sessions_;
};

}  // namespace quilldesk::sim

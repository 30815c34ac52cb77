// ScopedEnv: one environment variable set (or unset) for one scope, for tests
// of code that reads HOME, TZ, QUILLDESK_DEBUG and the like.
//
// At scope end the variable gets back the value it had, or is unset again
// when it had none. Several ScopedEnv in one scope restore in reverse order
// (ordinary destruction order), so two overrides of the same variable end
// with the value from before the first. The environment is process-wide:
// use only while no other thread of the test reads it.
#pragma once

#include <optional>
#include <string>

namespace quilldesk::test_support {

class ScopedEnv {
 public:
  // `value` nullopt unsets the variable for the scope.
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace quilldesk::test_support

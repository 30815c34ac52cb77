/*
 * Changes one environment variable and puts it back, through one helper that takes nullopt as
 * unset.
 */
#include "support/scoped_env.hpp"

#include <stdlib.h>

namespace quilldesk::test_support {

namespace {

void set_or_unset(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

}  // namespace

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Copied before the write, which may invalidate the pointer getenv returned.
  if (const char* old = ::getenv(name_.c_str())) old_ = old;
  set_or_unset(name_, value);
}

ScopedEnv::~ScopedEnv() { set_or_unset(name_, old_); }

}  // namespace quilldesk::test_support

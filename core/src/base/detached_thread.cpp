#include "base/detached_thread.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

namespace quilldesk {

std::expected<void, std::string> try_spawn_detached(std::string_view name,
                                                    std::move_only_function<void()> body) {
  std::string thread_name(name.substr(0, kMaxThreadNameBytes));
  try {
    std::thread([thread_name = std::move(thread_name), body = std::move(body)]() mutable {
      // Naming is a courtesy to whoever inspects the process; a failure to
      // name changes nothing the thread does.
      (void)::pthread_setname_np(::pthread_self(), thread_name.c_str());
      try {
        body();
      } catch (...) {
        // An exception leaving a thread's entry function ends the process;
        // a background thread's failure must not.
      }
    }).detach();
  } catch (const std::system_error& failure) {
    return std::unexpected(std::string(failure.what()));
  }
  return {};
}

void spawn_detached(std::string_view name, std::move_only_function<void()> body) {
  if (!try_spawn_detached(name, std::move(body))) {
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
  }
}

}  // namespace quilldesk

// Starting the program's background threads: detached, named, and unable to
// take the process down.
//
// Each background thread (connect, stream, journal, IBKR streaming) ends on
// its own, when its channel closes; nothing joins it. spawn_detached gives
// every such thread the same start:
//   - the thread carries `name` (cut to the kernel's 15 bytes), so it shows
//     in /proc/<pid>/task/*/comm, top and debuggers;
//   - an exception that escapes `body` is caught and dropped there. Bodies
//     that want their failure seen report it themselves (a diagnostic line,
//     a message on their channel) before it would escape;
//   - a thread that cannot be started at all is fatal: "failed to spawn
//     thread" on standard error, then abort.
// try_spawn_detached is the same start for the one caller that recovers from
// that failure (the journal); it returns the system's message instead.
//
// Thread-safe: any thread may start threads.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace quilldesk {

// The longest thread name Linux keeps (16 bytes with the terminating NUL).
inline constexpr std::size_t kMaxThreadNameBytes = 15;

void spawn_detached(std::string_view name, std::move_only_function<void()> body);

// Fails with the system's message (std::system_error::what) when the thread
// cannot be created; `body` is then destroyed without running.
[[nodiscard]] std::expected<void, std::string> try_spawn_detached(
    std::string_view name, std::move_only_function<void()> body);

}  // namespace quilldesk

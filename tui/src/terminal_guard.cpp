#include "terminal_guard.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>

#include "debug_log.hpp"
#include "term/tty_backend.hpp"

namespace quilldesk::tui {

namespace {

// The terminating signal that arrived, 0 for none.
std::atomic<int> g_quit_signal{0};
// The real standard error while it is redirected, for the fatal handler.
std::atomic<int> g_saved_stderr{-1};

constexpr std::array kQuitSignals = {SIGINT, SIGTERM, SIGHUP};
constexpr std::array kFatalSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

struct sigaction g_saved_quit[kQuitSignals.size()];
struct sigaction g_saved_fatal[kFatalSignals.size()];
struct sigaction g_saved_winch;

extern "C" void on_quit_signal(int signal) { g_quit_signal.store(signal); }
extern "C" void on_winch(int) {}
extern "C" void on_fatal_signal(int signal) {
  term::restore_terminal();
  if (const int saved = g_saved_stderr.load(); saved >= 0) ::dup2(saved, STDERR_FILENO);
  // SA_RESETHAND put the default action back: re-raise for the core dump /
  // the runtime's own report.
  ::raise(signal);
}

void install(int signal, void (*handler)(int), int flags, struct sigaction* saved) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  ::sigaction(signal, &action, saved);
}

}  // namespace

TerminalGuard::TerminalGuard() {
  g_quit_signal.store(0);
  // No SA_RESTART: the input wait must return so the loop sees the request.
  for (std::size_t i = 0; i < kQuitSignals.size(); ++i)
    install(kQuitSignals[i], on_quit_signal, 0, &g_saved_quit[i]);
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    install(kFatalSignals[i], on_fatal_signal, SA_RESETHAND | SA_NODEFER, &g_saved_fatal[i]);
  }
  install(SIGWINCH, on_winch, 0, &g_saved_winch);

  if (::isatty(STDERR_FILENO)) {
    saved_stderr_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved_stderr_ >= 0) {
      g_saved_stderr.store(saved_stderr_);
      make_stderr_follow_debug_log();
    }
  }
}

TerminalGuard::~TerminalGuard() {
  if (saved_stderr_ >= 0) {
    stop_stderr_following_debug_log();
    // Cleared before the close, or the fatal handler could duplicate a closed descriptor.
    g_saved_stderr.store(-1);
    ::dup2(saved_stderr_, STDERR_FILENO);
    ::close(saved_stderr_);
  }
  for (std::size_t i = 0; i < kQuitSignals.size(); ++i)
    ::sigaction(kQuitSignals[i], &g_saved_quit[i], nullptr);
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i)
    ::sigaction(kFatalSignals[i], &g_saved_fatal[i], nullptr);
  ::sigaction(SIGWINCH, &g_saved_winch, nullptr);
}

bool TerminalGuard::quit_requested() { return g_quit_signal.load() != 0; }

int TerminalGuard::quit_signal() { return g_quit_signal.load(); }

}  // namespace quilldesk::tui

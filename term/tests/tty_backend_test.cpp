/*
 * Runs TtyBackend on a pseudo-terminal and checks both the termios settings and the escape
 * sequences it writes. A case that needs a terminal builds its own Pty, opens a backend on the
 * slave side and reads the output from the master side. The entered session is shared by the whole
 * process, so a case that enters must end it with leave() or restore_terminal() before the next
 * enter(), or do so in a forked child.
 */
#include "term/tty_backend.hpp"

#include <csignal>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "term/testing/screen_assert.hpp"
#include "term/paragraph.hpp"
#include "term/terminal.hpp"
#include "term/virtual_screen.hpp"

namespace term {
namespace {

// A pseudo-terminal: the backend works on the slave side as on a real
// terminal; the test reads what it wrote from the master side.
class Pty {
 public:
  // The order is fixed: the slave can be opened only after grantpt and unlockpt. A failed step
  // leaves slave_ at -1 and throws nothing, so callers must check ok(). O_NOCTTY keeps the pair
  // from becoming the test's controlling terminal.
  Pty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
  }
  ~Pty() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  bool ok() const { return master_ >= 0 && slave_ >= 0; }
  int slave() const { return slave_; }
  int master() const { return master_; }

  // Everything written to the slave so far.
  std::string output() const {
    std::string out;
    char bytes[4096];
    pollfd p{master_, POLLIN, 0};
    // A quiet spell of 50 ms counts as the end of the output. Reading takes the bytes away, so the
    // next call returns only what was written in between.
    while (::poll(&p, 1, 50) == 1 && (p.revents & POLLIN)) {
      const ssize_t n = ::read(master_, bytes, sizeof bytes);
      if (n <= 0) break;
      out.append(bytes, static_cast<std::size_t>(n));
    }
    return out;
  }

  // Settings belong to the terminal and not to one descriptor, so this also sees changes made
  // through the backend.
  termios settings() const {
    termios t{};
    ::tcgetattr(slave_, &t);
    return t;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

// Compares the four flag words only; control characters and line speeds are left out.
bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cflag == b.c_cflag;
}

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

TEST(TtyBackend, RefusesSomethingThatIsNotATerminal) {
  // Both pipe ends are valid descriptors but no terminals; the expected error names the input
  // side.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  auto backend = TtyBackend::open(fds[0], fds[1]);
  ASSERT_FALSE(backend.has_value());
  EXPECT_EQ(backend.error().operation, "open terminal input");
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(TtyBackend, EnterAndLeaveSwitchModesAndScreens) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  const termios cooked = pty.settings();
  auto backend = TtyBackend::open(pty.slave(), pty.slave());
  ASSERT_TRUE(backend.has_value());

  ASSERT_TRUE(backend->enter().has_value());
  const termios raw = pty.settings();
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
  // Draining here leaves only the bytes of leave() for the later read.
  const std::string entered = pty.output();
  // The alternate screen and the hidden cursor are the contract of enter().
  EXPECT_TRUE(contains(entered, "\x1b[?1049h"));
  EXPECT_TRUE(contains(entered, "\x1b[?25l"));

  ASSERT_TRUE(backend->leave().has_value());
  EXPECT_TRUE(same_settings(pty.settings(), cooked));
  const std::string left = pty.output();
  EXPECT_TRUE(contains(left, "\x1b[?1049l"));
  EXPECT_TRUE(contains(left, "\x1b[?25h"));
  EXPECT_FALSE(backend->entered());
}

TEST(TtyBackend, OnlyOneSessionAtATimeAndRestoreRunsOnce) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  const termios cooked = pty.settings();
  // Opening claims nothing, so both succeed; the session is taken by enter(), which is where the
  // second backend is refused.
  auto first = TtyBackend::open(pty.slave(), pty.slave());
  auto second = TtyBackend::open(pty.slave(), pty.slave());
  ASSERT_TRUE(first.has_value() && second.has_value());
  ASSERT_TRUE(first->enter().has_value());
  EXPECT_FALSE(second->enter().has_value());
  // Drops the sequences of enter(), so that the next reads show what the restore wrote.
  pty.output();

  restore_terminal();
  EXPECT_TRUE(same_settings(pty.settings(), cooked));
  EXPECT_TRUE(contains(pty.output(), "\x1b[?1049l"));
  restore_terminal();
  EXPECT_EQ(pty.output(), "");
  EXPECT_TRUE(first->leave().has_value());  // already restored: nothing to do
  EXPECT_EQ(pty.output(), "");

  ASSERT_TRUE(second->enter().has_value());  // the session is free again
  ASSERT_TRUE(second->leave().has_value());
}

TEST(TtyBackend, SizeComesFromTheTerminal) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  winsize ws{};
  ws.ws_col = 91;
  ws.ws_row = 27;
  // Set on the master, read through the slave. A common default such as 80x24 would not pass for
  // 91x27.
  ASSERT_EQ(::ioctl(pty.master(), TIOCSWINSZ, &ws), 0);
  auto backend = TtyBackend::open(pty.slave(), pty.slave());
  ASSERT_TRUE(backend.has_value());
  EXPECT_EQ(backend->size(), (Size{91, 27}));
}

TEST(TtyBackend, FramesReachTheTerminalAsDrawn) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  winsize ws{};
  ws.ws_col = 12;
  ws.ws_row = 3;
  ASSERT_EQ(::ioctl(pty.master(), TIOCSWINSZ, &ws), 0);
  auto backend = TtyBackend::open(pty.slave(), pty.slave());
  ASSERT_TRUE(backend.has_value());
  ASSERT_TRUE(backend->enter().has_value());
  // The backend now lives in the Terminal, so the final leave() has to go through
  // terminal.backend().
  Terminal<TtyBackend> terminal(std::move(*backend));
  const auto drawn = terminal.draw([](Frame& frame) {
    frame.render_widget(Paragraph{.lines = {Line("ok 中", Style{.fg = Color::Green, .bold = true})},
                                  .block = Block::bordered()},
                        frame.area());
  });
  ASSERT_TRUE(drawn.has_value());

  VirtualScreen screen(Size{12, 3});
  // Nothing was read since enter(), so the emulator also sees the switch to the alternate screen
  // checked below.
  screen.feed(pty.output());
  Buffer expected = Buffer::with_lines({"┌──────────┐", "│ok 中     │", "└──────────┘"});
  // Five columns from x = 1, inside the border: "o", "k", a space and two for the wide glyph.
  expected.set_style(Rect{1, 1, 5, 1}, Style{.fg = Color::Green, .bold = true});
  EXPECT_TRUE(ScreensEqual(screen.buffer(), expected));
  EXPECT_TRUE(screen.alternate_screen());
  EXPECT_EQ(screen.counters().unknown, 0u);
  ASSERT_TRUE(terminal.backend().leave().has_value());
}

// What a fatal-signal handler of the program does: restore, then re-raise.
void restore_and_reraise(int signal_number) {
  restore_terminal();
  // The default action must be back before raising, or the signal would come to this handler again
  // instead of ending the process.
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

TEST(TtyBackend, FatalSignalHandlerRestoresTheTerminal) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  const termios cooked = pty.settings();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto backend = TtyBackend::open(pty.slave(), pty.slave());
    // _exit skips the test framework's cleanup in the child; status 2 then fails the WIFSIGNALED
    // check below.
    if (!backend || !backend->enter()) ::_exit(2);
    std::signal(SIGABRT, restore_and_reraise);
    std::abort();
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  // The parent still holds both sides open, so the settings and output outlive the child.
  EXPECT_TRUE(same_settings(pty.settings(), cooked));
  const std::string output = pty.output();
  EXPECT_TRUE(contains(output, "\x1b[?1049h"));
  EXPECT_TRUE(contains(output, "\x1b[?1049l"));
}

}  // namespace
}  // namespace term

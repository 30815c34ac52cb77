"""A real terminal for end-to-end tests: quilldesk-tui inside tmux.

Each Session owns a private tmux server (its own socket), an isolated HOME
and a fresh session keyring (QUILLDESK_KEYRING=session under keyctl session),
so the trader's real configuration, journal and credentials are never
touched. Everything is bounded in time and torn down on exit.

Also here, for the day-long tests of both brokers: the simulated server
started as a child process, and what reads the terminal's screen (the active
symbol, a line holding some words) or moves its selection.
"""
import os
import re
import shutil
import subprocess
import tempfile
import time


_SGR = re.compile(r"\x1b\[([0-9;:]*)m")


def _styled_cells(line):
    """Splits one capture-pane -e line into (character, foreground,
    background) cells; colours are SGR codes (32 green, 44 blue background,
    ...) or None for the terminal's default."""
    cells, fg, bg, pos = [], None, None, 0
    while pos < len(line):
        sgr = _SGR.match(line, pos)
        if not sgr:
            cells.append((line[pos], fg, bg))
            pos += 1
            continue
        params = [int(p) if p else 0 for p in re.split("[;:]", sgr.group(1))]
        i = 0
        while i < len(params):
            p = params[i]
            if p == 0:
                fg = bg = None
            elif p == 39:
                fg = None
            elif p == 49:
                bg = None
            elif 30 <= p <= 37 or 90 <= p <= 97:
                fg = p
            elif 40 <= p <= 47 or 100 <= p <= 107:
                bg = p
            elif p in (38, 48):  # 256-colour or RGB: kept as the whole tuple
                size = 3 if i + 1 < len(params) and params[i + 1] == 5 else 5
                colour = tuple(params[i:i + size])
                fg, bg = (colour, bg) if p == 38 else (fg, colour)
                i += size - 1
            i += 1
        pos = sgr.end()
    return cells


class SimulatorProgram:
    """One of our simulated broker servers (binary) on a free port; stops
    when this object is closed."""

    def __init__(self, binary, *args):
        self.process = subprocess.Popen([binary, "--port", "0", "--exit-on-stdin-eof", *args],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        text=True)
        self.port = int(self.process.stdout.readline().split()[1])

    def close(self):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(timeout=10)
        self.process.stdout.close()


def active_symbol(screen):
    """The symbol on the quote line (below the metrics box), or None."""
    words = screen.splitlines()[5].split()
    return words[0] if words and words[0] != "navigate" else None


def line_with(screen, *words):
    """The first screen line holding every one of words, or the empty text."""
    return next((line for line in screen.splitlines() if all(w in line for w in words)), "")


class Session:
    def __init__(self, width=120, height=40):
        self.dir = tempfile.mkdtemp(prefix="qd-e2e-")
        self.home = os.path.join(self.dir, "home")
        os.makedirs(self.home)
        self.socket = os.path.join(self.dir, "tmux.sock")
        self.width, self.height = width, height
        self.env = {
            "HOME": self.home,
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "TERM": "xterm-256color",
            "QUILLDESK_KEYRING": "session",
            "LANG": "C.UTF-8",
        }
        # A sanitizer build's settings (suppressions, log paths) reach the programs too.
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"):
            if name in os.environ:
                self.env[name] = os.environ[name]
        self._tmux("new-session", "-d", "-s", "e2e", "-c", self.home, "-x", str(width), "-y", str(height),
                   "env -i " + " ".join(f"{k}={v}" for k, v in self.env.items()) + " keyctl session - bash --norc --noprofile")
        self._tmux("set-option", "-t", "e2e", "remain-on-exit", "on")
        self.wait_for(lambda s: "$" in s or "#" in s, timeout=10)

    def _tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, *args], check=True,
                              capture_output=True, text=True, timeout=20).stdout

    def write_config(self, text, name="config.toml"):
        path = os.path.join(self.home, ".config", "quilldesk", name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        return path

    def type(self, text):
        """Types literal text into the pane."""
        self._tmux("send-keys", "-t", "e2e", "-l", text)

    def key(self, *names):
        """Sends tmux key names (Enter, Escape, Up, Tab, BTab, M-1, C-c ...)."""
        self._tmux("send-keys", "-t", "e2e", *names)

    def run(self, command):
        self.type(command)
        self.key("Enter")

    def screen(self):
        return self._tmux("capture-pane", "-p", "-t", "e2e")

    def screen_with_colours(self):
        return self._tmux("capture-pane", "-p", "-e", "-t", "e2e")

    def colours_of(self, text, line_also=()):
        """(foreground, background) of the first cell of text, on the first
        screen line that holds text and every string of line_also; None when
        there is no such line."""
        for line in self.screen_with_colours().splitlines():
            cells = _styled_cells(line)
            plain = "".join(cell[0] for cell in cells)
            found = plain.find(text)
            if found >= 0 and all(other in plain for other in line_also):
                return cells[found][1:]
        return None

    def lines_with_background(self, background):
        """The plain text of every screen line with a cell on that background."""
        lines = []
        for line in self.screen_with_colours().splitlines():
            cells = _styled_cells(line)
            if any(cell[2] == background for cell in cells):
                lines.append("".join(cell[0] for cell in cells))
        return lines

    def pid_of(self, marker):
        """The process id of the one process of this session's pane whose
        command line holds marker (a path unique to the test)."""
        pane = int(self.display("#{pane_pid}"))
        def ancestors(pid):
            while pid > 1:
                try:
                    with open(f"/proc/{pid}/stat") as f:
                        pid = int(f.read().rsplit(")", 1)[1].split()[1])
                except (OSError, ValueError):
                    return
                yield pid
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    cmdline = f.read().replace(b"\0", b" ").decode(errors="replace")
            except OSError:
                continue
            if marker in cmdline and pane in ancestors(int(entry)):
                found.append(int(entry))
        if len(found) != 1:
            raise AssertionError(f"{len(found)} processes hold {marker}")
        return found[0]

    def display(self, fmt):
        return self._tmux("display-message", "-p", "-t", "e2e", fmt).strip()

    def wait_for(self, predicate, timeout=15.0, interval=0.1):
        """Waits until predicate(screen text) holds; returns the screen."""
        deadline = time.monotonic() + timeout
        screen = ""
        while time.monotonic() < deadline:
            screen = self.screen()
            if predicate(screen):
                return screen
            time.sleep(interval)
        raise AssertionError(f"timed out after {timeout}s; screen was:\n{screen}")

    def wait_text(self, text, timeout=15.0):
        return self.wait_for(lambda s: text in s, timeout)

    def select_symbol(self, symbol, key="j"):
        """Moves the positions selection with key until symbol is the active
        one; False when it never becomes active."""
        for _ in range(4):
            current = active_symbol(self.screen())
            if current == symbol:
                return True
            self.type(key)
            self.wait_for(lambda t: active_symbol(t) != current)
        return False

    def select_order(self, status, tries=3):
        """Moves the focused orders table's selection down until the selected
        order row shows status; False when it never does. Rows of the same
        second may come in any order, so the selection is found by its
        highlight (White on Blue: background SGR 44)."""
        def selected_orders():
            return [line for line in self.lines_with_background(44) if "SELL" in line or "BUY" in line]

        for _ in range(tries):
            selected = selected_orders()
            if any(status in line for line in selected):
                return True
            self.type("j")
            self.wait_for(lambda _: selected_orders() != selected)
        return False

    def close(self):
        try:
            self._tmux("kill-server")
        except Exception:
            pass
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

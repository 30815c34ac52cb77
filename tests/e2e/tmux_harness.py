"""A real terminal for end-to-end tests: quilldesk-tui inside tmux.

Each Session owns a private tmux server (its own socket), an isolated HOME
and a fresh session keyring (QUILLDESK_KEYRING=session under keyctl session),
so the trader's real configuration, journal and credentials are never
touched. Everything is bounded in time and torn down on exit.
"""
import os
import shutil
import subprocess
import tempfile
import time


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

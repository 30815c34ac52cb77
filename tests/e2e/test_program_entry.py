"""The real binary in a real terminal: start, popups, quit, exit statuses."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from tmux_harness import Session  # noqa: E402

TUI = os.environ["QD_TUI"]
CONFIG = """[broker]
base_url = "http://127.0.0.1:9"
"""


class ProgramEntry(unittest.TestCase):
    def test_missing_config_exits_1_without_touching_the_terminal(self):
        env = {"HOME": "/nonexistent-qd-home", "PATH": "/usr/bin:/bin"}
        result = subprocess.run([TUI], env=env, capture_output=True, text=True, timeout=20)
        self.assertEqual(result.returncode, 1)
        self.assertTrue(result.stderr.startswith(
            "Config error: config error: Config file not found: /nonexistent-qd-home/.config/quilldesk/config.toml."
            " Copy config.example.toml to /nonexistent-qd-home/.config/quilldesk/config.toml"), result.stderr)
        self.assertEqual(result.stdout, "")

    def test_bad_option_exits_2(self):
        result = subprocess.run([TUI, "--bogus"], capture_output=True, text=True, timeout=20)
        self.assertEqual(result.returncode, 2)
        self.assertIn("--bogus", result.stderr)

    def test_version_names_the_checked_out_commit(self):
        # The tests run from the tree the program was built from: its commit,
        # or the version alone when the tree is no git checkout of its own.
        source = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
        top = subprocess.run(["git", "-C", source, "rev-parse", "--show-toplevel"],
                             capture_output=True, text=True)
        expected = "quilldesk-tui 0.9.137\n"
        if top.returncode == 0 and os.path.realpath(top.stdout.strip()) == source:
            commit = subprocess.run(["git", "-C", source, "rev-parse", "--short=8", "HEAD"],
                                    capture_output=True, text=True, check=True).stdout.strip()
            expected = f"quilldesk-tui 0.9.137 ({commit})\n"
        result = subprocess.run([TUI, "--version"], capture_output=True, text=True, timeout=20)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, expected)

    def test_starts_disconnected_opens_popups_and_restores_the_terminal(self):
        with Session() as s:
            s.write_config(CONFIG)
            s.run("stty -a > before.txt; " + TUI + "; echo EXIT=$?; stty -a > after.txt")
            s.wait_text("DISCONNECTED")
            self.assertEqual(s.display("#{alternate_on}"), "1")
            self.assertIn("c:connect", s.screen())
            s.key("Escape")
            s.wait_text("Configuration")
            s.key("Escape")
            s.wait_for(lambda t: "Configuration" not in t)
            s.type("q")
            s.wait_text("EXIT=0")
            self.assertEqual(s.display("#{alternate_on}"), "0")
            self.assertEqual(s.display("#{cursor_flag}"), "1")
            s.wait_for(lambda t: os.path.exists(os.path.join(s.home, "after.txt")))
            with open(os.path.join(s.home, "before.txt")) as f:
                before = f.read()
            with open(os.path.join(s.home, "after.txt")) as f:
                after = f.read()
            self.assertEqual(before, after, "terminal modes restored (cooked mode, echo)")

    def test_sigterm_restores_the_terminal(self):
        with Session() as s:
            s.write_config(CONFIG)
            marker = os.path.join(s.dir, "sigterm.log")  # makes this process findable
            s.run(TUI + " --debug-log " + marker + "; echo EXIT=$?")
            s.wait_text("DISCONNECTED")
            subprocess.run(["pkill", "-TERM", "-f", marker], check=True, timeout=10)
            s.wait_text("EXIT=0", timeout=20)
            self.assertEqual(s.display("#{alternate_on}"), "0")
            self.assertEqual(s.display("#{cursor_flag}"), "1")


if __name__ == "__main__":
    unittest.main()

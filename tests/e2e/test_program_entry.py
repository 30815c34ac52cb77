"""The real binary in a real terminal: start, popups, quit, exit statuses."""
import os
import signal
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
    def test_missing_named_config_exits_1_naming_the_installed_example(self):
        missing = "/nonexistent-qd-dir/config.toml"
        result = subprocess.run([TUI, "-c", missing], env={"PATH": "/usr/bin:/bin"},
                                capture_output=True, text=True, timeout=20)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr,
                         "quilldesk-tui: config error: Config file not found: " + missing +
                         ". Copy /usr/share/doc/quilldesk/config.example.toml to " + missing + "\n")
        self.assertEqual(result.stdout, "")

    def test_bad_option_exits_2_with_the_program_name(self):
        result = subprocess.run([TUI, "--bogus"], capture_output=True, text=True, timeout=20)
        self.assertEqual(result.returncode, 2)
        self.assertIn("--bogus", result.stderr)
        lines = result.stderr.splitlines()
        self.assertTrue(lines and all(line.startswith("quilldesk-tui: ") for line in lines), result.stderr)

    def test_first_run_writes_the_defaults_and_says_so(self):
        with Session() as s:
            path = os.path.join(s.home, ".config", "quilldesk", "config.toml")
            s.run(TUI + "; echo EXIT=$?")
            s.wait_text("with defaults")
            self.assertIn("Created " + path + " with defaults — Esc to edit", s.screen().replace("\n", ""))
            self.assertEqual(os.stat(path).st_mode & 0o777, 0o600)
            s.type("q")
            s.wait_text("EXIT=0")
            with open(path) as f:
                self.assertIn("[broker]", f.read())

    def test_unknown_keys_warn_on_standard_error_at_start(self):
        with Session() as s:
            path = s.write_config(CONFIG + "bse_url = \"x\"\n[acount]\nid = \"A\"\n")
            s.run(TUI + " 2> err.txt; echo EXIT=$?")
            s.wait_text("DISCONNECTED")
            s.type("q")
            s.wait_text("EXIT=0")
            with open(os.path.join(s.home, "err.txt")) as f:
                err = f.read()
            self.assertEqual(err.splitlines(), [
                "quilldesk-tui: warning: " + path + ": unknown table [acount] (line 4) — did you mean `account`?",
                "quilldesk-tui: warning: " + path + ": unknown key `bse_url` in [broker] (line 3)"
                " — did you mean `base_url`?",
            ])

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

    def test_terminating_signals_restore_the_terminal_and_exit_128_plus_the_number(self):
        for name, number in (("SIGTERM", 15), ("SIGHUP", 1), ("SIGINT", 2)):
            with self.subTest(name), Session() as s:
                s.write_config(CONFIG)
                marker = os.path.join(s.dir, "signal.log")  # makes this process findable
                s.run(TUI + " --debug-log " + marker + "; echo EXIT=$?")
                s.wait_text("DISCONNECTED")
                os.kill(s.pid_of(marker), getattr(signal, name))
                s.wait_text(f"EXIT={128 + number}", timeout=20)
                self.assertEqual(s.display("#{alternate_on}"), "0")
                self.assertEqual(s.display("#{cursor_flag}"), "1")


if __name__ == "__main__":
    unittest.main()

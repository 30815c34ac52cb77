"""What users of terminal programs expect, in a real terminal: NO_COLOR, the
XDG base directories, the help overlay and the too-small screen."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import test_trading_day as day  # noqa: E402  (the simulator helper, not its tests)
from tmux_harness import Session  # noqa: E402

TUI = day.TUI
_SGR = re.compile(r"\x1b\[([0-9;:]*)m")


def sgr_params(text):
    """Every parameter of every SGR sequence in text."""
    return [int(p) for match in _SGR.finditer(text) for p in re.split("[;:]", match.group(1)) if p]


def is_colour(param):
    """A colour, not the return to the default (39, 49) that tmux itself
    writes when it replays attributes."""
    return (30 <= param <= 49 or 90 <= param <= 107) and param not in (39, 49)


def login_config(port):
    return f"""[broker]
base_url = "http://127.0.0.1:{port}"
username = "demo"
password = "demo"
"""


@unittest.skipUnless(day.DXSIM, "quilldesk-dxsim was not built")
class Connected(day.QuietMarketTest):
    def connect(self, command):
        s = self.session
        s.run(command + "; echo EXIT=$?")
        s.wait_text("DISCONNECTED")
        s.type("c")
        s.wait_text(" CONNECTED", timeout=60)  # not " DISCONNECTED"
        s.wait_text("Positions (2)", timeout=30)

    def quit(self):
        self.session.type("q")
        self.session.wait_text("EXIT=0")

    def test_no_color_writes_no_colour_and_keeps_the_highlights_in_reverse_video(self):
        s = self.session
        s.write_config(login_config(self.sim.port))
        self.connect("NO_COLOR=1 " + TUI)
        s.select_symbol("AAPL")
        s.wait_text("AAPL  Bid")
        raw = s.screen_with_colours()
        colours = [p for p in sgr_params(raw) if is_colour(p)]
        self.assertEqual(colours, [], "colour codes reached the terminal")
        for text in (" CONNECTED", "AAPL"):  # the badge, the selected position's row
            line = next(line for line in raw.splitlines()
                        if text in _SGR.sub("", line) and "Bid" not in line)
            self.assertIn(7, sgr_params(line), f"{text!r} is not in reverse video: {line!r}")
        self.quit()

    def test_xdg_directories_hold_the_configuration_and_the_journal(self):
        s = self.session
        config_home = os.path.join(s.dir, "xdg-config")
        data_home = os.path.join(s.dir, "xdg-data")
        os.makedirs(os.path.join(config_home, "quilldesk"))
        with open(os.path.join(config_home, "quilldesk", "config.toml"), "w") as f:
            f.write(login_config(self.sim.port))
        self.connect(f"XDG_CONFIG_HOME={config_home} XDG_DATA_HOME={data_home} {TUI}")
        self.quit()
        self.assertTrue(os.path.exists(os.path.join(data_home, "quilldesk", "orders.db")))
        self.assertFalse(os.path.exists(os.path.join(s.home, ".config")), "nothing under ~/.config")
        self.assertFalse(os.path.exists(os.path.join(s.home, ".local")), "nothing under ~/.local")


class Disconnected(unittest.TestCase):
    CONFIG = """[broker]
base_url = "http://127.0.0.1:9"

[risk]
max_order_quantity = 25

[[hotkeys]]
key = "Alt+7"
action = "limit_sell"
quantity = 7.0
price_offset = 0.1
"""

    def test_question_mark_opens_the_help_and_esc_or_question_mark_closes_it(self):
        with Session() as s:
            s.write_config(self.CONFIG)
            s.run(TUI + "; echo EXIT=$?")
            screen = s.wait_text("DISCONNECTED")
            self.assertIn("?:help", screen.splitlines()[-1])
            for closing in ("Escape", "?"):
                s.type("?")
                screen = s.wait_text("┌ Help ")
                for text in ("connect / disconnect", "M-7       limit_sell 7 at the bid +0.1",
                             "max_order_quantity 25", "Esc or ?:close"):
                    self.assertIn(text, screen)
                if closing == "?":
                    s.type("?")
                else:
                    s.key(closing)
                s.wait_for(lambda t: "┌ Help " not in t)
            s.type("q")
            s.wait_text("EXIT=0")

    def test_too_small_terminal_says_what_it_needs_and_recovers(self):
        with Session(width=60, height=12) as s:
            s.write_config(self.CONFIG)
            s.run(TUI + "; echo EXIT=$?")
            s.wait_text("Terminal too small: need 80×17, have 60×12")
            self.assertNotIn("Positions", s.screen())
            s._tmux("resize-window", "-t", "e2e", "-x", "100", "-y", "30")
            s.wait_text("Positions (0)")
            s.type("q")
            s.wait_text("EXIT=0")


@unittest.skipUnless(day.DXSIM, "quilldesk-dxsim was not built")
class Demo(unittest.TestCase):
    SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "demo-session.sh")
    BUILD = os.path.dirname(os.path.dirname(TUI))  # <build>/tui/quilldesk-tui

    def run_demo(self, s, *args):
        """Runs the demo with its throw-away homes made in a directory of the
        session's own, quits it, and returns the homes left there."""
        scratch = os.path.join(s.dir, "tmp")
        os.makedirs(scratch)
        s.run(f"TMPDIR={scratch} QD_BUILD_DIR={self.BUILD} {self.SCRIPT} {' '.join(args)}; echo EXIT=$?")
        s.wait_text("DISCONNECTED", timeout=30)
        s.type("q")
        s.wait_text("EXIT=0", timeout=30)
        return [os.path.join(scratch, name) for name in os.listdir(scratch)]

    def test_the_demo_deletes_its_home_on_quit(self):
        with Session() as s:
            self.assertEqual(self.run_demo(s), [])
            self.assertNotIn("Kept", s.screen())

    def test_keep_leaves_the_home_and_says_where(self):
        with Session() as s:
            homes = self.run_demo(s, "--keep")
            self.assertEqual(len(homes), 1)
            self.assertIn("Kept the demo's home (configuration, journal, simulator log): " + homes[0],
                          s.screen().replace("\n", ""))
            self.assertTrue(os.path.isfile(os.path.join(homes[0], ".config", "quilldesk", "config.toml")))
            self.assertTrue(os.path.isfile(os.path.join(homes[0], "dxsim.log")))


if __name__ == "__main__":
    unittest.main()

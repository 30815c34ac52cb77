"""A trader's day against quilldesk-dxsim, in a real terminal."""
import os
import subprocess
import sys
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(__file__))
from tmux_harness import Session  # noqa: E402

TUI = os.environ["QD_TUI"]
DXSIM = os.environ.get("QD_DXSIM", "")


class Simulator:
    """quilldesk-dxsim on a free port; stops when this object is closed."""

    def __init__(self, *args):
        self.process = subprocess.Popen([DXSIM, "--port", "0", "--seed", "3", "--exit-on-stdin-eof", *args],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        text=True)
        line = self.process.stdout.readline().split()
        self.port = int(line[1])

    def close(self):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()


@unittest.skipUnless(DXSIM, "quilldesk-dxsim was not built")
class TradingDay(unittest.TestCase):
    def setUp(self):
        self.sim = Simulator()
        self.session = Session(width=130, height=40)
        self.session.write_config(f"""[broker]
base_url = "http://127.0.0.1:{self.sim.port}"
username = "demo"
password = "demo"
""")

    def tearDown(self):
        self.session.close()
        self.sim.close()

    def test_connect_trade_disconnect_quit(self):
        s = self.session
        s.run(TUI + "; echo EXIT=$?")
        s.wait_text("DISCONNECTED")
        started = time.monotonic()
        s.type("c")
        s.wait_text("CONNECTED", timeout=60)
        print(f"connect to session ready: {time.monotonic() - started:.2f} s", file=sys.stderr)
        screen = s.wait_text("SIM-PAPER-1")
        self.assertIn("PAPER", screen)
        s.wait_text("Positions (2)")
        self.assertNotIn("Equity --", s.screen(), "metrics box filled")

        s.type("j")  # second position: TSLA becomes the active symbol
        s.wait_for(lambda t: "TSLA  Bid " in t)
        s.type("!")  # default hotkey: limit buy 1 at the ask
        screen = s.wait_text("Buy TSLA ×1 @ ")
        s.wait_text("FILLED", timeout=20)

        s.key("Tab")  # focus the orders table
        s.wait_text("Orders (1) — Tab:switch")
        s.type("x")
        s.wait_text("Order already FILLED")

        s.type("a")  # the account picker refuses the live account
        s.wait_text("Switch Account")
        s.key("Down")
        s.key("Enter")
        s.wait_text("is a live account (enable allow_live to trade live)")
        s.key("Escape")
        s.wait_for(lambda t: "Switch Account" not in t)

        s.type("d")
        s.wait_text("Disconnected")
        s.wait_text("DISCONNECTED")
        s.type("q")
        s.wait_text("EXIT=0")
        self.assertEqual(s.display("#{alternate_on}"), "0")

    def test_dropped_stream_shows_the_ended_state(self):
        s = self.session
        s.run(TUI + "; echo EXIT=$?")
        s.wait_text("DISCONNECTED")
        s.type("c")
        s.wait_text("CONNECTED", timeout=60)
        request = urllib.request.Request(f"http://127.0.0.1:{self.sim.port}/__sim/faults/stream",
                                         data=b'{"action":"drop"}', method="POST")
        urllib.request.urlopen(request, timeout=10).read()
        s.wait_text("STREAM ENDED", timeout=20)
        s.wait_text("Stream ended — press d to disconnect")
        s.type("q")
        s.wait_text("EXIT=0")


if __name__ == "__main__":
    unittest.main()

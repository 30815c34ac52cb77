"""A trader's day against quilldesk-dxsim, in a real terminal."""
import json
import os
import sys
import time
import tomllib
import unittest
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(__file__))
from tmux_harness import Session, SimulatorProgram, line_with  # noqa: E402

TUI = os.environ["QD_TUI"]
DXSIM = os.environ.get("QD_DXSIM", "")


class Simulator(SimulatorProgram):
    """quilldesk-dxsim on a free port; stops when this object is closed."""

    def __init__(self, *args):
        super().__init__(DXSIM, "--seed", "3", *args)

    def control(self, path, body=None):
        """Calls the simulator's control endpoint; returns the decoded answer."""
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data,
                                         method="GET" if body is None else "POST")
        with urllib.request.urlopen(request, timeout=10) as answer:
            return json.loads(answer.read() or b"null")

    def set_quote(self, symbol, bid, ask, size=500):
        self.control("/__sim/market/quote", {"symbol": symbol, "bid": bid, "ask": ask,
                                             "bidSize": size, "askSize": size})


class QuietMarketTest(unittest.TestCase):
    """A simulator without market steps, so a quote stays as a test sets it,
    and a 130 x 40 terminal; both closed after each test."""

    def setUp(self):
        self.sim = Simulator("--tick-ms", "0")
        self.session = Session(width=130, height=40)

    def tearDown(self):
        self.session.close()
        self.sim.close()


@unittest.skipUnless(DXSIM, "quilldesk-dxsim was not built")
class TradingDay(unittest.TestCase):
    def setUp(self):
        self.sim = None
        self.session = Session(width=130, height=40)

    def tearDown(self):
        self.session.close()
        if self.sim:
            self.sim.close()

    def start_simulator(self, *args, password="demo", config=""):
        """Starts the simulator and writes a configuration pointing at it."""
        self.sim = Simulator(*args)
        return self.session.write_config(f"""[broker]
base_url = "http://127.0.0.1:{self.sim.port}"
username = "demo"
password = "{password}"
{config}""")

    def connect(self):
        self.session.run(TUI + "; echo EXIT=$?")
        self.session.wait_text("DISCONNECTED")
        self.session.type("c")
        self.session.wait_text(" CONNECTED", timeout=60)  # not " DISCONNECTED"
        self.session.wait_text("Positions (2)", timeout=30)

    def select_position(self, symbol):
        """Moves the positions selection down until symbol is the active one."""
        if not self.session.select_symbol(symbol):
            self.fail(f"{symbol} never became the active symbol:\n{self.session.screen()}")

    def test_connect_trade_disconnect_quit(self):
        self.start_simulator()
        s = self.session
        s.run(TUI + "; echo EXIT=$?")
        s.wait_text("DISCONNECTED")
        started = time.monotonic()
        s.type("c")
        s.wait_text(" CONNECTED", timeout=60)  # not " DISCONNECTED"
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

    def test_an_ended_stream_shows_the_ended_state_with_its_cause(self):
        # The client's limit on one stream message (kMaxMessageBytes).
        too_large = b"x" * (64 * 1024 * 1024 + 1)
        cases = [
            ("dropped by the server", "/__sim/faults/stream", b'{"action":"drop"}', None),
            ("a message over the size limit", "/__sim/push/raw", too_large,
             "[ws] Stream ended: The WebSocket message exceeded the locally configured limit"),
        ]
        for name, path, body, cause in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                # Shown as it ended: the reconnect (test_ibkr_day.py) is off.
                self.start_simulator(config="reconnect = false\n")
                s = self.session
                stderr = os.path.join(s.dir, "stderr.txt")
                s.run(f"{TUI} 2>{stderr}; echo EXIT=$?")
                s.wait_text("DISCONNECTED")
                s.type("c")
                s.wait_text(" CONNECTED", timeout=60)  # not " DISCONNECTED"
                request = urllib.request.Request(f"http://127.0.0.1:{self.sim.port}{path}", data=body,
                                                 method="POST")
                urllib.request.urlopen(request, timeout=30).read()
                s.wait_text("STREAM ENDED", timeout=30)
                s.wait_text("Stream ended — press d to disconnect")
                s.type("q")
                s.wait_text("EXIT=0")
                if cause:
                    with open(stderr, encoding="utf-8", errors="replace") as f:
                        self.assertIn(cause, f.read())

    def test_closing_fill_shows_realized_pnl_and_x_cancels_a_working_order(self):
        # Without market steps a quote stays exactly as set, so fills and
        # the passive order below are deterministic.
        self.start_simulator("--tick-ms", "0")
        sim, s = self.sim, self.session
        sim.set_quote("MSFT", 410.00, 410.25)
        self.connect()

        # Open 4 MSFT through the order form: the price follows the ask.
        s.type("b")
        s.wait_text(" Order Entry ")
        s.type("msft")
        s.key("Tab")
        s.wait_text("MSFT  Bid 410.00  Ask 410.25")
        s.type("4")
        s.wait_text("Price 410.25")
        s.key("Enter")
        s.wait_text("Sent: ")
        s.key("Escape")
        s.wait_for(lambda t: " Order Entry " not in t)
        s.wait_text("Positions (3)", timeout=30)
        screen = s.wait_for(lambda t: "FILLED" in line_with(t, "MSFT", "BUY", "LIMIT"), timeout=30)
        self.assertIn("410.25", line_with(screen, "MSFT", "BUY", "LIMIT"))

        # Close the whole position with the close hotkey (S-X) at a higher bid:
        # a MARKET sell of 4 at 412.75 realizes (412.75 - 410.25) x 4.
        sim.set_quote("MSFT", 412.75, 412.80)
        self.select_position("MSFT")
        s.wait_text("MSFT  Bid 412.75")
        s.type("X")
        s.wait_text("Closing MSFT")
        screen = s.wait_for(lambda t: "FILLED" in line_with(t, "MSFT", "SELL", "MARKET"), timeout=30)
        closing = line_with(screen, "MSFT", "SELL", "MARKET")
        self.assertIn("412.75", closing)
        self.assertIn("+10.00", closing)
        self.assertNotIn("+", line_with(screen, "MSFT", "BUY", "LIMIT"), "an opening order realizes nothing")
        s.wait_text("Positions (2)")
        # A final row is drawn in gray, but its P&L keeps the colour of its sign.
        self.assertEqual(s.colours_of("+10.00")[0], 32, "positive P&L in green")
        self.assertNotEqual(s.colours_of("MSFT", ("+10.00",))[0], 32)

        # A sell at bid + 0.05 (the default M-1 hotkey) rests on the book.
        sim.set_quote("AAPL", 189.50, 189.52)
        self.select_position("AAPL")
        s.wait_text("AAPL  Bid 189.50  Ask 189.52")
        s.key("M-1")
        s.wait_text("Sell AAPL ×1 @ 189.55 → ")
        s.wait_for(lambda t: "WORKING" in line_with(t, "AAPL", "SELL", "LIMIT"), timeout=30)
        working = [o for o in sim.control("/__sim/state")["orders"] if o["status"] == "WORKING"]
        self.assertEqual(len(working), 1, working)
        chain_id = str(working[0]["orderChainId"])

        # Select that order in the orders table and cancel it.
        s.key("Tab")
        s.wait_text("Orders (3) — Tab:switch")
        if not s.select_order("WORKING"):
            self.fail(f"the working order was never selected:\n{s.screen()}")
        s.type("x")
        s.wait_text(f"Cancelling {chain_id}")
        s.wait_for(lambda t: "CANCELED" in line_with(t, "AAPL", "SELL", "LIMIT"), timeout=30)

        cancels = sim.control("/__sim/requests?path=/api/orders/cancel")
        self.assertEqual([c["method"] for c in cancels], ["DELETE"])
        self.assertEqual(urllib.parse.parse_qs(cancels[0]["query"]),
                         {"accountId": ["4101"], "orderChainId": [chain_id]})

    def test_configuration_editor_saves_to_the_file_and_keyring(self):
        old_password, new_password = "old-Secret-9", "n3w-Secret-77"
        # The simulator only takes the new password: connecting after the
        # save proves it went to the keyring.
        path = self.start_simulator("--password", new_password, password=old_password, config="""
[tui]
refresh_ms = 250

[[hotkeys]]
key = "Shift+!"
action = "limit_buy"
quantity = 5.0
""")
        debug_log = os.path.join(self.session.home, "qd-debug.log")
        s = self.session
        s.run(TUI + "; echo EXIT=$?")
        s.wait_text("DISCONNECTED")

        s.key("Escape")
        s.wait_text(" Configuration ")  # a key right after Esc would read as Alt+key
        s.wait_text("Username  demo")
        s.key("Tab", "Tab", "Tab")
        s.wait_text("Password  " + "*" * len(old_password) + "▌")
        s.key(*["BSpace"] * len(old_password))
        s.type(new_password)
        s.wait_text("Password  " + "*" * len(new_password) + "▌")
        s.key("Tab")
        s.type("4101")
        s.key("Tab", "Tab", "Tab")  # past Allow live and Reconnect
        s.type(debug_log)
        s.wait_text("qd-debug.log▌")
        s.key("Enter")
        s.wait_for(lambda t: " Configuration " not in t)
        s.wait_text(" Config saved ")

        with open(path, "rb") as f:
            raw = f.read()
        for secret in (old_password, new_password):
            self.assertFalse(secret.encode() in raw, "a password was written to the config file")
        saved = tomllib.loads(raw.decode())
        self.assertEqual(saved["account"], {"id": "4101", "allow_live": False})
        self.assertEqual(saved["tui"], {"refresh_ms": 250, "debug_log": debug_log})
        self.assertEqual(saved["hotkeys"], [{"key": "Shift+!", "action": "limit_buy", "quantity": 5.0}])
        self.assertNotIn("username", saved["broker"])
        self.assertNotIn("password", saved["broker"])
        self.assertTrue(os.path.exists(debug_log), "the debug log opens as soon as it is saved")

        s.type("c")
        s.wait_text(" CONNECTED", timeout=60)
        s.wait_text("SIM-PAPER-1")

        # Saving while connected keeps the connection and asks for a reconnect.
        s.key("Escape")
        s.wait_text(" Configuration ")
        s.wait_text("Password  " + "*" * len(new_password) + " ")
        s.key("Enter")
        s.wait_text(" Config saved — reconnect to apply ")
        self.assertIn(" CONNECTED", s.screen())
        with open(debug_log, "rb") as f:
            self.assertFalse(new_password.encode() in f.read(), "the password reached the debug log")


if __name__ == "__main__":
    unittest.main()

"""The market view in a real terminal, against each simulator: the positions'
worth at the last price with one meaning on both brokers, a watchlist, the
active symbol's sparkline, and the bell and notification on a fill."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from tmux_harness import Session, SimulatorProgram, line_with  # noqa: E402

TUI = os.environ["QD_TUI"]
DXSIM = os.environ.get("QD_DXSIM", "")
TWSSIM = os.environ.get("QD_TWSSIM", "")

SPARK = set("▁▂▃▄▅▆▇█")

MARKET_VIEW_KEYS = """
[tui]
notify = true

[watchlist]
symbols = ["MSFT", "SPY", "AAPL"]
"""


def position_cells(screen, symbol):
    """The cells of symbol's row in the positions table, or None."""
    for line in screen.splitlines():
        cells = line.replace("│", " ").split()
        if len(cells) > 5 and cells[5] == "d":  # the delayed mark after the last price
            cells[4:6] = [cells[4] + "d"]
        # Symbol, Qty, Avg/sh, Cost tot, Last, Mkt value, Unrl P&L[, x:close]
        if len(cells) >= 7 and cells[0] == symbol and cells[1] not in ("Bid", "BUY", "SELL") \
                and "." in cells[1] and "Watchlist" not in line:
            return cells
    return None


class MarketViewChecks:
    """What both brokers must show; a subclass starts its simulator and
    names how the trader connects."""

    def setUp(self):
        self.sim = None
        self.session = Session(width=130, height=44)
        self.output = os.path.join(self.session.dir, "pane-output")

    def tearDown(self):
        self.session.close()
        if self.sim:
            self.sim.close()

    def connect(self):
        s = self.session
        s.run(TUI + "; echo EXIT=$?")
        s.wait_text("DISCONNECTED")
        # Every byte the program writes from here on, for the bell count.
        s._tmux("pipe-pane", "-o", "-t", "e2e", f"cat >> {self.output}")
        s.type("c")
        s.wait_text(" CONNECTED", timeout=60)
        s.wait_text("Positions (2)", timeout=30)

    def written(self):
        with open(self.output, "rb") as f:
            return f.read()

    def check_positions_and_watchlist(self):
        s = self.session
        # Every position's quote, not only the active symbol's.
        screen = s.wait_for(lambda t: all(position_cells(t, sym) and position_cells(t, sym)[4] != "--"
                                          for sym in ("AAPL", "TSLA")), timeout=30)
        for symbol, qty, avg, cost in (("AAPL", 100.0, "185.20", "18520.00"),
                                       ("TSLA", -50.0, "250.10", "-12505.00")):
            cells = position_cells(screen, symbol)
            self.assertEqual(cells[1:4], [f"{qty:.1f}", avg, cost], screen)
            # The last price is shown to the cent; the values are worked out from the
            # whole price (DXtrade's mark can be half a cent).
            last = float(cells[4].rstrip("d"))
            slack = abs(qty) * 0.005 + 0.01
            self.assertAlmostEqual(float(cells[5]), qty * last, delta=slack)
            self.assertAlmostEqual(float(cells[6]), float(cells[5]) - float(cost), delta=0.011)
            self.assertIn(cells[6][0], "+-", "the sign reads without colour")

        screen = s.wait_text("Watchlist (3)")
        msft = line_with(screen, "│MSFT ")
        self.assertTrue(msft, screen)
        cells = msft.split("│")[-2].split()
        self.assertEqual(cells[0], "MSFT")
        self.assertRegex(cells[4], r"^[+-]\d+\.\d\d$", "the change since the previous close")

        # Tab to the watchlist: its first row is the active symbol.
        s.key("Tab")
        s.key("Tab")
        s.wait_for(lambda t: t.splitlines()[5].split()[:1] == ["MSFT"], timeout=10)

    def check_sparkline_and_bell(self):
        s = self.session
        # The new active symbol's line is drawn on the loop's next pass.
        s.wait_for(lambda t: SPARK & set(t.splitlines()[5]), timeout=10)
        self.assertEqual(self.written().count(b"\x07"), 0, "no bell for the connect's orders")
        s.type("!")  # the default hotkey: buy 1 at the ask, marketable
        s.wait_for(lambda t: "FILLED" in line_with(t, "MSFT", "BUY"), timeout=30)
        s.wait_for(lambda t: b"\x1b]777;notify;" in self.written(), timeout=10)
        out = self.written()
        self.assertEqual(out.count(b"\x07"), 1, "one bell for the one fill")
        self.assertEqual(out.count(b"\x1b]777;notify;Quillmark Trader;Filled BUY 1 MSFT @ "), 1)
        s.type("q")
        s.wait_text("EXIT=0", timeout=20)


@unittest.skipUnless(DXSIM, "quilldesk-dxsim was not built")
class MarketViewDxTrade(MarketViewChecks, unittest.TestCase):
    def test_market_view_on_dxtrade(self):
        self.sim = SimulatorProgram(DXSIM, "--seed", "3")
        self.session.write_config(f"""[broker]
base_url = "http://127.0.0.1:{self.sim.port}"
username = "demo"
password = "demo"
{MARKET_VIEW_KEYS}""")
        self.connect()
        self.check_positions_and_watchlist()
        self.check_sparkline_and_bell()


@unittest.skipUnless(TWSSIM, "quilldesk-twssim was not built")
class MarketViewIbkr(MarketViewChecks, unittest.TestCase):
    def start(self, *sim_args):
        """The gateway simulator and a configuration with the market view's keys."""
        self.sim = SimulatorProgram(TWSSIM, *sim_args)
        self.session.write_config(f"""[broker]
broker_type = "ibkr"
base_url = "https://dxtrade.invalid"
gateway_address = "127.0.0.1:{self.sim.port}"
{MARKET_VIEW_KEYS}""")
        self.connect()

    def test_market_view_on_ibkr(self):
        self.start("--fill-delay-ms", "50")
        self.check_positions_and_watchlist()
        self.check_sparkline_and_bell()

    def test_delayed_quotes_are_marked_in_both_tables(self):
        self.start("--delayed-only")
        screen = self.session.wait_for(
            lambda t: (position_cells(t, "TSLA") or [""] * 5)[4].endswith("d")
            and "delayed" in line_with(t, "│MSFT "), timeout=30)
        self.session.type("q")
        self.session.wait_text("EXIT=0", timeout=20)


if __name__ == "__main__":
    unittest.main()

"""Working orders in a real terminal: on IBKR against quilldesk-twssim,
+ / - move a resting limit, e edits it, K cancels all, F flattens all; on
DXtrade against quilldesk-dxsim, + replaces an order once the cancel shows,
and a fill racing the cancel sends nothing new."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from test_trading_day import Simulator  # noqa: E402
from tmux_harness import Session, SimulatorProgram, line_with  # noqa: E402

TUI = os.environ["QD_TUI"]
TWSSIM = os.environ.get("QD_TWSSIM", "")
DXSIM = os.environ.get("QD_DXSIM", "")


def rest_a_sell(test, session):
    """Connects, makes AAPL the active symbol and sells 1 at the bid + 0.05,
    which rests; returns its price once its row shows WORKING."""
    session.run(TUI + "; echo EXIT=$?")
    session.wait_text("DISCONNECTED")
    session.type("c")
    session.wait_text("Positions (2)", timeout=60)
    if not session.select_symbol("AAPL", "k"):
        test.fail(f"AAPL never became the active symbol:\n{session.screen()}")
    session.wait_text("AAPL  Bid ")
    session.key("M-1")
    sent = session.wait_for(lambda t: re.search(r"Sell AAPL ×1 @ ([0-9.]+)", t))
    session.wait_for(lambda t: "WORKING" in line_with(t, "AAPL", "SELL", "LIMIT"), timeout=30)
    return float(re.search(r"Sell AAPL ×1 @ ([0-9.]+)", sent).group(1))


@unittest.skipUnless(TWSSIM, "quilldesk-twssim was not built")
class WorkingOrders(unittest.TestCase):
    def setUp(self):
        # The market moves only when told to: the resting order stays put.
        self.sim = SimulatorProgram(TWSSIM, "--tick-interval-ms", "0", "--fill-delay-ms", "50")
        self.session = Session(width=130, height=40)
        self.session.write_config(f"""[broker]
broker_type = "ibkr"
base_url = "https://dxtrade.invalid"  # required by the file format, unused on IBKR
gateway_address = "127.0.0.1:{self.sim.port}"
""")

    def tearDown(self):
        self.session.close()
        self.sim.close()

    def order_row(self, screen, *words):
        return line_with(screen, "AAPL", "SELL", "LIMIT", *words)

    def test_move_edit_cancel_all_and_flatten(self):
        s = self.session
        price = rest_a_sell(self, s)

        # + on the positions table explains itself.
        s.type("+")
        s.wait_text("+ - e change the selected order — Tab to the orders table")

        s.key("Tab")
        s.wait_text("Orders (")
        if not s.select_order("WORKING"):
            self.fail(f"the working order was never selected:\n{s.screen()}")
        up = f"{price + 0.01:.2f}"
        s.type("+")
        s.wait_text(f": SELL AAPL ×1 @ {up}")
        self.assertIn("Changing ", s.screen())
        s.wait_for(lambda t: up in self.order_row(t, "WORKING"), timeout=30)
        down = f"{price - 0.01:.2f}"
        s.type("-")
        s.wait_for(lambda t: f"{price:.2f}" in self.order_row(t, "WORKING"), timeout=30)
        s.type("-")
        s.wait_for(lambda t: down in self.order_row(t, "WORKING"), timeout=30)

        # e opens the form on the order; Enter sends the change.
        s.type("e")
        s.wait_text(" Edit Order ")
        s.wait_text(f"Price {down}")
        s.key("C-u")
        s.type("3")
        s.key("Enter")
        s.wait_for(lambda t: " Edit Order " not in t)
        s.wait_text(f": SELL AAPL ×3 @ {down}")
        s.wait_for(lambda t: "3.0" in self.order_row(t, "WORKING", down), timeout=30)
        self.assertEqual(sum("WORKING" in line for line in s.screen().splitlines()), 1,
                         "one order, changed in place")

        # K asks, then cancels.
        s.type("K")
        s.wait_text("Cancel all 1 working orders of DU1234567? y/n")
        s.type("n")
        s.wait_text("Nothing cancelled")
        s.type("K")
        s.wait_text("Cancel all 1 working orders of DU1234567? y/n")
        s.type("y")
        s.wait_text("Cancel all: 1 of 1 cancelled")
        s.wait_for(lambda t: "CANCELLED" in self.order_row(t), timeout=30)
        s.type("+")
        s.wait_for(lambda t: re.search(r"Order [0-9]+ is CANCELLED — only a working order can be "
                                       r"changed", t))

        # F asks, then closes every position at the market.
        s.type("F")
        s.wait_text("Flatten all 2 positions of DU1234567 at market? y/n")
        s.type("y")
        s.wait_text("Flatten: 2 of 2 closing")
        s.wait_for(lambda t: line_with(t, "AAPL", "SELL", "MARKET", "100.0", "FILLED")
                   and line_with(t, "TSLA", "BUY", "MARKET", "50.0", "FILLED"), timeout=30)
        s.type("r")
        s.wait_text("Refreshed")
        s.type("F")
        s.wait_text("No open positions in DU1234567")

        s.type("q")
        s.wait_text("EXIT=0")


@unittest.skipUnless(DXSIM, "quilldesk-dxsim was not built")
class DxtradeReplace(unittest.TestCase):
    def setUp(self):
        # No market steps: the quote stays as set, the sell rests.
        self.sim = Simulator("--tick-ms", "0")
        self.session = Session(width=130, height=40)
        self.session.write_config(f"""[broker]
base_url = "http://127.0.0.1:{self.sim.port}"
username = "demo"
password = "demo"
""")

    def tearDown(self):
        self.session.close()
        self.sim.close()

    def test_replace_and_a_fill_racing_the_cancel(self):
        s = self.session
        self.sim.set_quote("AAPL", 189.50, 189.52)
        self.assertEqual(rest_a_sell(self, s), 189.55)
        s.key("Tab")
        if not s.select_order("WORKING"):
            self.fail(f"the working order was never selected:\n{s.screen()}")

        s.type("+")  # "Replacing {id}" until the cancel shows, often for less than a frame
        s.wait_for(lambda t: re.search(r"Replaced [0-9]+ → order [0-9]+", t), timeout=30)
        s.wait_for(lambda t: "WORKING" in line_with(t, "AAPL", "SELL", "189.56"), timeout=30)
        s.wait_for(lambda t: "CANCELED" in line_with(t, "AAPL", "SELL", "189.55"), timeout=30)

        # The market trades through the order while its cancel travels.
        self.sim.control("/__sim/race/fill-on-cancel", {})
        if not s.select_order("WORKING"):
            self.fail(f"the new order was never selected:\n{s.screen()}")
        s.type("-")
        s.wait_for(lambda t: re.search(r"Not replaced: [0-9]+ filled before the cancel", t),
                   timeout=30)
        s.wait_for(lambda t: "FILLED" in line_with(t, "AAPL", "SELL", "189.56"), timeout=30)
        sells = [o for o in self.sim.control("/__sim/state")["orders"]
                 if o["legs"][0]["instrument"] == "AAPL" and o["quantity"] == -1]
        self.assertEqual(sorted(o["status"] for o in sells), ["CANCELED", "FILLED"],
                         "two orders in all: no third one after the race")
        self.assertEqual(line_with(s.screen(), "AAPL", "SELL", "WORKING"), "")

        s.type("q")
        s.wait_text("EXIT=0")


if __name__ == "__main__":
    unittest.main()

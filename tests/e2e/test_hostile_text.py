"""Server texts that try to move the screen or pass for a sell, in a real
terminal: quilldesk-dxsim pushes them onto the stream, tmux draws them."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from test_faults import control, status_line  # noqa: E402
from test_trading_day import DXSIM, TUI, Simulator  # noqa: E402
from tmux_harness import Session, line_with  # noqa: E402

LOGIN = 'username = "demo"\npassword = "demo"\n'
ACCOUNT = 4101  # SIM-PAPER-1, the account the program starts on
# A right-to-left override, a noncharacter, an unassigned code point and a
# Hangul filler: the terminal gives the last three no cell where the old
# widths gave each one.
HOSTILE_SYMBOL = "A\u202eB\uffff\U000103ffC\u1160D"
SHOWN_SYMBOL = "A\ufffdB\ufffd\ufffdC\ufffdD"


@unittest.skipUnless(DXSIM, "quilldesk-dxsim was not built")
class HostileText(unittest.TestCase):
    def setUp(self):
        self.sim = Simulator()
        self.addCleanup(self.sim.close)
        self.session = Session(width=130, height=40)
        self.addCleanup(self.session.close)

    def connect(self):
        s = self.session
        s.write_config(f'[broker]\nbase_url = "http://127.0.0.1:{self.sim.port}"\n{LOGIN}')
        s.run(TUI + "; echo EXIT=$?")
        s.wait_text("DISCONNECTED")
        s.type("c")
        s.wait_text("CONNECTED", timeout=60)
        s.wait_text("Positions (2)")
        return s

    def push_order(self, **fields):
        """Pushes one working order, newer than any other, onto the stream."""
        order = {"orderId": 990001, "orderChainId": "990001", "instrument": "AAPL", "side": "BUY",
                 "status": "WORKING", "type": "LIMIT", "quantity": 1, "limitPrice": 1.0,
                 "transactionTime": "2099-01-01T00:00:00Z"}
        order.update(fields)
        control(self.sim, "POST", "/__sim/push",
                {"envelope": {"type": "ORDERS", "accountId": ACCOUNT, "body": [order]}})

    def quit_cleanly(self):
        s = self.session
        s.type("q")
        s.wait_text("EXIT=0", timeout=20)
        self.assertEqual(s.display("#{alternate_on}"), "0", "the terminal is restored")

    def test_symbol_with_bidi_controls_and_zero_width_code_points_keeps_the_quote_line(self):
        s = self.connect()
        self.push_order(instrument=HOSTILE_SYMBOL)
        s.wait_text(SHOWN_SYMBOL)
        s.key("Tab")  # the orders table, its newest row selected: the symbol becomes active
        s.wait_for(lambda t: t.splitlines()[5].startswith("  " + SHOWN_SYMBOL))
        control(self.sim, "POST", "/__sim/push", {"envelope": {"type": "QUOTE", "body": [
            {"symbol": HOSTILE_SYMBOL, "bid": 1.25, "ask": 1.5}]}})
        screen = s.wait_text("Bid 1.25")
        quote_line = screen.splitlines()[5]
        # Each of the symbol's eight code points takes exactly one cell.
        self.assertTrue(quote_line.startswith("  " + SHOWN_SYMBOL + "  Bid 1.25  Ask 1.50"), quote_line)
        self.assertNotIn("\u202e", screen)
        self.quit_cleanly()

    def test_order_of_unknown_side_shows_a_question_mark_and_is_not_cancelled(self):
        s = self.connect()
        self.push_order(instrument="NVDA", side="BUY\u001b[31m")
        s.wait_text("NVDA")
        s.key("Tab")
        screen = s.wait_for(lambda t: line_with(t, "NVDA", "WORKING"))
        cells = line_with(screen, "NVDA", "WORKING").strip("│ ").split()
        self.assertEqual(cells[:2], ["NVDA", "?"], "the side cell")
        s.type("x")
        screen = s.wait_text("has an unknown side")
        self.assertIn("Order 990001 has an unknown side — not sent", status_line(screen))
        self.quit_cleanly()


if __name__ == "__main__":
    unittest.main()

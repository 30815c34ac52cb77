"""Order entry as a trader's fingers do it, in a real terminal against
quilldesk-dxsim: a typed price replaces the pre-filled one, chords are not
commands, Ctrl+C quits, Ctrl+Z suspends and Ctrl+L redraws."""
import json
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import test_trading_day as day  # noqa: E402  (the simulator helper, not its tests)
from tmux_harness import line_with  # noqa: E402

ORDERS = "/__sim/requests?path=/api/orders/single"


@unittest.skipUnless(day.DXSIM, "quilldesk-dxsim was not built")
class OrderEntry(day.QuietMarketTest):
    def setUp(self):
        super().setUp()
        self.session.write_config(f"""[broker]
base_url = "http://127.0.0.1:{self.sim.port}"
username = "demo"
password = "demo"
""")

    def connect_on_aapl(self, command=day.TUI + "; echo EXIT=$?"):
        s = self.session
        self.sim.set_quote("AAPL", 189.50, 189.52)
        s.run(command)
        s.wait_text("DISCONNECTED")
        s.type("c")
        s.wait_text(" CONNECTED", timeout=60)  # not " DISCONNECTED"
        s.wait_text("Positions (2)", timeout=30)
        if not s.select_symbol("AAPL"):
            self.fail(f"AAPL never became the active symbol:\n{s.screen()}")
        s.wait_text("AAPL  Bid 189.50  Ask 189.52")

    def orders_sent(self):
        return [json.loads(entry["body"]) for entry in self.sim.control(ORDERS)]

    def buy_one_in_the_form(self, price):
        """b on AAPL, 1, Tab, the price typed over the pre-filled ask, Enter."""
        s = self.session
        s.type("b")
        s.wait_text("Price 189.52")
        s.type("1")
        s.key("Tab")
        s.type(price)
        s.wait_text(f"Price {price}▌")
        s.key("Enter")
        return s.wait_text("Sent: ")

    def test_typed_price_replaces_the_prefilled_one(self):
        self.connect_on_aapl()
        self.buy_one_in_the_form("150")
        sent = self.orders_sent()
        self.assertEqual(len(sent), 1, sent)
        self.assertEqual(sent[0]["limitPrice"], 150, sent[0])

    def test_a_rejection_says_why_on_the_status_line_and_in_its_row(self):
        s = self.session
        self.connect_on_aapl()
        screen = self.buy_one_in_the_form("189.5215")
        self.assertIn("Sent: order ", screen)
        self.assertNotIn("orderChainId", screen)
        s.key("Escape")
        screen = s.wait_for(lambda t: " Order Entry " not in t and "Rejected AAPL: Limit price must "
                            "be a positive multiple of 0.01" in t)
        self.assertIn("Limit price", line_with(screen, "AAPL", "BUY", "REJECTED"))

    def test_chords_send_nothing_and_ctrl_c_quits_with_status_0(self):
        s = self.session
        self.connect_on_aapl()
        s.key("C-x")  # x would close the selected position
        s.key("M-x")
        s.key("C-b")
        s.key("C-l")  # redraws; changes nothing
        s.wait_text("AAPL  Bid 189.50  Ask 189.52")
        screen = s.screen()
        self.assertNotIn("Closing", screen)
        self.assertNotIn("Order Entry", screen)
        self.assertEqual(self.sim.control("/__sim/requests?path=/api/positions/close"), [])
        self.assertEqual(self.orders_sent(), [])

        s.key("C-c")
        s.wait_text("EXIT=0")
        # The terminal is the shell's again: the main screen, echo on.
        self.assertEqual(s.display("#{alternate_on}"), "0")
        s.run("echo typed-back")
        s.wait_text("typed-back\n")

    def test_ctrl_z_suspends_and_fg_redraws(self):
        s = self.session
        # A job of its own, so that fg's status is the program's.
        self.connect_on_aapl(day.TUI)
        s.key("C-z")
        s.wait_text("Stopped")
        self.assertEqual(s.display("#{alternate_on}"), "0")
        s.run("fg")
        s.wait_text("AAPL  Bid 189.50  Ask 189.52")
        self.assertEqual(s.display("#{alternate_on}"), "1")
        s.wait_text("Positions (2)")
        s.type("q")
        s.wait_for(lambda t: t.rstrip().endswith(("#", "$")))
        s.run("echo EXIT=$?")
        s.wait_text("EXIT=0")

    def test_hotkey_round_trip_shows_the_realized_pnl_the_broker_books(self):
        s = self.session
        self.connect_on_aapl()
        s.wait_text("Day RPL 0.00")
        s.type("@")  # buy 2 at the ask: adds a lot to the 100 carried from yesterday
        s.wait_text("Buy AAPL ×2 @ 189.52 → order ")
        s.wait_for(lambda t: "FILLED" in line_with(t, "AAPL", "BUY", "LIMIT"), timeout=30)
        s.key("M-2")  # sell 2 at the bid + 0.05, sent as OPENING like every hotkey
        s.wait_text("Sell AAPL ×2 @ 189.55")
        self.sim.set_quote("AAPL", 189.60, 189.62)
        screen = s.wait_for(lambda t: "FILLED" in line_with(t, "AAPL", "SELL", "LIMIT")
                            and "Day RPL 0.00" not in t, timeout=30)
        day_rpl = float(re.search(r"Day RPL (-?[0-9]+\.[0-9]{2})", screen).group(1))
        # The sell closed 2 of the oldest lot: its row shows what the broker
        # booked for the day, and the buy, which only opened, shows nothing.
        sell = line_with(screen, "AAPL", "SELL", "LIMIT")
        self.assertIn(f" {day_rpl:+.2f} ", sell, screen)
        self.assertNotRegex(line_with(screen, "AAPL", "BUY", "LIMIT"), r" [+-][0-9]+\.[0-9]{2} ")
        s.type("q")
        s.wait_text("EXIT=0")


if __name__ == "__main__":
    unittest.main()

"""Risk limits in a real terminal against quilldesk-dxsim: a refused order
never reaches the broker, while closing a position always does."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import test_trading_day as day  # noqa: E402  (the simulator helper, not its tests)


@unittest.skipUnless(day.DXSIM, "quilldesk-dxsim was not built")
class RiskLimits(day.QuietMarketTest):
    def test_order_over_the_quantity_limit_is_refused_and_the_close_still_goes_out(self):
        sim, s = self.sim, self.session
        s.write_config(f"""[broker]
base_url = "http://127.0.0.1:{sim.port}"
username = "demo"
password = "demo"

[risk]
max_order_quantity = 1
""")
        sim.set_quote("AAPL", 189.50, 189.52)
        s.run(day.TUI + "; echo EXIT=$?")
        s.wait_text("DISCONNECTED")
        s.type("c")
        s.wait_text(" CONNECTED", timeout=60)  # not " DISCONNECTED"
        s.wait_text("Positions (2)", timeout=30)
        s.select_symbol("AAPL")  # the account holds 100 AAPL long and 50 TSLA short
        s.wait_text("AAPL  Bid 189.50  Ask 189.52")

        s.type("@")  # default hotkey: limit buy 2 at the ask
        s.wait_text("Blocked: quantity 2 exceeds max_order_quantity 1")
        self.assertEqual(sim.control("/__sim/requests?path=/api/orders/single"), [])

        s.type("X")  # default hotkey: close the whole position
        s.wait_text("Closing AAPL")
        closes = sim.control("/__sim/requests?path=/api/positions/close")
        self.assertEqual([c["method"] for c in closes], ["POST"], closes)
        s.wait_text("Positions (1)", timeout=30)
        self.assertEqual(sim.control("/__sim/requests?path=/api/orders/single"), [])

        s.type("q")
        s.wait_text("EXIT=0")


if __name__ == "__main__":
    unittest.main()

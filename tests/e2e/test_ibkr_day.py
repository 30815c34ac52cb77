"""A trader's day on IBKR against quilldesk-twssim, in a real terminal."""
import json
import os
import re
import sqlite3
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from tmux_harness import Session, SimulatorProgram, line_with  # noqa: E402

TUI = os.environ["QD_TUI"]
TWSSIM = os.environ.get("QD_TWSSIM", "")


class GatewaySimulator(SimulatorProgram):
    """quilldesk-twssim on a free port; stops when this object is closed."""

    def __init__(self, *args):
        super().__init__(TWSSIM, *args)

    def control(self, line):
        """One control line on the simulator's standard input."""
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()


def descendants(pid):
    """Every process below pid, from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


@unittest.skipUnless(TWSSIM, "quilldesk-twssim was not built")
class IbkrDay(unittest.TestCase):
    def setUp(self):
        self.sim = None
        self.session = Session(width=130, height=40)

    def start(self, *sim_args, broker=""):
        """The gateway simulator and a configuration pointing at it (plus
        `broker`, more lines of [broker]); the market moves only when told
        to, so hotkey prices and resting orders are deterministic."""
        self.sim = GatewaySimulator("--tick-interval-ms", "0", "--fill-delay-ms", "50", *sim_args)
        self.session.write_config(f"""[broker]
broker_type = "ibkr"
base_url = "https://dxtrade.invalid"  # required by the file format, unused on IBKR
gateway_address = "127.0.0.1:{self.sim.port}"
{broker}
[account]
allow_live = false
""")

    def tearDown(self):
        self.session.close()
        if self.sim:
            self.sim.close()

    def tui_threads(self):
        pane = int(self.session.display("#{pane_pid}"))
        for pid in descendants(pane):
            try:
                if os.path.basename(os.readlink(f"/proc/{pid}/exe")) == "quilldesk-tui":
                    return len(os.listdir(f"/proc/{pid}/task"))
            except OSError:
                continue
        return None

    def select_row(self, symbol, key="j"):
        """Moves the positions selection with key until symbol is the active one."""
        if not self.session.select_symbol(symbol, key):
            self.fail(f"{symbol} never became the active symbol:\n{self.session.screen()}")

    def test_a_day_on_ibkr(self):
        self.start()
        s = self.session
        s.run(TUI + "; echo EXIT=$?")
        s.wait_text("DISCONNECTED")
        idle_threads = self.tui_threads()
        self.assertIsNotNone(idle_threads)

        s.type("c")
        s.wait_text(" CONNECTED", timeout=60)
        s.wait_text("DU1234567")
        s.wait_text("Positions (2)", timeout=30)
        self.assertNotIn("Equity --", s.screen(), "metrics box filled")

        # The selected position's quote streams, live.
        self.select_row("TSLA")
        screen = s.wait_for(lambda t: "TSLA  Bid " in t and " Last " in t)
        self.assertNotIn("(delayed)", screen)

        # Hotkey buy at the ask (marketable): it fills.
        s.type("!")
        s.wait_text("Buy TSLA ×1 @ ")
        s.wait_for(lambda t: "FILLED" in line_with(t, "TSLA", "BUY", "LIMIT"), timeout=30)

        # The order form opens on the selected symbol and sends a limit
        # order priced from the ask.
        s.type("b")
        s.wait_text(" Order Entry ")
        s.wait_text("Symbol  TSLA")
        s.type("2")
        s.wait_text("Price ")
        s.key("Enter")
        s.wait_text("Sent: Order ")
        s.key("Escape")
        s.wait_for(lambda t: " Order Entry " not in t)
        s.wait_for(lambda t: sum("FILLED" in line and "BUY" in line and "LIMIT" in line
                                 for line in t.splitlines() if "TSLA" in line) == 2, timeout=30)

        # A sell at bid + 0.05 rests; x on its row cancels it.
        self.select_row("AAPL", "k")  # the first row
        s.wait_text("AAPL  Bid ")
        s.key("M-1")
        s.wait_text("Sell AAPL ×1 @ ")
        s.wait_for(lambda t: "WORKING" in line_with(t, "AAPL", "SELL", "LIMIT"), timeout=30)
        s.key("Tab")
        s.wait_text("Orders (3) — Tab:switch")
        if not s.select_order("WORKING"):
            self.fail(f"the working order was never selected:\n{s.screen()}")
        s.type("x")
        s.wait_text("Cancelling ")
        s.wait_for(lambda t: "CANCELLED" in line_with(t, "AAPL", "SELL", "LIMIT"), timeout=30)
        s.key("Tab")

        # The live account is refused without allow_live.
        s.type("a")
        s.wait_text("Switch Account")
        s.key("Down")
        s.key("Enter")
        s.wait_text("Blocked: U7654321 is a live account (enable allow_live to trade live)")
        s.key("Escape")
        s.wait_for(lambda t: "Switch Account" not in t)

        s.type("r")
        s.wait_text("Refreshed")

        s.type("d")
        s.wait_text("DISCONNECTED")
        # Every connector thread (and the journal's) has ended.
        s.wait_for(lambda _: self.tui_threads() == idle_threads, timeout=15)

        s.type("q")
        s.wait_text("EXIT=0")

        journal = os.path.join(s.home, ".local", "share", "quilldesk", "orders.db")
        with sqlite3.connect(journal) as db:
            rows = db.execute("SELECT status FROM orders").fetchall()
        statuses = {status for (status,) in rows}
        self.assertTrue({"FILLED", "WORKING", "CANCELLED"} <= statuses, statuses)

    def position_quantity(self, screen, symbol):
        """The Qty cell of symbol's row in the positions table, or None."""
        for line in screen.splitlines():
            cells = line.strip("│ ").split()
            if len(cells) > 2 and cells[0] == symbol and cells[1] != "Bid":
                if cells[1] in ("BUY", "SELL"):
                    continue  # an order row
                return cells[1]
        return None

    def test_closing_positions_on_ibkr(self):
        self.start()
        s = self.session
        s.run(TUI + "; echo EXIT=$?")
        s.wait_text("DISCONNECTED")
        s.type("c")
        s.wait_text("Positions (2)", timeout=60)
        self.select_row("AAPL", "k")
        s.wait_text("AAPL  Bid ")
        # Close half in whole shares: 100, 50, 25, and half of 25 is 12.
        for fills, (sent, left) in enumerate(((50, "50.0"), (25, "25.0"), (12, "13.0")), 1):
            s.type("C")
            s.wait_text(f"Close ½ AAPL ×{sent} @ ")
            s.wait_for(lambda t: sum("FILLED" in line and "SELL" in line
                                     for line in t.splitlines() if "AAPL" in line) == fills,
                       timeout=30)
            s.type("r")
            s.wait_text("Refreshed")
            s.wait_for(lambda t: self.position_quantity(t, "AAPL") == left, timeout=30)
        # X closes the rest at the market.
        s.type("X")
        s.wait_text("Closing AAPL")
        s.wait_for(lambda t: line_with(t, "AAPL", "SELL", "MARKET", "13.0", "FILLED"), timeout=30)
        # Every order shows its time (its fill's execution time), none "--".
        rows = [line for line in s.screen().splitlines() if "AAPL" in line and "FILLED" in line]
        self.assertEqual(len(rows), 4, rows)
        for row in rows:
            self.assertRegex(row.strip("│ ").split()[-1], r"^\d\d:\d\d:\d\d$", row)
        s.type("r")
        s.wait_for(lambda t: "Positions (1)" in t and self.position_quantity(t, "AAPL") is None,
                   timeout=30)
        s.type("q")
        s.wait_text("EXIT=0")

        # The journal: four orders, each journaled as sent and then under its
        # permId, every revision once, all under the paper account.
        journal = os.path.join(s.home, ".local", "share", "quilldesk", "orders.db")
        with sqlite3.connect(journal) as db:
            chains = db.execute("SELECT DISTINCT order_chain_id FROM orders").fetchall()
            repeated = db.execute("SELECT order_chain_id, raw_json FROM orders GROUP BY "
                                  "order_chain_id, raw_json HAVING COUNT(*) > 1").fetchall()
            sent = db.execute("SELECT COUNT(*) FROM orders WHERE status = 'PENDING'").fetchone()
            accounts = db.execute("SELECT DISTINCT account_id FROM orders").fetchall()
        self.assertEqual(len(chains), 4, chains)
        self.assertTrue(all("/" not in chain for (chain,) in chains), chains)
        self.assertEqual(repeated, [])
        self.assertEqual(sent[0], 4)
        self.assertEqual(accounts, [("DU1234567",)])

    def test_a_fill_shows_in_its_position_within_a_second(self):
        """The standing positions subscription: no poll between TWS's
        position message and the table."""
        self.start()
        s = self.connected_on("TSLA")
        self.assertEqual(self.position_quantity(s.screen(), "TSLA"), "-50.0")
        s.type("!")
        s.wait_text("Buy TSLA ×1 @ ")
        sent = time.monotonic()
        s.wait_for(lambda t: self.position_quantity(t, "TSLA") == "-49.0", timeout=10,
                   interval=0.02)
        self.assertLess(time.monotonic() - sent, 1.0)
        s.type("q")
        s.wait_text("EXIT=0")

    def test_a_closing_fill_shows_its_realized_pnl(self):
        """Buying back one share of the short TSLA (50 at 250.10): the order's
        P&L cell shows what TWS's commission report realized, and the
        journal keeps it."""
        self.start()
        s = self.connected_on("TSLA")
        s.wait_text(" Last ")
        s.type("!")
        s.wait_text("Buy TSLA ×1 @ ")
        row = s.wait_for(lambda t: re.search(r"TSLA +BUY +LIMIT .*[+-]\d+\.\d\d +FILLED", t),
                         timeout=30)
        cells = line_with(row, "TSLA", "BUY", "LIMIT").strip("│ ").split()
        fill, pnl = float(cells[5]), cells[6]
        self.assertAlmostEqual(float(pnl), 250.10 - fill, delta=0.006, msg=cells)
        s.type("q")
        s.wait_text("EXIT=0")
        journal = os.path.join(s.home, ".local", "share", "quilldesk", "orders.db")
        with sqlite3.connect(journal) as db:
            rows = db.execute("SELECT raw_json FROM orders WHERE status = 'FILLED'").fetchall()
        stated = [json.loads(raw)["realizedPnl"] for (raw,) in rows if "realizedPnl" in raw]
        self.assertTrue(stated, rows)
        self.assertAlmostEqual(stated[-1], 250.10 - fill, delta=1e-6)

    def test_the_days_orders_are_back_after_a_reconnect(self):
        """d, then c: the filled and the cancelled order are back on their
        rows, from TWS's completed orders and executions, and the journal
        records no revision it has seen already."""
        self.start()
        s = self.connected_on("TSLA")
        journal = os.path.join(s.home, ".local", "share", "quilldesk", "orders.db")
        s.type("!")
        s.wait_text("Buy TSLA ×1 @ ")
        # Filled, with the realized P&L of its commission report: its last revision.
        filled = s.wait_for(lambda t: re.search(r"TSLA +BUY +LIMIT .*[+-]\d+\.\d\d +FILLED", t),
                            timeout=30)
        before = line_with(filled, "TSLA", "BUY", "LIMIT").strip("│ ").split()
        # A sell at bid + 0.05 rests; x cancels it unfilled.
        s.key("M-1")
        s.wait_text("Sell TSLA ×1 @ ")
        s.wait_for(lambda t: "WORKING" in line_with(t, "TSLA", "SELL", "LIMIT"), timeout=30)
        s.key("Tab")
        if not s.select_order("WORKING"):
            self.fail(f"the working order was never selected:\n{s.screen()}")
        s.type("x")
        cancelled = s.wait_for(lambda t: "CANCELLED" in line_with(t, "TSLA", "SELL", "LIMIT"),
                               timeout=30)
        s.key("Tab")
        cancelled_before = line_with(cancelled, "TSLA", "SELL", "LIMIT").strip("│ ").split()

        def journaled():
            with sqlite3.connect(journal) as db:
                return db.execute("SELECT raw_json FROM orders ORDER BY id").fetchall()
        s.wait_for(lambda _: any('"realizedPnl":null' not in raw for (raw,) in journaled()),
                   timeout=10)
        rows_before = journaled()
        s.type("d")
        s.wait_text("DISCONNECTED")
        s.wait_text("Orders (0)")
        time.sleep(1.1)  # a time taken afresh would show in the journal's seconds
        s.type("c")
        back = s.wait_for(lambda t: " CONNECTED" in t and "Orders (2)" in t, timeout=60)
        row = line_with(back, "TSLA", "BUY", "LIMIT")
        self.assertIn("FILLED", row)
        self.assertEqual(row.strip("│ ").split(), before, "the same row: time, price, P&L")
        self.assertEqual(line_with(back, "TSLA", "SELL", "LIMIT").strip("│ ").split(),
                         cancelled_before)
        s.type("q")
        s.wait_text("EXIT=0")
        self.assertEqual(journaled(), rows_before, "the revision that came back was not new")

    def test_delayed_quotes_are_shown_but_never_price_a_hotkey(self):
        self.start("--delayed-only")
        s = self.session
        s.run(TUI + "; echo EXIT=$?")
        s.wait_text("DISCONNECTED")
        s.type("c")
        s.wait_text("Positions (2)", timeout=60)
        self.select_row("TSLA")
        s.wait_for(lambda t: "TSLA  Bid " in t and " (delayed)" in t)
        s.type("!")
        s.wait_text("Delayed quote for TSLA — hotkeys need live data")
        self.assertNotIn("TSLA         BUY", s.screen(), "no order was sent")
        s.type("q")
        s.wait_text("EXIT=0")

    def connected_on(self, symbol):
        """The program started and connected, with symbol's quote streaming."""
        s = self.session
        s.run(TUI + "; echo EXIT=$?")
        s.wait_text("DISCONNECTED")
        s.type("c")
        s.wait_text("Positions (2)", timeout=60)
        self.select_row(symbol)
        s.wait_text(f"{symbol}  Bid ")
        return s

    def placed_orders(self, log):
        """The placeOrder messages of the request log, as field lists."""
        with open(log) as f:
            return [entry["fields"] for entry in map(json.loads, f) if entry["name"] == "placeOrder"]

    def test_an_account_switch_moves_the_screen_and_the_next_order(self):
        log = os.path.join(self.session.home, "requests.jsonl")
        self.start("--accounts", "DU1234567,DU7654321,U7654321", "--request-log", log)
        s = self.session
        s.run(TUI + "; echo EXIT=$?")
        s.wait_text("DISCONNECTED")
        s.type("c")
        s.wait_text("Positions (2)", timeout=60)
        self.assertIn("DU1234567  PAPER", s.screen())

        s.type("a")
        s.wait_text("Switch Account")
        s.key("Down")
        s.key("Enter")
        # The header, the positions and the metrics follow the new account.
        screen = s.wait_for(lambda t: "Switched to DU7654321" in t and "Positions (1)" in t,
                            timeout=10)
        self.assertIn("DU7654321  PAPER", screen)
        self.assertIn("NVDA", screen)
        self.assertNotIn("TSLA", screen)

        # The next hotkey order goes to the account the header shows.
        self.select_row("NVDA")
        s.wait_text("NVDA  Bid ")
        s.type("C")
        s.wait_text("Close ½ NVDA ×15 @ ")
        placed = self.placed_orders(log)
        self.assertEqual(len(placed), 1)
        self.assertEqual(placed[0][3], "NVDA")      # symbol
        self.assertEqual(placed[0][16], "SELL")     # action
        self.assertEqual(placed[0][23], "DU7654321")  # account
        s.type("q")
        s.wait_text("EXIT=0")

    def test_a_rejection_and_a_refused_cancel_show_where_they_belong(self):
        self.start()
        s = self.connected_on("AAPL")
        # A sell at bid + 0.05 rests; TWS then turns it down.
        s.key("M-1")
        screen = s.wait_text("Sell AAPL ×1 @ ")
        order_id = re.search(r"Order (\d+) submitted", screen).group(1)
        s.wait_for(lambda t: "WORKING" in line_with(t, "AAPL", "SELL", "LIMIT"), timeout=30)
        self.sim.control(f"reject {order_id} No trading permissions")
        s.wait_for(lambda t: "REJECTED" in line_with(t, "AAPL", "SELL", "LIMIT"), timeout=5)

        # A second resting sell, whose cancel TWS refuses.
        def working(screen):
            return [line for line in screen.splitlines() if "AAPL" in line and "WORKING" in line]
        s.key("M-1")
        s.wait_for(working, timeout=30)
        self.sim.control("fault error:161:cancelOrder:1")
        s.key("Tab")
        if not s.select_order("WORKING"):
            self.fail(f"the working order was never selected:\n{s.screen()}")
        s.type("x")
        s.wait_text("refused: Cancel attempted when order is not in a cancellable state.", timeout=5)
        self.assertTrue(working(s.screen()), "the order the trader believes cancelled still works")
        s.type("q")
        s.wait_text("EXIT=0")

        journal = os.path.join(s.home, ".local", "share", "quilldesk", "orders.db")
        with sqlite3.connect(journal) as db:
            rows = db.execute("SELECT raw_json FROM orders WHERE status = 'REJECTED'").fetchall()
        self.assertTrue(any("No trading permissions" in raw for (raw,) in rows), rows)

    def test_a_dropped_gateway_ends_the_stream_and_nothing_reads_as_flat(self):
        self.start(broker="reconnect = false\n")  # shown as it ended, not reconnected
        s = self.connected_on("AAPL")
        self.sim.control("drop")
        screen = s.wait_text("STREAM ENDED", timeout=5)
        self.assertIn("Stream ended: TWS closed the connection", screen)
        self.assertIn("Positions (2)", screen)
        s.type("!")
        s.wait_text("Stream ended — quotes are stale; reconnect first")
        s.type("r")
        s.wait_text("Refresh error: TWS closed the connection")
        self.assertIn("Positions (2)", s.screen())
        s.type("q")
        s.wait_text("EXIT=0")

    def test_a_dropped_gateway_comes_back_by_itself_with_the_days_orders(self):
        """TWS goes away and turns the first reconnect down: the header counts
        down, nothing goes out meanwhile, and the session comes back on the
        same account with the same rows; the journal gains no revision it had."""
        self.start()
        s = self.connected_on("AAPL")
        journal = os.path.join(s.home, ".local", "share", "quilldesk", "orders.db")
        s.type("!")
        s.wait_for(lambda t: "FILLED" in line_with(t, "AAPL", "BUY", "LIMIT"), timeout=30)
        s.key("M-1")
        s.wait_for(lambda t: "WORKING" in line_with(t, "AAPL", "SELL", "LIMIT"), timeout=30)
        before = s.screen()
        rows = [line_with(before, "AAPL", side, "LIMIT").strip("│ ").split()
                for side in ("BUY", "SELL")]

        def journaled():
            with sqlite3.connect(journal) as db:
                return db.execute("SELECT order_id, status, raw_json FROM orders ORDER BY id").fetchall()
        time.sleep(0.5)  # the journal writer takes its batches on its own thread
        rows_before = journaled()

        self.sim.control("fault refuse:2")
        self.sim.control("drop")
        waiting = s.wait_text("RECONNECTING in ", timeout=5)
        self.assertIn("Stream ended: TWS closed the connection", waiting)
        self.assertIn("DU1234567", waiting, "the last rows stay on screen")
        s.key("Tab")
        if not s.select_order("WORKING"):
            self.fail(f"the working order was never selected:\n{s.screen()}")
        s.type("x")
        s.wait_text("Reconnecting — nothing goes out until the session is back (d stops)")
        s.key("Tab")

        back = s.wait_text("Reconnected after ", timeout=30)
        seconds = int(re.search(r"Reconnected after (\d+) s", back).group(1))
        self.assertGreaterEqual(seconds, 7, "1 s, refused, 2 s, refused, then 4 s")
        s.wait_text(" CONNECTED")
        back = s.wait_text("DU1234567")
        self.assertEqual([line_with(back, "AAPL", side, "LIMIT").strip("│ ").split()
                          for side in ("BUY", "SELL")], rows)
        s.wait_text("AAPL  Bid ")
        # The new session trades: a second resting sell goes out and shows.
        s.key("M-1")
        s.wait_text("Sell AAPL ×1 @ ")
        s.wait_for(lambda t: "Orders (3)" in t, timeout=30)
        s.type("q")
        s.wait_text("EXIT=0")
        after = journaled()
        self.assertEqual(after[:len(rows_before)], rows_before)
        self.assertEqual(len(set(after)), len(after), "no revision journaled twice")

    def test_a_silent_gateway_shows_the_stream_stalled_until_it_answers(self):
        self.start()
        s = self.connected_on("AAPL")
        # The socket stays open; nothing comes: 10 s after a request of the
        # session goes unanswered (one goes out at least every 5 s).
        self.sim.control("fault silent")
        screen = s.wait_text("STREAM STALLED", timeout=30)
        self.assertIn("TWS has not answered for 10 s", screen)
        self.assertIn("Positions (2)", screen)
        s.type("!")
        s.wait_text("TWS does not answer — quotes may be stale; hotkeys wait until it answers again")
        s.type("r")
        s.wait_text("TWS does not answer — refresh waits until it answers again")
        self.sim.control("clear-faults")
        screen = s.wait_text("TWS answers again", timeout=30)
        self.assertIn("CONNECTED", screen.splitlines()[0])
        self.assertNotIn("STALLED", screen)
        self.assertIn("Positions (2)", screen)
        s.type("q")
        s.wait_text("EXIT=0")

    def test_a_lying_length_prefix_shows_the_stream_stalled(self):
        self.start()
        s = self.connected_on("AAPL")
        # The next frame claims 16 MiB and brings a few bytes.
        self.sim.control("fault lie-length")
        screen = s.wait_text("STREAM STALLED", timeout=30)
        self.assertIn("Positions (2)", screen)
        s.type("!")
        s.wait_text("TWS does not answer — quotes may be stale; hotkeys wait until it answers again")
        s.type("q")
        s.wait_text("EXIT=0", timeout=10)


if __name__ == "__main__":
    unittest.main()

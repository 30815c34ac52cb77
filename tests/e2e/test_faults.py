"""Server faults and a missing login, seen from a real terminal.

Each case makes quilldesk-dxsim misbehave through its control endpoint (or
kills it) and checks that the status line says what went wrong, that the
screen keeps working, and that q still quits cleanly.
"""
import json
import os
import sys
import time
import unittest
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(__file__))
from test_trading_day import DXSIM, TUI, Simulator  # noqa: E402
from tmux_harness import Session  # noqa: E402

WIDTH = 200  # wide enough for a whole error text on the status line
LOGIN = 'username = "demo"\npassword = "demo"\n'


def control(sim, method, path, body=None):
    """Calls the simulator's control endpoint; returns the decoded answer."""
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(f"http://127.0.0.1:{sim.port}{path}", data=data, method=method)
    with urllib.request.urlopen(request, timeout=10) as answer:
        return json.loads(answer.read() or b"null")


def requests_to(sim, path):
    return control(sim, "GET", "/__sim/requests?path=" + urllib.parse.quote(path, safe="/"))


def status_line(screen):
    lines = screen.rstrip("\n").split("\n")
    return lines[-1] if lines else ""


@unittest.skipUnless(DXSIM, "quilldesk-dxsim was not built")
class ServerFaults(unittest.TestCase):
    def setUp(self):
        self.sim = Simulator()
        self.addCleanup(self.sim.close)
        self.session = Session(width=WIDTH, height=40)
        self.addCleanup(self.session.close)

    def start(self, command=TUI):
        s = self.session
        s.write_config(f'[broker]\nbase_url = "http://127.0.0.1:{self.sim.port}"\n{LOGIN}')
        s.run(command + "; echo EXIT=$?")
        s.wait_text("DISCONNECTED")
        return s

    def connect_on_tsla(self, command=TUI):
        s = self.start(command)
        s.type("c")
        s.wait_text("CONNECTED", timeout=60)
        s.wait_text("Positions (2)")
        s.type("j")  # second position: TSLA becomes the active symbol
        s.wait_for(lambda t: "TSLA  Bid " in t)
        return s

    def quit_cleanly(self):
        s = self.session
        s.type("q")
        s.wait_text("EXIT=0", timeout=20)
        self.assertEqual(s.display("#{alternate_on}"), "0", "the terminal is restored")

    def wait_for_quote(self, bid):
        """Pushes a TSLA quote and waits until the screen shows it."""
        control(self.sim, "POST", "/__sim/market/quote", {"symbol": "TSLA", "bid": bid, "ask": bid + 0.02})
        return self.session.wait_for(lambda t: f"{bid:.2f}" in t, timeout=20)

    def test_rejected_order_request_is_reported_and_the_screen_goes_on(self):
        s = self.connect_on_tsla()
        control(self.sim, "POST", "/__sim/faults/http", {"path": "/api/orders/single", "status": 500, "count": 1})
        s.type("!")  # default hotkey: limit buy 1 at the ask
        screen = s.wait_text("Buy error: ", timeout=20)
        self.assertIn("500", status_line(screen))
        self.assertIn("/api/orders/single", status_line(screen))
        self.assertIn("CONNECTED", screen, "the session survives a failed order")
        self.wait_for_quote(231.17)  # prices keep flowing after the failure
        self.assertIn("Buy error: ", status_line(s.screen()), "the failure stays on the status line")

        s.type("!")  # the fault was for one request: the next order goes through
        s.wait_text("Buy TSLA ×1 @ ", timeout=20)
        self.assertEqual(len(requests_to(self.sim, "/api/orders/single")), 2)
        self.quit_cleanly()

    def test_failed_pre_check_does_not_stop_the_order(self):
        # The pre-check answer is only logged: a failing pre-check must
        # neither block the order nor show up as an error.
        s = self.connect_on_tsla()
        control(self.sim, "POST", "/__sim/faults/http",
                {"path": "/api/prospectiveMetrics/orders/single", "status": 500, "count": 1})
        s.type("!")
        screen = s.wait_text("Buy TSLA ×1 @ ", timeout=20)
        self.assertNotIn("error", status_line(screen).lower())
        self.assertEqual(len(requests_to(self.sim, "/api/prospectiveMetrics/orders/single")), 1)
        self.assertEqual(len(requests_to(self.sim, "/api/orders/single")), 1, "the order was sent once")
        self.quit_cleanly()

    def test_refused_account_switch_is_treated_as_done_and_logged(self):
        # The browser client ignores an error status on the switch; the
        # refusal is only written to the debug log.
        log = os.path.join(self.session.home, "debug.log")
        s = self.connect_on_tsla(f"QUILLDESK_DEBUG=1 {TUI} --debug-log {log}")
        control(self.sim, "POST", "/__sim/faults/http", {"path": "/api/accounts/switch", "status": 500, "count": 1})
        s.type("a")
        s.wait_text("Switch Account")
        s.key("Enter")  # the paper account, first in the list
        screen = s.wait_text("Switching to 4101", timeout=20)
        self.assertNotIn("Switch Account", screen, "the picker closes")
        self.assertIn("CONNECTED", screen)
        self.wait_for_quote(244.61)  # the session goes on
        self.quit_cleanly()
        with open(log, errors="replace") as f:
            self.assertIn("[auth] switch_account got 500 for account 4101", f.read())

    def kill_during_connect(self, path):
        """Holds the connect up at `path`, then kills the server under it."""
        s = self.start()
        control(self.sim, "POST", "/__sim/faults/http", {"path": path, "delayMs": 60000, "count": 1})
        s.type("c")
        s.wait_text("CONNECTING")
        deadline = time.monotonic() + 20
        while not requests_to(self.sim, path) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertTrue(requests_to(self.sim, path), f"the connect reached {path}")
        self.sim.process.kill()
        self.sim.process.wait(timeout=10)
        screen = s.wait_text("Connection failed: ", timeout=30)
        self.assertIn("DISCONNECTED", screen)
        self.assertIn("c:connect", screen, "a new attempt is offered")
        self.quit_cleanly()

    def test_simulator_killed_during_login(self):
        self.kill_during_connect("/api/auth/login")

    def test_simulator_killed_during_stream_handshake(self):
        self.kill_during_connect("/client/connector")


@unittest.skipUnless(DXSIM, "quilldesk-dxsim was not built")
class MissingLogin(unittest.TestCase):
    def test_connect_with_an_empty_keyring_asks_for_the_login(self):
        # A kernel keyring does not outlive a reboot; the process keyring
        # starts empty every time. The connect key asks for the login.
        sim = Simulator()
        self.addCleanup(sim.close)
        with Session(width=WIDTH, height=40) as s:
            path = s.write_config(f'[broker]\nbase_url = "http://127.0.0.1:{sim.port}"\n')
            with open(path) as f:
                config_before = f.read()
            log = os.path.join(s.home, "debug.log")
            s.run(f"QUILLDESK_KEYRING=process {TUI} --debug-log {log}; echo EXIT=$?")
            s.wait_text("DISCONNECTED")
            s.type("c")
            s.wait_text("DXtrade login")
            s.key("Escape")
            s.wait_text("Connect cancelled: no login entered")
            self.assertEqual(requests_to(sim, "/"), [], "nothing is sent without a login")

            s.type("c")
            s.wait_text("DXtrade login")
            s.type("demo")
            s.key("Enter")
            s.type("demo")  # the simulator's password
            screen = s.wait_text("Password  ****▌")
            self.assertEqual(screen.count("demo"), 1, "the user name once, the password never")
            s.key("Enter")
            s.wait_text(" CONNECTED", timeout=60)
            s.type("q")
            s.wait_text("EXIT=0")
            self.assertEqual(s.display("#{alternate_on}"), "0")
            with open(path) as f:
                self.assertEqual(f.read(), config_before, "the login never reaches the file")
            with open(log) as f:
                self.assertNotIn("demo", f.read(), "neither the user name nor the password is logged")


if __name__ == "__main__":
    unittest.main()

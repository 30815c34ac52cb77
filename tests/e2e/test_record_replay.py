"""A session recorded against each simulator (--record), then replayed with
no broker at all (--replay --speed 0): the last screen comes back cell for
cell, and the recording holds no secret."""
import json
import os
import re
import shutil
import sys
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(__file__))
from test_ibkr_day import TWSSIM, GatewaySimulator  # noqa: E402
from test_trading_day import DXSIM, TUI, Simulator  # noqa: E402
from tmux_harness import Session, _styled_cells  # noqa: E402

PASSWORD = "Rec-9w!pass-secret"


def header_cut(line):
    """Where the replay's own badge begins on the header line."""
    cut = line.find("  REPLAY")
    return cut if cut >= 0 else len(line)


class RecordedSession:
    """The screen comparison and checks both brokers' tests share."""

    def tearDown(self):
        self.session.close()
        if self.sim:
            self.sim.close()

    def recorded_and_connected(self, config, symbol):
        """The program recording, connected, with symbol the active one;
        the recording's path."""
        s = self.session
        s.write_config(config)
        recording = os.path.join(s.home, "session.jsonl")
        s.run(f"{TUI} --record {recording}; echo EXIT=$?")
        s.wait_text("DISCONNECTED")
        s.type("c")
        s.wait_text("Positions (2)", timeout=60)
        s.wait_text(" CONNECTED", timeout=30)
        if not s.select_symbol(symbol):
            self.fail(s.screen())
        return recording

    def live_then_replayed(self, session, recording):
        """The live screen now (colours too), then the same program
        replaying `recording` at speed 0 to its end, with the simulator
        stopped first, so that nothing but the file can be shown."""
        s = session
        live = s.screen_with_colours()
        live_text = s.screen()
        s.type("q")
        s.wait_text("EXIT=0")
        self.sim.close()
        self.sim = None
        s.run("clear")
        s.run(f"{TUI} --replay {recording} --speed 0; echo EXIT=$?")
        replayed_text = s.wait_text("REPLAY (ended)", timeout=30)
        time.sleep(0.3)  # the frame after the last record
        replayed = s.screen_with_colours()
        replayed_text = s.screen()
        return live, live_text, replayed, replayed_text

    def assert_same_screen(self, live, replayed, replayed_text):
        live_lines = live.splitlines()
        replayed_lines = replayed.splitlines()
        self.assertEqual(len(live_lines), len(replayed_lines), replayed_text)
        for row, (a, b) in enumerate(zip(live_lines, replayed_lines)):
            cells_a, cells_b = _styled_cells(a), _styled_cells(b)
            if row == 0:
                # The header ends in the replay's badge, which the live screen lacks.
                # (The terminal's capture leaves out the live line's trailing blank.)
                cut = min(header_cut(replayed_text.splitlines()[0]), len(cells_a))
                cells_a, cells_b = cells_a[:cut], cells_b[:cut]
            self.assertEqual(cells_a, cells_b,
                             f"row {row} differs:\n{a!r}\n{b!r}\nreplayed:\n{replayed_text}")

    def keep(self, recording, name):
        """With QD_KEEP_RECORDINGS set to a directory (tui/tests/fixtures, to
        refresh the screen tests' fixtures), the recording is copied there."""
        directory = os.environ.get("QD_KEEP_RECORDINGS")
        if directory:
            shutil.copyfile(recording, os.path.join(directory, name))

    def assert_wire_records(self, recording, source):
        """The broker's own messages are in the recording too."""
        with open(recording) as f:
            records = [json.loads(line) for line in f]
        self.assertEqual(records[0]["type"], "header")
        wire = [r for r in records if r["type"] == "wire"]
        self.assertTrue(wire, "no message of the broker's was recorded")
        self.assertEqual({r["source"] for r in wire}, {source})
        self.assertTrue(any(r["type"] == "event" for r in records))

    def assert_no_secret(self, recording, secrets):
        with open(recording, errors="replace") as f:
            text = f.read()
        for secret in secrets:
            self.assertTrue(secret)
            self.assertNotIn(secret, text)
        self.assertEqual(os.stat(recording).st_mode & 0o777, 0o600)


@unittest.skipUnless(DXSIM, "quilldesk-dxsim was not built")
class DxtradeRecording(RecordedSession, unittest.TestCase):
    def setUp(self):
        self.sim = Simulator("--tick-ms", "0", "--password", PASSWORD)
        self.session = Session(width=130, height=40)


    def session_secrets(self):
        """The cookies and CSRF token the program sent the simulator."""
        with urllib.request.urlopen(f"http://127.0.0.1:{self.sim.port}/__sim/requests",
                                    timeout=10) as answer:
            log = json.loads(answer.read())
        secrets = set()
        for entry in log:
            for name, value in entry.get("headers") or []:
                if name.lower() == "cookie":
                    secrets.update(part.split("=", 1)[1] for part in value.split("; ") if "=" in part)
                elif name.lower() == "x-csrf-token":
                    secrets.add(value)
        return {secret for secret in secrets if len(secret) >= 8}

    def test_a_dxtrade_session_replays_to_the_same_screen(self):
        s = self.session
        recording = self.recorded_and_connected(f"""[broker]
base_url = "http://127.0.0.1:{self.sim.port}"
username = "demo"
password = "{PASSWORD}"
""", "AAPL")
        self.sim.set_quote("AAPL", 187.10, 187.15)
        s.wait_text("187.15")
        s.type("!")  # buy 1 at the ask
        s.wait_text("Orders (1)", timeout=20)
        s.key("Tab")  # the orders table, its first row selected
        self.sim.set_quote("AAPL", 187.20, 187.25)
        s.wait_text("187.25")
        secrets = self.session_secrets() | {PASSWORD}
        live, live_text, replayed, replayed_text = self.live_then_replayed(s, recording)
        self.assertIn("Orders (1)", live_text)
        self.assert_same_screen(live, replayed, replayed_text)
        self.assert_no_secret(recording, secrets)
        self.assert_wire_records(recording, "ws")
        self.keep(recording, "dxtrade_session.jsonl")
        # The replay sends nothing: an order key refuses.
        s.type("!")
        s.wait_text("Replay: orders are off")
        s.type("q")
        s.wait_text("EXIT=0")


@unittest.skipUnless(TWSSIM, "quilldesk-twssim was not built")
class IbkrRecording(RecordedSession, unittest.TestCase):
    def setUp(self):
        self.sim = GatewaySimulator("--tick-interval-ms", "0", "--fill-delay-ms", "50")
        self.session = Session(width=130, height=40)


    def test_an_ibkr_session_replays_to_the_same_screen(self):
        s = self.session
        recording = self.recorded_and_connected(f"""[broker]
broker_type = "ibkr"
base_url = "https://dxtrade.invalid"
gateway_address = "127.0.0.1:{self.sim.port}"
""", "TSLA")
        s.wait_text("TSLA  Bid ")
        s.type("!")
        s.wait_text("Buy TSLA ×1 @ ")
        s.wait_for(lambda t: "FILLED" in t, timeout=20)
        s.key("Tab")
        time.sleep(1.0)  # the fill's position and metrics
        live, live_text, replayed, replayed_text = self.live_then_replayed(s, recording)
        self.assertIn("FILLED", live_text)
        self.assert_same_screen(live, replayed, replayed_text)
        self.assert_no_secret(recording, [])
        self.assert_wire_records(recording, "tws")
        self.keep(recording, "ibkr_session.jsonl")


class BadFiles(unittest.TestCase):
    """A recording that cannot be written or read stops the program before
    it takes the terminal, with one line that says why."""

    def test_files_that_do_not_serve_are_refused_at_start(self):
        with Session(width=200, height=20) as s:
            s.write_config('[broker]\nbase_url = "https://dxtrade.invalid"\n')
            garbage = os.path.join(s.home, "garbage.jsonl")
            with open(garbage, "w") as f:
                f.write('{"type":"header","format":1,"broker":"dxtrade","program":"x","config":""}\n'
                        "not a record\n{}\n")
            future = os.path.join(s.home, "future.jsonl")
            with open(future, "w") as f:
                f.write('{"type":"header","format":9}\n')
            cases = [
                (f"--record {s.home}/no/such/dir/s.jsonl",
                 f"quilldesk-tui: Cannot record to {s.home}/no/such/dir/s.jsonl: No such file or directory"),
                (f"--replay {garbage}",
                 f"quilldesk-tui: {garbage}, line 2: parse error at line 1, column 2: syntax error"),
                (f"--replay {future}",
                 f"quilldesk-tui: {future} is a recording of format 9; this program reads format 1"),
            ]
            for args, expected in cases:
                with self.subTest(args):
                    s.run("clear")
                    s.run(f"{TUI} {args}; echo EXIT=$?")
                    screen = s.wait_for(lambda t: re.search(r"EXIT=\d", t))
                    self.assertIn(expected, screen.replace("\n", ""))
                    self.assertIn("EXIT=1", screen)

    def test_a_last_line_cut_short_is_skipped_and_named(self):
        with Session(width=130, height=20) as s:
            cut = os.path.join(s.home, "cut.jsonl")
            with open(cut, "w") as f:
                f.write('{"type":"header","format":1,"broker":"dxtrade","program":"x",'
                        '"config":"[broker]\\nbase_url = \\"https://dxtrade.invalid\\"\\n"}\n'
                        '{"t":1741097109000,"type":"key","key":{"code":0,"value":106,"modif')
            s.run(f"{TUI} --replay {cut} --speed 0 2>{s.home}/stderr.txt; echo EXIT=$?")
            s.wait_text("Replay ended: line 2 was cut short and skipped")
            s.wait_text("REPLAY (ended)")
            s.type("q")
            s.wait_text("EXIT=0")
            with open(os.path.join(s.home, "stderr.txt")) as f:
                self.assertEqual(f.read(), f"quilldesk-tui: warning: {cut}, line 2: cut short, skipped\n")


if __name__ == "__main__":
    unittest.main()

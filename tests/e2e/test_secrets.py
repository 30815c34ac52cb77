"""The DXtrade password never reaches the file, the logs or the screen."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from test_trading_day import DXSIM, TUI, Simulator  # noqa: E402
from tmux_harness import Session  # noqa: E402

PASSWORD = "Pw-7q!zX-secret"


@unittest.skipUnless(DXSIM, "quilldesk-dxsim was not built")
class Secrets(unittest.TestCase):
    def test_password_stays_in_the_keyring(self):
        sim = Simulator("--password", PASSWORD)
        self.addCleanup(sim.close)
        with Session(width=130, height=40) as s:
            config = s.write_config(f"""[broker]
base_url = "http://127.0.0.1:{sim.port}"
username = "demo"
password = "{PASSWORD}"
""")
            log = os.path.join(s.home, "debug.log")
            stderr = os.path.join(s.home, "stderr.txt")
            s.run(f"QUILLDESK_DEBUG=1 {TUI} --debug-log {log} 2>{stderr}; echo EXIT=$?")
            s.wait_text("DISCONNECTED")
            s.type("c")
            s.wait_text("CONNECTED", timeout=60)
            s.key("Escape")  # the editor shows the stored password masked
            screen = s.wait_text("Configuration")
            self.assertIn("*" * len(PASSWORD), screen)
            self.assertNotIn(PASSWORD, screen)
            s.key("Escape")
            # A key right behind Esc would read as Alt+key: wait for the close.
            s.wait_for(lambda t: "Configuration" not in t)
            s.type("q")
            s.wait_text("EXIT=0")
            for path in (config, log, stderr):
                with open(path, errors="replace") as f:
                    self.assertNotIn(PASSWORD, f.read(), path)
            with open(config) as f:
                self.assertNotIn("password", f.read(), "the plain-text login was moved out of the file")


if __name__ == "__main__":
    unittest.main()

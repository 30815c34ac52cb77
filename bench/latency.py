#!/usr/bin/env python3
"""What a trader feels: quilldesk-tui on a pseudo-terminal against quilldesk-dxsim.

Three figures, each against a reference measured in the same run:

  quote   a QUOTE pushed through the simulator's control endpoint, until the
          first terminal read that puts the new bid on the screen; compared
          with the control request's own round trip and with refresh_ms.
  hotkey  the buy hotkey's bytes written to the terminal, until the simulator
          takes in the order request (its logged timeUs); compared with one
          loopback HTTP round trip to the same server.
  memory  resident size once connected, and after 10,000 session orders and
          200 positions were pushed over the stream.

The program runs in a throw-away home directory and a fresh session keyring,
on a pseudo-terminal of a fixed size; what it writes is replayed into a small
screen model (it only uses cursor moves, SGR and erase), so a price counts as
drawn only when its every cell is on the screen.

    bench/latency.py --tui build/tui/quilldesk-tui --dxsim build/sim/dxtrade/quilldesk-dxsim

On IBKR (--twssim instead of --dxsim) the quote figure starts at the
simulator's market step (a "step" control line; the quote line is watched
for any change) and the hotkey figure ends when quilldesk-twssim cuts the
placeOrder message from the socket (its request log), compared with a
loopback TCP connect (one round trip). Memory is measured on DXtrade only.

    bench/latency.py --tui build/tui/quilldesk-tui --twssim build/sim/tws/quilldesk-twssim
"""
import argparse
import fcntl
import http.client
import json
import os
import pty
import re
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import urllib.parse

COLS, ROWS = 160, 50
ACCOUNT_ID = 4101
# Instrument ids the simulator knows (AAPL MSFT TSLA NVDA AMZN SPY).
INSTRUMENTS = [(1001, "AAPL"), (1002, "MSFT"), (1003, "TSLA"), (1004, "NVDA"), (1005, "AMZN"), (1006, "SPY")]


# --- screen model -------------------------------------------------------------

class Screen:
    """The cells of a terminal, fed with the bytes the program writes.

    Understands what the program's encoder emits: printable UTF-8 (each
    character one cell wide on our screens), CR, CUP/CUF/CUB/home, ED and
    SGR/DEC private modes (ignored). Sequences cut by a read boundary are
    kept for the next feed.
    """

    CSI = re.compile(rb"\x1b\[([0-9;?]*)([A-Za-z@])")
    PARTIAL = re.compile(rb"\x1b(\[[0-9;?]*)?\Z")

    def __init__(self, cols, rows):
        self.cols, self.rows = cols, rows
        self.cells = [[" "] * cols for _ in range(rows)]
        self.x = self.y = 0
        self.pending = b""

    def feed(self, data):
        """Applies the bytes; returns the set of rows that changed."""
        data = self.pending + data
        self.pending = b""
        touched = set()
        i, n = 0, len(data)
        while i < n:
            b = data[i]
            if b == 0x1B:
                m = self.CSI.match(data, i)
                if not m:
                    if self.PARTIAL.match(data, i):  # cut by the read boundary
                        self.pending = data[i:]
                        break
                    i += 1  # unknown escape: skip the ESC
                    continue
                self._csi(m.group(1).decode(), m.group(2).decode(), touched)
                i = m.end()
            elif b == 0x0D:
                self.x = 0
                i += 1
            elif b == 0x0A:
                self.y = min(self.y + 1, self.rows - 1)
                i += 1
            elif b < 0x20:
                i += 1
            else:
                length = 1 if b < 0x80 else 2 if b < 0xE0 else 3 if b < 0xF0 else 4
                if i + length > n:
                    self.pending = data[i:]
                    break
                ch = data[i:i + length].decode("utf-8", "replace")
                if self.y < self.rows and self.x < self.cols:
                    self.cells[self.y][self.x] = ch
                    touched.add(self.y)
                self.x += 1
                i += length
        return touched

    def _csi(self, params, final, touched):
        if params.startswith("?") or final == "m":
            return
        numbers = [int(p) if p else 0 for p in params.split(";")] if params else []
        first = numbers[0] if numbers else 0
        if final == "H":
            row = numbers[0] if len(numbers) > 0 and numbers[0] else 1
            col = numbers[1] if len(numbers) > 1 and numbers[1] else 1
            self.y, self.x = row - 1, col - 1
        elif final == "C":
            self.x += first or 1
        elif final == "D":
            self.x = max(0, self.x - (first or 1))
        elif final == "J" and first == 2:
            self.cells = [[" "] * self.cols for _ in range(self.rows)]
            touched.update(range(self.rows))
        elif final == "K":
            for col in range(self.x, self.cols):
                self.cells[self.y][col] = " "
            touched.add(self.y)

    def row(self, y):
        return "".join(self.cells[y])

    def text(self):
        return "\n".join(self.row(y) for y in range(self.rows))


class Terminal:
    """The program on a pseudo-terminal; a reader thread timestamps every read
    and replays it into the screen model."""

    def __init__(self, argv, env, cols, rows):
        self.screen = Screen(cols, rows)
        self.lock = threading.Condition()
        self.watch = None        # (text, event): set when a changed row shows text
        self.watch_time = None
        self.closed = False
        self.read_time = None
        pid, fd = pty.fork()
        if pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
                null = os.open(os.devnull, os.O_WRONLY)
                os.dup2(null, 2)
                os.execve(argv[0], argv, env)
            finally:
                os._exit(127)
        self.pid, self.fd = pid, fd
        self.thread = threading.Thread(target=self._read_loop, daemon=True)
        self.thread.start()

    def _read_loop(self):
        while True:
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                data = b""
            now = time.perf_counter()
            with self.lock:
                if not data:
                    self.closed = True
                    self.lock.notify_all()
                    return
                touched = self.screen.feed(data)
                self.read_time = now
                if self.watch and self.watch_time is None:
                    text = self.watch
                    if any(text in self.screen.row(y) for y in touched):
                        self.watch_time = now
                self.lock.notify_all()

    def expect_next(self, text):
        """Arms the watch: the next read after which a changed row contains text."""
        with self.lock:
            self.watch, self.watch_time = text, None

    def wait_watch(self, timeout):
        deadline = time.monotonic() + timeout
        with self.lock:
            while self.watch_time is None:
                left = deadline - time.monotonic()
                if left <= 0 or self.closed:
                    raise RuntimeError(f"{self.watch!r} not drawn in {timeout}s; screen:\n{self.screen.text()}")
                self.lock.wait(left)
            self.watch = None
            return self.watch_time

    def wait_row_change(self, marker, before, timeout):
        """Time of the read after which the row holding marker differs from before."""
        deadline = time.monotonic() + timeout
        with self.lock:
            while True:
                row = next((r for r in self.screen.text().splitlines() if marker in r), None)
                if row is not None and row != before:
                    return self.read_time, row
                left = deadline - time.monotonic()
                if left <= 0 or self.closed:
                    return None, row
                self.lock.wait(left)

    def quote_row(self, marker):
        with self.lock:
            return next((r for r in self.screen.text().splitlines() if marker in r), None)

    def wait_text(self, text, timeout=30.0):
        deadline = time.monotonic() + timeout
        with self.lock:
            while text not in self.screen.text():
                left = deadline - time.monotonic()
                if left <= 0 or self.closed:
                    raise RuntimeError(f"{text!r} not on screen in {timeout}s; screen:\n{self.screen.text()}")
                self.lock.wait(min(left, 0.5))

    def send(self, data):
        os.write(self.fd, data)

    def close(self):
        try:
            os.write(self.fd, b"q")
        except OSError:
            pass
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            done, _ = os.waitpid(self.pid, os.WNOHANG)
            if done:
                break
            time.sleep(0.05)
        else:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        self.thread.join(timeout=2)
        os.close(self.fd)


# --- simulator ------------------------------------------------------------------

class Simulator:
    def __init__(self, path):
        self.process = subprocess.Popen(
            [path, "--port", "0", "--seed", "3", "--tick-ms", "0", "--exit-on-stdin-eof"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.port = int(self.process.stdout.readline().split()[1])
        self.conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)

    def request(self, method, path, body=None):
        """One request on the kept-alive control connection; returns the decoded answer."""
        data = None if body is None else json.dumps(body).encode()
        for attempt in (1, 2):
            try:
                self.conn.request(method, path, body=data, headers={"Content-Type": "application/json"})
                response = self.conn.getresponse()
                text = response.read()
                break
            except (http.client.HTTPException, ConnectionError):
                if attempt == 2:
                    raise
                self.conn.close()
                self.conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        if response.status >= 300:
            raise RuntimeError(f"{method} {path}: {response.status} {text[:200]!r}")
        return json.loads(text) if text else None

    def requests_log(self, path, since=0):
        query = urllib.parse.urlencode({"path": path, "since": since})
        return self.request("GET", f"/__sim/requests?{query}")

    def close(self):
        self.conn.close()
        self.process.stdin.close()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


# --- helpers ------------------------------------------------------------------------

def percentile(values, p):
    ordered = sorted(values)
    rank = max(0, min(len(ordered) - 1, round(p / 100 * len(ordered) + 0.5) - 1))
    return ordered[rank]


def ms(seconds):
    return f"{seconds * 1000:.2f} ms"


def cpu_seconds(pid):
    """User + system CPU time of every thread of the process."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def proc_status(pid):
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                fields[key] = int(value.split()[0]) / 1024  # MiB
    return fields


def start_program(args, work):
    sim = Simulator(args.dxsim)
    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, ".config", "quilldesk"))
    with open(os.path.join(home, ".config", "quilldesk", "config.toml"), "w") as f:
        f.write(f'[broker]\nbase_url = "http://127.0.0.1:{sim.port}"\nusername = "demo"\npassword = "demo"\n'
                f"\n[tui]\nrefresh_ms = {args.refresh_ms}\n")
    env = {"HOME": home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm-256color",
           "LANG": "C.UTF-8", "QUILLDESK_KEYRING": "session"}
    keyctl = shutil.which("keyctl")
    if not keyctl:
        sys.exit("keyctl (keyutils) is needed for a private session keyring")
    # keyctl joins a fresh session keyring, then execs the program in place.
    term = Terminal([keyctl, "session", "-", args.tui], env, args.cols, args.rows)
    term.wait_text("DISCONNECTED", timeout=20)
    started = time.monotonic()
    term.send(b"c")
    term.wait_text(" CONNECTED ", timeout=60)
    term.wait_text("Positions (2)", timeout=20)
    print(f"connected in {time.monotonic() - started:.1f} s (pid {term.pid})", flush=True)
    return sim, term


def make_active(term, symbol):
    """Selects the first position row (AAPL): j then k lands on row 0 from
    no selection as well as from any row of two."""
    term.send(b"j")
    term.send(b"k")
    term.wait_text(f"  {symbol}  Bid ", timeout=20)


# --- 1. quote to screen ----------------------------------------------------------------

# The floor of the same path on this machine: a minimal program on an equal
# pseudo-terminal that writes each line it receives over loopback TCP at a
# fixed screen position (no decoding, no state, no layout). It takes turns
# with the quotes, so both see the same load.
ECHO_PROGRAM = r"""
import socket, sys
conn = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
out = sys.stdout.buffer
for line in conn.makefile("rb"):
    out.write(b"\x1b[6;3HECHO " + line.strip())
    out.flush()
"""


class Echo:
    def __init__(self, cols, rows):
        import socket
        server = socket.socket()
        server.bind(("127.0.0.1", 0))
        server.listen(1)
        self.term = Terminal([sys.executable, "-c", ECHO_PROGRAM, str(server.getsockname()[1])],
                             {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8"}, cols, rows)
        self.conn, _ = server.accept()
        server.close()
        self.conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.count = 0

    def round_trip(self):
        text = f"{self.count:06d}"
        self.count += 1
        self.term.expect_next("ECHO " + text)
        sent = time.perf_counter()
        self.conn.sendall(text.encode() + b"\n")
        return self.term.wait_watch(timeout=10) - sent

    def close(self):
        self.conn.close()  # the program ends at the end of its input
        self.term.close()


class PerfTrace:
    """Optional: `perf record` of the program's socket reads and terminal
    writes, for its own share of the path (frame received -> frame written)."""

    EVENTS = "syscalls:sys_exit_recvmsg,syscalls:sys_exit_recvfrom,syscalls:sys_enter_write"

    def __init__(self, pid, work):
        self.path = os.path.join(work, "perf.data")
        self.process = subprocess.Popen(["perf", "record", "-q", "-o", self.path, "-e", self.EVENTS,
                                         "-p", str(pid)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(2.0)

    def spans(self):
        """From the last socket read that returned data to the next write to
        the terminal (fd 1), for every terminal write."""
        self.process.send_signal(signal.SIGINT)
        self.process.wait(timeout=60)
        text = subprocess.run(["perf", "script", "-i", self.path, "-F", "time,event,trace"],
                              capture_output=True, text=True, timeout=120).stdout
        spans, received = [], None
        for line in text.splitlines():
            parts = line.split()
            if len(parts) < 3:
                continue
            when = float(parts[0].rstrip(":"))
            if "sys_exit_recv" in parts[1]:
                returned = int(parts[2], 16)
                if 0 < returned < 1 << 63:  # data; a negative return is an error
                    received = when
            elif "sys_enter_write" in parts[1] and parts[3].startswith("0x00000001"):
                if received is not None:
                    spans.append(when - received)
                received = None
        return spans


def measure_quotes(sim, term, count, first=0, echo=None):
    # Every bid text is new: 100.00, 100.01, ... and the row is checked as a
    # whole, so only the frame that draws this quote's bid can match.
    latencies, round_trips, floor = [], [], []
    cpu_before = cpu_seconds(term.pid)
    for i in range(count):
        bid = 100 + (first + i) / 100
        text = f"AAPL  Bid {bid:.2f}  Ask {bid + 0.02:.2f}"
        term.expect_next(text)
        sent = time.perf_counter()
        sim.request("POST", "/__sim/market/quote", {"symbol": "AAPL", "bid": round(bid, 2),
                                                    "ask": round(bid + 0.02, 2), "bidSize": 100, "askSize": 100})
        answered = time.perf_counter()
        drawn = term.wait_watch(timeout=10)
        latencies.append(drawn - sent)
        round_trips.append(answered - sent)
        time.sleep(0.001 + (i % 7) / 1000)  # desynchronise from any periodic wake-up
        if echo:
            floor.append(echo.round_trip())
            time.sleep(0.001)
    cpu = (cpu_seconds(term.pid) - cpu_before) / count
    return {"latencies": latencies, "round_trips": round_trips, "cpu": cpu, "floor": floor}


def report_quotes(title, result, refresh_ms, spans=None):
    latencies = result["latencies"]
    median, p99 = statistics.median(latencies), percentile(latencies, 99)
    rtt = statistics.median(result["round_trips"])
    print(f"{title} ({len(latencies)} quotes): median {ms(median)}, p99 {ms(p99)}, "
          f"max {ms(max(latencies))} (targets: median <= 5 ms, p99 <= 20 ms)")
    within = lambda limit: 100 * sum(1 for v in latencies if v <= limit) / len(latencies)
    print(f"  drawn within 5 ms: {within(0.005):.1f} %, within 20 ms: {within(0.020):.1f} %, "
          f"within refresh_ms: {within(refresh_ms / 1000):.1f} %")
    print(f"  control request round trip: median {ms(rtt)}; median minus it {ms(median - rtt)}")
    print(f"  median / refresh_ms ({refresh_ms} ms) = {median * 1000 / refresh_ms:.3f}; "
          f"program CPU per quote (all threads) {ms(result['cpu'])}")
    if result["floor"]:
        floor = result["floor"]
        print(f"  reference in turns, loopback TCP line -> minimal program -> equal pseudo-terminal: "
              f"median {ms(statistics.median(floor))}, p99 {ms(percentile(floor, 99))}")
        print(f"  ratio to the reference: median {median / statistics.median(floor):.1f}, "
              f"p99 {p99 / percentile(floor, 99):.1f}")
    if spans:
        print(f"  the program's own share (perf: QUOTE frame read -> frame written, {len(spans)} frames): "
              f"median {ms(statistics.median(spans))}, p99 {ms(percentile(spans, 99))}, max {ms(max(spans))}")


# --- 2. hotkey to order ------------------------------------------------------------------

def loopback_round_trips(sim, count):
    """A small logged request on a fresh connection, as the program's HTTP
    client may open one: one way (send -> server's timeUs) and full."""
    one_way, full = [], []
    for _ in range(count):
        log_seq = last_seq(sim)
        sent_us = time.time_ns() / 1000
        sent = time.perf_counter()
        conn = http.client.HTTPConnection("127.0.0.1", sim.port, timeout=10)
        conn.request("GET", "/api/instruments/info?symbol=AAPL")
        conn.getresponse().read()
        full.append(time.perf_counter() - sent)
        conn.close()
        entry = sim.requests_log("/api/instruments/info", since=log_seq)[-1]
        one_way.append((entry["timeUs"] - sent_us) / 1e6)
        time.sleep(0.005)
    return one_way, full


def last_seq(sim):
    entries = sim.requests_log("/", since=0)
    return entries[-1]["seq"] if entries else 0


def measure_hotkeys(sim, term, count):
    to_order, to_pre_check = [], []
    seq = last_seq(sim)
    for i in range(count):
        status = f"Buy AAPL ×1 @ "
        sent_us = time.time_ns() / 1000
        term.send(b"!")
        deadline = time.monotonic() + 10
        while True:
            entries = sim.requests_log("/api/", since=seq)
            orders = [e for e in entries if e["path"] == "/api/orders/single"]
            if orders:
                break
            if time.monotonic() > deadline:
                raise RuntimeError(f"no order request after the hotkey; screen:\n{term.screen.text()}")
            time.sleep(0.002)
        checks = [e for e in entries if e["path"] == "/api/prospectiveMetrics/orders/single"]
        to_order.append((orders[0]["timeUs"] - sent_us) / 1e6)
        if checks:
            to_pre_check.append((checks[0]["timeUs"] - sent_us) / 1e6)
        seq = max(e["seq"] for e in entries)
        term.wait_text(status, timeout=10)
        time.sleep(0.05 + (i % 5) / 100)  # let the order's stream updates settle
    return to_order, to_pre_check


# --- IBKR: quilldesk-twssim ---------------------------------------------------------------

class GatewaySimulator:
    """quilldesk-twssim on a free port, the market moving only on "step"."""

    def __init__(self, path, work):
        self.log_path = os.path.join(work, "twssim-requests.jsonl")
        self.process = subprocess.Popen([path, "--port", "0", "--exit-on-stdin-eof", "--tick-interval-ms", "0",
                                         "--fill-delay-ms", "20", "--request-log", self.log_path],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        self.port = int(self.process.stdout.readline().split()[1])

    def control(self, line):
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()

    def requests(self, name):
        with open(self.log_path) as f:
            return [e for e in map(json.loads, f) if e["name"] == name]

    def close(self):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()


def start_ibkr_program(args, work):
    sim = GatewaySimulator(args.twssim, work)
    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, ".config", "quilldesk"))
    with open(os.path.join(home, ".config", "quilldesk", "config.toml"), "w") as f:
        f.write(f'[broker]\nbroker_type = "ibkr"\nbase_url = "https://dxtrade.invalid"\n'
                f'gateway_address = "127.0.0.1:{sim.port}"\n\n[tui]\nrefresh_ms = {args.refresh_ms}\n')
    env = {"HOME": home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm-256color",
           "LANG": "C.UTF-8", "QUILLDESK_KEYRING": "session"}
    term = Terminal([shutil.which("keyctl"), "session", "-", args.tui], env, args.cols, args.rows)
    term.wait_text("DISCONNECTED", timeout=20)
    term.send(b"c")
    term.wait_text(" CONNECTED ", timeout=60)
    term.wait_text("Positions (2)", timeout=20)
    return sim, term


def measure_ibkr_quotes(sim, term, count):
    """From the step command to the frame that changes the AAPL quote line.
    A step that leaves bid, ask and last as they were draws nothing and is
    not counted."""
    latencies, unchanged = [], 0
    for _ in range(count):
        before = term.quote_row("  AAPL  Bid ")
        sent = time.perf_counter()
        sim.control("step")
        drawn, _ = term.wait_row_change("  AAPL  Bid ", before, timeout=0.5)
        if drawn is None:
            unchanged += 1
        else:
            latencies.append(drawn - sent)
        time.sleep(0.002)
    return latencies, unchanged


def measure_ibkr_hotkeys(sim, term, count):
    to_order = []
    for _ in range(count):
        seen = len(sim.requests("placeOrder"))
        sent_us = time.time_ns() / 1000
        term.send(b"!")
        deadline = time.monotonic() + 10
        while len(orders := sim.requests("placeOrder")) == seen:
            if time.monotonic() > deadline:
                raise RuntimeError(f"no placeOrder after the hotkey; screen:\n{term.screen.text()}")
            time.sleep(0.002)
        to_order.append((orders[seen]["timeUs"] - sent_us) / 1e6)
        time.sleep(0.05)
    return to_order


def tcp_connect_round_trips(port, count):
    import socket
    times = []
    for _ in range(count):
        started = time.perf_counter()
        sock = socket.create_connection(("127.0.0.1", port), timeout=5)
        times.append(time.perf_counter() - started)
        sock.close()
        time.sleep(0.005)
    return times


def run_ibkr(args, work):
    sim = term = None
    try:
        sim, term = start_ibkr_program(args, work)
        make_active(term, "AAPL")
        latencies, unchanged = measure_ibkr_quotes(sim, term, args.quotes)
        print(f"IBKR quote to screen ({len(latencies)} steps that changed the line, {unchanged} did not): "
              f"median {ms(statistics.median(latencies))}, p99 {ms(percentile(latencies, 99))}, "
              f"max {ms(max(latencies))}")
        to_order = measure_ibkr_hotkeys(sim, term, args.hotkeys)
        rtt = statistics.median(tcp_connect_round_trips(sim.port, 50))
        median = statistics.median(to_order)
        print(f"IBKR hotkey to placeOrder at the simulator ({len(to_order)} orders): median {ms(median)}, "
              f"p90 {ms(percentile(to_order, 90))}, max {ms(max(to_order))}")
        print(f"  loopback TCP connect (one round trip): median {ms(rtt)}; "
              f"hotkey to placeOrder = {median / rtt:.1f} round trips")
    finally:
        if term:
            term.close()
        if sim:
            sim.close()


# --- 3. memory --------------------------------------------------------------------------------

def order_body(n, now_ms):
    inst_id, symbol = INSTRUMENTS[n % len(INSTRUMENTS)]
    buy = n % 2 == 0
    sign = 1 if buy else -1
    quantity = 1 + n % 9
    final = n % 10 != 0
    status = ("FILLED" if n % 3 else "CANCELED") if final else "WORKING"
    filled = quantity if status == "FILLED" else 0
    price = round(50 + (n % 5000) / 100, 2)
    average = price if filled else "NaN"
    return {
        "accountId": ACCOUNT_ID, "orderId": 9_000_000 + n, "orderChainId": 5_000_000 + n,
        "orderCode": f"BENCH-{n:06d}", "version": 2, "clientOrderId": f"bench-{n}",
        "actionCode": "NEW", "legCount": 1, "type": "LIMIT", "status": status, "finalStatus": final,
        "quantity": sign * quantity, "filledQuantity": filled, "remainingQuantity": 0 if final else quantity,
        "limitPrice": price, "stopPrice": "NaN", "averagePrice": average, "timeInForce": "DAY",
        "instruments": {symbol: {"id": inst_id, "symbol": symbol, "type": "STOCK", "currency": "USD",
                                 "precision": 2, "lotSize": 1.0}},
        "legs": [{"instrument": symbol, "positionEffect": "OPENING", "price": price, "legRatio": 1.0,
                  "quantity": sign * quantity, "filledQuantity": filled,
                  "remainingQuantity": 0 if final else quantity, "averagePrice": average}],
        "createdTime": now_ms - 10_000_000 + n * 100, "modifiedTime": now_ms - 10_000_000 + n * 100 + 50,
        **({"lastFillTime": now_ms - 10_000_000 + n * 100 + 50} if filled else {}),
    }


def position_body(n, now_ms):
    inst_id, _ = INSTRUMENTS[n % len(INSTRUMENTS)]
    quantity = float((n % 50 + 1) * (1 if n % 3 else -1))
    cost = round(quantity * (100 + n), 2)
    return {"uid": f"BENCH-POS-{n:04d}", "accountId": str(ACCOUNT_ID),
            "positionKey": {"instrumentId": inst_id, "positionCode": f"BENCH-POS-{n:04d}"},
            "quantity": quantity, "cost": cost, "costBasis": cost, "openCost": cost, "marginRate": 0.5,
            "time": now_ms - 50_000_000, "modifiedTime": now_ms - 1_000_000, "userLogin": "demo"}


def measure_memory(sim, term, orders, positions, batch):
    baseline = proc_status(term.pid)
    shown = int(re.search(r"Orders \((\d+)\)", term.screen.text()).group(1))
    now_ms = int(time.time() * 1000)
    pushed = 0
    while pushed < orders:
        body = [order_body(n, now_ms) for n in range(pushed, min(orders, pushed + batch))]
        sim.request("POST", "/__sim/push", {"envelope": {"type": "ORDERS", "accountId": ACCOUNT_ID, "body": body}})
        pushed += len(body)
        # A trading day's updates arrive spread out; let the program keep up.
        term.wait_text(f"Orders ({shown + pushed})", timeout=60)
    sim.request("POST", "/__sim/push", {"envelope": {"type": "POSITIONS", "accountId": ACCOUNT_ID,
                                                     "body": [position_body(n, now_ms) for n in range(positions)]}})
    term.wait_text(f"Positions ({positions})", timeout=60)
    time.sleep(1.0)
    loaded = proc_status(term.pid)
    # What pressing r would bring: today's whole order list in one message.
    everything = [order_body(n, now_ms) for n in range(orders)]
    sim.request("POST", "/__sim/push", {"envelope": {"type": "ORDERS", "accountId": ACCOUNT_ID, "body": everything}})
    time.sleep(2.0)
    term.wait_text(f"Positions ({positions})", timeout=60)
    whole = proc_status(term.pid)
    return baseline, loaded, whole


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tui", required=True)
    parser.add_argument("--dxsim")
    parser.add_argument("--twssim", help="measure IBKR against quilldesk-twssim instead")
    parser.add_argument("--quotes", type=int, default=1000)
    parser.add_argument("--hotkeys", type=int, default=50)
    parser.add_argument("--orders", type=int, default=10_000)
    parser.add_argument("--positions", type=int, default=200)
    parser.add_argument("--batch", type=int, default=500, help="orders per ORDERS message")
    parser.add_argument("--refresh-ms", type=int, default=100)
    parser.add_argument("--cols", type=int, default=COLS)
    parser.add_argument("--rows", type=int, default=ROWS)
    parser.add_argument("--only", choices=["quote", "hotkey", "memory"], action="append")
    parser.add_argument("--realtime", action="store_true",
                        help="run the script, the simulator and the program under SCHED_FIFO (root), "
                             "so the other users of a busy machine do not take their turn")
    parser.add_argument("--perf", action="store_true",
                        help="also measure the program's own share of a quote with perf record")
    args = parser.parse_args()
    if args.realtime:
        # Inherited by the threads and child processes started from here on.
        os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(10))
    parts = args.only or ["quote", "hotkey", "memory"]
    if bool(args.dxsim) == bool(args.twssim):
        parser.error("give one of --dxsim and --twssim")
    args.tui = os.path.abspath(args.tui)

    work = tempfile.mkdtemp(prefix="qd-latency-")
    if args.twssim:
        args.twssim = os.path.abspath(args.twssim)
        try:
            run_ibkr(args, work)
        finally:
            shutil.rmtree(work, ignore_errors=True)
        return
    args.dxsim = os.path.abspath(args.dxsim)
    sim = term = None
    try:
        sim, term = start_program(args, work)
        connected = proc_status(term.pid)
        make_active(term, "AAPL")

        if "quote" in parts:
            echo = Echo(args.cols, args.rows)
            trace = PerfTrace(term.pid, work) if args.perf else None
            try:
                result = measure_quotes(sim, term, args.quotes, echo=echo)
            finally:
                echo.close()
            report_quotes("quote to screen", result, args.refresh_ms, trace.spans() if trace else None)

        if "hotkey" in parts:
            one_way, full = loopback_round_trips(sim, 50)
            to_order, to_pre_check = measure_hotkeys(sim, term, args.hotkeys)
            rtt = statistics.median(full)
            median = statistics.median(to_order)
            print(f"hotkey to order request ({len(to_order)} orders): median {ms(median)}, "
                  f"p90 {ms(percentile(to_order, 90))}, max {ms(max(to_order))}")
            if to_pre_check:
                print(f"  hotkey to pre-check request: median {ms(statistics.median(to_pre_check))}")
            print(f"  loopback HTTP request, fresh connection: one way {ms(statistics.median(one_way))}, "
                  f"round trip {ms(rtt)} (medians of {len(full)})")
            print(f"  hotkey to order / loopback round trip = {median / rtt:.1f}")

        if "memory" in parts:
            baseline, loaded, whole = measure_memory(sim, term, args.orders, args.positions, args.batch)
            print(f"memory: connected VmRSS {connected['VmRSS']:.1f} MiB; "
                  f"before the push VmRSS {baseline['VmRSS']:.1f} MiB")
            print(f"  {args.orders} session orders (ORDERS of {args.batch}) + {args.positions} positions: "
                  f"VmRSS {loaded['VmRSS']:.1f} MiB, VmHWM {loaded['VmHWM']:.1f} MiB (target <= 40 MB)")
            print(f"  then all {args.orders} orders in one ORDERS message: "
                  f"VmRSS {whole['VmRSS']:.1f} MiB, VmHWM {whole['VmHWM']:.1f} MiB")
            loaded_quotes = max(50, args.quotes // 5)
            report_quotes(f"quote to screen with {args.orders} session orders",
                          measure_quotes(sim, term, loaded_quotes, first=args.quotes), args.refresh_ms)
    finally:
        if term:
            term.close()
        if sim:
            sim.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

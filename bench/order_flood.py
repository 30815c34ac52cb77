#!/usr/bin/env python3
"""A busy day's whole order list in one ORDERS message, on the real program.

quilldesk-tui runs on a pseudo-terminal against quilldesk-dxsim with the
journal on (a throw-away home directory); for each size (10,000 and 50,000
orders by default) a fresh program connects, settles, and then the simulator
pushes one ORDERS message holding that many new orders, as a single stream
frame, through its control endpoint (/__sim/push/raw: the body is the frame,
so the simulator does not parse it). Figures per size:

  to screen   from the push request sent to the first terminal read after
              which the Orders title shows the new count (decoded, applied
              and drawn); the push request's own round trip is shown beside
              it (the simulator takes the frame in and writes it).
  peak RSS    VmHWM of the whole process after the message (all threads,
              the journal's included).
  settled RSS VmRSS once the journal has written every order of the list and
              two more seconds have passed.
  journal     rows in the journal's database, and the time until they were in.
  CPU         per thread of the program, from before the push until settled:
              on a busy machine the waits are the machine's, so the stream
              thread's (read, decode) plus the main thread's (apply, draw)
              CPU is the steadier measure of the path to the screen.

Targets (docs/performance.md): 10,000 orders peak <= 40 MiB, settled
<= 30 MiB, on screen within 150 ms (judged by the CPU to the screen, the
stream and main threads'); 50,000 orders peak <= 150 MiB.

    bench/order_flood.sh                # or:
    bench/order_flood.py --tui build/tui/quilldesk-tui --dxsim build/sim/dxtrade/quilldesk-dxsim
"""
import argparse
import json
import os
import shutil
import sqlite3
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from latency import ACCOUNT_ID, COLS, ROWS, order_body, proc_status, start_program  # noqa: E402

TARGETS = {10_000: {"peak": 40, "settled": 30, "screen_ms": 150}, 50_000: {"peak": 150}}


def orders_frame(count, now_ms):
    """One stream frame: `<length>|<envelope>` (ASCII, so bytes = UTF-16 units)."""
    body = ",".join(json.dumps(order_body(n, now_ms), separators=(",", ":")) for n in range(count))
    envelope = f'{{"type":"ORDERS","accountId":{ACCOUNT_ID},"body":[{body}]}}'
    return f"{len(envelope)}|{envelope}"


def shown_orders(term):
    import re
    match = re.search(r"Orders \((\d+)\)", term.screen.text())
    return int(match.group(1)) if match else 0


def journal_rows(path):
    try:
        with sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=5) as db:
            return db.execute("SELECT COUNT(*) FROM orders WHERE order_id BETWEEN '9000000' AND '9999999'").fetchone()[0]
    except sqlite3.Error:
        return 0


def thread_cpu(pid):
    """CPU seconds per thread name of the process: the scheduler's own count
    in nanoseconds (schedstat) where the kernel keeps it, else user + system
    from stat, which counts whole clock ticks (10 ms, too coarse for a figure
    of about a hundred milliseconds)."""
    ticks = os.sysconf("SC_CLK_TCK")
    cpu = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                name = f.read().strip()
            try:
                with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                    seconds = int(f.read().split()[0]) / 1e9
            except (OSError, ValueError, IndexError):
                with open(f"/proc/{pid}/task/{tid}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                seconds = (int(fields[11]) + int(fields[12])) / ticks
        except OSError:
            continue
        cpu[name] = cpu.get(name, 0.0) + seconds
    return cpu


def flood(args, count, work):
    sim = term = None
    try:
        sim, term = start_program(args, work)
        time.sleep(1.0)  # let the snapshot's orders reach the journal
        before = proc_status(term.pid)
        cpu_before = thread_cpu(term.pid)
        shown = shown_orders(term)
        frame = orders_frame(count, int(time.time() * 1000))
        request = frame.encode()
        db = os.path.join(work, "home", ".local", "share", "quilldesk", "orders.db")

        term.expect_next(f"Orders ({shown + count})")
        sent = time.perf_counter()
        sim.conn.request("POST", "/__sim/push/raw", body=request, headers={"Content-Type": "text/plain"})
        response = sim.conn.getresponse()
        response.read()
        pushed = time.perf_counter()
        if response.status != 200:
            raise RuntimeError(f"push failed: {response.status}")
        drawn = term.wait_watch(timeout=120)

        deadline = time.monotonic() + 120
        while journal_rows(db) < count and time.monotonic() < deadline:
            time.sleep(0.05)
        journaled = time.perf_counter()
        rows = journal_rows(db)
        time.sleep(2.0)
        after = proc_status(term.pid)
        cpu_after = thread_cpu(term.pid)
        cpu = {name: cpu_after[name] - cpu_before.get(name, 0.0) for name in cpu_after}
        return {"cpu": cpu, "count": count, "bytes": len(frame), "before": before, "after": after,
                "screen": drawn - sent, "push": pushed - sent, "journal": journaled - sent, "rows": rows}
    finally:
        if term:
            term.close()
        if sim:
            sim.close()


def verdict(value, limit):
    return "" if limit is None else f" (target <= {limit}: {'met' if value <= limit else 'NOT met'})"


def report(r):
    target = TARGETS.get(r["count"], {})
    print(f"{r['count']:,} orders in one ORDERS message ({r['bytes'] / 2**20:.1f} MiB):")
    print(f"  before: VmRSS {r['before']['VmRSS']:.1f} MiB, VmHWM {r['before']['VmHWM']:.1f} MiB")
    print(f"  peak RSS (VmHWM) {r['after']['VmHWM']:.1f} MiB{verdict(r['after']['VmHWM'], target.get('peak'))}")
    print(f"  settled RSS (VmRSS) {r['after']['VmRSS']:.1f} MiB"
          f"{verdict(r['after']['VmRSS'], target.get('settled'))}")
    print(f"  push sent -> count on screen {r['screen'] * 1000:.0f} ms"
          f"{verdict(r['screen'] * 1000, target.get('screen_ms'))}; push round trip {r['push'] * 1000:.0f} ms")
    print(f"  journal: {r['rows']:,} rows in after {r['journal'] * 1000:.0f} ms")
    busy = {name: seconds for name, seconds in r["cpu"].items() if seconds > 0}
    print("  CPU per thread: " + ", ".join(f"{name} {seconds * 1000:.0f} ms" for name, seconds in sorted(busy.items())))
    path = 1000 * (r["cpu"].get("dx-stream", 0.0) + r["cpu"].get("quilldesk-tui", 0.0))
    print(f"  CPU to screen (dx-stream + quilldesk-tui) {path:.0f} ms{verdict(path, target.get('screen_ms'))}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tui", required=True)
    parser.add_argument("--dxsim", required=True)
    parser.add_argument("--orders", type=int, action="append", help="orders per message (repeatable)")
    parser.add_argument("--refresh-ms", type=int, default=100)
    parser.add_argument("--cols", type=int, default=COLS)
    parser.add_argument("--rows", type=int, default=ROWS)
    args = parser.parse_args()
    args.tui, args.dxsim = os.path.abspath(args.tui), os.path.abspath(args.dxsim)
    for count in args.orders or [10_000, 50_000]:
        work = tempfile.mkdtemp(prefix="qd-flood-")
        try:
            report(flood(args, count, work))
        finally:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

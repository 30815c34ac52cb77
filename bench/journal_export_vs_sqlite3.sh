#!/usr/bin/env bash
# Journal export time against the sqlite3 command-line tool.
#
# Builds a journal of 100,000 revisions (25,000 orders of four revisions
# each: working, partly filled, working again, then filled or cancelled;
# every other symbol's orders close the previous one's fills) with the
# journal's own table, then times
#   ours:     quilldesk-journal export --all-revisions (CSV)
#   baseline: sqlite3 with .mode csv, SELECT of the same rows
# each the best of several runs, output to /dev/null.
# Prints both times and ratio = ours / sqlite3 (target: at most 3), in wall
# time (the judged figure) and in CPU time (steadier on a loaded machine).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QD_BUILD_DIR:-build}
runs=${RUNS:-5}
orders=${ORDERS:-25000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
db="$work/orders.db"

schema="CREATE TABLE IF NOT EXISTS orders (id INTEGER PRIMARY KEY AUTOINCREMENT, logged_at TEXT NOT NULL DEFAULT (datetime('now')), account_id TEXT, order_id TEXT, order_chain_id TEXT, version INTEGER, instrument TEXT, side TEXT, order_type TEXT, status TEXT, final_status INTEGER, quantity REAL, limit_price REAL, average_price REAL, filled_quantity REAL, tif TEXT, issue_time TEXT, transaction_time TEXT, raw_json TEXT, UNIQUE(order_id, version));"

sqlite3 "$db" "PRAGMA journal_mode=WAL;" "$schema" >/dev/null
sqlite3 "$db" <<SQL
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < $orders * 4),
r AS (SELECT i / 4 AS o, i % 4 + 1 AS v,
             'SYM' || (i / 8 % 50) AS sym,
             CASE WHEN i / 4 % 2 = 0 THEN 'BUY' ELSE 'SELL' END AS side,
             CASE WHEN i / 4 % 2 = 0 THEN 'OPENING' ELSE 'CLOSING' END AS effect,
             CASE i % 4 WHEN 3 THEN CASE WHEN i / 4 % 7 = 0 THEN 'CANCELED' ELSE 'FILLED' END ELSE 'WORKING' END AS status,
             CASE i % 4 WHEN 0 THEN 0.0 WHEN 3 THEN 100.0 ELSE 40.0 END AS filled,
             strftime('%Y-%m-%dT%H:%M:%SZ', 1741097109 + i, 'unixepoch') AS at
      FROM n)
INSERT INTO orders (account_id, order_id, order_chain_id, version, instrument, side, order_type, status, final_status,
                    quantity, limit_price, average_price, filled_quantity, tif, issue_time, transaction_time, raw_json)
SELECT 'ACC-' || (o / 2 % 2), 'o' || o, 'o' || o, v, sym, side, 'LIMIT', status, status <> 'WORKING',
       100.0, 190.25, CASE WHEN filled > 0 THEN 190.0 + (o % 5) * 0.25 END, filled, 'DAY', at, at,
       '{"account":"ACC-' || (o / 2 % 2) || '","orderId":"o' || o || '","orderCode":null,"version":' || v ||
       ',"clientOrderId":null,"actionCode":null,"legCount":1,"type":"LIMIT","instrument":"' || sym ||
       '","status":"' || status || '","finalStatus":' || CASE WHEN status = 'WORKING' THEN 'false' ELSE 'true' END ||
       ',"side":"' || side || '","tif":"DAY","legs":[{"instrument":"' || sym || '","positionEffect":"' || effect ||
       '","price":190.25,"legRatio":1.0,"quantity":100.0,"filledQuantity":' || filled ||
       ',"remainingQuantity":null,"averagePrice":null}],"issueTime":"' || at || '","transactionTime":"' || at ||
       '","orderChainId":"o' || o || '","quantity":100.0,"limitPrice":190.25,"averagePrice":null,"filledQuantity":' ||
       filled || ',"remainingQuantity":null,"rejectReason":null,"timeInForce":null}'
FROM r;
SQL

rows=$(sqlite3 "$db" "SELECT COUNT(*) FROM orders")
python3 - "$rows" "$runs" "$build/journal/quilldesk-journal" "$db" <<'PY'
import resource, subprocess, sys, time
rows, runs, tool, db = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]

def best(cmd):
    """Best wall time and best CPU time (user + system) over the runs."""
    walls, cpus = [], []
    for _ in range(runs):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        t0 = time.perf_counter()
        subprocess.run(cmd, stdout=subprocess.DEVNULL, check=True)
        walls.append(time.perf_counter() - t0)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpus.append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
    return min(walls), min(cpus)

ours = best([tool, "export", "--all-revisions", "--db", db])
cli = best(["sqlite3", "-readonly", db, ".mode csv", "SELECT * FROM orders ORDER BY id"])
print(f"rows              : {rows:,}")
print(f"quilldesk-journal : {ours[0]:.3f} s wall, {ours[1]:.3f} s CPU (export --all-revisions, CSV)")
print(f"sqlite3 CLI       : {cli[0]:.3f} s wall, {cli[1]:.3f} s CPU (.mode csv, SELECT * of the same rows)")
print(f"ratio             : {ours[0] / cli[0]:.2f} wall (target <= 3), {ours[1] / cli[1]:.2f} CPU")
PY

#!/usr/bin/env bash
# Journal throughput against the sqlite3 command-line tool.
#
# Ours: rows/s of build/bench/journal_bench (one batch per iteration, through
# the journal writer, one transaction per batch) for batches of 1,000 and of
# 10,000 orders (a busy day's whole list in one ORDERS message). Baseline: the
# same rows inserted by `sqlite3` inside one transaction into a WAL database
# with the journal's table, timed over several runs; the tool's start-up (an
# empty transaction) is subtracted so that only the inserts count.
# Prints both rates and ratio = ours / sqlite3 (target: at least 0.5) per
# batch size. RUNS (default 15) sets the sqlite3 runs per size.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QD_BUILD_DIR:-build}
runs=${RUNS:-15}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

schema="CREATE TABLE IF NOT EXISTS orders (id INTEGER PRIMARY KEY AUTOINCREMENT, logged_at TEXT NOT NULL DEFAULT (datetime('now')), account_id TEXT, order_id TEXT, order_chain_id TEXT, version INTEGER, instrument TEXT, side TEXT, order_type TEXT, status TEXT, final_status INTEGER, quantity REAL, limit_price REAL, average_price REAL, filled_quantity REAL, tif TEXT, issue_time TEXT, transaction_time TEXT, raw_json TEXT, UNIQUE(order_id, version));"

make_sql() {  # $1 = first order id, $2 = number of rows
  python3 - "$1" "$2" <<'PY'
import sys
first, count = int(sys.argv[1]), int(sys.argv[2])
out = ["BEGIN;"]
for i in range(first, first + count):
    out.append(
        "INSERT OR REPLACE INTO orders (account_id, order_id, order_chain_id, version, instrument, side, "
        "order_type, status, final_status, quantity, limit_price, average_price, filled_quantity, tif, "
        "issue_time, transaction_time, raw_json) VALUES ('ACC-1', '%d', '%d', 1, 'AAPL', 'BUY', 'LIMIT', "
        "'WORKING', 0, 100.0, 190.25, NULL, 0.0, 'DAY', '2025-03-04T14:05:09Z', '2025-03-04T14:05:09Z', "
        "'{\"account\":\"ACC-1\",\"orderId\":\"%d\",\"orderCode\":null,\"version\":1,\"clientOrderId\":null,"
        "\"actionCode\":null,\"legCount\":null,\"type\":\"LIMIT\",\"instrument\":\"AAPL\",\"status\":\"WORKING\","
        "\"finalStatus\":false,\"side\":\"BUY\",\"tif\":\"DAY\",\"legs\":null,\"issueTime\":\"2025-03-04T14:05:09Z\","
        "\"transactionTime\":\"2025-03-04T14:05:09Z\",\"orderChainId\":\"%d\",\"quantity\":100.0,"
        "\"limitPrice\":190.25,\"averagePrice\":null,\"filledQuantity\":0.0,\"remainingQuantity\":100.0,"
        "\"rejectReason\":null,\"timeInForce\":null}');" % (i, i, i, i))
out.append("COMMIT;")
print("\n".join(out))
PY
}

now_ns() { date +%s%N; }
printf 'BEGIN;\nCOMMIT;\n' >"$work/empty.sql"

ours_json=$("$build/bench/journal_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_format=json 2>/dev/null)

for size in 1000 10000; do
  db="$work/orders-$size.db"
  sqlite3 "$db" "PRAGMA journal_mode=WAL;" "$schema" >/dev/null
  for ((r = 0; r < runs; r++)); do make_sql $((r * size)) "$size" >"$work/batch$r.sql"; done
  full=0
  empty=0
  for ((r = 0; r < runs; r++)); do
    t0=$(now_ns); sqlite3 "$db" <"$work/batch$r.sql"; t1=$(now_ns)
    sqlite3 "$db" <"$work/empty.sql"; t2=$(now_ns)
    full=$((full + t1 - t0))
    empty=$((empty + t2 - t1))
  done
  cli_rate=$(python3 -c "print($size * $runs / (($full - $empty) / 1e9))")
  ours=$(python3 -c 'import json,sys; d=json.loads(sys.argv[1]); print(next(b["rows_per_s"] for b in d["benchmarks"] if b["name"] == f"BM_JournalBatch/{sys.argv[2]}/real_time_median"))' "$ours_json" "$size")

  python3 - "$ours" "$cli_rate" "$size" <<'PY'
import sys
ours, cli, size = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
print(f"batch of {size:,} orders")
print(f"  journal writer: {ours:,.0f} rows/s")
print(f"  sqlite3 CLI   : {cli:,.0f} rows/s (one transaction, start-up subtracted)")
print(f"  ratio         : {ours / cli:.2f} (target >= 0.5)")
PY
done

#!/usr/bin/env bash
# One ORDERS message of 10,000 and of 50,000 orders on quilldesk-tui in a
# pseudo-terminal against quilldesk-dxsim, journal on: peak and settled RSS,
# time to the screen, journal rows (bench/order_flood.py).
# Builds nothing: takes the binaries from $QD_BUILD_DIR (default build/);
# arguments go to bench/order_flood.py (e.g. --orders 10000).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QD_BUILD_DIR:-build}
exec python3 bench/order_flood.py --tui "$build/tui/quilldesk-tui" --dxsim "$build/sim/dxtrade/quilldesk-dxsim" "$@"

#!/usr/bin/env bash
# The demo: installs what is missing, builds, starts our simulated DXtrade
# server (quilldesk-dxsim) on a free loopback port and runs quilldesk-tui
# against it. Everything lives in a throw-away home directory and a fresh
# session keyring, so your real configuration, journal and credentials are
# never touched. Quitting the terminal (q) stops the simulator and deletes
# that home, the journal of the demo's orders included; with --keep first
# it stays and its path is printed.
#
# Extra arguments go to quilldesk-dxsim (e.g. --seed 42 --tick-ms 500).
# With --ibkr first, the terminal trades through IBKR against our simulated
# TWS gateway (quilldesk-twssim) instead; the other arguments go to it
# (e.g. scripts/run.sh --ibkr --delayed-only, scripts/run.sh --keep --ibkr).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh >/dev/null
# keyctl announces the new keyring on standard error; keep ours on fd 3.
exec 3>&2
exec keyctl session - scripts/demo-session.sh "$@" 2>/dev/null

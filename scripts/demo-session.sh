#!/usr/bin/env bash
# Runs inside a fresh session keyring (see run.sh): simulator + terminal.
# The throw-away home (configuration, journal, simulator log) is deleted on
# quit; with --keep it stays and its path is printed.
set -euo pipefail
cd "$(dirname "$0")/.."
# Standard error as run.sh received it (fd 3), when given.
if { true >&3; } 2>/dev/null; then exec 2>&3 3>&-; fi
build_dir=$(realpath -m "${QD_BUILD_DIR:-build}")
demo_home=$(mktemp -d "${TMPDIR:-/tmp}/quilldesk-demo.XXXXXX")

broker=dxtrade
keep=false
while [[ $# -gt 0 ]]; do
  case $1 in
    --ibkr) broker=ibkr ;;
    --keep) keep=true ;;
    *) break ;;
  esac
  shift
done

# The simulator stops when its standard input closes, i.e. when we exit.
if [[ $broker == ibkr ]]; then
  coproc SIM { exec "$build_dir/sim/tws/quilldesk-twssim" --port 0 --exit-on-stdin-eof "$@" 2>"$demo_home/twssim.log"; }
else
  coproc SIM { exec "$build_dir/sim/dxtrade/quilldesk-dxsim" --port 0 --exit-on-stdin-eof "$@" 2>"$demo_home/dxsim.log"; }
fi
cleanup() {
  # Closing the simulator's input below also silences standard error.
  local err
  exec {err}>&2
  exec {SIM[1]}>&- 2>/dev/null || true
  kill "$SIM_PID" 2>/dev/null || true
  wait "$SIM_PID" 2>/dev/null || true
  if $keep; then
    echo "Kept the demo's home (configuration, journal, simulator log): $demo_home" >&"$err"
  else
    rm -rf "$demo_home"
  fi
}
trap cleanup EXIT
read -r _ port <&"${SIM[0]}"

mkdir -p "$demo_home/.config/quilldesk"
if [[ $broker == ibkr ]]; then
  # TWS needs no login: the gateway simulator stands for a logged-in TWS.
  cat >"$demo_home/.config/quilldesk/config.toml" <<TOML
[broker]
broker_type = "ibkr"
base_url = "https://dxtrade.invalid"  # required by the file format, unused on IBKR
gateway_address = "127.0.0.1:$port"

[account]
allow_live = false
TOML
else
# The plain-text login is moved into the session keyring on first load and
# removed from the file.
cat >"$demo_home/.config/quilldesk/config.toml" <<TOML
[broker]
broker_type = "dxtrade"
base_url = "http://127.0.0.1:$port"
username = "demo"
password = "demo"

[account]
allow_live = false
TOML
fi

# The XDG directories would lead the program to your real configuration and
# journal: without them everything stays under the throw-away home.
env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$demo_home" QUILLDESK_KEYRING=session \
  "$build_dir/tui/quilldesk-tui"

#!/usr/bin/env bash
# Quote-to-screen and hotkey-to-order latency and resident memory of
# quilldesk-tui on a pseudo-terminal against quilldesk-dxsim (bench/latency.py).
# Builds nothing: takes the binaries from $QD_BUILD_DIR (default build/), or
# from --tui PATH --dxsim PATH; other arguments go to bench/latency.py.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QD_BUILD_DIR:-build}
args=("$@")
have_tui=false have_sim=false
for arg in "$@"; do
  [[ $arg == --tui || $arg == --tui=* ]] && have_tui=true
  [[ $arg == --dxsim || $arg == --dxsim=* ]] && have_sim=true
done
$have_tui || args+=(--tui "$build/tui/quilldesk-tui")
$have_sim || args+=(--dxsim "$build/sim/dxtrade/quilldesk-dxsim")
exec python3 bench/latency.py "${args[@]}"

#!/usr/bin/env bash
# Idle cost: quilldesk-tui connected to a quiet simulator (no symbol
# watched, so no market data), CPU time used over 10 s, as a share of one
# core. Runs in a private tmux server, home directory and session keyring.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QD_BUILD_DIR:-build}
work=$(mktemp -d)
sock="$work/tmux.sock"
coproc SIM { exec "$build/sim/dxtrade/quilldesk-dxsim" --port 0 --exit-on-stdin-eof 2>/dev/null; }
trap 'tmux -S "$sock" kill-server 2>/dev/null || true; exec {SIM[1]}>&- ; wait "$SIM_PID" 2>/dev/null || true; rm -rf "$work"' EXIT
read -r _ port <&"${SIM[0]}"
mkdir -p "$work/.config/quilldesk"
printf '[broker]\nbase_url = "http://127.0.0.1:%s"\nusername = "demo"\npassword = "demo"\n' "$port" \
  >"$work/.config/quilldesk/config.toml"
tmux -S "$sock" new-session -d -x 120 -y 40 \
  "env HOME=$work QUILLDESK_KEYRING=session keyctl session - $PWD/$build/tui/quilldesk-tui 2>/dev/null"
sleep 1
tmux -S "$sock" send-keys c
for _ in $(seq 60); do
  tmux -S "$sock" capture-pane -p | grep -q " CONNECTED " && break
  sleep 0.5
done
pid=$(pgrep -n -f "$PWD/$build/tui/quilldesk-tui")
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
sleep 2
t0=$(ticks "$pid"); s0=$(date +%s%N)
sleep 10
t1=$(ticks "$pid"); s1=$(date +%s%N)
python3 -c "
cpu = ($t1 - $t0) / $hz
wall = ($s1 - $s0) / 1e9
print(f'idle CPU: {cpu:.3f} s over {wall:.1f} s = {100 * cpu / wall:.2f} % of one core (target <= 0.5 %)')"

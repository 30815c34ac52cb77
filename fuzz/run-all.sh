#!/usr/bin/env bash
# Fuzzes every target for a while, several side by side, with
# fuzz/build-and-run.sh (so each grows its corpus under build-fuzz/TARGET/).
#
#   fuzz/run-all.sh SECONDS [PARALLEL]   SECONDS per target, PARALLEL (default
#                                        6) processes at a time, niced 19
#
# A target that finds a fault is started again on the rest of its time, so
# one finding does not end its run; the inputs are in
# build-fuzz/TARGET/artifacts/. Each run's output is in
# build-fuzz/TARGET/run-N.log. Ends with one line per target: seconds run,
# executions (the sum over its runs), coverage (edges, at its last report)
# and findings.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds=${1:?usage: fuzz/run-all.sh SECONDS [PARALLEL]}
parallel=${2:-6}
mapfile -t targets < <("$root/fuzz/build.sh" --list)
"$root/fuzz/build.sh" "${targets[@]}" | tail -n 1

fuzz_target() {  # target: runs it until its seconds are used
  local target=$1 started=$SECONDS run=0
  rm -f "$root/build-fuzz/$target"/run-*.log
  while ((SECONDS - started < seconds - 5)); do
    run=$((run + 1))
    nice -n 19 "$root/fuzz/build-and-run.sh" "$target" $((seconds - (SECONDS - started))) \
      >"$root/build-fuzz/$target/run-$run.log" 2>&1 || true
  done
  echo $((SECONDS - started)) >"$root/build-fuzz/$target/run-seconds"
}

summary() {  # target
  local dir="$root/build-fuzz/$1" runs=0 findings=0 cov log n
  for log in "$dir"/run-*.log; do
    n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    runs=$((runs + ${n:-0}))
    grep -q -E 'ERROR: |Test unit written' "$log" && findings=$((findings + 1))
  done
  cov=$(cat "$dir"/run-*.log | grep -o 'cov: [0-9]*' | tail -n 1)
  echo "$1: $(cat "$dir/run-seconds") s, $runs executions, ${cov:-cov: ?}, $findings finding(s)"
}

declare -A running=()
for target in "${targets[@]}"; do
  mkdir -p "$root/build-fuzz/$target"
  if [[ ${#running[@]} -ge $parallel ]]; then
    wait -n -p done "${!running[@]}" || true
    unset "running[$done]"
  fi
  fuzz_target "$target" &
  running[$!]=$target
done
wait
for target in "${targets[@]}"; do summary "$target"; done

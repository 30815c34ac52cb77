#!/usr/bin/env bash
# The fuzz stage of CI: builds every fuzz target with clang (fuzz/build.sh)
# and gives each a short run from its corpus, so that a target that no
# longer builds, or that finds a fault in the corpus or near it, fails.
#
#   scripts/test-fuzz.sh            every target, 20 s each, two at a time
#
# QD_FUZZ_SECONDS sets the seconds per target, QD_FUZZ_PARALLEL the runs at
# a time. The targets are built at -O0 in build-fuzz-ci/. Each run starts
# from a copy of fuzz/corpus/TARGET/ in build-fuzz-ci/smoke/TARGET/ (the
# repository's corpus is never written), with the target's dictionary and
# -max_len. A finding is printed with libFuzzer's report and left in
# build-fuzz-ci/smoke/TARGET/; replay it with the g++ build,
# build/fuzz/TARGET_replay FILE. Ends with "fuzz smoke: N passed, N failed".
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# A build of its own at -O0: it compiles in half the time of the -O1 build
# that long runs use (build-fuzz/), and 20 s need no speed.
export QD_FUZZ_BUILD_DIR="$root/build-fuzz-ci" QD_FUZZ_OPT=-O0
seconds=${QD_FUZZ_SECONDS:-20}
parallel=${QD_FUZZ_PARALLEL:-2}

mapfile -t targets < <(fuzz/build.sh --list)
echo "== fuzz targets, built with clang (libFuzzer + ASan + UBSan)"
fuzz/build.sh "${targets[@]}" | tail -n 1

smoke_run() {  # target
  local target=$1 dir="$QD_FUZZ_BUILD_DIR/smoke/$1"
  rm -rf "$dir"
  mkdir -p "$dir/corpus" "$dir/tmp"
  cp "$root/fuzz/corpus/$target"/* "$dir/corpus/"
  local dict=()
  [[ -f "$root/fuzz/$target.dict" ]] && dict=(-dict="$root/fuzz/$target.dict")
  # TMPDIR keeps the targets' work files (journals, configurations) inside.
  (cd "$dir" && QUILLDESK_DEBUG=1 TMPDIR="$dir/tmp" "$QD_FUZZ_BUILD_DIR/$target/${target}_fuzz" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="$("$root/fuzz/build.sh" --max-len "$target")" "${dict[@]}" \
    -artifact_prefix="$dir/" -close_fd_mask=2 -print_final_stats=1 "$dir/corpus" >"$dir/log" 2>&1)
}

report() {  # target status
  local log="$QD_FUZZ_BUILD_DIR/smoke/$1/log"
  if [[ $2 -eq 0 ]]; then
    local runs cov
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1)
    echo "fuzz $1: passed (${runs:-?} runs, ${cov:-cov: ?})"
  else
    echo "fuzz $1: FAILED (status $2); libFuzzer's report:"
    grep -v -E '^#[0-9]+[[:space:]]+(NEW|REDUCE|pulse|INITED)' "$log" | tail -n 60
  fi
}

echo "== fuzz smoke runs, ${seconds} s each, ${parallel} at a time"
declare -A running=()  # pid -> target
passed=0
failed=0
wait_one() {
  local pid status=0
  wait -n -p pid "${!running[@]}" || status=$?
  report "${running[$pid]}" "$status"
  if [[ $status -eq 0 ]]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
  unset "running[$pid]"
}
for target in "${targets[@]}"; do
  [[ ${#running[@]} -lt $parallel ]] || wait_one
  smoke_run "$target" &
  running[$!]=$target
done
while [[ ${#running[@]} -gt 0 ]]; do wait_one; done
echo "fuzz smoke: $passed passed, $failed failed"
[[ $failed -eq 0 ]]

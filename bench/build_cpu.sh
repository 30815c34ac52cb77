#!/usr/bin/env bash
# Clean-build cost of one or more commits, measured side by side:
#
#   bench/build_cpu.sh [-j N] [REV ...] [-- CMAKE_ARGS ...]
#
# Each REV (default HEAD) is checked out into a scratch directory and built
# from nothing with the same settings as scripts/build.sh (plus CMAKE_ARGS,
# e.g. -DQD_SANITIZE=address -DQD_BUILD_BENCH=OFF). Every compile and link
# step runs under bench/compile_cpu.py, which records its CPU time. Printed
# per REV: the sum of compile CPU seconds, link CPU seconds, the sum of the
# compile steps' wall time from .ninja_log, the wall time of the whole
# build, and the ten costliest translation units. ccache is never used here.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
jobs=$(nproc)
revs=()
cmake_args=()
while [[ $# -gt 0 ]]; do
  case $1 in
    -j) jobs=$2; shift 2 ;;
    --) shift; cmake_args=("$@"); break ;;
    *) revs+=("$1"); shift ;;
  esac
done
[[ ${#revs[@]} -gt 0 ]] || revs=(HEAD)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
launcher="$here/compile_cpu.py"

printf '%-12s %12s %10s %14s %10s\n' rev compile_cpu_s link_cpu_s ninja_log_sum_s wall_s
for rev in "${revs[@]}"; do
  src="$scratch/src-$rev"
  git -C "$repo" worktree add -q --detach "$src" "$rev"
  log="$scratch/cpu-$rev.tsv"
  : >"$log"
  start=$(date +%s.%N)
  QD_BUILD_CPU_LOG=$log cmake -S "$src" -B "$src/build" -G Ninja \
    -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher;compile" \
    -DCMAKE_CXX_LINKER_LAUNCHER="$launcher;link" \
    "${cmake_args[@]}" >/dev/null
  QD_BUILD_CPU_LOG=$log cmake --build "$src/build" -j "$jobs" >/dev/null
  end=$(date +%s.%N)
  compile=$(awk -F'\t' '$1=="compile"{s+=$2} END{printf "%.0f", s}' "$log")
  link=$(awk -F'\t' '$1=="link"{s+=$2} END{printf "%.0f", s}' "$log")
  ninja_sum=$(awk -F'\t' 'NR>1 && $4 ~ /\.o$/ {s+=($2-$1)/1000} END{printf "%.0f", s}' "$src/build/.ninja_log")
  printf '%-12s %12s %10s %14s %10.0f\n' "$rev" "$compile" "$link" "$ninja_sum" "$(awk -v a="$start" -v b="$end" 'BEGIN{print b-a}')"
  sort -t$'\t' -k2 -g -r "$log" | awk -F'\t' '$1=="compile"' | head -10 |
    awk -F'\t' '{printf "    %7.1f s  %s\n", $2, $3}'
  cp "$log" "${TMPDIR:-/tmp}/build-cpu-$rev.tsv"
  git -C "$repo" worktree remove --force "$src"
done

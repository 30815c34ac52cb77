#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#
#   scripts/test.sh                 the normal build in build/, then the whole
#                                   suite again under AddressSanitizer +
#                                   UndefinedBehaviorSanitizer in build-asan/
#   scripts/test.sh -DVAR=VALUE...  one build with these CMake settings (in
#                                   $QD_BUILD_DIR, default build/), no second pass
#
# QD_TEST_ASAN=0 skips the sanitizer pass.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

run_suite() {  # build_dir, CMake arguments...
  local build_dir=$1
  shift
  QD_BUILD_DIR="$build_dir" scripts/build.sh "$@"
  # Twice as many tests as cores: most of the time of the end-to-end tests
  # and the fault cases is waiting (on a screen, a server, a time-out).
  ctest --test-dir "$build_dir" --output-on-failure -j "$(($(nproc) * 2))" --timeout 300
}

run_suite "${QD_BUILD_DIR:-build}" "$@"

if [[ $# -eq 0 && "${QD_TEST_ASAN:-1}" != 0 ]]; then
  echo "== the same suite under AddressSanitizer + UndefinedBehaviorSanitizer"
  run_suite build-asan -DQD_SANITIZE=address -DQD_BUILD_BENCH=OFF
fi

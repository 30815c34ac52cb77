#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#
#   scripts/test.sh                 the release build and the package test
#                                   (scripts/test-package.sh, build-release/),
#                                   the normal build in build/, then the whole
#                                   suite again under AddressSanitizer +
#                                   UndefinedBehaviorSanitizer in build-asan/
#   scripts/test.sh -DVAR=VALUE...  one build with these CMake settings (in
#                                   $QD_BUILD_DIR, default build/), no release
#                                   build, no second pass
#
# The full run also builds every fuzz target with clang and gives each a short
# run from its corpus (scripts/test-fuzz.sh) before the builds.
#
# QD_TEST_FUZZ=0 skips the fuzz stage, QD_TEST_PACKAGE=0 the release build and
# package test, QD_TEST_ASAN=0 the sanitizer pass.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

# The release build and the package: first, so that a build that only the
# release configuration breaks (-O3 warnings) fails at once.
if [[ $# -eq 0 && "${QD_TEST_PACKAGE:-1}" != 0 ]]; then
  scripts/test-package.sh
fi

run_tests() {  # build_dir
  # Twice as many tests as cores: most of the time of the end-to-end tests
  # and the fault cases is waiting (on a screen, a server, a time-out).
  ctest --test-dir "$1" --output-on-failure -j "$(($(nproc) * 2))" --timeout 300
}

# ---- Fuzz stage: every fuzz target built with clang, a short run of each --
if [[ $# -eq 0 && "${QD_TEST_FUZZ:-1}" != 0 ]]; then
  scripts/test-fuzz.sh
fi
# ---------------------------------------------------------------------------

build_dir=${QD_BUILD_DIR:-build}
QD_BUILD_DIR="$build_dir" scripts/build.sh "$@"

if [[ $# -ne 0 || "${QD_TEST_ASAN:-1}" == 0 ]]; then
  run_tests "$build_dir"
  exit
fi

# The sanitizer pass compiles while the normal pass's tests run: those mostly
# wait, and the suite is meant to pass on a busy machine anyway. Its build
# output is shown once it has finished.
asan_log=$(mktemp)
trap 'rm -f "$asan_log"' EXIT
QD_BUILD_DIR=build-asan scripts/build.sh -DQD_SANITIZE=address -DQD_BUILD_BENCH=OFF \
  >"$asan_log" 2>&1 &
asan_build=$!
normal_tests=0
run_tests "$build_dir" || normal_tests=$?
asan_built=0
wait "$asan_build" || asan_built=$?
echo "== the same suite under AddressSanitizer + UndefinedBehaviorSanitizer (built during the tests above)"
cat "$asan_log"
[[ $normal_tests -eq 0 ]] || exit "$normal_tests"
[[ $asan_built -eq 0 ]] || exit "$asan_built"
run_tests build-asan

#!/usr/bin/env bash
# Configures and builds into build/ (or $QD_BUILD_DIR). Extra arguments go to
# the CMake configure step, e.g. -DQD_SANITIZE=address.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${QD_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja "$@" >/dev/null
cmake --build "$build_dir" -j "${QD_JOBS:-$(nproc)}"

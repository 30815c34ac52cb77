#!/usr/bin/env bash
# Builds the Debian package: a release build (no tests, no benchmarks) of
# what the package holds in build-release/ (or $QD_RELEASE_DIR), then CPack
# with stripped programs and dependencies computed by dpkg-shlibdeps. The .deb
# lands in dist/ (or the directory given as the first argument) and its path
# is printed. QD_MAINTAINER=... sets the package's maintainer;
# QD_UNITY_BUILD=OFF compiles every file on its own instead of in batches
# (what CI's release build does, scripts/test-package.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build_dir=${QD_RELEASE_DIR:-build-release}
out_dir=$(realpath -m "${1:-dist}")
maintainer=()
[ -n "${QD_MAINTAINER:-}" ] && maintainer=("-DQD_MAINTAINER=$QD_MAINTAINER")
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQD_BUILD_TESTS=OFF -DQD_BUILD_BENCH=OFF \
  -DQD_UNITY_BUILD="${QD_UNITY_BUILD:-ON}" "${maintainer[@]}" >/dev/null
cmake --build "$build_dir" -j "${QD_JOBS:-$(nproc)}" --target package_contents
cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$out_dir" >/dev/null
rm -rf "$out_dir/_CPack_Packages"
ls "$out_dir"/quilldesk_*.deb

#!/usr/bin/env bash
# The release build and the package test, as CI runs them (scripts/test.sh):
# scripts/package.sh's release build (-O3, -Werror, no tests, no benchmarks)
# of what the package ships, in build-release/ (or $QD_RELEASE_DIR), then
# tests/package/check_package.sh on it: the package's files, its programs run
# from a scratch root, a manual page for each, and lintian without an error or
# a warning.
#
# The release build compiles every file on its own (QD_UNITY_BUILD=OFF; the
# other builds compile in unity batches), so that a file that does not
# include what it uses, or a name that only a batch's neighbour defines,
# fails here (figures: docs/performance.md, "Build").
set -euo pipefail
cd "$(dirname "$0")/.."
export QD_RELEASE_DIR=${QD_RELEASE_DIR:-build-release}
export QD_UNITY_BUILD=${QD_UNITY_BUILD:-OFF}
dist=$(mktemp -d)
trap 'rm -rf "$dist"' EXIT
echo "== release build and package test (in $QD_RELEASE_DIR/)"
scripts/package.sh "$dist"
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$QD_RELEASE_DIR/CPackConfig.cmake")
tests/package/check_package.sh "$QD_RELEASE_DIR" "$version"

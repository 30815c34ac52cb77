#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the demo need.
# Idempotent: installs only what is missing and prints nothing when all is present.
# Runs apt-get directly as root and through sudo otherwise.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config lld
  nlohmann-json3-dev libfmt-dev libtomlplusplus-dev libcli11-dev
  libcurl4-openssl-dev libssl-dev libboost1.81-dev libkeyutils-dev keyutils
  libsqlitecpp-dev libsqlite3-dev sqlite3
  libhowardhinnant-date-dev libtermkey-dev libutf8proc-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang-16 libclang-rt-16-dev
  tzdata ca-certificates tmux python3 procps
  dpkg-dev man-db groff-base file gzip lintian git
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

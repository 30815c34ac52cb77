#!/usr/bin/env bash
# Builds one fuzz target with clang (libFuzzer + AddressSanitizer +
# UndefinedBehaviorSanitizer) and runs it.
#
#   fuzz/build-and-run.sh TARGET [seconds]    seconds default 600
#   fuzz/build-and-run.sh [seconds]           the atmosphere_frame target
#
# Targets (fuzz/TARGET_fuzz.cpp):
#   atmosphere_frame  a DXtrade stream frame through the whole message layer
#   records_json      JSON text through every trading-record reader and back
#                     through the writers
#   config_toml       a configuration file through Config::load and back
#                     through the text Config::save writes
#   tws_frame         TWS API bytes through the client's frame cutter and
#                     message decoders
#   json_events       JSON text through our event reader, held against the
#                     JSON library's own event parser
#
# Works from any directory; everything it makes goes under
# build-fuzz/TARGET/ at the top of the tree: the binary, the corpus (kept
# between runs and grown by each), crash artifacts and work files. The binary
# is rebuilt only when a file under core/src/, core/tests/support/ or fuzz/ is
# newer. The files of fuzz/corpus/TARGET/ (and any seeds below) are copied
# into the corpus on every run, so running again is harmless. An input that
# finds a fault belongs in fuzz/corpus/TARGET/ once the fault is fixed: the
# test suite replays that directory (fuzz_replay_TARGET).
# Installs the compiler, the libFuzzer runtime and the libraries from Debian
# packages when missing. Runs one fuzzing process (one core). Exit status:
# libFuzzer's (0 = no finding).
set -euo pipefail

targets="atmosphere_frame records_json config_toml tws_frame json_events"
usage() { echo "usage: $0 [TARGET] [seconds]   TARGET: ${targets// /, }" >&2; exit 2; }

target=atmosphere_frame
if [[ $# -gt 0 && ! "$1" =~ ^[0-9]+$ ]]; then
  target="$1"
  shift
fi
[[ " $targets " == *" $target "* ]] || usage
seconds="${1:-600}"
[[ "$seconds" =~ ^[0-9]+$ ]] || usage

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$root/build-fuzz/$target"
# Earlier versions kept the one target's corpus at the top of build-fuzz/.
if [[ "$target" == atmosphere_frame && -d "$root/build-fuzz/corpus" && ! -e "$out/corpus" ]]; then
  mkdir -p "$out"
  mv "$root/build-fuzz/corpus" "$out/corpus"
fi
# Work files of a run that crashed are of no use to the next one.
rm -rf "$out/tmp"
mkdir -p "$out/corpus" "$out/artifacts" "$out/tmp"
# The corpus kept in the repository (which the test suite replays) seeds
# every run.
if [[ -d "$root/fuzz/corpus/$target" ]]; then
  cp "$root/fuzz/corpus/$target"/* "$out/corpus/"
fi

# libstdc++ 12 offers std::expected only to compilers that announce C++20
# concepts at level 202002 (conditionally trivial special members). Clang 16
# implements that but still announces 201907, so it is told otherwise below;
# clang 14, Debian 12's default, lacks the feature and cannot build core.
cxx=clang++-16
packages=(clang-16 libclang-rt-16-dev nlohmann-json3-dev libfmt-dev)
[[ "$target" == config_toml ]] && packages+=(libtomlplusplus-dev libkeyutils-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "installing ${missing[*]} from Debian" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y "${missing[@]}" >/dev/null 2>&1 ||
    { apt-get update >/dev/null && apt-get install -y "${missing[@]}" >/dev/null; }
fi

base=(
  "$root/core/src/base/error.cpp"
  "$root/core/src/base/diagnostics.cpp"
  "$root/core/src/base/text_format.cpp"
  "$root/core/src/base/utf8.cpp"
)
libs=(-lfmt)
seed() { printf '%s' "$2" >"$out/corpus/seed-$1"; }

case "$target" in
atmosphere_frame)
  sources=(
    "$root"/core/src/dxtrade/wire/*.cpp
    "$root"/core/src/types/*.cpp
    "$root"/core/src/state/app_state.cpp
  )
  max_len=16384
  ;;
records_json)
  sources=("$root"/core/src/types/*.cpp)
  max_len=8192
  ;;
json_events)
  sources=("$root"/core/src/types/*.cpp)
  max_len=8192
  ;;
config_toml)
  sources=("$root"/core/src/config/*.cpp)
  libs+=(-lkeyutils)
  max_len=4096
  ;;
tws_frame)
  sources=(
    "$root/core/src/tws/frame_cutter.cpp"
    "$root/core/src/tws/message_decoder.cpp"
    "$root/core/src/tws/messages.cpp"
    "$root/core/src/tws/wire_fields.cpp"
  )
  max_len=4096
  # The handcrafted frames of fuzz/corpus/tws_frame/ (one of each message,
  # and the broken ones) are the seeds.
  cp "$root"/fuzz/corpus/tws_frame/* "$out/corpus/"
  ;;
esac

# Rebuilt when anything it could depend on is newer than the binary.
binary="$out/${target}_fuzz"
if [[ ! -x "$binary" ]] ||
  [[ -n "$(find "$root/core/src" "$root/core/tests/support" "$root/fuzz" -newer "$binary" -print -quit)" ]]; then
  echo "building $binary" >&2
  "$cxx" -std=c++2b -D__cpp_concepts=202002L -Wno-macro-redefined -Wno-builtin-macro-redefined \
    -g -O1 -fno-omit-frame-pointer \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root/core/src" -I"$root/core/tests" "$root/fuzz/${target}_fuzz.cpp" "${sources[@]}" "${base[@]}" "${libs[@]}" \
    -o "$binary"
fi

# With the debug switch on, the diagnostic lines are built too; libFuzzer
# discards the target's standard error (-close_fd_mask=2) but keeps its own.
# TMPDIR keeps the configuration target's work files inside build-fuzz/.
echo "fuzzing $target for ${seconds}s" >&2
cd "$out"
QUILLDESK_DEBUG=1 TMPDIR="$out/tmp" "./${target}_fuzz" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
  -dict="$root/fuzz/$target.dict" -artifact_prefix="$out/artifacts/" \
  -close_fd_mask=2 -print_final_stats=1 "$out/corpus"

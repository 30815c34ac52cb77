#!/usr/bin/env bash
# Builds one fuzz target with clang (libFuzzer + AddressSanitizer +
# UndefinedBehaviorSanitizer) and runs it.
#
#   fuzz/build-and-run.sh TARGET [seconds]    seconds default 600
#   fuzz/build-and-run.sh [seconds]           the atmosphere_frame target
#
# Targets (fuzz/TARGET_fuzz.cpp; fuzz/build.sh --list names them all):
#   atmosphere_frame  a DXtrade stream frame through the whole message layer
#   records_json      JSON text through every trading-record reader and back
#                     through the writers
#   config_toml       a configuration file through Config::load and back
#                     through the text Config::save writes
#   tws_frame         TWS API bytes through the client's frame cutter and
#                     message decoders
#   json_events       JSON text through our event reader, held against the
#                     JSON library's own event parser
#   tws_client        a TWS server's byte stream through the whole client:
#                     handshake, routing of answers and errors, the end of
#                     every request
#   ibkr_records      TWS messages through the IBKR record mapping, and their
#                     fields through the decimal, order-id and trading-hours
#                     readers
#   dxtrade_http      a login answer through the header callback, the cookie
#                     jar, the CSRF finder and the login answer reader
#   dxtrade_rest      a text as the WebSocket URL and each REST answer
#   key_decoder       terminal bytes, arriving at chosen times, through the
#                     key decoder
#   journal_reader    a hostile order journal through the journal reader and
#                     its date and time parsers
#   keyring_payload   a keyring entry's bytes through the credential format
#
# Works from any directory; everything it makes goes under
# build-fuzz/TARGET/ at the top of the tree: the binary, the corpus (kept
# between runs and grown by each), crash artifacts and work files. The binary
# comes from fuzz/build.sh, which rebuilds what a changed source touches. The
# files of fuzz/corpus/TARGET/ are copied into the corpus on every run, so
# running again is harmless. An input that finds a fault belongs in
# fuzz/corpus/TARGET/ once the fault is fixed: the test suite replays that
# directory (fuzz_replay_TARGET). Installs clang 16 and the libFuzzer runtime
# (scripts/install-deps.sh) when missing. Runs one fuzzing process (one
# core). Exit status: libFuzzer's (0 = no finding).
set -euo pipefail

# The target list comes from a CMake configure, which needs the packages.
command -v clang++-16 >/dev/null || "$(dirname "${BASH_SOURCE[0]}")/../scripts/install-deps.sh"
targets="$("$(dirname "${BASH_SOURCE[0]}")/build.sh" --list | tr '\n' ' ')"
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

# The binary is built (or brought up to date) by fuzz/build.sh; clang 16 and
# its libFuzzer runtime come from scripts/install-deps.sh (above).
"$root/fuzz/build.sh" "$target"
max_len="$("$root/fuzz/build.sh" --max-len "$target")"

# With the debug switch on, the diagnostic lines are built too; libFuzzer
# discards the target's standard error (-close_fd_mask=2) but keeps its own.
# TMPDIR keeps the configuration target's work files inside build-fuzz/.
echo "fuzzing $target for ${seconds}s" >&2
cd "$out"
dict=()
[[ -f "$root/fuzz/$target.dict" ]] && dict=(-dict="$root/fuzz/$target.dict")
QUILLDESK_DEBUG=1 TMPDIR="$out/tmp" "./${target}_fuzz" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
  "${dict[@]}" -artifact_prefix="$out/artifacts/" \
  -close_fd_mask=2 -print_final_stats=1 "$out/corpus"

#!/usr/bin/env bash
# Builds the DXtrade frame fuzzer with clang (libFuzzer + AddressSanitizer +
# UndefinedBehaviorSanitizer) and runs it.
#
#   fuzz/build-and-run.sh [seconds]      default 600
#
# Works from any directory; everything it makes goes under build-fuzz/ at
# the top of the tree (binary, corpus, crash artifacts, log). Installs the
# compiler and the libFuzzer runtime from Debian packages when missing.
# Runs one fuzzing process (one core). Exit status: libFuzzer's (0 = no
# finding).
set -euo pipefail

seconds="${1:-600}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$root/build-fuzz"
mkdir -p "$out/corpus" "$out/artifacts"

# libstdc++ 12 offers std::expected only to compilers that announce C++20
# concepts at level 202002 (conditionally trivial special members). Clang 16
# implements that but still announces 201907, so it is told otherwise below;
# clang 14, Debian 12's default, lacks the feature and cannot build core.
cxx=clang++-16
if ! command -v "$cxx" >/dev/null || ! compgen -G "/usr/lib/llvm-16/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null; then
  echo "installing clang-16 and its libFuzzer runtime from Debian" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y clang-16 libclang-rt-16-dev >/dev/null 2>&1 ||
    { apt-get update >/dev/null && apt-get install -y clang-16 libclang-rt-16-dev >/dev/null; }
fi
for header in /usr/include/nlohmann/json.hpp /usr/include/fmt/format.h; do
  if [[ ! -f "$header" ]]; then
    apt-get install -y nlohmann-json3-dev libfmt-dev >/dev/null
    break
  fi
done

# base/error.cpp is left out: clang 16 cannot build it (class template
# argument deduction for aggregates), and nothing here needs its one
# out-of-line function.
sources=(
  "$root/fuzz/atmosphere_frame_fuzz.cpp"
  "$root"/core/src/dxtrade/wire/*.cpp
  "$root"/core/src/types/*.cpp
  "$root"/core/src/state/app_state.cpp
  "$root"/core/src/base/diagnostics.cpp
  "$root"/core/src/base/text_format.cpp
)
echo "building $out/atmosphere_frame_fuzz" >&2
"$cxx" -std=c++2b -D__cpp_concepts=202002L -Wno-macro-redefined -Wno-builtin-macro-redefined \
  -g -O1 -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/core/src" "${sources[@]}" -lfmt -o "$out/atmosphere_frame_fuzz"

# Seeds: one frame of each kind the stream sends.
seed() { printf '%s' "$2" >"$out/corpus/seed-$1"; }
seed handshake '44|0d1f0e2a-3b4c-4d5e-8f60-718293a4b5c6|25000|X|'
seed orders '140|{"type":"ORDERS","accountId":4471,"body":[{"orderId":1,"quantity":-5,"instruments":{"AAPL":{"id":1}},"timeInForce":"DAY","createdTime":1700000000000,"legs":[{"price":"NaN"}]}]}'
seed quotes '{"type":"QUOTE","body":[{"symbol":"A","bid":1.5,"ask":1.6,"markPrice":1.55,"date":1700000000000}]}|{"type":"TRADE","body":[{"symbol":"A","last":1.5,"time":1}]}'
seed accounts '["ACCOUNTS",null,{"currentAccount":{"id":1},"availableAccounts":[{"id":"2","paperMoney":true,"tradeAssetTypes":["STOCK"]}]}]'
seed locates '{"type":"SHORT_LOCATE_ORDER","body":[{"orderId":9,"offerQuantity":5,"expiresIn":1,"state":"LOCATE_FILLED"}]}20|{"type":"SHORT_LOCATE_UPDATE","body":{"requestId":"R","rate":0.1}}'
seed misc '{"type":"MESSAGE","body":[{"messageCategory":"TRADE_LOG","parametersTO":{"orderStatus":"REJECTED","rejectReason":"r","orderKey":"k"}}]}|{"type":"USER_SETTINGS","body":{"settings":{"a":"b"}}}|{"type":"VARO_DEFAULT_BROKERAGE_ROUTING","body":{"defaultRoutes":{"1":{"STOCK":"R"}}}}|{"type":"ACCOUNT_METRICS","body":{"allMetrics":{"equity":1}}}'
seed utf16 '26|{"type":"X","body":"é|😀"}26|{"type":"X","body":"é|😀"}'

# With the debug switch on, the diagnostic lines are built too; libFuzzer
# discards the target's standard error (-close_fd_mask=2) but keeps its own.
echo "fuzzing for ${seconds}s" >&2
cd "$out"
QUILLDESK_DEBUG=1 ./atmosphere_frame_fuzz \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
  -dict="$root/fuzz/atmosphere_frame.dict" -artifact_prefix="$out/artifacts/" \
  -close_fd_mask=2 -print_final_stats=1 "$out/corpus"

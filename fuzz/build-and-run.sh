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
#
# Works from any directory; everything it makes goes under
# build-fuzz/TARGET/ at the top of the tree: the binary, the corpus (kept
# between runs and grown by each), crash artifacts and work files. The binary
# is rebuilt only when a file under core/src/ or fuzz/ is newer. Seeds are
# (re)written into the corpus on every run, so running again is harmless.
# Installs the compiler, the libFuzzer runtime and the libraries from Debian
# packages when missing. Runs one fuzzing process (one core). Exit status:
# libFuzzer's (0 = no finding).
set -euo pipefail

targets="atmosphere_frame records_json config_toml tws_frame"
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
  # One frame of each kind the stream sends.
  seed handshake '44|0d1f0e2a-3b4c-4d5e-8f60-718293a4b5c6|25000|X|'
  seed orders '140|{"type":"ORDERS","accountId":4471,"body":[{"orderId":1,"quantity":-5,"instruments":{"AAPL":{"id":1}},"timeInForce":"DAY","createdTime":1700000000000,"legs":[{"price":"NaN"}]}]}'
  seed quotes '{"type":"QUOTE","body":[{"symbol":"A","bid":1.5,"ask":1.6,"markPrice":1.55,"date":1700000000000}]}|{"type":"TRADE","body":[{"symbol":"A","last":1.5,"time":1}]}'
  seed accounts '["ACCOUNTS",null,{"currentAccount":{"id":1},"availableAccounts":[{"id":"2","paperMoney":true,"tradeAssetTypes":["STOCK"]}]}]'
  seed locates '{"type":"SHORT_LOCATE_ORDER","body":[{"orderId":9,"offerQuantity":5,"expiresIn":1,"state":"LOCATE_FILLED"}]}20|{"type":"SHORT_LOCATE_UPDATE","body":{"requestId":"R","rate":0.1}}'
  seed misc '{"type":"MESSAGE","body":[{"messageCategory":"TRADE_LOG","parametersTO":{"orderStatus":"REJECTED","rejectReason":"r","orderKey":"k"}}]}|{"type":"USER_SETTINGS","body":{"settings":{"a":"b"}}}|{"type":"VARO_DEFAULT_BROKERAGE_ROUTING","body":{"defaultRoutes":{"1":{"STOCK":"R"}}}}|{"type":"ACCOUNT_METRICS","body":{"allMetrics":{"equity":1}}}'
  seed utf16 '26|{"type":"X","body":"é|😀"}26|{"type":"X","body":"é|😀"}'
  ;;
records_json)
  sources=("$root"/core/src/types/*.cpp)
  max_len=8192
  # One of each record, lists, and the awkward value kinds of each rule.
  seed order '{"account":"default:77","orderId":12345678901,"orderCode":"00A1","version":3,"clientOrderId":"web-1","actionCode":"NEW","legCount":1,"type":"LIMIT","instrument":"AAPL","status":"WORKING","finalStatus":false,"side":"BUY","tif":"DAY","legs":[{"instrument":"AAPL","positionEffect":"OPENING","price":187.25,"legRatio":1,"quantity":"NaN","filledQuantity":0.0,"remainingQuantity":100,"averagePrice":null}],"issueTime":"2023-11-14T22:13:20Z","transactionTime":"2023-11-14T22:13:21Z","orderChainId":1.5,"quantity":-100,"limitPrice":187.25,"averagePrice":"NaN","filledQuantity":0,"remainingQuantity":100,"rejectReason":null,"timeInForce":"GTC","instruments":{"AAPL":{"id":1234,"lotSize":1}},"createdTime":1700000000000,"modifiedTime":-1,"lastFillTime":18446744073709551615}'
  seed orders '[{"orderId":"A-1","status":"FILLED","legs":[]},{"orderId":true,"orderChainId":[1,{"a":null}]},{}]'
  seed position '{"uid":"u1","accountId":"default:77","positionKey":{"instrumentId":1234,"positionCode":"P-9"},"quantity":-50,"cost":1.0e3,"costBasis":-0.0,"openCost":2.5E-3,"marginRate":0.25,"time":1700000000000,"modifiedTime":0,"userLogin":"trader","takeProfit":{"price":200,"nested":[1,2.5,"x",true,null]},"stopLoss":null,"symbol":"TSLA"}'
  seed positions '[{"symbol":"AAPL","quantity":100},{"symbol":"TSLA","quantity":-5,"positionKey":{}}]'
  seed instrument '{"id":"1234","symbol":"AAPL","description":"Apple Inc. \u00e9\ud83d\ude00","type":"STOCK","subtype":"COMMON","currency":"USD","currencyPrecision":2,"precision":-2147483648,"pipsSize":0.01,"quantityIncrement":1,"quantityPrecision":2147483647,"priceIncrement":0.01,"lotSize":1,"multiplier":1,"open":true,"tradingHours":"09:30-16:00","additionalFields":{"b":"2","a":"1"}}'
  seed instruments '[{"id":1,"precision":3000000000},{"id":2,"additionalFields":{"a":1}}]'
  seed metrics '{"availableFunds":1000.5,"openPl":-12.25,"equity":1e300,"initialMargin":0,"maintenanceMargin":5e-324,"netLiquidation":1,"cashWithoutLoan":2,"stockBuyingPower":3,"settledFunds":4,"dayClosedPl":5,"dayNetPl":6,"dayOpenPl":7,"unknown":{"x":[1]}}'
  seed suggests '[{"id":"s1","name":"AAPL","description":"Apple","type":"STOCK","exchange":"NASDAQ","tickSize":0.01},{"name":"A","tickSize":"0.01"}]'
  seed duplicate '{"status":"A","status":"B"}'
  seed mistyped '{"quantity":"5","version":1.5,"finalStatus":1,"legs":{}}'
  ;;
config_toml)
  sources=("$root"/core/src/config/*.cpp)
  libs+=(-lkeyutils)
  max_len=4096
  # The shipped example, a full file, a login to move, and faults.
  cp "$root/config.example.toml" "$out/corpus/seed-example"
  seed full 'theme = "solar'"'"'ized"

[broker]
broker_type = "ibkr"
base_url = "https://dx.example.com/path?q=\"1\""
gateway_address = "10.0.0.5:4001"
client_id = -2147483648

[account]
id = "ACC-1 été"
allow_live = true

[tui]
refresh_ms = 9223372036854775807
debug_log = "C:\\logs\\debug\tlog\n.txt"

[[hotkeys]]
key = "Ctrl+Shift+x"
action = "limit_buy"
quantity = 0.30000000000000004
price_offset = -5e-324

[[hotkeys]]
key = "F5"
action = "close_half"
quantity = nan
price_offset = -inf
'
  seed login '[broker]
base_url = "https://dx.example.com"
username = "trader"
password = "pa\u00df"
'
  seed inline 'hotkeys = []
broker = { base_url = '"'"'literal\path'"'"', client_id = 0x7fffffff }
tui.refresh_ms = 1_000
account.id = """multi
line"""
'
  # What toml++ 3.3 once mishandled (see config.cpp): a header opening with
  # a character no key starts with, accented letters where whitespace may be.
  seed header-start '[broker]
base_url = "u"
[!tui]
'
  seed accents '[broker]
base_url = "u"
[account]
id = """ACC-\
   été"""
[tuié]
refresh_ms = 1é
'
  seed faults '[broker]
base_url = "x"
broker_type = "IBKR"
client_id = 3000000000
[tui]
refresh_ms = -1
[[hotkeys]]
key = 1
'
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
if [[ ! -x "$binary" ]] || [[ -n "$(find "$root/core/src" "$root/fuzz" -newer "$binary" -print -quit)" ]]; then
  echo "building $binary" >&2
  "$cxx" -std=c++2b -D__cpp_concepts=202002L -Wno-macro-redefined -Wno-builtin-macro-redefined \
    -g -O1 -fno-omit-frame-pointer \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root/core/src" "$root/fuzz/${target}_fuzz.cpp" "${sources[@]}" "${base[@]}" "${libs[@]}" \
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

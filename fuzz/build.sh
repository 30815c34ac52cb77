#!/usr/bin/env bash
# Builds fuzz targets with clang (libFuzzer + AddressSanitizer +
# UndefinedBehaviorSanitizer).
#
#   fuzz/build.sh [TARGET...]      every target when none is named
#   fuzz/build.sh --list           the target names, one a line
#   fuzz/build.sh --max-len TARGET the -max_len a run of TARGET uses
#
# The binaries are build-fuzz/TARGET/TARGET_fuzz at the top of the tree
# ($QD_FUZZ_BUILD_DIR/TARGET/TARGET_fuzz when that is set), built with -O1
# ($QD_FUZZ_OPT when set: CI's short runs build at -O0, which compiles in
# half the time and runs two to five times slower).
# The sources are compiled in batches (a module's sources as one unit, in
# build-fuzz/obj/batch/), each once however many targets link it, and only
# the batches the named targets need; ninja rebuilds what a changed source or
# header touches. QD_JOBS sets the parallel compiles
# (default: the number of cores).
#
# libstdc++ 12 offers std::expected only to compilers that announce C++20
# concepts at level 202002 (conditionally trivial special members). Clang 16
# implements that but still announces 201907, so it is told otherwise below;
# clang 14, Debian 12's default, lacks the feature and cannot build core.
# scripts/install-deps.sh installs clang 16 and its libFuzzer runtime.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${QD_FUZZ_BUILD_DIR:-$root/build-fuzz}"
opt="${QD_FUZZ_OPT:--O1}"

src=core/src
# Batches: the sources of a module compiled as one unit (as the CMake build
# batches them too), which saves parsing the same heavy headers for each.
# A batch is named in the table below as @NAME.
declare -A batches=(
  [base]="$src/base/error.cpp $src/base/diagnostics.cpp $src/base/text_format.cpp $src/base/utf8.cpp $src/base/base_dirs.cpp $src/base/write_all.cpp"
  [types]="$(cd "$root" && echo $src/types/*.cpp $src/json/*.cpp)"
  [config]="$(cd "$root" && echo $src/config/*.cpp)"
  [tws]="$(cd "$root" && echo $src/tws/*.cpp) $src/base/detached_thread.cpp"
  [wire]="$(cd "$root" && echo $src/dxtrade/wire/*.cpp) $src/state/app_state.cpp"
  [http]="$(cd "$root" && echo $src/dxtrade/http/*.cpp)"
  [ibkr]="$(cd "$root" && echo $src/ibkr/types/*.cpp) $src/ibkr/connect/fetch.cpp $src/ibkr/connect/order_tracker.cpp"
  [rest]="$src/dxtrade/connect/ws_url.cpp $src/dxtrade/connect/rest_answers.cpp"
  [keys]="term/src/key_decoder.cpp term/src/key_event.cpp"
  [journal]="journal/src/journal_reader.cpp journal/src/journal_time.cpp tui/src/order_view.cpp"
  [recording]="$(cd "$root" && echo $src/recording/*.cpp) $src/state/app_state.cpp $src/base/detached_thread.cpp"
)

# name | batches besides the target's own source and @base | libraries | -max_len
targets=(
  "atmosphere_frame|@wire @types|-lfmt|16384"
  "records_json|@types|-lfmt|8192"
  "json_events|@types|-lfmt|8192"
  "config_toml|@config|-lfmt -lkeyutils|4096"
  "tws_frame|@tws|-lfmt|4096"
  "tws_client|@tws|-lfmt|8192"
  "ibkr_records|@ibkr @tws @types|-lfmt -ldate-tz|4096"
  "dxtrade_http|@http @config @types|-lfmt -lcurl -lkeyutils|8192"
  "dxtrade_rest|@rest @wire @types|-lfmt|8192"
  "key_decoder|@keys|-lfmt -ltermkey -lutf8proc|1024"
  "journal_reader|@journal @types|-lfmt -lSQLiteCpp -lsqlite3|8192"
  "keyring_payload|@config|-lfmt -lkeyutils|1024"
  "recording_file|@recording @types|-lfmt -ldate-tz|16384"
)

field() {  # target field-number
  local entry
  for entry in "${targets[@]}"; do
    if [[ "${entry%%|*}" == "$1" ]]; then
      IFS='|' read -r -a parts <<<"$entry"
      echo "${parts[$2]}"
      return 0
    fi
  done
  echo "fuzz/build.sh: no target $1 (fuzz/build.sh --list names them)" >&2
  return 1
}

if [[ "${1:-}" == --list ]]; then
  for entry in "${targets[@]}"; do echo "${entry%%|*}"; done
  exit 0
fi
if [[ "${1:-}" == --max-len ]]; then
  field "${2:?usage: fuzz/build.sh --max-len TARGET}" 3
  exit
fi

names=("$@")
if [[ ${#names[@]} -eq 0 ]]; then
  for entry in "${targets[@]}"; do names+=("${entry%%|*}"); done
fi
for name in "${names[@]}"; do field "$name" 0 >/dev/null; done

mkdir -p "$out"
# Several runs may start at once (fuzz/run-all.sh): one builds at a time.
exec 9>"$out/.build-lock"
flock 9
ninja_file="$out/build.ninja"
{
  cat <<EOF
cxx = clang++-16
cflags = -std=c++2b -D__cpp_concepts=202002L -Wno-macro-redefined -Wno-builtin-macro-redefined -gline-tables-only $opt -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -I$root/core/src -I$root/core/tests -I$root/term/include -I$root/journal/src -I$root/tui/src
ldflags = -fsanitize=fuzzer,address,undefined
rule cxx
  command = \$cxx \$cflags -MD -MF \$out.d -c \$in -o \$out
  depfile = \$out.d
  deps = gcc
  description = clang++ \$in
rule link
  command = \$cxx \$ldflags \$in \$libs -o \$out
  description = link \$out
EOF
  mkdir -p "$out/batch"
  for batch in "${!batches[@]}"; do
    text=""
    for source in ${batches[$batch]}; do text+="#include \"$root/$source\""$'\n'; done
    # Rewritten only when its list changed, so that nothing rebuilds for it.
    if [[ ! -f "$out/batch/$batch.cpp" || "$(cat "$out/batch/$batch.cpp")"$'\n' != "$text" ]]; then
      printf '%s' "$text" >"$out/batch/$batch.cpp"
    fi
    echo "build obj/batch/$batch.o: cxx $out/batch/$batch.cpp"
  done
  for entry in "${targets[@]}"; do
    IFS='|' read -r name sources libs _ <<<"$entry"
    echo "build obj/fuzz/${name}_fuzz.o: cxx $root/fuzz/${name}_fuzz.cpp"
    objects="obj/fuzz/${name}_fuzz.o obj/batch/base.o"
    for batch in $sources; do objects+=" obj/batch/${batch#@}.o"; done
    echo "build $name/${name}_fuzz: link $objects"
    echo "  libs = $libs"
  done
} >"$ninja_file.new"
mv "$ninja_file.new" "$ninja_file"

binaries=()
for name in "${names[@]}"; do binaries+=("$name/${name}_fuzz"); done
ninja -C "$out" -j "${QD_JOBS:-$(nproc)}" "${binaries[@]}"

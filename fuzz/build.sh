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
# What each target compiles and links comes from CMake: fuzz/CMakeLists.txt
# names each target's units (a library's sources, or a few of them) and
# writes the sources of each, as the libraries list them, to
# fuzz/fuzz_build.txt of a tree this script configures (configure only,
# nothing built there) in build-fuzz/lists/. Each unit is compiled as one
# batch (its sources included into one file, in build-fuzz/obj/batch/), once
# however many targets link it, and only the units the named targets need;
# ninja rebuilds what a changed source or header touches. QD_JOBS sets the
# parallel compiles (default: the number of cores).
#
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${QD_FUZZ_BUILD_DIR:-$root/build-fuzz}"
opt="${QD_FUZZ_OPT:--O1}"

mkdir -p "$out"
# Several runs may start at once (fuzz/run-all.sh, scripts/test-fuzz.sh): one
# configures or builds at a time.
exec 9>"$out/.build-lock"
lists="$out/lists/fuzz/fuzz_build.txt"
configure() {
  flock 9
  cmake -S "$root" -B "$out/lists" -G Ninja -DQD_BUILD_BENCH=OFF -DQD_CCACHE=OFF >"$out/lists.log" 2>&1 || {
    cat "$out/lists.log" >&2
    echo "fuzz/build.sh: configuring the source lists failed" >&2
    exit 1
  }
  flock -u 9
}
# The lists are configured afresh for --list and every build; --max-len,
# asked after a build, reads them as they are.
if [[ "${1:-}" != --max-len || ! -f "$lists" ]]; then configure; fi

declare -A unit_sources=()
targets=()  # name|max_len|units|link flags
while IFS='|' read -r kind name rest; do
  case "$kind" in
    unit) unit_sources[$name]=$rest ;;
    target) targets+=("$name|$rest") ;;
  esac
done <"$lists"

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
  field "${2:?usage: fuzz/build.sh --max-len TARGET}" 1
  exit
fi

names=("$@")
if [[ ${#names[@]} -eq 0 ]]; then
  for entry in "${targets[@]}"; do names+=("${entry%%|*}"); done
fi
for name in "${names[@]}"; do field "$name" 0 >/dev/null; done

flock 9
ninja_file="$out/build.ninja"
{
  cat <<EOF
cxx = clang++-16
cflags = -std=c++2b -D__cpp_concepts=202002L -Wno-macro-redefined -Wno-builtin-macro-redefined -gline-tables-only $opt -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -I$root/core/src -I$root/core/tests -I$root/term/include -I$root/journal/lib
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
  for unit in "${!unit_sources[@]}"; do
    text=""
    for source in ${unit_sources[$unit]}; do text+="#include \"$source\""$'\n'; done
    # Rewritten only when its list changed, so that nothing rebuilds for it.
    if [[ ! -f "$out/batch/$unit.cpp" || "$(cat "$out/batch/$unit.cpp")"$'\n' != "$text" ]]; then
      printf '%s' "$text" >"$out/batch/$unit.cpp"
    fi
    echo "build obj/batch/$unit.o: cxx $out/batch/$unit.cpp"
  done
  for entry in "${targets[@]}"; do
    IFS='|' read -r name _ units libs <<<"$entry"
    echo "build obj/fuzz/${name}_fuzz.o: cxx $root/fuzz/${name}_fuzz.cpp"
    objects="obj/fuzz/${name}_fuzz.o"
    for unit in $units; do objects+=" obj/batch/$unit.o"; done
    echo "build $name/${name}_fuzz: link $objects"
    echo "  libs = $libs"
  done
} >"$ninja_file.new"
mv "$ninja_file.new" "$ninja_file"

binaries=()
for name in "${names[@]}"; do binaries+=("$name/${name}_fuzz"); done
ninja -C "$out" -j "${QD_JOBS:-$(nproc)}" "${binaries[@]}"

#!/usr/bin/env bash
# The fuzz build's source lists (fuzz/CMakeLists.txt writes them to
# fuzz/fuzz_build.txt; fuzz/build.sh compiles from them), on copies of the
# tree made here: every target has its line and every listed source exists;
# a source added to a library is in the units that take the whole library;
# a source a unit names that its library no longer has stops the configure
# with the target, the library and the file; a build tree inside the source
# tree lists none of its own files.
#   check_fuzz_lists.sh SOURCE_DIR
set -euo pipefail
source_dir=$(realpath "$1")
cmake=${CMAKE:-cmake}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

tar -C "$source_dir" --exclude='./build*' --exclude=./.git --exclude='./dist' -cf - . | (mkdir "$work/tree" && tar -C "$work/tree" -xf -)
configure() {  # the configure's output in $work/log, its status returned
  "$cmake" -S "$work/tree" -B "$work/build" -G Ninja -DQD_BUILD_BENCH=OFF -DQD_CCACHE=OFF >"$work/log" 2>&1
}
lists=$work/build/fuzz/fuzz_build.txt

configure || { cat "$work/log" >&2; fail "the tree as it is does not configure"; }
for source in "$work/tree"/fuzz/*_fuzz.cpp; do
  name=$(basename "$source" _fuzz.cpp)
  grep -q "^target|$name|[0-9][0-9]*|qd_base " "$lists" || fail "no target line for $name"
done
while IFS='|' read -r kind name rest; do
  [[ $kind == unit ]] || continue
  [[ -n $rest ]] || fail "unit $name lists no source"
  for source in $rest; do [[ -f $source ]] || fail "unit $name lists $source, which does not exist"; done
done <"$lists"

# A build tree inside the source tree (scripts/test-fuzz.sh makes one) lists
# none of its own files: the version text it writes at build time is not a
# source the fuzz build can compile before that.
inside=$work/tree/build-fuzz-inside
"$cmake" -S "$work/tree" -B "$inside" -G Ninja -DQD_BUILD_BENCH=OFF -DQD_CCACHE=OFF >"$work/log" 2>&1 ||
  { cat "$work/log" >&2; fail "a build tree inside the source tree does not configure"; }
if grep "^unit|" "$inside/fuzz/fuzz_build.txt" | grep -q "$inside/"; then
  fail "a unit lists a file of the build tree: $(grep -o "$inside/[^ ]*" "$inside/fuzz/fuzz_build.txt" | head -n 1)"
fi
rm -rf "$inside"

# A new source of a library reaches the fuzz build with no list to edit.
echo 'namespace quilldesk { int added_piece() { return 1; } }' >"$work/tree/core/src/types/added_piece.cpp"
configure || { cat "$work/log" >&2; fail "configure with an added source failed"; }
grep -q "^unit|qd_types-qd_json|.*core/src/types/added_piece.cpp" "$lists" ||
  fail "the added source is missing from the qd_types unit: $(grep '^unit|qd_types' "$lists")"

# A named source that moved away is reported where it is named.
rm "$work/tree/term/src/key_event.cpp"
if configure; then fail "configure passed with a unit's source gone"; fi
grep -q "fuzz target key_decoder: quilldesk_term has no source key_event.cpp" "$work/log" ||
  { cat "$work/log" >&2; fail "the configure error does not name the target, library and file"; }
echo "fuzz lists: passed"

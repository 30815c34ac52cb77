#!/usr/bin/env bash
# The build-time version text (cmake/version_text.cmake) on small trees made
# here: a git checkout names its commit and follows a new one; a plain tree, a
# tree inside another repository's work tree and a build without git give the
# version alone; an unchanged commit leaves the written file untouched, so the
# build recompiles nothing.
#   check_version_text.sh SCRIPT
set -euo pipefail
script=$(realpath "$1")
cmake=${CMAKE:-cmake}
git=$(command -v git) || { echo "FAIL: git is needed for this test" >&2; exit 1; }
unset GIT_DIR GIT_WORK_TREE
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# version_text SOURCE_DIR GIT: the text the written source file returns.
version_text() {
  "$cmake" -DSOURCE_DIR="$1" -DVERSION=1.2.3 -DGIT="$2" -DOUTPUT="$work/version_text.cpp" -P "$script"
  sed -n 's/.*return "\(.*\)";.*/\1/p' "$work/version_text.cpp"
}
commit() {
  echo "$1" >"$work/repo/file"
  "$git" -C "$work/repo" add file
  "$git" -C "$work/repo" -c user.name=test -c user.email=test@example.org commit -qm "$1"
  "$git" -C "$work/repo" rev-parse --short=8 HEAD
}

mkdir -p "$work/repo/unpacked" "$work/plain"
"$git" init -q "$work/repo"
first=$(commit one)

cases=(
  # source dir       git      expected text
  "$work/repo|$git|1.2.3 ($first)"
  "$work/repo/unpacked|$git|1.2.3"
  "$work/plain|$git|1.2.3"
  "$work/repo||1.2.3"
)
for case in "${cases[@]}"; do
  IFS='|' read -r dir with_git expected <<<"$case"
  got=$(version_text "$dir" "$with_git")
  [ "$got" = "$expected" ] || fail "source $dir, git '${with_git}': '$got', expected '$expected'"
done

# A new commit shows at the next build; the same commit rewrites nothing.
second=$(commit two)
[ "$(version_text "$work/repo" "$git")" = "1.2.3 ($second)" ] || fail "the new commit $second not shown"
touch -d '2000-01-01' "$work/version_text.cpp"
version_text "$work/repo" "$git" >/dev/null
[ "$(stat -c %Y "$work/version_text.cpp")" = "$(date -d 2000-01-01 +%s)" ] ||
  fail "an unchanged commit rewrote the file"
echo "version text OK"

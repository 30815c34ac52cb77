#!/usr/bin/env bash
# Builds the Debian package from an already-built tree with CPack, unpacks it
# into a scratch root (dpkg-deb -x), runs the installed programs' --version
# from there and checks the package's files and metadata, a manual page for
# every program, and lintian: no error and no warning.
#   check_package.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Only what the package holds, and a no-op in a tree that is already built.
"${CMAKE:-cmake}" --build "$build" --target package_contents \
  >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; fail "building the packaged targets"; }
"${CPACK:-cpack}" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack"; }
debs=("$work"/out/quilldesk_"$version"-*_*.deb)
[ -f "${debs[0]}" ] || fail "no quilldesk_${version}-*_*.deb in $(ls "$work/out")"
deb=${debs[0]}

[ "$(dpkg-deb -f "$deb" Package)" = quilldesk ] || fail "package name"
package_version=$(dpkg-deb -f "$deb" Version)
[[ $package_version =~ ^"$version"-[0-9]+$ ]] || fail "package version $package_version"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libsqlite3-0; do
  [[ $depends == *"$lib "* || $depends == *"$lib," || $depends == *"$lib" ]] || fail "Depends lacks $lib: $depends"
done

expected="./usr/bin/quilldesk-dxsim
./usr/bin/quilldesk-journal
./usr/bin/quilldesk-tui
./usr/share/bash-completion/completions/quilldesk-journal
./usr/share/bash-completion/completions/quilldesk-tui
./usr/share/doc/quilldesk/changelog.Debian.gz
./usr/share/doc/quilldesk/config.example.toml
./usr/share/doc/quilldesk/copyright
./usr/share/lintian/overrides/quilldesk
./usr/share/man/man1/quilldesk-dxsim.1.gz
./usr/share/man/man1/quilldesk-journal.1.gz
./usr/share/man/man1/quilldesk-tui.1.gz"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
[ "$files" = "$expected" ] || fail "file list:
$files
expected:
$expected"

root="$work/root"
dpkg-deb -x "$deb" "$root"
for binary in "$root"/usr/bin/*; do
  program=$(basename "$binary")
  [ -f "$root/usr/share/man/man1/$program.1.gz" ] || fail "$program has no manual page"
  file -b "$binary" | grep -q ', stripped' || fail "$program is not stripped"
  out=$("$binary" --version) || fail "$program --version failed"
  [[ $out == "$program $version"* ]] || fail "$program --version printed: $out"
done

# The installed journal tool reads a journal from the scratch root.
sqlite3 "$work/orders.db" "CREATE TABLE orders (id INTEGER PRIMARY KEY AUTOINCREMENT, logged_at TEXT NOT NULL DEFAULT (datetime('now')), account_id TEXT, order_id TEXT, order_chain_id TEXT, version INTEGER, instrument TEXT, side TEXT, order_type TEXT, status TEXT, final_status INTEGER, quantity REAL, limit_price REAL, average_price REAL, filled_quantity REAL, tif TEXT, issue_time TEXT, transaction_time TEXT, raw_json TEXT, UNIQUE(order_id, version));
INSERT INTO orders (account_id, order_id, version, instrument, side, status, quantity) VALUES ('ACC-1', 'o1', 1, 'AAPL', 'BUY', 'WORKING', 100);"
out=$(TZ=UTC "$root/usr/bin/quilldesk-journal" export --db "$work/orders.db")
[[ $out == *"ACC-1,o1,AAPL,BUY,,100,"* ]] || fail "installed quilldesk-journal export printed: $out"

"$(dirname "$0")/check_man_pages.sh" "$root"/usr/share/man/man1/*.1.gz
bash -n "$root"/usr/share/bash-completion/completions/* || fail "completion scripts do not parse"

changelog=$(gzip -dc "$root/usr/share/doc/quilldesk/changelog.Debian.gz")
[[ $changelog == "quilldesk ($package_version) "* ]] || fail "changelog does not start with this version:
$changelog"

# Every error and warning fails; tags that do not apply to this package are
# overridden in the package itself, each with its reason (packaging/).
lintian_out=$(lintian --fail-on error,warning --display-level ">=warning" "$deb" 2>&1) ||
  fail "lintian:
$lintian_out"
echo "package OK: $(basename "$deb")"

#!/usr/bin/env bash
# Renders every manual page given (roff source or .gz) with man -l and all of
# groff's warnings on, at two widths; any warning fails.
set -euo pipefail
status=0
for page in "$@"; do
  for width in 80 60; do
    warnings=$(MANWIDTH=$width LC_ALL=C.UTF-8 man --warnings=w -E UTF-8 -l "$page" 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then
      echo "FAIL: $page at $width columns:" >&2
      echo "$warnings" >&2
      status=1
    fi
  done
  if ! MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null | grep -q "EXIT STATUS"; then
    echo "FAIL: $page renders without an EXIT STATUS section" >&2
    status=1
  fi
done
exit $status

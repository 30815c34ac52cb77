#!/usr/bin/env bash
# Installs what is missing, builds, and starts quilldesk-tui.
# Arguments go to quilldesk-tui (e.g. -c path/to/config.toml).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh >/dev/null
exec build/tui/quilldesk-tui "$@"

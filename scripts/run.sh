#!/usr/bin/env bash
# Builds Vollmark and starts it. Arguments go to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
bash "$root/scripts/build.sh"
exec "$build/app/Vollmark" "$@"

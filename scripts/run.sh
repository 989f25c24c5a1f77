#!/usr/bin/env bash
# Builds Vollmark and starts it. Arguments go to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
bash "$root/scripts/build.sh"
# The embedded browser's sandbox refuses to start for root (as on a fresh
# build machine or in a container); a normal user keeps it.
if [ "$(id -u)" = 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
exec "$build/app/Vollmark" "$@"

#!/usr/bin/env bash
# Builds everything and runs the whole test suite. Windows are tested on
# Qt's offscreen platform; every test runs in a private temporary home.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
bash "$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure -j"${JOBS:-2}" "$@"

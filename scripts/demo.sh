#!/usr/bin/env bash
# Builds Vollmark and runs the demonstration: a small generated gallery is
# served on 127.0.0.1 and crawled without a window by the program's own
# engines; the progress and the resulting image tree are printed. Your own
# settings and pictures are not touched. An argument names the folder that
# receives the pictures (default: a new folder under the temporary folder).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
bash "$root/scripts/build.sh"
exec "$build/app/vollmark-demo" "$@"

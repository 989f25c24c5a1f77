#!/usr/bin/env bash
# Configures and builds everything into build/ (or $BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
bash "$root/scripts/install-deps.sh"
launcher=()
if command -v ccache >/dev/null; then
  # Work trees of the same repository share one compiler cache.
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$root")} CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# CI keeps the build free of warnings.
strict=()
if [ -n "${CI:-}" ]; then
  strict=(-DVOLLMARK_WERROR=ON)
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "${strict[@]}" \
    ${VOLLMARK_CMAKE_ARGS:-} >/dev/null
fi
cmake --build "$build" -j"${JOBS:-2}"

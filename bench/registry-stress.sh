#!/usr/bin/env bash
# Runs the registry's multi-program tests many times in a row, under CPU load,
# and stops at the first failure. Run by hand:
#   [LOAD=N] bench/registry-stress.sh [RUNS] [BUILD_DIR]
# The tests start busy threads of their own; this adds N busy processes (one
# per core unless told) on top, so that writers are preempted at odd moments.
set -euo pipefail
runs=${1:-200}
build=${2:-$(cd "$(dirname "$0")/.." && pwd)/build}
tests="$build/tests/registry/registry_tests"
filter='RegistryStoreTest.ManyProgramsCreatingOneStoreAtOnceLoseNothing:RegistryStoreTest.OpeningTheStoreFilesInProcessBreaksNoLocks:RegistryStoreTest.TwoProgramsFindingTheStoreDamagedLoseNoWrite'
load=()
# shellcheck disable=SC2034
for _ in $(seq "${LOAD:-$(nproc)}"); do
  (while :; do :; done) &
  load+=($!)
done
trap 'kill "${load[@]}" 2>/dev/null' EXIT
start=$(date +%s)
if QT_QPA_PLATFORM=offscreen "$tests" --gtest_filter="$filter" --gtest_repeat="$runs" --gtest_break_on_failure \
  >"${TMPDIR:-/tmp}/registry-stress.log" 2>&1; then
  echo "registry-stress: $runs runs passed in $(( $(date +%s) - start )) s"
else
  echo "registry-stress: a run failed; see ${TMPDIR:-/tmp}/registry-stress.log"
  exit 1
fi

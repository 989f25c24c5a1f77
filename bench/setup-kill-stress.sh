#!/usr/bin/env bash
# Kills removals at random moments, many rounds over: each round of the test
# installs with "Setup /Silent", kills 20 removals at random moments, each
# followed by a rerun that must end with exit 0 and nothing of the install
# left. Run by hand, under CPU load so the kills land at odd moments:
#   [LOAD=N] bench/setup-kill-stress.sh [RUNS] [BUILD_DIR]
set -euo pipefail
runs=${1:-25}
build=${2:-$(cd "$(dirname "$0")/.." && pwd)/build}
tests="$build/tests/setup/SetupSilent_test"
filter='SetupSilent.RemovalsKilledAtRandomMomentsAreFinishedByTheNextRun'
load=()
# shellcheck disable=SC2034
for _ in $(seq "${LOAD:-2}"); do
  (while :; do :; done) &
  load+=($!)
done
trap 'kill "${load[@]}" 2>/dev/null' EXIT
start=$(date +%s)
log="${TMPDIR:-/tmp}/setup-kill-stress.log"
if QT_QPA_PLATFORM=offscreen "$tests" --gtest_filter="$filter" --gtest_repeat="$runs" --gtest_break_on_failure \
  >"$log" 2>&1; then
  echo "setup-kill-stress: $runs runs ($((runs * 20)) killed removals) passed in $(( $(date +%s) - start )) s"
  grep -h "removals were killed part-way" "$log" | sort | uniq -c | sort -rn | head -5
else
  echo "setup-kill-stress: a run failed; see $log"
  exit 1
fi

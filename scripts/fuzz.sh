#!/usr/bin/env bash
# Builds the libFuzzer harnesses into build-fuzz/ (clang, AddressSanitizer,
# UndefinedBehaviorSanitizer, Qt's own checks on) and runs them.
#
#   scripts/fuzz.sh [SECONDS] [READER...]   fuzz each reader for SECONDS (default 60)
#   scripts/fuzz.sh --smoke [READER...]     the short, bounded run of CI: every seed
#                                           and every input that ever failed, then a
#                                           fixed number of mutations from a fixed seed
#   scripts/fuzz.sh --build                 build only
#
# Readers: the names of the folders in tests/fuzz/corpus/. Seeds are read
# from tests/fuzz/corpus/<reader>/; what a long run learns is kept in
# build-fuzz/corpus/<reader>/ for the next run. An input that makes a harness
# fail is written to tests/fuzz/crashes/<reader>/ and kept in the repository;
# every run tries those inputs first. One whose fault is reported but not yet
# fixed is kept as "open-<name>" and left out of the runs until the fix
# comes, when it is renamed "crash-<name>".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
fuzzdir=$root/tests/fuzz

mode=run
seconds=60
case "${1:-}" in
  --smoke) mode=smoke; shift ;;
  --build) mode=build; shift ;;
  ''|*[!0-9]*) ;;
  *) seconds=$1; shift ;;
esac
readers=("$@")
if [ ${#readers[@]} -eq 0 ]; then
  for d in "$fuzzdir"/corpus/*/; do readers+=("$(basename "$d")"); done
fi

bash "$root/scripts/install-deps.sh"
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$root")} CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  # A debug configuration keeps Qt's assertions (index checks of its
  # containers and strings) on; -O1 keeps the harnesses fast.
  cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
    -DVOLLMARK_BUILD_FUZZ=ON -DVOLLMARK_BUILD_TESTS=OFF -DVOLLMARK_BUILD_BENCH=OFF \
    "${launcher[@]}" >/dev/null
fi
targets=()
for r in "${readers[@]}"; do targets+=("fuzz_$r"); done
cmake --build "$build" -j"${JOBS:-2}" --target "${targets[@]}"
[ "$mode" = build ] && exit 0

# Leaks are not looked for: Qt keeps process-wide caches to the end.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_LOGGING_RULES=${QT_LOGGING_RULES:-"*.warning=false"}

failed=()
for r in "${readers[@]}"; do
  exe=$build/tests/fuzz/fuzz_$r
  crashes=$fuzzdir/crashes/$r
  mkdir -p "$crashes"
  # The inputs that failed once, without those of faults still open.
  kept=$(mktemp -d)
  find "$crashes" -maxdepth 1 -type f ! -name 'open-*' ! -name '.*' -exec cp {} "$kept"/ \;
  options=(-timeout=20 -rss_limit_mb=2048 -max_len=65536 "-artifact_prefix=$crashes/")
  if [ "$mode" = smoke ]; then
    # Every kept input once, then a fixed number of mutations of the seeds
    # from a fixed random seed (cut short after a bound of time on a slow
    # machine), into a corpus that is thrown away.
    work=$(mktemp -d)
    start=$SECONDS
    if ! "$exe" "${options[@]}" -seed=1 -runs="${FUZZ_SMOKE_RUNS:-2000}" \
        -max_total_time="${FUZZ_SMOKE_SECONDS:-10}" -print_final_stats=0 \
        "$work" "$fuzzdir/corpus/$r" "$kept" >"$work.log" 2>&1; then
      tail -n 60 "$work.log" >&2
      failed+=("$r")
    fi
    echo "fuzz: $r: $(grep -c . <(ls "$work")) new inputs, $((SECONDS - start))s"
    rm -rf "$work" "$work.log"
  else
    work=$build/corpus/$r
    mkdir -p "$work"
    echo "fuzz: $r for ${seconds}s"
    if ! "$exe" "${options[@]}" -max_total_time="$seconds" -print_final_stats=1 \
        "$work" "$fuzzdir/corpus/$r" "$kept"; then
      failed+=("$r")
    fi
  fi
  rm -rf "$kept"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]} (inputs in tests/fuzz/crashes/)" >&2
  exit 1
fi

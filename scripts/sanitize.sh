#!/usr/bin/env bash
# Builds the engine tests (everything that reads files, addresses, answers of
# web servers or installer scripts, without a window) with AddressSanitizer
# and UndefinedBehaviorSanitizer into build-asan/ and runs them: any memory
# error, leak or undefined behaviour fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ASAN_BUILD_DIR:-$root/build-asan}
bash "$root/scripts/install-deps.sh"
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$root")} CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVOLLMARK_SANITIZE=ON \
    -DVOLLMARK_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
fi
tests=(platform_tests registry_tests crawl_document_test crawl_static_host_test crawl_http_fetch_test
       crawl_async_bitmap_test crawl_rules_tests crawl_engine_tests crawl_harvest_tests crawl_fulldisk_tests
       crawl_modern_web_tests crawl_record_tests
       library_tests linkhistory_tests linkcompiler_tests linkanalyzer_tests settings_tests fileactions_tests
       locationmenus_tests
       SetupScript_test SetupFileRoutines_test SetupUninstallLog_test SetupInstallEngine_test
       SetupReplaceAtRestart_test SetupWizardRules_test SetupSafety_test SetupRemoval_test)
cmake --build "$build" -j"${JOBS:-2}" --target "${tests[@]}"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}
failed=()
for t in "${tests[@]}"; do
  exe=$(find "$build/tests" -type f -name "$t" -perm -u+x | head -1)
  if ! (cd "$(dirname "$exe")" && "$exe" --gtest_brief=1 >"$build/$t.log" 2>&1); then
    failed+=("$t")
    tail -40 "$build/$t.log"
  fi
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "sanitize: failed: ${failed[*]} (logs in $build)"
  exit 1
fi
echo "sanitize: ${#tests[@]} test programs clean"

#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: once in a normal build, once with
# AddressSanitizer and UndefinedBehaviorSanitizer. Exits non-zero on any failure.
#   scripts/test.sh            both builds
#   scripts/test.sh --plain    the normal build only
#   scripts/test.sh --sanitize the sanitizer build only
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/setup.sh
jobs=$(nproc)
mode=${1:-all}

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DOMBREL_STRICT=ON "$@"
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600)
}

status=0
if [ "$mode" = all ] || [ "$mode" = --plain ]; then
  echo "== normal build =="
  run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo || status=1
fi
if [ "$mode" = all ] || [ "$mode" = --sanitize ]; then
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer build =="
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS=suppressions=$top/tests/support/lsan.supp
  run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DOMBREL_SANITIZE=ON || status=1
fi
exit $status

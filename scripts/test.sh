#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: once in a normal build, once with
# AddressSanitizer and UndefinedBehaviorSanitizer; then the thread-heavy tests (CTest
# label "tsan") in a third build with ThreadSanitizer. Exits non-zero on any failure.
#   scripts/test.sh            all three builds
#   scripts/test.sh --plain    the normal build only
#   scripts/test.sh --sanitize the AddressSanitizer build only
#   scripts/test.sh --tsan     the ThreadSanitizer build only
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
if [ "$mode" = all ] || [ "$mode" = --tsan ]; then
  echo "== ThreadSanitizer build, thread-heavy tests =="
  # Only the tests labelled tsan are built and run; each names its suppression file.
  run_tsan() {
    cmake -S . -B build-tsan -G Ninja -DOMBREL_STRICT=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBREL_TSAN=ON
    local targets
    targets=$(cd build-tsan && ctest -N -L tsan | sed -n 's/^ *Test *#[0-9]*: *//p' \
              | sed 's/^tst_tsan_control_.*/tsan_control/' | sort -u)
    cmake --build build-tsan -j "$jobs" --target $targets
    (cd build-tsan && ctest --output-on-failure -j "$jobs" --timeout 600 -L tsan)
  }
  run_tsan || status=1
fi
exit $status

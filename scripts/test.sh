#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer builds and runs the whole test suite:
# every test under AddressSanitizer/UndefinedBehaviorSanitizer, clang's lock
# analysis over the threaded floors, then the threaded code's test programs
# under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh release
scripts/build.sh test
export KIVORA_RELEASE_DIR="$PWD/build"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
status=0
(cd build-test && ctest --output-on-failure -j "${KIVORA_JOBS:-2}" --timeout 300 -LE killloop) ||
  status=1
# The kill loop alone (its moments are drawn from the time a whole run takes;
# the seed is printed so that a failure can be repeated). Its two variants run
# side by side: their runs mostly wait.
(cd build-test && ctest --output-on-failure -V -L killloop -j 2 --timeout 600) || status=1

# The packages: the .deb unpacked into a clean folder runs the demo update.
scripts/package-test.sh >build/package-test.log 2>&1 || {
  echo "package test FAILED"; cat build/package-test.log; status=1; }

# The lock contracts (GUARDED_BY, REQUIRES) checked by clang over the threaded
# floors: a guarded field used without its lock fails the run. The build is
# only compiled, nothing of it runs.
if scripts/build.sh threadsafety >build/threadsafety.log 2>&1; then
  echo "Thread-safety analysis (clang): passed"
else
  echo "Thread-safety analysis (clang) FAILED: a lock contract is broken"
  cat build/threadsafety.log; status=1
fi

# The threaded code once more under ThreadSanitizer; any report fails the run.
scripts/build.sh tsan
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
tsan_run() {
  if build-tsan/tests/test_$1 --gtest_brief=1 >"build-tsan/test_$1.log" 2>&1; then
    echo "ThreadSanitizer: test_$1 passed"
  else
    echo "ThreadSanitizer: test_$1 FAILED"; cat "build-tsan/test_$1.log"; return 1
  fi
}
export -f tsan_run
printf '%s\n' platform process transfer install |
  xargs -P "${KIVORA_JOBS:-2}" -I{} bash -c 'tsan_run {}' || status=1
exit $status

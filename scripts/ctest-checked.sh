#!/usr/bin/env bash
# ctest-checked.sh BUILD_DIR JUNIT_FILE [CTEST ARGUMENTS...]: CTest over BUILD_DIR as every run of
# the suite makes it, passing only when it selected a test and every test selected ran: CTest
# alone passes a selection that matches nothing and a test that skipped itself. JUNIT_FILE takes
# CTest's record of the run, which tests/CheckSkippedTests.cmake then reads: only the tests that
# tests/TestsThatMaySkip.txt names may skip, where it says, and each that did is printed.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -ge 2 ] || { echo "usage: ctest-checked.sh BUILD_DIR JUNIT_FILE [CTEST ARGUMENTS...]" >&2; exit 2; }
build="$1" junit="$2"
shift 2
case "$junit" in /*) ;; *) junit="$PWD/$junit" ;; esac
rm -f "$junit"
status=0
ctest --test-dir "$build" --no-tests=error --output-junit "$junit" "$@" || status=$?
# A run that selected nothing has nothing more to say.
[ "$status" -eq 0 ] || [ -f "$junit" ] || exit "$status"
cmake -DJUNIT="$junit" -DMAY_SKIP="$root/tests/TestsThatMaySkip.txt" -DCI="${CI:-}" \
  -P "$root/tests/CheckSkippedTests.cmake" || { [ "$status" -ne 0 ] || status=1; }
exit "$status"

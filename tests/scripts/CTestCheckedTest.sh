#!/usr/bin/env bash
# scripts/ctest-checked.sh, through which every CTest run of the suite goes, on small CTest
# directories of its own: a run passes only when it selected a test and every test selected ran,
# a test skipping only where tests/TestsThatMaySkip.txt lets it, and by its return code. The tests
# of these directories take the verdict properties (SKIP_RETURN_CODE and the like) of the build
# tree's own tests; release_ships_the_tested_bytes is the real test, run in a clone of the tree.
#   CTestCheckedTest.sh BUILD_DIR EXE FOREIGN_DRIVER_SKIP_TEXT
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$1" exe="$2" foreign_driver_text="$3"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0
pass() { echo "ok: $1"; }
fail() { echo "FAILED: $1"; failures=$((failures + 1)); }

# The properties that decide a test's verdict, as the build tree gives them to NAME, in CTest's
# own syntax.
verdict_properties() {
  ctest --test-dir "$build" --show-only=json-v1 -R "^$1\$" | python3 -c '
import json, sys
tests = [test for test in json.load(sys.stdin)["tests"] if test["name"] == sys.argv[1]]
if len(tests) != 1:
    sys.exit(f"the build tree has {len(tests)} tests named {sys.argv[1]}")
kept = ("SKIP_RETURN_CODE", "SKIP_REGULAR_EXPRESSION", "WILL_FAIL", "PASS_REGULAR_EXPRESSION", "FAIL_REGULAR_EXPRESSION")
for p in tests[0].get("properties", []):
    if p["name"] in kept:
        value = p["value"] if isinstance(p["value"], list) else [p["value"]]
        print("set_tests_properties(%s PROPERTIES %s [==[%s]==])" % (sys.argv[1], p["name"], ";".join(map(str, value))))
' "$1"
}

# The tree as committed, with one stray untracked file: its release test has nothing to compare.
git clone -q "$root" "$scratch/clone" || { echo "FAILED: git clone of $root"; exit 1; }
echo stray >"$scratch/clone/stray-file"
release_test="add_test(release_ships_the_tested_bytes bash [==[$scratch/clone/tests/release/ReleaseTest.sh]==] bytes [==[$exe]==] [==[$scratch/clone/build]==])
$(verdict_properties release_ships_the_tested_bytes)"
e2e_properties="$(verdict_properties e2e_program)" || { echo "FAILED: e2e_program's properties"; exit 1; }
printf '#!/bin/sh\nprintf "%%s\\n" "$1"\nexit "$2"\n' >"$scratch/say-and-exit"

# case | CI | the CTest file's tests | ctest arguments | passes (0) or fails (1) | what the run says
cases=(
  "a selection that matches nothing||add_test(a true)|-R ^renamed\$|1|No tests were found"
  "a stray file beside the release test, in CI|true|$release_test||1|release_ships_the_tested_bytes: skipped in CI, where it may not"
  "a stray file beside the release test, outside CI||$release_test||0|test: release_ships_the_tested_bytes skipped, as it may outside CI"
  "the foreign driver's skip text, then exit 1||add_test(e2e_program sh [==[$scratch/say-and-exit]==] [==[$foreign_driver_text]==] 1)
$e2e_properties||1|e2e_program (Failed)"
  "a skip by the skip code, by a test not on the list||add_test(e2e_program sh [==[$scratch/say-and-exit]==] [==[$foreign_driver_text]==] 77)
$e2e_properties||1|e2e_program: notrun (SKIP_RETURN_CODE=77), and it is not one that may skip"
  "a skip pattern's text, then exit 1, by a test on the list||add_test(release_ships_the_tested_bytes sh [==[$scratch/say-and-exit]==] [==[skipped: why]==] 1)
set_tests_properties(release_ships_the_tested_bytes PROPERTIES SKIP_REGULAR_EXPRESSION [==[skipped: ]==])||1|not skipped by its return code"
  "a test disabled||add_test(a true)
set_tests_properties(a PROPERTIES DISABLED TRUE)||1|a: disabled"
  "every test passed||add_test(a true)
add_test(b true)||0|100% tests passed"
)
number=0
for row in "${cases[@]}"; do
  IFS='|' read -r -d '' name ci tests arguments expected said <<<"$row"
  said="${said%$'\n'}"
  number=$((number + 1))
  dir="$scratch/$number"
  mkdir -p "$dir"
  printf '%s\n' "$tests" >"$dir/CTestTestfile.cmake"
  # shellcheck disable=SC2086
  output="$(cd "$dir" && CI="$ci" "$root/scripts/ctest-checked.sh" "$dir" "$dir/results.xml" $arguments 2>&1)"
  status=$?
  ended=0
  [ "$status" -eq 0 ] || ended=1
  if [ "$ended" != "$expected" ] || [[ "$output" != *"$said"* ]]; then
    fail "$name: expected it to $([ "$expected" = 0 ] && echo pass || echo fail), saying [$said]; exit code $status:
$output"
  else
    pass "$name: exit code $status, [$said]"
  fi
done
[ "$failures" -eq 0 ]

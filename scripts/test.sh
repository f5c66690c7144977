#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite under Wine and Xvfb, in a 32-bit
# and a 64-bit Wine prefix. On a machine that cannot run 32-bit programs (and so not 32-bit Wine),
# the Windows tests run in an emulated 64-bit Debian instead (scripts/test-vm.sh); the host-side
# tests run here either way.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
# Plain lines, on a terminal too: the output is read in logs and pasted into notes.
export NO_COLOR=1 CLICOLOR=0
# --windows-job: only the workflow's Windows job, as it runs there: Windows' own CTest over the
# whole package of the Windows-side tests, in the 64-bit prefix (tests/windows/WindowsJob.cmake),
# with the package's BUILD-INFO.txt, which names the exe that the job then checks it ran. It
# refuses a variable that would change what the job's tests run (tests/windows/RunConditions.cmake).
# Every CTest run goes through ctest-checked.sh: a selection that matches nothing, or a test that
# skipped itself where it may not (tests/TestsThatMaySkip.txt), fails the run.
host_side=yes
windows_job=""
if [ "${1:-}" = --windows-job ]; then
  shift
  export GPUTEMP_WINDOWS_JOB=whole
  set -- -R '^windows_job_in_64bit_prefix$' "$@"
  host_side=""
  windows_job=yes
fi
build_all() {
  "$root/scripts/build.sh"
  [ -z "$windows_job" ] || "$root/scripts/release.sh" --build-info "$build/windows-tests"
}

"$root/scripts/setup.sh"
# The job runs every case of every test as the package defines them: a GTEST_FILTER, a shard or a
# launcher of the caller's is refused here, as the job's own script refuses it on the runner.
if [ -n "$windows_job" ] && ! cmake -P "$root/tests/windows/CheckRunEnvironment.cmake"; then
  echo "test: --windows-job runs the whole package as the Windows job does: unset the variables named above" >&2
  exit 1
fi
source "$root/scripts/test-vm.sh"
if test_vm_native_32bit; then
  build_all
  source "$root/scripts/wine-env.sh" "$build/wine-tests"
  trap wine_env_stop EXIT
  trap "exit 130" INT TERM  # so that the EXIT trap cleans up
  wine_env_start
  wine_env_add_prefix "$build/wine-tests-win64" win64  # the tests labelled win64 run in it
  "$root/scripts/ctest-checked.sh" "$build" "$build/ctest-results.xml" --output-on-failure --timeout 300 "$@"
  exit
fi

test_vm_check_root test.sh || exit 1
echo "test: this machine cannot run 32-bit programs: the Windows tests run in an emulated machine"
# The machine is made (when it must be) while the build runs: one waits mostly for the network
# and the disk, the other for the processors.
test_vm_prepare &
prepare_pid=$!
build_all
wait "$prepare_pid" || { echo "test: the emulated machine could not be made" >&2; exit 1; }
# The two halves of the selection, each of which may be empty, but not both.
selected() { ctest --test-dir "$build" -N "$@" | sed -n 's/^Total Tests: //p'; }
windows_selected="$(selected -LE host "$@")"
host_selected=0
[ -z "$host_side" ] || host_selected="$(selected -L host "$@")"
if [ "${windows_selected:-0}" -eq 0 ] && [ "${host_selected:-0}" -eq 0 ]; then
  echo "test: no test matches the selection ($*)" >&2
  exit 1
fi

work="$(mktemp -d /var/tmp/gputemp-test.XXXXXX)"
trap 'rm -rf "$work"' EXIT
command="$work/command.sh"
# The tests' prefixes and run.sh's, when none are kept: the machine makes them and sends them
# back, and later runs (and the run.sh tests beside this one, below) start with them instead of
# making their own.
test_vm_offer_test_prefixes "$work"
test_vm_offer_run_prefix "$work"
[ ${#test_vm_forwards[@]} -eq 0 ] || test_vm_network "${test_vm_forwards[@]}"
{
  echo '#!/usr/bin/env bash'
  echo 'set -uo pipefail'
  printf 'root=%q\n' "$root"
  printf 'export GPUTEMP_WINDOWS_JOB=%q CI=%q\n' "${GPUTEMP_WINDOWS_JOB:-}" "${CI:-}"
  # A GoogleTest filter reaches the test programs there as it does here.
  [ -z "${GTEST_FILTER+set}" ] || printf 'export GTEST_FILTER=%q\n' "$GTEST_FILTER"
  echo 'source "$root/scripts/wine-env.sh" "$root/build/wine-tests"'
  echo 'trap wine_env_stop EXIT'
  cat <<'EOF'
source "$root/scripts/test-vm/kept-prefixes.sh"
prefixes=("$WINEPREFIX" "$root/build/wine-tests-win64")
start_prefixes() {
  # Both at once: the machine has two processors.
  wine_env_start_prefix &
  wine_env_add_prefix "${prefixes[1]}" win64 || return 1
  wait $! || return 1
  wine_env_prefixes=("${prefixes[@]}")  # the first was started in a subshell
}
stop_prefixes() {
  local prefix
  for prefix in "${prefixes[@]}"; do WINEPREFIX="$prefix" wineserver -k; WINEPREFIX="$prefix" wineserver -w; done
}
started=$SECONDS
kept=""
take_kept_test_prefixes "$root/build" && kept=" (kept from an earlier run)"
wine_env_check_32bit && wine_env_start_display && start_prefixes || exit 1
echo "test: the Wine prefixes took $((SECONDS - started)) s$kept"
sending=""
run_prefix_kept=""
[ -f "$run_prefix/system.reg" ] && run_prefix_kept=yes
if [ -z "$kept" ] || [ -z "$run_prefix_kept" ]; then
  # Copies of the prefixes as they are now, once their servers have written everything out.
  stop_prefixes
  [ -n "$kept" ] || copy_test_prefixes "${prefixes[@]}" || exit 1
  [ -n "$run_prefix_kept" ] || { mkdir -p "${run_prefix%/*}" && cp -a "$WINEPREFIX" "$run_prefix"; } || exit 1
  start_prefixes || exit 1
  # run.sh's first: the host's run.sh tests wait for it.
  {
    [ -n "$run_prefix_kept" ] || send_run_prefix
    [ -n "$kept" ] || send_test_prefixes
  } 2>/dev/null &
  sending=$!
fi
EOF
  # Everything runs several times slower under emulation: the per-test limit grows to match. The
  # tests of the two prefixes run side by side, each prefix's one at a time (their locks): one
  # test alone keeps about one of the machine's two processors busy.
  if [ "$windows_selected" -gt 0 ]; then
    printf '"$root/scripts/ctest-checked.sh" "$root/build" "$root/build/ctest-results.xml" --output-on-failure --timeout 2400 -j2 -LE host'
    printf ' %q' "$@"
    echo
    echo 'status=$?'
  else
    echo 'echo "test: no Windows test selected"; status=0'
  fi
  echo '[ -z "$sending" ] || wait "$sending"'
  echo 'exit $status'
} >"$command"
# The host-side tests, their lines marked as theirs, beside the machine: its tests mostly wait (on
# timers, on windows) and leave about one of this machine's processors idle. They start once
# run.sh's prefix is kept, which the run.sh tests start with: at once when an earlier run kept it,
# else as soon as the machine has made and sent it (or has ended without).
console="$build/test-vm-console.log"
host_tests() {
  local ended
  [ -n "$host_side" ] || return 0
  until [ -f "$test_vm_run_prefix_image" ]; do
    ended=""
    [ ! -f "$work/machine-ended" ] || ended=yes
    if test_vm_keep_run_prefix "$work" "$console"; then
      echo "test: kept the machine's prefix for run.sh"
      break
    fi
    [ -z "$ended" ] || break
    sleep 2
  done
  [ "$host_selected" -gt 0 ] || { echo "host-side: no host-side test selected"; return 0; }
  "$root/scripts/ctest-checked.sh" "$build" "$build/ctest-results-host.xml" --output-on-failure --timeout 900 -L host "$@" 2>&1 |
    sed -u 's/^/host-side: /'
  return "${PIPESTATUS[0]}"
}
vm_status=0
host_status=0
test_vm_pack "$root" "$command" || { echo "test: the emulated machine's start could not be packed" >&2; exit 1; }
rm -f "$console"  # an earlier run's: what host_tests reads must be this one's
host_tests "$@" &
host_pid=$!
test_vm_boot "$root" || vm_status=$?
touch "$work/machine-ended"
test_vm_keep_test_prefixes "$work" "$console" && echo "test: kept the machine's prefixes for the tests"
wait "$host_pid" || host_status=$?
echo "test: host-side tests exit code $host_status, Windows tests exit code $vm_status"
[ "$host_status" -eq 0 ] && [ "$vm_status" -eq 0 ]

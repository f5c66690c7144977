#!/usr/bin/env bash
# Soaks GpuTemp.exe under Wine: 3,000 ticks (10 minutes) with the driver stand-in alternating good
# and failing reads, and compares the process's USER and GDI objects, handles and private bytes at
# the start, the middle and the end. Flat passes: no count grows, and private memory grows by at
# most 16 KiB (one leaked block per tick would be 3,000 blocks, at least 47 KiB).
# Long, so not part of the test suite. The result goes into docs/benchmarks.md.
#   --ticks N   ticks to soak (default 3000)
#   --no-doc    print the result only
# On a machine that cannot run 32-bit programs the soak runs in the emulated machine of
# scripts/test-vm.sh, and the result says so.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
command_line="./scripts/soak.sh${*:+ $*}"

ticks=3000
write_doc=1
soak_prefix=""  # inside the emulated machine: soak only, in this Wine prefix, and print the raw lines
while [ $# -gt 0 ]; do
  case "$1" in
    --ticks) ticks="$2"; shift 2 ;;
    --no-doc) write_doc=""; shift ;;
    --soak-only-in) soak_prefix="$2"; shift 2 ;;
    -h|--help) sed -n '2,9p' "$0"; exit 0 ;;
    *) echo "soak.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

source "$root/bench/doc-section.sh"

if [ -z "$soak_prefix" ]; then
  "$root/scripts/build.sh" GpuTemp BenchDriver nvapi_stand_in
  measured_commit="$(tree_state "$root")"
fi
measured_in="$(host_kind native)"

source "$root/scripts/test-vm.sh"
if [ -z "$soak_prefix" ] && ! test_vm_native_32bit; then
  test_vm_check_root soak.sh || exit 1
  echo "soak: this machine cannot run 32-bit programs: the soak runs in an emulated machine"
  echo "soak: its console goes to build/soak-vm-console.log"
  test_vm_prepare
  test_vm_prepare_run_cache  # drops what run.sh kept for an earlier machine
  vm_command="$(mktemp)"
  trap 'rm -f "$vm_command"' EXIT
  # The Wine prefix that run.sh keeps for the machine, when there is one: making one takes minutes.
  guest_prefix=/tmp/wine-soak
  if [ -f "$test_vm_run_prefix_image" ]; then
    TEST_VM_INITRAMFS_EXTRA+=("$test_vm_run_prefix_image")
    guest_prefix="$run_prefix"
  fi
  {
    echo '#!/usr/bin/env bash'
    # Every line comes back marked for the host to read; its progress ("soak: ...") is also shown as is.
    printf 'bash %q --soak-only-in %q --ticks %q | sed -u -e "s/^soak: .*/&\\nSOAK-LINE &/;t" -e "s/^/SOAK-LINE /"\n' \
      "$root/scripts/soak.sh" "$guest_prefix" "$ticks"
    echo 'exit ${PIPESTATUS[0]}'
  } >"$vm_command"
  TEST_VM_PROJECT_PATHS=(scripts bench/doc-section.sh build/app/GpuTemp.exe build/bench/BenchDriver.exe build/driver-stand-in/nvapi.dll)
  TEST_VM_CONSOLE_LOG="$build/soak-vm-console.log"
  started="$(date -u '+%Y-%m-%d %H:%M UTC')"
  test_vm_run "$root" "$vm_command" || { echo "soak.sh: the soak failed; see build/soak-vm-console.log" >&2; exit 1; }
  out="$(tr -d '\r' <"$TEST_VM_CONSOLE_LOG" | sed -n 's/^SOAK-LINE //p' | grep -v '^soak: ')"
  wine_version="$(echo "$out" | sed -n 's/^wine_version=//p')"
  huge_pages="$(echo "$out" | sed -n 's/^huge_pages=//p')"
  measured_in="an emulated 64-bit machine (qemu-system-x86_64 without hardware acceleration, Debian $TEST_VM_RELEASE with its kernel), in a 32-bit Wine prefix, on $(host_kind)"
else
source "$root/scripts/wine-env.sh" "${soak_prefix:-$build/wine-soak}"
# Copies of what was just built: others' builds in the shared build tree cannot swap them mid-soak.
exe_dir="$(mktemp -d)"
trap 'wine_env_stop; rm -rf "$exe_dir"' EXIT
cp "$build/app/GpuTemp.exe" "$build/bench/BenchDriver.exe" "$exe_dir/"
wine_env_start
wine_env_set_stand_in "$build/driver-stand-in/nvapi.dll"

# The log is how the soak counts ticks: one line per read.
log_windows='C:\soak-stand-in.log'
export NVAPI_STAND_IN="temps=57,58;readstatuses=0,-1;log=$log_windows"
started="$(date -u '+%Y-%m-%d %H:%M UTC')"
echo "soak: $ticks ticks, about $((ticks / 300)) minutes"
out="$(wine "$exe_dir/BenchDriver.exe" soak "$(winepath -w "$exe_dir/GpuTemp.exe")" TForm2 "$log_windows" "$ticks" |
  tr -d '\r' | tee /dev/stderr)"
wine_version="$(wine --version)"
# Anonymous memory that the kernel backs with huge pages grows 2 MiB at a time, which RssAnon counts.
huge_pages="$(huge_page_setting)"
if [ -n "$soak_prefix" ]; then
  echo "$out"
  echo "wine_version=$wine_version"
  echo "huge_pages=$huge_pages"
  exit 0
fi
fi

# field SAMPLE KEY: the value in the sample line (start, middle, end).
field() { echo "$out" | grep "^$1 " | tr ' ' '\n' | sed -n "s/^$2=//p"; }

verdict=PASS
reported=0
rows=""
# add_row LABEL KEY KIND: KIND is count (may not grow), bytes or kib (may grow by 16 KiB at most), or
# shown (not judged).
add_row() {
  local label="$1" key="$2" kind="$3" start middle end change flat
  start="$(field start "$key")"; middle="$(field middle "$key")"; end="$(field end "$key")"
  if [ "$start" = not-reported ] || [ "$end" = not-reported ] || [ -z "$start" ] || [ -z "$end" ]; then
    rows+="| $label | not reported by Wine | | | | not measured |"$'\n'
    return
  fi
  reported=$((reported + 1))
  change=$((end - start))
  if [ "$kind" = shown ]; then
    flat="not judged"
  elif { [ "$kind" = count ] && [ "$change" -le 0 ]; } || { [ "$kind" = bytes ] && [ "$change" -le 16384 ]; } ||
       { [ "$kind" = kib ] && [ "$change" -le 16 ]; }; then
    flat=yes
  else
    flat="**no**"
    verdict=FAIL
  fi
  local sign=""
  [ "$change" -le 0 ] || sign="+"
  rows+="| $label | $start | $middle | $end | $sign$change | $flat |"$'\n'
}
add_row "USER objects (GetGuiResources)" user_objects count
add_row "GDI objects (GetGuiResources)" gdi_objects count
add_row "handles (GetProcessHandleCount)" handles count
add_row "private bytes (PrivateUsage)" private_bytes bytes
add_row "handles, counted in the system handle list ¹" handles_in_system_list count
add_row "windows, top-level, child and message-only ²" windows count
add_row "private memory in RAM, KiB (Linux RssAnon) ³" linux_rss_anon_kib kib
add_row "committed private memory, bytes ⁴" private_committed_bytes shown

exit_code="$(echo "$out" | sed -n 's/^exit_code=//p')"
alternate="$(echo "$out" | sed -n 's/^captions_alternate=//p')"
reads="$(echo "$out" | grep '^soak_seconds=')"
[ "$exit_code" = 0 ] || verdict=FAIL
[ "$alternate" = yes ] || verdict=FAIL
[ "$reported" -gt 0 ] || verdict="NOTHING MEASURED"

result="$(mktemp)"
{
  echo "Made by \`$command_line\` on $started, commit $measured_commit; $wine_version, on $measured_in;"
  echo "the kernel's transparent huge pages: $huge_pages."
  echo "Stand-in: \`temps=57,58;readstatuses=0,-1\` (every other read fails), logging each read so the"
  echo "ticks can be counted. Samples once the first reading shows (start), at half the ticks, and at the end."
  echo
  echo "**$verdict**: $(echo "$reads" | sed 's/=/ = /g'); captions alternated between a reading and the stored caption: $alternate;"
  echo "exit code after WM_CLOSE: ${exit_code:-none}."
  echo
  echo "| figure | start (read $(field start reads)) | middle (read $(field middle reads)) | end (read $(field end reads)) | change | flat? |"
  echo "|---|---|---|---|---|---|"
  printf '%s' "$rows"
  echo
  echo "What $wine_version says instead of the four figures asked for, for another process:"
  echo "$out" | sed -n 's/^start notes: */- /p' | sed 's/; */\n- /g' | sed '/^- *$/d'
  echo
  echo "¹ NtQuerySystemInformation(SystemHandleInformation), the entries owned by the process."
  echo "² EnumWindows/EnumChildWindows and FindWindowEx(HWND_MESSAGE) for the process: windows only, not"
  echo "  the other USER objects (menus, cursors, timers)."
  echo "³ RssAnon of /proc/PID/status, read through Wine's Z: drive: anonymous memory the process has touched,"
  echo "  which grows with a heap that grows."
  echo "⁴ VirtualQueryEx over the address space, regions committed and private. Not judged: under Wine it does"
  echo "  not follow small allocations from the heap, so it cannot show a small leak."
} > "$result"

echo
cat "$result"
if [ -n "$write_doc" ]; then
  doc_replace_section "$root/docs/benchmarks.md" "soak" "$result"
  echo
  echo "soak: result written to docs/benchmarks.md"
fi
rm -f "$result"
[ "$verdict" = PASS ]

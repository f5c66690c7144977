#!/usr/bin/env bash
# Measures GpuTemp.exe against the least Win32 program that does the same job (bench/baseline),
# under Wine, and prints the figures side by side as median (min-max) over the runs. The table,
# with the command that made it, goes into docs/benchmarks.md.
#   --runs N      runs of each program for each measure (default 7)
#   --seconds S   seconds of ticking per run (default 10)
#   --ticks T     ticks of each program timed per in-process run of TickBench (default 150, 200 ms each)
#   --no-doc      print the table only
# Goals are shown next to the figures, never asserted: the machine is shared and noisy. On a machine
# that cannot run 32-bit programs, the programs are measured in the emulated machine of
# scripts/test-vm.sh, as the tests are, and the table says so.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
command_line="./scripts/bench.sh${*:+ $*}"

runs=7
seconds=10
ticks=150
write_doc=1
measure_into=""  # inside the emulated machine: measure only, into this folder
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --ticks) ticks="$2"; shift 2 ;;
    --no-doc) write_doc=""; shift ;;
    --measure-into) measure_into="$2"; shift 2 ;;
    -h|--help) sed -n '2,9p' "$0"; exit 0 ;;
    *) echo "bench.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

source "$root/bench/doc-section.sh"

exe_dir="$build/bench-exe"
if [ -z "$measure_into" ]; then
  "$root/scripts/build.sh" GpuTemp GpuTempBaseline BenchDriver TickBench nvapi_stand_in
  measured_commit="$(tree_state "$root")"
  # Copies of what was just built: others' builds in the shared build tree cannot swap them mid-run.
  rm -rf "$exe_dir"
  mkdir -p "$exe_dir"
  cp "$build/app/GpuTemp.exe" "$build/bench/GpuTempBaseline.exe" "$build/bench/BenchDriver.exe" \
     "$build/bench/TickBench.exe" "$build/driver-stand-in/nvapi.dll" "$exe_dir/"
  results="$(mktemp -d)"
  trap 'rm -rf "$results"' EXIT
else
  results="$measure_into"
  mkdir -p "$results"
fi
program_exe="$exe_dir/GpuTemp.exe"
baseline_exe="$exe_dir/GpuTempBaseline.exe"
driver="$exe_dir/BenchDriver.exe"
tick_bench="$exe_dir/TickBench.exe"

source "$root/scripts/test-vm.sh"
if [ -z "$measure_into" ] && ! test_vm_native_32bit; then
  # Every figure comes back on the emulated machine's console as "BENCH-RESULT FILE VALUE...".
  echo "bench: this machine cannot run 32-bit programs: the programs are measured in an emulated machine, in a 32-bit prefix"
  test_vm_prepare
  vm_command="$(mktemp)"
  trap 'rm -rf "$results" "$vm_command"' EXIT
  {
    echo '#!/usr/bin/env bash'
    printf 'bash %q --measure-into /tmp/bench-results --runs %q --seconds %q --ticks %q || exit $?\n' \
      "$root/scripts/bench.sh" "$runs" "$seconds" "$ticks"
    echo 'for f in /tmp/bench-results/*; do echo "BENCH-RESULT ${f##*/} $(paste -sd"|" "$f")"; done'
  } >"$vm_command"
  echo "bench: its console goes to build/test-vm-console.log"
  test_vm_run "$root" "$vm_command" || { echo "bench.sh: the measurements failed; see build/test-vm-console.log" >&2; exit 1; }
  tr -d '\r' <"$build/test-vm-console.log" | sed -n 's/^BENCH-RESULT //p' | while read -r file values; do
    echo "$values" | tr '|' '\n' > "$results/$file"
  done
  measured_in="an emulated 64-bit machine (qemu-system-x86_64 without hardware acceleration, 2 virtual CPUs), in a 32-bit Wine prefix, on $(nproc) host cores shared with other work"
else
measured_in="$(nproc) cores shared with other work"
source "$root/scripts/wine-env.sh" "$build/wine-bench"
trap 'wine_env_stop; [ -n "$measure_into" ] || rm -rf "$results"' EXIT
wine_env_start
wine_env_set_stand_in "$exe_dir/nvapi.dll"
declare -A win_path=([program]="$(winepath -w "$program_exe")" [baseline]="$(winepath -w "$baseline_exe")")
declare -A window_class=([program]=TForm2 [baseline]=GpuTempBaseline)

# Temperatures alternate, so every reading changes the caption. No log: writing it costs time.
export NVAPI_STAND_IN="temps=57,58"
cut -d' ' -f1-3 /proc/loadavg | tr ' ' '/' > "$results/load_before"
wine --version | tr ' ' '_' > "$results/wine_version"

# bench_run WHO MODE [TAG]: one BenchDriver run; each key=value it prints is appended to
# $results/WHO.KEY.
bench_run() {
  local who="$1" mode="$2" out
  if ! out="$(wine "$driver" "$mode" "${win_path[$who]}" "${window_class[$who]}" $((seconds * 1000)) | tr -d '\r')"; then
    echo "bench.sh: $mode run of the $who failed:" >&2
    echo "$out" >&2
    exit 1
  fi
  echo "$out" | while IFS='=' read -r key value; do
    [ -n "$key" ] && echo "$value" >> "$results/$who.$key"
  done
  echo "  $who $mode: $(echo "$out" | tr '\n' ' ')"
}

# Page cache, fonts and Wine's own start-up are warm before anything counts.
echo "bench: warm-up runs (not counted)"
wine "$driver" run "${win_path[program]}" TForm2 1000 >/dev/null
wine "$driver" run "${win_path[baseline]}" GpuTempBaseline 1000 >/dev/null

# The order swaps every run, so neither program always runs right after the other.
for mode in run rate; do
  echo "bench: $runs x $mode"
  for i in $(seq "$runs"); do
    if [ $((i % 2)) -eq 1 ]; then order="program baseline"; else order="baseline program"; fi
    for who in $order; do bench_run "$who" "$mode"; done
  done
done

# Both bindings in TickBench share the stand-in, whose temperatures go to the two sides in turn:
# three of them, so that every tick changes each side's caption, as in the runs above.
echo "bench: $runs x $ticks ticks of each, dispatched by one message loop in-process"
tick_bench_run() {  # tick_bench_run STAND_IN_CONFIG PREFIX: appends each key=value to $results/PREFIX.KEY
  local out
  if ! out="$(NVAPI_STAND_IN="$1" wine "$tick_bench" "$ticks" | tr -d '\r')"; then
    echo "bench.sh: TickBench failed:" >&2
    echo "$out" >&2
    exit 1
  fi
  echo "  $(echo "$out" | tr '\n' ' ')"
  echo "$out" | while IFS='=' read -r key value; do [ -n "$key" ] && echo "$value" >> "$results/$2.$key"; done
}
for i in $(seq "$runs"); do tick_bench_run "temps=57,58,59" tick; done
grep -qvx reading "$results/tick.program_path" && { echo "bench.sh: the timed tick did not show a reading" >&2; exit 1; }
echo "bench: $ticks ticks of each without a reading"
tick_bench_run "read=-1" failing
grep -qvx no-reading "$results/failing.program_path" && { echo "bench.sh: the failing reads showed a reading" >&2; exit 1; }
cut -d' ' -f1-3 /proc/loadavg | tr ' ' '/' > "$results/load_after"
fi
[ -n "$measure_into" ] && exit 0
load_before="$(tr '/' ' ' < "$results/load_before")"
load_after="$(tr '/' ' ' < "$results/load_after")"

# ---- The table ----

fmt() { printf "%.${2}f" "$1"; }
# cell FILE DECIMALS: "median (min–max)"
cell() {
  read -r m lo hi < <(stats "$1")
  echo "$(fmt "$m" "$2") ($(fmt "$lo" "$2")–$(fmt "$hi" "$2"))"
}
median_of() { stats "$1" | cut -d' ' -f1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
at_most() { awk -v v="$1" -v goal="$2" 'BEGIN { print (v <= goal ? "met" : "**missed**") }'; }
# Paired ratios program/baseline of run i, as "min–max".
paired_range() {
  paste "$results/program.$1" "$results/baseline.$1" | awk '{ r = $1 / $2; if (NR == 1 || r < lo) lo = r; if (NR == 1 || r > hi) hi = r }
    END { printf "%.2f–%.2f", lo, hi }'
}
row_ratio() {  # LABEL KEY DECIMALS
  local p b r
  p="$(median_of "$results/program.$2")"; b="$(median_of "$results/baseline.$2")"; r="$(ratio "$p" "$b")"
  echo "| $1 | $(cell "$results/program.$2" "$3") | $(cell "$results/baseline.$2" "$3") | $r (runs paired: $(paired_range "$2")) | ≤ 1.10 | $(at_most "$r" 1.10) |"
}

system_dlls="kernel32.dll user32.dll gdi32.dll msvcrt.dll advapi32.dll shell32.dll comctl32.dll ole32.dll"
imports() { i686-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p' | tr -d '\r' | paste -sd' ' -; }
only_system() {
  local dll
  for dll in $(imports "$1" | tr 'A-Z' 'a-z'); do
    case " $system_dlls " in *" $dll "*) ;; *) [[ "$dll" == api-ms-win-* ]] || { echo "**missed** ($dll)"; return; } ;; esac
  done
  echo met
}
size_kib() { awk -v b="$(stat -c %s "$1")" 'BEGIN { printf "%.1f", b / 1024 }'; }

program_size="$(size_kib "$program_exe")"
reads_median="$(median_of "$results/program.changes_per_s")"
reads_verdict="$(awk -v v="$reads_median" 'BEGIN { print (v >= 4.9 && v <= 5.1 ? "met" : "**missed**") }')"
tick_ratio="$(median_of "$results/tick.ratio")"
read -r _ tick_lo tick_hi < <(stats "$results/tick.ratio")
sum_of() { awk '{ s += $1 } END { print s + 0 }' "$1"; }
# per_tick PREFIX WHO: operator new calls per counted tick over the runs, "0.000 (0 in 1050)"
per_tick() {
  local n t
  n="$(sum_of "$results/$1.$2_allocations")"; t="$(sum_of "$results/$1.ticks")"
  awk -v n="$n" -v t="$t" 'BEGIN { printf "%.3f (%d in %d)", n / t, n, t }'
}
allocations_cell() { echo "$(per_tick tick "$1") with a reading, $(per_tick failing "$1") without"; }
alloc_verdict="$(awk -v a="$(sum_of "$results/tick.program_allocations")" -v b="$(sum_of "$results/failing.program_allocations")" \
  'BEGIN { print (a == 0 && b == 0 ? "met" : "**missed**") }')"
gpt="$(sort -u "$results/program.getprocesstimes_cpu_ms" "$results/baseline.getprocesstimes_cpu_ms" | paste -sd' ' -)"

table="$(mktemp)"
{
  echo "Made by \`$command_line\` on $(date -u '+%Y-%m-%d %H:%M UTC'), commit $measured_commit;"
  echo "$(tr '_' ' ' < "$results/wine_version"), in $measured_in (load average $load_before before, $load_after after)."
  echo "Each figure: median (min–max) over $runs runs per program, the two programs alternating; ratios"
  echo "are of the medians, with the range of the run-by-run ratios beside them."
  echo
  echo "| measure | GpuTemp | baseline | GpuTemp / baseline | goal | goal met? |"
  echo "|---|---|---|---|---|---|"
  row_ratio "start-up to first reading shown (ms) ⁰" startup_ms 1
  row_ratio "start-up to window shown (ms) ⁰" window_shown_ms 1
  row_ratio "CPU time over ${seconds} s of ticking (ms) ¹" linux_cpu_ms 1
  row_ratio "peak working set (KiB)" peak_working_set_kib 0
  echo "| readings shown per second ² | $(cell "$results/program.changes_per_s" 3) | $(cell "$results/baseline.changes_per_s" 3) | | 5.0 ± 0.1 | $reads_verdict |"
  echo "| exe size (KiB) | $program_size | $(size_kib "$baseline_exe") | | ≤ 320 | $(at_most "$program_size" 320) |"
  echo "| imported DLLs | $(imports "$program_exe") | $(imports "$baseline_exe") | | system DLLs only | $(only_system "$program_exe") |"
  echo "| one tick dispatched by the message loop (µs) ³ | $(cell "$results/tick.program_tick_us" 1) | $(cell "$results/tick.baseline_tick_us" 1) | $(fmt "$tick_ratio" 3) (runs: $(fmt "$tick_lo" 2)–$(fmt "$tick_hi" 2)) | ≤ 1.10 | $(at_most "$tick_ratio" 1.10) |"
  echo "| heap allocations per dispatched tick ⁴ | $(allocations_cell program) | $(allocations_cell baseline) | | 0, with a reading and without one | $alloc_verdict |"
  echo
  echo "⁰ From just before CreateProcess, polling about every millisecond. The first reading comes with the"
  echo "  first tick, 200 ms after each program starts its timer: the program starts it while loading its"
  echo "  form, before its window exists and the driver is bound; the baseline once its window exists."
  echo "¹ Time on a CPU of all the process's threads, from the Linux scheduler (/proc/PID/task/*/schedstat,"
  echo "  read through Wine's Z: drive). GetProcessTimes on another process does not advance under this Wine"
  echo "  (its differences over the runs: $gpt ms), so it is not the figure shown."
  echo "² Caption changes seen by polling the window about every millisecond, from the first change to the"
  echo "  last over ${seconds} s, in runs of their own (the polling would disturb the CPU figures)."
  echo "³ The path the program's ticks take, measured in one process (bench/TickBench.cpp): WM_TIMER from"
  echo "  GetMessage, timed around DispatchMessage, for the real TForm2's Timer1 (its message-only window,"
  echo "  TTimer, OnTimer, Timer1Timer: driver read, format, caption) at its stored 200 ms, and for a window"
  echo "  of the baseline's class with the baseline's own window procedure (driver read, swprintf into the"
  echo "  stack, SetWindowTextW), ticking half an interval later; both windows shown side by side. $ticks ticks"
  echo "  of each per run after 5 not counted; the median tick per run, then the median over the runs."
  echo "⁴ Calls of a replaced global operator new during those DispatchMessage calls, over every counted"
  echo "  tick of the timed runs (driver reads succeeding), and of one more run whose reads all fail."
} > "$table"

echo
cat "$table"
if [ -n "$write_doc" ]; then
  doc_replace_section "$root/docs/benchmarks.md" "bench" "$table"
  echo
  echo "bench: table written to docs/benchmarks.md"
fi
rm -f "$table"

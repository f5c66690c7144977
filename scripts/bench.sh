#!/usr/bin/env bash
# Measures GpuTemp.exe against the least Win32 program that does the same job (bench/baseline),
# under Wine, and prints the figures side by side as median (min-max) over the runs. The table,
# with the command that made it, goes into docs/benchmarks.md.
#   --runs N      runs of each program for each measure (default 7)
#   --seconds S   seconds of ticking per run (default 10)
#   --ticks T     ticks of each program timed per in-process run of TickBench (default 150, 200 ms each)
#   --before REV  also measures GpuTemp.exe as built from the git revision REV (in build/bench-before),
#                 beside the others in the same run, and prints the figures before a change and after
#                 it (for the change's notes: the doc shows the code as it is, not its history)
#   --phases      measures instead the peak working set at each phase of start-up and after ticking
#                 (default 20 s: --seconds), each program held at points of its code on the way, and
#                 writes that table (bench/StopPoints.h says how it holds them)
#   --huge-pages MODE  in the emulated machine, the kernel's transparent huge pages: madvise (the
#                 default: none for the programs, which never ask for them, as on Windows) or always
#                 (Debian's kernels' own default); --phases then writes a table of its own for MODE
#   --no-doc      print the table only
# The stand-in's reading changes once every 25 ticks (5 s), as a GPU's temperature might, and, as
# the worst case, on every tick.
# Goals are shown next to the figures, never asserted: the machine is shared and noisy. On a machine
# that cannot run 32-bit programs, the programs are measured in the emulated machine of
# scripts/test-vm.sh, as the tests are, and the table says so.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
command_line="./scripts/bench.sh${*:+ $*}"

runs=7
seconds=""
ticks=150
write_doc=1
before_rev=""
phases=""
huge_pages=madvise
measure_into=""  # inside the emulated machine: measure only, into this folder
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --ticks) ticks="$2"; shift 2 ;;
    --no-doc) write_doc=""; shift ;;
    --measure-into) measure_into="$2"; shift 2 ;;
    --before) before_rev="$2"; shift 2 ;;
    --phases) phases=1; shift ;;
    --huge-pages) huge_pages="$2"; shift 2 ;;
    -h|--help) sed -n '2,19p' "$0"; exit 0 ;;
    *) echo "bench.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

[ -n "$seconds" ] || seconds=$([ -n "$phases" ] && echo 20 || echo 10)
[ -z "$phases" ] || [ -z "$before_rev" ] || { echo "bench.sh: --phases measures this tree only, not --before" >&2; exit 2; }
case "$huge_pages" in madvise|always|never) ;; *) echo "bench.sh: --huge-pages is madvise, always or never" >&2; exit 2 ;; esac
source "$root/bench/doc-section.sh"
# The title writes are counted in runs of their own, longer ones: the table's footnote names them
# too, wherever the programs were measured.
title_runs=3
title_seconds=$((seconds * 2))

source "$root/bench/phase-stops.sh"

exe_dir="$build/bench-exe"
if [ -z "$measure_into" ]; then
  "$root/scripts/build.sh" GpuTemp GpuTempBaseline BenchDriver TickBench nvapi_stand_in
  measured_commit="$(tree_state "$root")"
  # Copies of what was just built: others' builds in the shared build tree cannot swap them mid-run.
  rm -rf "$exe_dir"
  mkdir -p "$exe_dir"
  cp "$build/app/GpuTemp.exe" "$build/bench/GpuTempBaseline.exe" "$build/bench/BenchDriver.exe" \
     "$build/bench/TickBench.exe" "$build/driver-stand-in/nvapi.dll" "$exe_dir/"
  # Their link maps, which name the points where --phases holds them.
  cp "$build/app/GpuTemp.map" "$build/bench/GpuTempBaseline.map" "$exe_dir/"
  if [ -n "$before_rev" ]; then
    # The revision's own sources, configured and built apart from this tree.
    before_commit="$(git -C "$root" rev-parse --short "$before_rev^{commit}")"
    echo "bench: building GpuTemp.exe of $before_rev ($before_commit) in build/bench-before"
    rm -rf "$build/bench-before"
    mkdir -p "$build/bench-before/src"
    git -C "$root" archive "$before_commit" | tar -x -C "$build/bench-before/src"
    cmake -S "$build/bench-before/src" -B "$build/bench-before/build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$build/bench-before/src/cmake/toolchain-i686-mingw.cmake" -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$build/bench-before/build" --target GpuTemp >/dev/null
    cp "$build/bench-before/build/app/GpuTemp.exe" "$exe_dir/GpuTempBefore.exe"
  fi
  results="$(mktemp -d)"
  trap 'rm -rf "$results"' EXIT
else
  results="$measure_into"
  mkdir -p "$results"
fi
program_exe="$exe_dir/GpuTemp.exe"
baseline_exe="$exe_dir/GpuTempBaseline.exe"
before_exe="$exe_dir/GpuTempBefore.exe"
driver="$exe_dir/BenchDriver.exe"
tick_bench="$exe_dir/TickBench.exe"

source "$root/scripts/test-vm.sh"
if [ -z "$measure_into" ] && ! test_vm_native_32bit; then
  # Every figure comes back on the emulated machine's console as "BENCH-RESULT FILE VALUE...".
  test_vm_check_root bench.sh || exit 1
  echo "bench: this machine cannot run 32-bit programs: the programs are measured in an emulated machine, in a 32-bit prefix"
  test_vm_prepare
  vm_command="$(mktemp)"
  trap 'rm -rf "$results" "$vm_command"' EXIT
  {
    echo '#!/usr/bin/env bash'
    # The machine is the bench's own: its kernel's setting, not the programs', decides whether an
    # anonymous region of Wine's becomes resident 2 MiB at a time (docs/benchmarks.md).
    echo "echo $huge_pages > /sys/kernel/mm/transparent_hugepage/enabled"
    printf 'bash %q --measure-into /tmp/bench-results --runs %q --seconds %q --ticks %q %s %s || exit $?\n' \
      "$root/scripts/bench.sh" "$runs" "$seconds" "$ticks" "${before_rev:+--before $before_commit}" "${phases:+--phases}"
    echo 'for f in /tmp/bench-results/*; do echo "BENCH-RESULT ${f##*/} $(paste -sd"|" "$f")"; done'
  } >"$vm_command"
  echo "bench: its console goes to build/test-vm-console.log"
  test_vm_run "$root" "$vm_command" || { echo "bench.sh: the measurements failed; see build/test-vm-console.log" >&2; exit 1; }
  tr -d '\r' <"$build/test-vm-console.log" | sed -n 's/^BENCH-RESULT //p' | while read -r file values; do
    echo "$values" | tr '|' '\n' > "$results/$file"
  done
  measured_in="an emulated 64-bit machine (qemu-system-x86_64 without hardware acceleration, 2 virtual CPUs, Debian $TEST_VM_RELEASE with its kernel), in a 32-bit Wine prefix, on $(host_kind)"
else
measured_in="$(host_kind native)"
[ -n "$measure_into" ] || [ "$huge_pages" = madvise ] ||
  echo "bench.sh: --huge-pages sets the emulated machine's kernel only; this kernel's own setting stays" >&2
source "$root/scripts/wine-env.sh" "$build/wine-bench"
trap 'wine_env_stop; [ -n "$measure_into" ] || rm -rf "$results"' EXIT
wine_env_start
wine_env_set_stand_in "$exe_dir/nvapi.dll"
declare -A win_path=([program]="$(winepath -w "$program_exe")" [baseline]="$(winepath -w "$baseline_exe")")
declare -A window_class=([program]=TForm2 [baseline]=GpuTempBaseline [before]=TForm2)
everyone="program baseline"
if [ -n "$before_rev" ]; then
  win_path[before]="$(winepath -w "$before_exe")"
  everyone="program baseline before"
fi

# The reading as a GPU gives it, changing once every 25 ticks (5 s), and the worst case, a change on
# every tick. No log in the timed runs: writing it costs time.
steady="temps=57,58;repeat=25"
every_tick="temps=57,58"
cut -d' ' -f1-3 /proc/loadavg | tr ' ' '/' > "$results/load_before"
wine --version | tr ' ' '_' > "$results/wine_version"
# Transparent huge pages: where the kernel gives them to any anonymous memory ("always"), a region
# the program touches may become resident 2 MiB at a time, which the peak working set counts.
huge_page_setting > "$results/huge_pages"

# The rest of the desktop, whose CPU time the run mode reads beside the program's: the Wine server
# of this prefix and the X server of the display. On Windows their work is the window manager's
# and the taskbar's: redrawing a title and its button, telling accessibility clients.
desktop_pids() {
  local dir pid server="" x="${wine_env_started_xvfb:-}" display="${DISPLAY#*:}"
  display="${display%%.*}"
  for dir in /proc/[0-9]*; do
    pid="${dir#/proc/}"
    case "$(readlink "$dir/exe" 2>/dev/null)" in
      */wineserver*) tr '\0' '\n' < "$dir/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && server="$pid" ;;
      */Xvfb|*/Xorg) if [ -z "$x" ] && tr '\0' ' ' < "$dir/cmdline" 2>/dev/null | grep -q " :$display "; then x="$pid"; fi ;;
    esac
  done
  [ -n "$server" ] && [ -n "$x" ] || { echo "bench.sh: cannot find the Wine server ($server) or the X server ($x)" >&2; return 1; }
  echo "$server $x"
}
desktop="$(desktop_pids)"
export BENCH_DESKTOP_PIDS="$desktop"
echo "bench: the rest of the desktop: Wine server and X server, Linux pids $BENCH_DESKTOP_PIDS"

# save_figures WHO TAG OUTPUT: each key=value of OUTPUT is appended to $results/WHO.TAG.KEY.
save_figures() {
  echo "$3" | while IFS='=' read -r key value; do
    [ -n "$key" ] && echo "$value" >> "$results/$1.$2.$key"
  done
}

# bench_run WHO MODE TAG STAND_IN_CONFIG: one BenchDriver run.
bench_run() {
  local who="$1" mode="$2" tag="$3" out
  if ! out="$(NVAPI_STAND_IN="$4" wine "$driver" "$mode" "${win_path[$who]}" "${window_class[$who]}" $((seconds * 1000)) | tr -d '\r')"; then
    echo "bench.sh: $mode run of the $who failed:" >&2
    echo "$out" >&2
    exit 1
  fi
  save_figures "$who" "$tag" "$out"
  echo "  $who $tag: $(echo "$out" | tr '\n' ' ')"
}

# titles_run WHO: title writes counted by the stand-in, which logs them; a run of its own, since
# the log costs time.
titles_run() {
  local who="$1" log="$results/titles-$1.log" out
  if ! out="$(NVAPI_STAND_IN="$steady;titles=${window_class[$who]};log=$(winepath -w "$log")" wine "$driver" titles \
      "${win_path[$who]}" "${window_class[$who]}" "$(winepath -w "$log")" $((title_seconds * 1000)) | tr -d '\r')"; then
    echo "bench.sh: titles run of the $who failed:" >&2
    echo "$out" >&2
    exit 1
  fi
  save_figures "$who" titles "$out"
  echo "  $who titles: $(echo "$out" | tr '\n' ' ')"
}

# in_turn I WHO...: the programs, starting with the (I mod N)th, so that none always runs first.
in_turn() {
  local i="$1" k
  shift
  local list=("$@")
  for k in $(seq 0 $(($# - 1))); do echo "${list[$(((i + k) % $#))]}"; done
}

# Page cache, fonts and Wine's own start-up are warm before anything counts.
echo "bench: warm-up runs (not counted)"
for who in $everyone; do
  NVAPI_STAND_IN="$steady" wine "$driver" run "${win_path[$who]}" "${window_class[$who]}" 1000 >/dev/null
done

declare -A link_map=([program]="$(winepath -w "$exe_dir/GpuTemp.map")" [baseline]="$(winepath -w "$exe_dir/GpuTempBaseline.map")")

# phases_run WHO: one run held at each stop of WHO, then ticking for $seconds s.
phases_run() {
  local who="$1" out stops
  if [ "$who" = program ]; then stops=("${program_stops[@]}"); else stops=("${baseline_stops[@]}"); fi
  if ! out="$(NVAPI_STAND_IN="$steady" wine "$driver" phases "${win_path[$who]}" "${window_class[$who]}" \
      "${link_map[$who]}" $((seconds * 1000)) "${stops[@]}" | tr -d '\r')"; then
    echo "bench.sh: phases run of the $who failed:" >&2
    echo "$out" >&2
    exit 1
  fi
  save_figures "$who" phases "$out"
  echo "  $who phases: $(echo "$out" | grep -E '(peak_working_set|huge_pages)_kib|exit_code' | tr '\n' ' ')"
}

if [ -n "$phases" ]; then
echo "bench: $runs x phases, held at each, then $seconds s of ticking"
for i in $(seq "$runs"); do
  for who in $(in_turn "$i" program baseline); do phases_run "$who"; done
done
echo "bench: $runs x run without stops, $seconds s of ticking"
for i in $(seq "$runs"); do
  for who in $(in_turn "$i" program baseline); do bench_run "$who" run plain "$steady"; done
done
else
echo "bench: $runs x run, the reading changing every 25 ticks"
for i in $(seq "$runs"); do
  for who in $(in_turn "$i" $everyone); do bench_run "$who" run steady "$steady"; done
done
echo "bench: $runs x run, the reading changing every tick"
for i in $(seq "$runs"); do
  for who in $(in_turn "$i" program baseline); do bench_run "$who" run worst "$every_tick"; done
done
echo "bench: $runs x rate, the reading changing every tick"
for i in $(seq "$runs"); do
  for who in $(in_turn "$i" program baseline); do bench_run "$who" rate rate "$every_tick"; done
done
echo "bench: $title_runs x titles over $title_seconds s, the reading changing every 25 ticks"
for i in $(seq "$title_runs"); do
  for who in $(in_turn "$i" $everyone); do titles_run "$who"; done
done

# Both bindings in TickBench share the stand-in, whose temperatures go to the two sides in turn:
# three of them, so that every tick changes each side's caption, as in the runs above; or each
# repeated for 50 reads, 25 ticks of each side.
echo "bench: $runs x $ticks ticks of each, dispatched by one message loop in-process"
tick_bench_run() {  # tick_bench_run STAND_IN_CONFIG PREFIX: appends each key=value to $results/PREFIX.KEY
  local out
  if ! out="$(NVAPI_STAND_IN="$1" wine "$tick_bench" "$ticks" | tr -d '\r')"; then
    echo "bench.sh: TickBench failed:" >&2
    echo "$out" >&2
    exit 1
  fi
  echo "  $2: $(echo "$out" | tr '\n' ' ')"
  echo "$out" | while IFS='=' read -r key value; do [ -n "$key" ] && echo "$value" >> "$results/$2.$key"; done
}
for i in $(seq "$runs"); do
  tick_bench_run "temps=57,58,59" tick
  tick_bench_run "temps=57,58;repeat=50" tick_steady
done
grep -qvx reading "$results/tick.program_path" && { echo "bench.sh: the timed tick did not show a reading" >&2; exit 1; }
echo "bench: $ticks ticks of each without a reading"
tick_bench_run "read=-1" failing
grep -qvx no-reading "$results/failing.program_path" && { echo "bench.sh: the failing reads showed a reading" >&2; exit 1; }
fi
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
  echo "| $1 | $(cell "$results/program.$2" "$3") | $(cell "$results/baseline.$2" "$3") | $r (runs paired: $(paired_range "$2")) | ≤ 1.05 | $(at_most "$r" 1.05) |"
}

# ---- The phases' table (--phases) ----

if [ -n "$phases" ]; then
  # The phases in GpuTemp's order, each "KEY|what has happened by then"; the baseline has no form.
  phase_rows=(
    "start|the process made, none of its code run yet: Wine's own start"
    "exe|the exe and its imports loaded and initialised, with the manifest (what the program must have: Common Controls 6, per-monitor DPI awareness); its entry point reached"
    "runtimes|the C and C++ runtimes initialised and static objects made (\`wWinMain\` entered)"
    "form|the form read from its description (what the program must have), with its timer (\`FormLoader::Load\` returned)"
    "window|the window and its icons made: the icon \`MAINICON\` (what the program must have), in both (GpuTemp: \`TForm::CreateWindowForForm\` returned; baseline: \`CreateWindowExW\`)"
    "driver|the driver loaded and bound (GpuTemp: \`bindThermalSensor\` returned; baseline: at its next call, \`LoadIconW\`)"
    "shown|the window shown (\`ShowWindow\` returned)"
    "tick|the first tick of the 200 ms timer (what the program must have): the first reading in the title (\`SetWindowTextW\` returned)"
    "ticking|${seconds} s of ticks"
  )
  # order WHO: the keys of WHO's phases in the order WHO reaches them.
  order() {
    local stop stops
    if [ "$1" = program ]; then stops=("${program_stops[@]}"); else stops=("${baseline_stops[@]}"); fi
    echo start
    for stop in "${stops[@]}"; do echo "${stop%%=*}"; done
    echo ticking
  }
  # growth WHO KEY: median (min–max) over the runs of what the peak grew by over the phase KEY.
  growth() {
    local previous
    previous="$(order "$1" | grep -x -B1 "$2" | head -n 1)"
    [ "$previous" != "$2" ] || { echo "—"; return; }
    local diffs
    diffs="$(mktemp)"
    paste "$results/$1.phases.$2.peak_working_set_kib" "$results/$1.phases.$previous.peak_working_set_kib" |
      awk '{ print $1 - $2 }' > "$diffs"
    echo "+$(cell "$diffs" 0)" | sed 's/+-/−/'
    rm -f "$diffs"
  }
  # huge_runs FILE: in how many runs anonymous memory was in huge pages (FILE: their KiB, run by run).
  huge_runs() {
    local file="$1"
    [ -f "$file" ] || { echo "?"; return; }
    awk '$1 > 0 { n++ } END { printf "%d of %d", n, NR }' "$file"
  }
  peak_cell() {  # WHO KEY
    local file="$results/$1.phases.$2.peak_working_set_kib"
    if [ -f "$file" ]; then cell "$file" 0; else echo "— (no form)"; fi
  }
  phase_ratio() {  # KEY: where both programs have done the same by then
    local p="$results/program.phases.$1.peak_working_set_kib" b="$results/baseline.phases.$1.peak_working_set_kib"
    [ -f "$p" ] && [ -f "$b" ] || return 0
    [ "$(order program | sed -n "1,/^$1\$/p" | grep -vx form | sort | paste -sd' ')" = \
      "$(order baseline | sed -n "1,/^$1\$/p" | sort | paste -sd' ')" ] || { echo "—"; return 0; }
    ratio "$(median_of "$p")" "$(median_of "$b")"
  }
  resident_row() {  # LABEL FIGURE
    local p b
    p="$(median_of "$results/program.phases.ticking.$2")"
    b="$(median_of "$results/baseline.phases.ticking.$2")"
    echo "| $1 | $(fmt "$p" 0) | $(fmt "$b" 0) | $(awk -v p="$p" -v b="$b" 'BEGIN { printf "%+d", p - b }') |"
  }
  plain_ratio="$(ratio "$(median_of "$results/program.plain.peak_working_set_kib")" "$(median_of "$results/baseline.plain.peak_working_set_kib")")"
  table="$(mktemp)"
  {
    echo "Made by \`$command_line\` on $(date -u '+%Y-%m-%d %H:%M UTC'), commit $measured_commit;"
    echo "$(tr '_' ' ' < "$results/wine_version"), in $measured_in (load average $load_before before, $load_after after);"
    echo "the kernel's transparent huge pages: $(cat "$results/huge_pages")."
    echo "Each figure: the peak working set in KiB, median (min–max) over $runs runs per program, the two"
    echo "programs alternating, each held at the end of every phase in turn (bench/StopPoints.h). The growth"
    echo "is over the phase, from the one before it in that program's own order, run by run."
    echo
    echo "| peak working set once | GpuTemp | baseline | GpuTemp / baseline | GpuTemp's growth | baseline's growth | runs with a huge page: GpuTemp; baseline |"
    echo "|---|---|---|---|---|---|---|"
    for row in "${phase_rows[@]}"; do
      key="${row%%|*}"
      echo "| ${row#*|} | $(peak_cell program "$key") | $(peak_cell baseline "$key") | $(phase_ratio "$key") | $(growth program "$key") | $([ -f "$results/baseline.phases.$key.peak_working_set_kib" ] && growth baseline "$key" || echo "—") | $(huge_runs "$results/program.phases.$key.huge_pages_kib"); $(huge_runs "$results/baseline.phases.$key.huge_pages_kib") |"
    done
    echo "| ${seconds} s of ticks, run without stops (\`BenchDriver run\`) | $(cell "$results/program.plain.peak_working_set_kib" 0) | $(cell "$results/baseline.plain.peak_working_set_kib" 0) | $plain_ratio (runs paired: $(paired_range plain.peak_working_set_kib)) | | | $(huge_runs "$results/program.plain.huge_pages_kib"); $(huge_runs "$results/baseline.plain.huge_pages_kib") |"
    echo
    echo "Goal: at most 1.05 × the baseline after ${seconds} s of ticks, run without stops: $(at_most "$plain_ratio" 1.05)."
    echo
    echo "What is resident after the ${seconds} s of ticks, by what it is mapped from (/proc/PID/smaps of the"
    echo "Wine process; KiB, medians over the runs held at each phase):"
    echo
    echo "| resident | GpuTemp | baseline | difference |"
    echo "|---|---|---|---|"
    resident_row "the exe's image" resident_exe_kib
    resident_row "the driver's image (the stand-in)" resident_driver_kib
    resident_row "the images of Wine's Windows DLLs" resident_system_dlls_kib
    resident_row "Wine's Unix side and the Linux libraries" resident_unix_libraries_kib
    resident_row "fonts and fontconfig's caches" resident_fonts_kib
    resident_row "other files (Wine's locale tables, the theme)" resident_other_files_kib
    resident_row "shared memory" resident_shared_kib
    resident_row "anonymous memory (heaps, stacks)" resident_anonymous_kib
    resident_row "of which in transparent huge pages" huge_pages_kib
  } > "$table"
  echo
  cat "$table"
  if [ -n "$write_doc" ]; then
    section=phases
    [ "$huge_pages" = madvise ] || [ "$measured_in" = "${measured_in#an emulated}" ] || section="phases-huge-pages-$huge_pages"
    doc_replace_section "$root/docs/benchmarks.md" "$section" "$table"
    echo
    echo "bench: table written to docs/benchmarks.md"
  fi
  rm -f "$table"
  exit 0
fi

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
reads_median="$(median_of "$results/program.rate.changes_per_s")"
reads_verdict="$(awk -v v="$reads_median" 'BEGIN { print (v >= 4.9 && v <= 5.1 ? "met" : "**missed**") }')"
tick_row() {  # LABEL PREFIX: one dispatched tick, program beside baseline
  local r lo hi
  r="$(median_of "$results/$2.ratio")"
  read -r _ lo hi < <(stats "$results/$2.ratio")
  echo "| $1 | $(cell "$results/$2.program_tick_us" 1) | $(cell "$results/$2.baseline_tick_us" 1) | $(fmt "$r" 3) (runs: $(fmt "$lo" 2)–$(fmt "$hi" 2)) | ≤ 1.05 | $(at_most "$r" 1.05) |"
}
sum_of() { awk '{ s += $1 } END { print s + 0 }' "$1"; }
# per_tick PREFIX WHO: operator new calls per counted tick over the runs, "0.000 (0 in 1050)"
per_tick() {
  local n t
  n="$(sum_of "$results/$1.$2_allocations")"; t="$(sum_of "$results/$1.ticks")"
  awk -v n="$n" -v t="$t" 'BEGIN { printf "%.3f (%d in %d)", n / t, n, t }'
}
allocations_cell() {
  echo "$(per_tick tick "$1") changing every tick, $(per_tick tick_steady "$1") every 25 ticks, $(per_tick failing "$1") without a reading"
}
alloc_verdict="$(awk -v a="$(sum_of "$results/tick.program_allocations")" -v s="$(sum_of "$results/tick_steady.program_allocations")" \
  -v b="$(sum_of "$results/failing.program_allocations")" 'BEGIN { print (a == 0 && s == 0 && b == 0 ? "met" : "**missed**") }')"
gpt="$(cat "$results"/{program,baseline}.{steady,worst}.getprocesstimes_cpu_ms | sort -u | paste -sd' ' -)"
# Title writes per minute against the reading's changes per minute, run by run: met when they are
# equal in every run.
title_changes="$(median_of "$results/program.titles.reading_changes_per_min")"
titles_verdict="$(paste "$results/program.titles.title_writes" "$results/program.titles.reading_changes" |
  awk '$1 != $2 { bad = 1 } END { print (bad ? "**missed**" : "met") }')"
titles_pairs() {  # WHO: "writes/changes" of each run
  paste -d/ "$results/$1.titles.title_writes" "$results/$1.titles.reading_changes" | paste -sd' ' -
}

table="$(mktemp)"
{
  echo "Made by \`$command_line\` on $(date -u '+%Y-%m-%d %H:%M UTC'), commit $measured_commit;"
  echo "$(tr '_' ' ' < "$results/wine_version"), in $measured_in (load average $load_before before, $load_after after);"
  echo "the kernel's transparent huge pages: $(cat "$results/huge_pages")."
  echo "Each figure: median (min–max) over $runs runs per program, the two programs alternating; ratios"
  echo "are of the medians, with the range of the run-by-run ratios beside them, except in the two rows of"
  echo "one dispatched tick ³, whose ratio is the median of the run-by-run ratios (each run times both"
  echo "programs' ticks in one process, side by side)."
  echo
  echo "| measure | GpuTemp | baseline | GpuTemp / baseline | goal | goal met? |"
  echo "|---|---|---|---|---|---|"
  row_ratio "start-up to first reading shown (ms) ⁰" steady.startup_ms 1
  row_ratio "start-up to window shown (ms) ⁰" steady.window_shown_ms 1
  row_ratio "CPU time over ${seconds} s of ticking, reading changing every 25 ticks (ms) ¹" steady.linux_cpu_ms 1
  row_ratio "CPU time over ${seconds} s of ticking, reading changing every tick (ms) ¹" worst.linux_cpu_ms 1
  row_ratio "the rest of the desktop's CPU per minute, reading changing every 25 ticks (ms) ⁵" steady.desktop_cpu_ms_per_min 1
  row_ratio "the rest of the desktop's CPU per minute, reading changing every tick (ms) ⁵" worst.desktop_cpu_ms_per_min 1
  echo "| title writes per minute, reading changing every 25 ticks ⁶ | $(cell "$results/program.titles.title_writes_per_min" 1) | $(cell "$results/baseline.titles.title_writes_per_min" 1) | | the reading's changes per minute ($(fmt "$title_changes" 1)), run by run | $titles_verdict |"
  row_ratio "peak working set (KiB)" steady.peak_working_set_kib 0
  echo "| readings shown per second, reading changing every tick ² | $(cell "$results/program.rate.changes_per_s" 3) | $(cell "$results/baseline.rate.changes_per_s" 3) | | 5.0 ± 0.1 | $reads_verdict |"
  echo "| exe size (KiB), built with $(exe_toolchain) | $program_size | $(size_kib "$baseline_exe") | | ≤ 320 | $(at_most "$program_size" 320) |"
  echo "| imported DLLs | $(imports "$program_exe") | $(imports "$baseline_exe") | | system DLLs only | $(only_system "$program_exe") |"
  tick_row "one tick dispatched by the message loop, reading changing every tick (µs) ³" tick
  tick_row "one tick dispatched by the message loop, reading changing every 25 ticks (µs) ³" tick_steady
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
  echo "  GetMessage, timed around DispatchMessage, for the real TForm2's Timer1 (its window's procedure, TTimer,"
  echo "  OnTimer, Timer1Timer: driver read, format, caption) at its stored 200 ms, and for a window of the"
  echo "  baseline's class with the baseline's own window procedure (driver read, swprintf into the stack, a"
  echo "  comparison with the title it last wrote, SetWindowTextW on a change), ticking half an interval later;"
  echo "  both windows shown side by side, both with the program's icon. $ticks ticks of each per run after 5"
  echo "  not counted; the median tick per run, then the median"
  echo "  over the runs. The two sides share the stand-in's reads: changing every 25 ticks of each side is"
  echo "  \`temps=57,58;repeat=50\`, and the median tick is then one that writes nothing."
  echo "⁴ Calls of a replaced global operator new during those DispatchMessage calls, over every counted"
  echo "  tick of the timed runs (driver reads succeeding), and of one more run whose reads all fail."
  echo "⁵ CPU time of the Wine server of the bench's prefix and of the X server (/proc/PID/task/*/schedstat),"
  echo "  over the same ${seconds} s as the program's CPU time, per minute. Under Wine these two do what the"
  echo "  window manager and the taskbar do on Windows when a title changes. Other work on the machine"
  echo "  does not run in them; the bench's own Wine programs are idle meanwhile."
  echo "⁶ Counted by the driver stand-in in each program's process (\`titles=CLASS\`: a hook on the window's"
  echo "  thread counting WM_SETTEXT to the main window), over ${title_seconds} s after the first reading, in"
  echo "  $title_runs runs of each with the stand-in's log on. Title writes / reading changes of each run:"
  echo "  GpuTemp $(titles_pairs program); baseline $(titles_pairs baseline)."
} > "$table"
before_table="$(mktemp)"
{
  if [ -n "$before_rev" ]; then
    echo "Before and after the change, in the same run: GpuTemp.exe built from \`$before_rev\` (commit $before_commit)"
    echo "beside the one measured above, with the reading changing every 25 ticks."
    echo
    echo "| measure | GpuTemp before | GpuTemp | baseline | GpuTemp / GpuTemp before |"
    echo "|---|---|---|---|---|"
    before_row() {  # LABEL KEY DECIMALS
      echo "| $1 | $(cell "$results/before.$2" "$3") | $(cell "$results/program.$2" "$3") | $(cell "$results/baseline.$2" "$3") | $(ratio "$(median_of "$results/program.$2")" "$(median_of "$results/before.$2")") |"
    }
    before_row "title writes per minute ⁶" titles.title_writes_per_min 1
    before_row "the rest of the desktop's CPU per minute (ms) ⁵" steady.desktop_cpu_ms_per_min 1
    before_row "GpuTemp's own CPU time over ${seconds} s of ticking (ms) ¹" steady.linux_cpu_ms 1
  fi
} > "$before_table"

echo
cat "$table"
[ ! -s "$before_table" ] || { echo; cat "$before_table"; }
if [ -n "$write_doc" ]; then
  doc_replace_section "$root/docs/benchmarks.md" "bench" "$table"
  echo
  echo "bench: table written to docs/benchmarks.md"
fi
rm -f "$table" "$before_table"

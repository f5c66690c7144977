#!/usr/bin/env bash
# Runs ./scripts/run.sh without a DISPLAY, as a person on a server would, and checks what the
# terminal shows and the exit code.
#   simulated_readings     --simulated-gpu --seconds 3: a reading of the stand-in among the titles,
#                          labelled as simulated; exit code 0
#   message_box_answered   no driver; Enter answers the box: the box's text, then the stored title
#                          "GPU Zarno..", then (only then) the close after the seconds; exit code 0
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
log="$scratch/terminal"

failures=0
check() {  # check DESCRIPTION COMMAND...
  if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
# line_of PATTERN: number of the first line of the terminal matching PATTERN (extended), or 0.
line_of() { grep -nE -m1 "$1" "$log" | cut -d: -f1 | grep . || echo 0; }
absent() { ! grep -qE "$1" "$log"; }
in_order() {  # in_order PATTERN...: each appears, after the one before
  local previous=0 pattern line
  for pattern in "$@"; do
    line="$(line_of "$pattern")"
    [ "$line" -gt "$previous" ] || return 1
    previous="$line"
  done
}

reading='^GpuTemp: GPU 현재온도 = [0-9]+$'
case "${1:-}" in
  simulated_readings)
    env -u DISPLAY "$root/scripts/run.sh" --simulated-gpu --seconds 3 </dev/null >"$log" 2>&1
    status=$?
    cat "$log"
    # The stand-in's own wave, 55 to 65: a reading that came from it through the real program.
    check "a simulated reading among the printed titles" grep -qE '^GpuTemp: GPU 현재온도 = (5[5-9]|6[0-5])$' "$log"
    check "labelled as simulated before the first reading" in_order 'SIMULATED GPU' "$reading"
    check "the exit code printed last is 0" in_order "$reading" '^GpuTemp exited with code 0$'
    check "run.sh's exit code is 0" [ "$status" -eq 0 ]
    ;;
  message_box_answered)
    mkfifo "$scratch/keyboard"
    exec 3<>"$scratch/keyboard"
    env -u DISPLAY "$root/scripts/run.sh" --seconds 10 <"$scratch/keyboard" >"$log" 2>&1 &
    pid=$!
    answered=""
    while kill -0 "$pid" 2>/dev/null; do
      if [ -z "$answered" ] && grep -q "^GpuTemp message box .*Couldn't find nvidia dll" "$log"; then
        echo >&3  # Enter
        answered=1
      fi
      sleep 0.5
    done
    wait "$pid"
    status=$?
    cat "$log"
    check "the box was shown and answered" [ -n "$answered" ]
    check "the box, then the stored title, then the close after the seconds, then exit code 0" \
      in_order "^GpuTemp message box .*Couldn't find nvidia dll" '^GpuTemp: GPU Zarno\.\.$' \
               'seconds are up: closing the window' '^GpuTemp exited with code 0$'
    check "no reading without a driver" absent "$reading"
    check "run.sh's exit code is 0" [ "$status" -eq 0 ]
    ;;
  *) echo "usage: $0 simulated_readings|message_box_answered" >&2; exit 2 ;;
esac
[ "$failures" -eq 0 ]

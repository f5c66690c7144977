#!/usr/bin/env bash
# Builds GpuTemp.exe and runs it under Wine, in a prefix of the project's own: on this machine when
# it runs 32-bit programs, otherwise inside the emulated machine of scripts/test-vm.sh (made
# first when missing). With a DISPLAY the window opens on it. Without one this terminal is the
# window: it shows each title and each message box; Enter presses OK on the box, Ctrl-C closes the
# window. Either way the program's exit code is printed and is run.sh's own.
#   --simulated-gpu   put the stand-in of the NVIDIA driver into that prefix, so that a machine
#                     without an NVIDIA GPU shows (simulated) live readings
#   --seconds N       close the window N seconds after the program first shows something
#   --stand-in S      with --simulated-gpu: the stand-in's settings, e.g. temps=64 (see
#                     driver-stand-in/NvApiStandIn.cpp); by default a slow wave around 60
#   --virtual-desktop WxH   open the window in a Wine desktop of that size, which draws the title
#                     bar itself (for a display without a window manager)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"

simulated=""
seconds=""
stand_in=""
desktop=""
while [ $# -gt 0 ]; do
  case "$1" in
    --simulated-gpu) simulated=1; shift ;;
    --seconds)
      [[ "${2:-}" =~ ^[0-9]+$ ]] || { echo "run.sh: --seconds needs a whole number of seconds" >&2; exit 2; }
      seconds="$2"; shift 2 ;;
    --stand-in) stand_in="${2:-}"; shift 2 ;;
    --virtual-desktop)
      [[ "${2:-}" =~ ^[0-9]+x[0-9]+$ ]] || { echo "run.sh: --virtual-desktop needs a size such as 640x480" >&2; exit 2; }
      desktop="$2"; shift 2 ;;
    -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
    *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

say() { echo "run.sh: $*"; }
fail() { echo "run.sh: $*" >&2; exit 1; }

"$root/scripts/build.sh" GpuTemp nvapi_stand_in TerminalWindow ||
  fail "the build, or installing what it needs, failed (see above)"

# A DISPLAY given must answer: opening the window elsewhere would leave the user looking at nothing.
if [ -n "${DISPLAY:-}" ] && ! xdpyinfo >/dev/null 2>&1; then
  fail "no X server answers on DISPLAY=$DISPLAY: start it (or fix DISPLAY and XAUTHORITY), or unset DISPLAY to see GpuTemp in this terminal"
fi

program_args=()
[ -n "$seconds" ] && program_args+=(--close-after "$seconds")
if [ -n "$simulated" ]; then
  say "SIMULATED GPU - the readings come from the stand-in driver (driver-stand-in/), not from hardware."
fi
if [ -n "${DISPLAY:-}" ]; then
  say "the window opens on DISPLAY=$DISPLAY; its title is shown here too. Ctrl-C closes it."
else
  say "no DISPLAY: this terminal shows GpuTemp's window. Enter presses OK on a message box, Ctrl-C closes the window."
fi

# The terminal of the program: FIFOs to and from TerminalWindow.exe, whichever machine runs it.
# Opened for reading and writing here, so that no open waits for the other side.
run_dir="$(mktemp -d /var/tmp/gputemp-run.XXXXXX)"
output="$run_dir/output"
runner_pid=""
cleanup() {
  if [ -n "$runner_pid" ] && kill -0 "$runner_pid" 2>/dev/null; then kill "$runner_pid" 2>/dev/null || true; fi
  [ -z "${stop_wine:-}" ] || wine_env_stop
  rm -rf "$run_dir"
}
trap cleanup EXIT

# forward_terminal PID: until PID ends, shows what the program shows and passes on the user's
# answers: each line typed (an empty one presses OK on the box), Ctrl-C as "close". A second Ctrl-C
# stops PID at once. Returns once everything shown has been printed.
forward_terminal() {
  local pid="$1" line closing="" stdin_open=1 status ended_at=""
  exec 3<>"$run_dir/terminal.in" 4<>"$run_dir/terminal.out"
  # Everything the program writes comes before the end mark, which is written once PID has ended.
  local end_mark="run.sh-end-of-output-$$"
  while IFS= read -r line <&4; do
    [ "$line" = "$end_mark" ] && break
    line="${line%$'\r'}"
    [ -n "$line" ] || continue  # a serial line may add line ends of its own
    printf '%s\n' "$line" | tee -a "$output"
  done &
  local printer=$!
  trap 'if [ -n "$closing" ]; then say "stopping at once"; stop_at_once "$pid"; else
          closing=1; say "closing the window (Ctrl-C again stops at once)"; echo close >&3; fi' INT
  local last_close=$SECONDS
  while kill -0 "$pid" 2>/dev/null; do
    if [ -n "$stdin_open" ]; then
      if IFS= read -r -t 1 line; then
        echo "$line" >&3
      else
        status=$?
        [ "$status" -gt 128 ] || stdin_open=""  # timed out (or a signal), or the input ended
      fi
    else
      sleep 1
    fi
    # The program has ended, but what ran it has not stopped within a minute: stop it.
    if [ -z "$ended_at" ] && [ -n "$(exit_code_shown)" ]; then ended_at=$SECONDS; fi
    if [ -n "$ended_at" ] && [ $((SECONDS - ended_at)) -ge 60 ]; then stop_at_once "$pid"; fi
    # A close sent before the program reads its input may be lost: send it again now and then.
    if [ -n "$closing" ] && [ $((SECONDS - last_close)) -ge 3 ]; then echo close >&3; last_close=$SECONDS; fi
  done
  trap - INT
  wait "$pid" 2>/dev/null || true
  echo "$end_mark" >&4
  wait "$printer" || true
}

stop_at_once() {
  kill "$1" 2>/dev/null || true
  [ ! -f "$run_dir/qemu.pid" ] || kill "$(cat "$run_dir/qemu.pid")" 2>/dev/null || true
}
mkfifo "$run_dir/terminal.in" "$run_dir/terminal.out"
exit_code_shown() { [ ! -f "$output" ] || sed -n 's/^GpuTemp exited with code \([0-9]*\)$/\1/p' "$output" | tail -n 1; }

source "$root/scripts/test-vm.sh"
if test_vm_native_32bit; then
  source "$root/scripts/wine-env.sh" "$build/wine-run"
  stop_wine=1
  trap "exit 130" INT TERM  # so that the EXIT trap cleans up while preparing
  wine_env_check_32bit
  wine_env_start_user_display
  wine_env_start_prefix
  wine_env_install_fonts
  if [ -n "$simulated" ]; then wine_env_set_stand_in "$build/driver-stand-in/nvapi.dll"; else wine_env_set_stand_in ""; fi
  export NVAPI_STAND_IN="$stand_in"
  wine_env_set_desktop "$desktop"
  program="$(winepath -w "$build/app/GpuTemp.exe")"
  trap - INT
  # A session of its own: Ctrl-C in this terminal reaches run.sh only, which closes the window.
  setsid wine "$build/terminal-window/TerminalWindow.exe" "${program_args[@]}" "$program" \
    <"$run_dir/terminal.in" >"$run_dir/terminal.out" 2>>"$build/run-wine.log" &
  runner_pid=$!
  forward_terminal "$runner_pid"
  code="$(exit_code_shown)"
  [ -n "$code" ] || fail "GpuTemp did not run to its end under Wine; Wine's messages are in build/run-wine.log"
  exit "$code"
fi

# ---- In the emulated machine ----
test_vm_check_root run.sh || exit 1
say "this machine cannot run 32-bit programs: GpuTemp runs under Wine in an emulated machine (slow)"
command -v qemu-system-x86_64 >/dev/null ||
  fail "qemu-system-x86_64 is missing, and this machine cannot run GpuTemp without it: install Debian's qemu-system-x86 package (apt-get install qemu-system-x86), or use a machine that runs 32-bit programs"
test_vm_prepare ||
  fail "the emulated machine could not be made (see the messages above): it needs the Debian mirror of this machine's apt sources, debootstrap, squashfs-tools and qemu-user-static, and about 3 GB free in $(dirname "$TEST_VM_CACHE")"

# The machine's Wine prefix: kept from an earlier run, or made now and sent back for later runs.
test_vm_offer_run_prefix "$run_dir"
guest_prefix="$run_prefix"

guest_display=""
cookie=""
if [ -n "${DISPLAY:-}" ]; then
  # The machine reaches this display through a forward that connects to its X socket here.
  if [[ "$DISPLAY" =~ ^(unix)?:([0-9]+)(\.[0-9]+)?$ ]]; then
    connect="UNIX-CONNECT:/tmp/.X11-unix/X${BASH_REMATCH[2]}"
  elif [[ "$DISPLAY" =~ ^([^:/]+):([0-9]+)(\.[0-9]+)?$ ]]; then
    connect="TCP:${BASH_REMATCH[1]}:$((6000 + BASH_REMATCH[2]))"
  else
    fail "DISPLAY=$DISPLAY is of a form run.sh cannot forward into the emulated machine; use :N or HOST:N"
  fi
  command -v socat >/dev/null || fail "socat is missing: install Debian's socat package (apt-get install socat)"
  test_vm_forwards+=("10.0.2.100:6000=socat - $connect")
  guest_display="10.0.2.100:0"
  cookie="$(xauth list "$DISPLAY" 2>/dev/null | awk '$2 == "MIT-MAGIC-COOKIE-1" { print $3; exit }')"
fi
test_vm_network "${test_vm_forwards[@]}"
test_vm_second_serial "$run_dir/terminal"
TEST_VM_PIDFILE="$run_dir/qemu.pid"
TEST_VM_PROJECT_PATHS=(scripts build/app/GpuTemp.exe build/driver-stand-in/nvapi.dll build/terminal-window/TerminalWindow.exe)
TEST_VM_CONSOLE_LOG="$build/run-vm-console.log"
TEST_VM_DETACH=1  # Ctrl-C here must reach run.sh only, which closes the window

# The command the machine runs. It may hold the display's cookie: readable by its owner only.
command="$run_dir/command.sh"
(
  umask 077
  {
    echo '#!/usr/bin/env bash'
    echo 'set -u'
    printf 'root=%q prefix=%q display=%q cookie=%q simulated=%q stand_in=%q desktop=%q\n' \
      "$root" "$guest_prefix" "$guest_display" "$cookie" "$simulated" "$stand_in" "$desktop"
    printf 'program_args=(%s)\n' "${program_args[*]:-}"
    cat <<'EOF'
terminal=/dev/ttyS1
# Held open throughout, raw, and with no modem lines to watch: closing it or a line change would
# otherwise end the input of the program early.
exec 5<>"$terminal"
stty raw -echo clocal -hupcl <&5
tell() { printf '%s\n' "$*" >&5; }
log() { echo "run: $(cut -d' ' -f1 /proc/uptime) s after boot: $*"; }  # on the console
log "started"
source "$root/scripts/wine-env.sh" "$prefix"
if [ -n "$display" ]; then
  export DISPLAY="$display"
  [ -z "$cookie" ] || xauth add "$DISPLAY" MIT-MAGIC-COOKIE-1 "$cookie"
  xdpyinfo >/dev/null 2>&1 || { tell "run.sh: the emulated machine could not open a window on the display"; exit 1; }
else
  unset DISPLAY
fi
if [ ! -f "$prefix/system.reg" ]; then
  tell "run.sh: making the emulated machine's Wine prefix (once; a few minutes)"
  source "$root/scripts/test-vm/kept-prefixes.sh"
  wine_env_check_32bit && wine_env_start_user_display && send_run_prefix
fi
wine_env_start_user_display
log "X server ready"
wine_env_set_stand_in "$([ -n "$simulated" ] && echo "$root/build/driver-stand-in/nvapi.dll")"
export NVAPI_STAND_IN="$stand_in"
wineserver -p
log "Wine server started"
[ -z "$desktop" ] || wine_env_set_desktop "$desktop"
program="Z:${root//\//\\}\\build\\app\\GpuTemp.exe"
wine "$root/build/terminal-window/TerminalWindow.exe" "${program_args[@]}" "$program" \
  < <(cat <&5) > >(cat >&5)
status=$?
log "TerminalWindow ended with $status"
# Let the last line out (Wine's helpers may hold the pipe open, so not waiting for its end).
sleep 2
wine_env_stop
exit $status
EOF
  } >"$command"
)
( test_vm_run "$root" "$command" >/dev/null 2>"$run_dir/machine-errors" ) &
runner_pid=$!
forward_terminal "$runner_pid"

# The prefix the machine made, if it sent one, for the next runs.
if test_vm_keep_run_prefix "$run_dir" "$TEST_VM_CONSOLE_LOG"; then
  say "kept the emulated machine's Wine prefix in $test_vm_run_prefix_image: the next run starts sooner"
fi

code="$(exit_code_shown)"
if [ -z "$code" ]; then
  cat "$run_dir/machine-errors" >&2
  fail "GpuTemp did not run to its end in the emulated machine; its console is in build/run-vm-console.log"
fi
exit "$code"

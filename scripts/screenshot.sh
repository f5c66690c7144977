#!/usr/bin/env bash
# Makes docs/screenshot.png: GpuTemp with simulated readings, in a Wine virtual desktop (which draws
# the title bar itself) on a private Xvfb server. On a machine that cannot run 32-bit programs,
# GpuTemp runs in the emulated machine (through run.sh) and opens its window on that server.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
out="$root/docs/screenshot.png"
size=460x200

"$root/scripts/build.sh" GpuTemp nvapi_stand_in

unset DISPLAY
source "$root/scripts/test-vm.sh"
if ! test_vm_native_32bit; then
  test_vm_check_root screenshot.sh || exit 1
  source "$root/scripts/wine-env.sh" "$build/wine-run"  # for its X server only
  scratch="$(mktemp -d)"
  run_pid=""
  trap 'exec 3>&-; [ -z "$run_pid" ] || wait "$run_pid" 2>/dev/null; wine_env_stop; rm -rf "$scratch"' EXIT
  wine_env_start_display
  mkfifo "$scratch/keyboard"
  exec 3<>"$scratch/keyboard"
  "$root/scripts/run.sh" --simulated-gpu --stand-in temps=64 --virtual-desktop "$size" <"$scratch/keyboard" | tee "$scratch/terminal" &
  run_pid=$!
  until grep -q '^GpuTemp: GPU .* = 64$' "$scratch/terminal"; do
    kill -0 "$run_pid" 2>/dev/null || { echo "screenshot.sh: GpuTemp did not show a reading" >&2; exit 1; }
    sleep 1
  done
  sleep 3  # the desktop repaints around the window under emulation
  mkdir -p "$root/docs"
  import -display "$DISPLAY" -window root -crop "$size+0+0" +repage "$out"
  echo close >&3
  wait "$run_pid"
  run_pid=""
  echo "wrote $out"
  exit 0
fi

source "$root/scripts/wine-env.sh" "$build/wine-run"
trap wine_env_stop EXIT
trap "exit 130" INT TERM  # so that the EXIT trap cleans up
wine_env_start
wine_env_install_fonts
wine_env_set_stand_in "$build/driver-stand-in/nvapi.dll"
export NVAPI_STAND_IN="temps=64"

wine explorer /desktop=GpuTemp,$size "$build/app/GpuTemp.exe" >/dev/null 2>&1 &
sleep 4
mkdir -p "$root/docs"
import -display "$DISPLAY" -window root -crop "$size+0+0" +repage "$out"
wineserver -k
echo "wrote $out"

#!/usr/bin/env bash
# Builds GpuTemp.exe and runs it under Wine, in a prefix of the project's own.
#   --simulated-gpu   put the test stand-in of the NVIDIA driver into that prefix, so that a
#                     machine without an NVIDIA GPU shows (simulated) live readings
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"

simulated=""
for arg in "$@"; do
  case "$arg" in
    --simulated-gpu) simulated=1 ;;
    -h|--help) sed -n '2,5p' "$0"; exit 0 ;;
    *) echo "run.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done

"$root/scripts/build.sh" GpuTemp nvapi_stand_in

source "$root/scripts/wine-env.sh" "$build/wine-run"
trap wine_env_stop EXIT
trap "exit 130" INT TERM  # so that the EXIT trap cleans up
if [ -z "${DISPLAY:-}" ]; then
  echo "run.sh: no DISPLAY; the window opens on a virtual X server (Xvfb) that you cannot see."
fi
wine_env_start
wine_env_install_fonts
if [ -n "$simulated" ]; then
  wine_env_set_stand_in "$build/driver-stand-in/nvapi.dll"
  echo "run.sh: SIMULATED GPU - the readings come from the test stand-in driver, not from hardware."
else
  wine_env_set_stand_in ""
fi
unset NVAPI_STAND_IN
wine "$build/app/GpuTemp.exe"

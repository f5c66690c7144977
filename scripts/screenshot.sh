#!/usr/bin/env bash
# Makes docs/screenshot.png: GpuTemp with simulated readings, in a Wine virtual desktop (which draws
# the title bar itself) on a private Xvfb server.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
out="$root/docs/screenshot.png"

"$root/scripts/build.sh" GpuTemp nvapi_stand_in

unset DISPLAY
source "$root/scripts/wine-env.sh" "$build/wine-run"
trap wine_env_stop EXIT
trap "exit 130" INT TERM  # so that the EXIT trap cleans up
wine_env_start
wine_env_install_fonts
wine_env_set_stand_in "$build/driver-stand-in/nvapi.dll"
export NVAPI_STAND_IN="temps=64"

wine explorer /desktop=GpuTemp,460x200 "$build/app/GpuTemp.exe" >/dev/null 2>&1 &
sleep 4
mkdir -p "$root/docs"
import -display "$DISPLAY" -window root -crop 460x200+0+0 +repage "$out"
wineserver -k
echo "wrote $out"

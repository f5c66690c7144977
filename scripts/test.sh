#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite under Wine and Xvfb.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"

"$root/scripts/build.sh"

source "$root/scripts/wine-env.sh" "$build/wine-tests"
trap wine_env_stop EXIT
trap "exit 130" INT TERM  # so that the EXIT trap cleans up
wine_env_start
ctest --test-dir "$build" --output-on-failure --timeout 300 "$@"

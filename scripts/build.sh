#!/usr/bin/env bash
# Installs what is missing, configures the cross build in build/, and builds the given targets
# (everything when none are named).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"

"$root/scripts/setup.sh"
# Compiled objects are kept by ccache, so a fresh clone on a machine that built the project before
# compiles only what changed. Paths under the project are hashed relative to it, so that a clone
# elsewhere finds them too.
export CCACHE_BASEDIR="$root"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-mingw.cmake" \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
if [ $# -gt 0 ]; then
  cmake --build "$build" --target "$@"
else
  cmake --build "$build"
fi

#!/usr/bin/env bash
# Every point where `bench.sh --phases` holds a program (bench/phase-stops.sh) is in the program as
# built: a function its link map names, or a function it imports. A function renamed or given
# other parameters would otherwise break the measurement only once it runs, in the emulated
# machine, minutes later.
#   BenchStopsTest.sh PROGRAM_EXE BASELINE_EXE   (each with its link map beside it, NAME.map)
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/bench/phase-stops.sh"

failures=0
# check EXE STOP...
check() {
  local exe="$1" map="${1%.exe}.map" stop name dll function imports
  shift
  [ -f "$map" ] || { echo "FAIL: no link map beside $exe"; failures=$((failures + 1)); return; }
  # The import tables' rows: "vma hint name" from binutils 2.40 (Debian 12), "vma ordinal hint name"
  # from 2.41 on (Debian 13).
  imports="$(i686-w64-mingw32-objdump -p "$exe" | tr -d '\r' |
    awk '/DLL Name:/ { dll = tolower($3) }
         /^\t[0-9a-f]+\t +[0-9]+ +[A-Za-z_]/ { print dll "!" $3 }
         /^\t[0-9a-f]+ +(<none>|[0-9]+) +[0-9a-f]+ +[A-Za-z_]/ { print dll "!" $4 }')"
  for stop in "$@"; do
    name="${stop#*=}"
    case "$name" in
      entry) continue ;;
      "at "* | "after "*) name="${name#* }" ;;
      *) echo "FAIL: $(basename "$exe"): a stop is entry, at NAME or after NAME: $stop"; failures=$((failures + 1)); continue ;;
    esac
    if [[ "$name" == *!* ]]; then
      dll="${name%%!*}" function="${name#*!}"
      grep -qxF "${dll,,}!$function" <<<"$imports" && continue
      echo "FAIL: $(basename "$exe") does not import $name"
    else
      grep -qE "^ +0x[0-9a-f]+ +$(printf '%s' "$name" | sed 's/[][\.*^$()+?{}|]/\\&/g')\$" "$map" && continue
      echo "FAIL: the link map of $(basename "$exe") has no function $name"
    fi
    failures=$((failures + 1))
  done
}

check "$1" "${program_stops[@]}"
check "$2" "${baseline_stops[@]}"
[ "$failures" -eq 0 ] && echo "every stop of bench/phase-stops.sh is in the programs"
exit $((failures > 0))

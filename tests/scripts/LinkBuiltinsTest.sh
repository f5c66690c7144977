#!/usr/bin/env bash
# The prefixes the emulated machine keeps have Wine's own libraries linked rather than copied: only
# a file whose bytes are those of one of Wine's may become a link, or a kept prefix would hold a
# library that is not the one Wine put there.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/scripts/test-vm/kept-prefixes.sh"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
builtin_32="$scratch/wine/i386-windows"
builtin_64="$scratch/wine/x86_64-windows"
prefix="$scratch/prefix"
mkdir -p "$builtin_32" "$builtin_64" "$prefix/drive_c/windows/system32" "$prefix/drive_c/windows/syswow64" \
  "$prefix/drive_c/Program Files/Internet Explorer"

# Wine's files: the 64-bit and 32-bit kernel32 differ in bytes, not in size.
printf 'kernel32 64-bit\n' >"$builtin_64/kernel32.dll"
printf 'kernel32 32-bit\n' >"$builtin_32/kernel32.dll"
printf 'user32\n' >"$builtin_64/user32.dll"
printf 'iexplore\n' >"$builtin_64/iexplore.exe"
printf 'version\n' >"$builtin_32/version.dll"
head -c 3000000 /dev/zero >"$builtin_64/large.dll"  # more than one block read

# The prefix: copies, and files that only look like them.
cp "$builtin_64/kernel32.dll" "$prefix/drive_c/windows/system32/kernel32.dll"
cp "$builtin_32/kernel32.dll" "$prefix/drive_c/windows/syswow64/kernel32.dll"
printf 'USER32\n' >"$prefix/drive_c/windows/system32/user32.dll"         # same size, other bytes
printf 'version, longer\n' >"$prefix/drive_c/windows/syswow64/version.dll"  # other size
cp "$builtin_64/iexplore.exe" "$prefix/drive_c/Program Files/Internet Explorer/iexplore.exe"
printf 'ours\n' >"$prefix/drive_c/windows/system32/nvapi.dll"              # not Wine's at all
{ head -c 2999999 /dev/zero; printf 'x'; } >"$prefix/drive_c/windows/system32/large.dll"  # differs in the last byte
cp "$builtin_64/large.dll" "$prefix/drive_c/windows/syswow64/large.dll"

link_wine_builtins "$prefix" "$builtin_32" "$builtin_64" || { echo "FAILED: link_wine_builtins exited with $?"; exit 1; }

failures=0
while IFS='|' read -r file expected; do
  path="$prefix/drive_c/$file"
  if [ -L "$path" ]; then got="link to $(readlink "$path")"; else got="file"; fi
  expected="${expected//\$builtin_32/$builtin_32}"
  expected="${expected//\$builtin_64/$builtin_64}"
  if [ "$got" = "$expected" ]; then echo "ok: $file: $got"; else echo "FAILED: $file: $got, expected $expected"; failures=$((failures + 1)); fi
done <<'CASES'
windows/system32/kernel32.dll|link to $builtin_64/kernel32.dll
windows/syswow64/kernel32.dll|link to $builtin_32/kernel32.dll
windows/system32/user32.dll|file
windows/syswow64/version.dll|file
Program Files/Internet Explorer/iexplore.exe|link to $builtin_64/iexplore.exe
windows/system32/nvapi.dll|file
windows/system32/large.dll|file
windows/syswow64/large.dll|link to $builtin_64/large.dll
CASES
# What stays a file keeps its bytes.
[ "$(cat "$prefix/drive_c/windows/system32/user32.dll")" = USER32 ] || { echo "FAILED: user32.dll changed"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ]

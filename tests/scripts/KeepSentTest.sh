#!/usr/bin/env bash
# What the emulated machine sends back (a Wine prefix, as a tar through a forward) is kept for later
# runs only when it arrived whole: test.sh looks for it while the machine still runs, and a prefix
# kept half-written would break every later run until the machine is made again.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/scripts/test-vm.sh"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# The archive the machine sends: one small tree.
mkdir -p "$scratch/source/var/lib/prefix"
echo "registry" >"$scratch/source/var/lib/prefix/system.reg"
tar -C "$scratch/source" -cf "$scratch/archive.tar" var
size="$(stat -c %s "$scratch/archive.tar")"

failures=0
# case NAME EXPECTED(kept|not-kept) BYTES_ARRIVED CONSOLE_LINES [already-kept]
case_() {
  local name="$1" expected="$2" bytes="$3" console="$4" already="${5:-}" dir="$scratch/$1" got
  mkdir -p "$dir"
  head -c "$bytes" "$scratch/archive.tar" >"$dir/wine-prefix.tar"
  printf '%b' "$console" >"$dir/console.log"
  test_vm_run_prefix_image="$dir/kept.cpio.zst"
  [ -z "$already" ] || echo "earlier" >"$test_vm_run_prefix_image"
  if test_vm_keep_run_prefix "$dir" "$dir/console.log"; then got=kept; else got=not-kept; fi
  local ok=yes
  [ "$got" = "$expected" ] || ok=""
  if [ "$got" = kept ]; then
    # The image holds the tree, and the archive is gone.
    zstd -dc "$test_vm_run_prefix_image" | cpio -it --quiet 2>/dev/null | grep -qx 'var/lib/prefix/system.reg' || ok=""
    [ ! -e "$dir/wine-prefix.tar" ] || ok=""
  else
    # Nothing kept, nothing changed: the archive stays for another look.
    [ -z "$already" ] || [ "$(cat "$test_vm_run_prefix_image")" = earlier ] || ok=""
    [ -n "$already" ] || [ ! -e "$test_vm_run_prefix_image" ] || ok=""
    [ -f "$dir/wine-prefix.tar" ] || ok=""
  fi
  if [ -n "$ok" ]; then echo "ok: $name"; else echo "FAILED: $name (expected $expected, got $got)"; failures=$((failures + 1)); fi
}

case_ whole                      kept     "$size"          "boot\r\nRUN-PREFIX-SENT $size\r\n"
case_ still_arriving             not-kept $((size - 512))  "RUN-PREFIX-SENT $size\r\n"
case_ not_announced_yet          not-kept "$size"          "boot\r\n"
case_ announced_without_size     not-kept "$size"          "RUN-PREFIX-SENT\r\n"
case_ the_other_prefixes_marker  not-kept "$size"          "TEST-PREFIXES-SENT $size\r\n"
case_ already_kept               not-kept "$size"          "RUN-PREFIX-SENT $size\r\n" already
[ "$failures" -eq 0 ]

#!/usr/bin/env bash
# ./scripts/setup.sh says what kind of machine this is, and what it installs for it, before it
# installs anything; on the path of the emulated machine, which is made as root, it refuses a user
# who is not root before it installs anything. apt, dpkg, sudo, npm and id are stand-ins here that
# log each call (id tells the uid a case asks for); the machine that cannot run 32-bit programs is
# this one under without-32bit.sh.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
source "$root/scripts/test-vm.sh"  # test_vm_kernel_runs_32bit

failures=0
pass() { echo "ok: $1"; }
fail() { echo "FAILED: $1"; failures=$((failures + 1)); }

mkdir "$scratch/bin"
stub() { printf '#!/bin/bash\necho "%s $*" >>"$SETUP_TEST_CALLS"\n%s\n' "$1" "$2" >"$scratch/bin/$1"; chmod +x "$scratch/bin/$1"; }
stub id '[ "$1" = -u ] && echo "$SETUP_TEST_UID"'
stub sudo '"$@"'
stub apt-get 'true'
stub npm 'true'
stub dpkg '[ "$1" != --print-foreign-architectures ] || echo i386'
stub dpkg-query '[ "$SETUP_TEST_INSTALLED" = all ] && printf "install ok installed"'

runs_32bit=""
test_vm_kernel_runs_32bit && runs_32bit=yes

# Each case: what | the machine (native: this one, where it runs 32-bit programs; as-is: this one
# whatever it runs; without-32bit; forced: GPUTEMP_USE_TEST_VM=1, where it runs 32-bit programs)
# | the uid | which packages are installed (none or all) | exit code | the first line printed, to
# its first colon after "setup: " | a package apt must be asked for | one it must not (or -).
cases=(
  "not root, on a machine that cannot run 32-bit programs|without-32bit|1000|none|1|this machine cannot run 32-bit programs|-|-"
  "not root, with GPUTEMP_USE_TEST_VM set|forced|1000|none|1|this machine runs 32-bit programs, but GPUTEMP_USE_TEST_VM is set|-|-"
  "root, on a machine that cannot run 32-bit programs|without-32bit|0|none|0|this machine cannot run 32-bit programs|qemu-system-x86|wine32:i386"
  "root, on a machine that runs 32-bit programs|native|0|none|0|this machine runs 32-bit programs|wine32:i386|qemu-system-x86"
  "not root, on a machine that runs 32-bit programs, through sudo|native|1000|none|0|this machine runs 32-bit programs|wine32:i386|qemu-system-x86"
  "nothing missing|as-is|0|all|0||-|-"
)
for case in "${cases[@]}"; do
  IFS='|' read -r what machine uid installed code said wanted unwanted <<<"$case"
  if [[ "$machine" == native || "$machine" == forced ]] && [ -z "$runs_32bit" ]; then
    echo "ok (not tried): $what: this machine cannot run 32-bit programs"
    continue
  fi
  before=()
  forced=""
  case "$machine" in
    without-32bit) before=("$root/scripts/without-32bit.sh") ;;
    forced) forced=1 ;;
  esac
  : >"$scratch/calls"
  out="$(env PATH="$scratch/bin:$PATH" SETUP_TEST_CALLS="$scratch/calls" SETUP_TEST_UID="$uid" \
    SETUP_TEST_INSTALLED="$installed" GPUTEMP_USE_TEST_VM="$forced" "${before[@]}" "$root/scripts/setup.sh" 2>&1)"
  status=$?
  calls="$(cat "$scratch/calls")"
  first="$(head -n 1 <<<"$out")"
  installs="$(grep '^apt-get install' <<<"$calls")"
  if [ "$status" -ne "$code" ]; then
    fail "$what: exit code $status, not $code ($out)"
  elif [ "$code" -ne 0 ]; then
    if grep -qE '^(sudo|apt-get|npm)|--add-architecture' <<<"$calls"; then
      fail "$what: refused only after it had begun to install: [$calls]"
    elif [[ "$first" != "setup: $said: "*"run the scripts as root. Nothing was installed." ]]; then
      fail "$what: the refusal is [$out]"
    else
      pass "$what: refused before any install ($first)"
    fi
  elif [ -z "$said" ]; then
    if [ -n "$out$installs" ]; then fail "$what: printed [$out], asked apt for [$installs]"; else pass "$what: says nothing"; fi
  elif [[ "$first" != "setup: $said: "* ]]; then
    fail "$what: its first line is [$first], not what kind of machine this is ($said)"
  elif ! grep -q "^setup: installing .*$wanted" <<<"$out" || ! grep -q " $wanted\b" <<<"$installs"; then
    fail "$what: apt was not asked for $wanted ($installs)"
  elif [ "$unwanted" != - ] && grep -q " $unwanted\b" <<<"$installs"; then
    fail "$what: apt was asked for $unwanted too ($installs)"
  elif [ "$uid" -ne 0 ] && ! grep -q '^sudo apt-get install' <<<"$calls"; then
    fail "$what: apt did not run through sudo ($calls)"
  elif [[ "$first" != *"$wanted"* ]]; then
    fail "$what: its first line does not name what it installs for this machine ($wanted): [$first]"
  else
    pass "$what: says first [$first]"
  fi
done
[ "$failures" -eq 0 ]

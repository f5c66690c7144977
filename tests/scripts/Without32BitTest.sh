#!/usr/bin/env bash
# ./scripts/without-32bit.sh works on a fresh machine: with nothing on PATH but what every Debian has
# (no compiler), it runs its command under a filter that ends 32-bit programs; as root, as root
# without CAP_SYS_ADMIN (as in a container), and not as root.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
source "$root/scripts/test-vm.sh"  # test_vm_kernel_runs_32bit

failures=0
pass() { echo "ok: $1"; }
fail() { echo "FAILED: $1"; failures=$((failures + 1)); }

# A PATH of essential programs only: whatever else this machine has installed is out of reach.
mkdir "$scratch/bin"
for tool in bash sh env perl sed uname id grep cat; do ln -s "$(command -v "$tool")" "$scratch/bin/$tool"; done
chmod 755 "$scratch"
cat >"$scratch/probe.sh" <<'SH'
source "$1/scripts/test-vm.sh"
test_vm_kernel_runs_32bit && echo "a 32-bit program ran" || echo "no 32-bit program ran"
SH
cap_sys_admin=21
runs_32bit=""
test_vm_kernel_runs_32bit && runs_32bit=yes

# Each way of running it: who runs it | the command before without-32bit.sh | what /proc/self/status
# says under it (NoNewPrivs only where it must give up gaining privileges).
cases=("root||NoNewPrivs: 0 Seccomp: 2"
       "root without CAP_SYS_ADMIN|setpriv --bounding-set -sys_admin --inh-caps -sys_admin|NoNewPrivs: 1 Seccomp: 2"
       "not root|runuser -u nobody --|NoNewPrivs: 1 Seccomp: 2")
if [ "$(id -u)" -ne 0 ]; then
  cases=("not root||NoNewPrivs: 1 Seccomp: 2")
elif ! (((0x$(sed -n 's/^CapEff:[[:space:]]*//p' /proc/self/status) >> cap_sys_admin) & 1)); then
  # Root in a container: the first case is the second.
  echo "skipped a part: this root has no CAP_SYS_ADMIN, so root with it cannot be tried here"
  cases=("${cases[@]:1}")
fi
for case in "${cases[@]}"; do
  IFS='|' read -r who wrapper expected <<<"$case"
  read -ra before <<<"$wrapper"
  if [ "$who" = "not root" ] && [ "$(id -u)" -eq 0 ] &&
    ! { id nobody >/dev/null 2>&1 && runuser -u nobody -- test -x "$root/scripts/without-32bit.sh"; }; then
    echo "skipped a part: no user nobody who can run the scripts"
    continue
  fi
  # What the command's process has, under the filter, with no compiler on PATH.
  got="$("${before[@]}" env -i PATH="$scratch/bin" "$root/scripts/without-32bit.sh" \
    grep -E '^(NoNewPrivs|Seccomp|CapEff):' /proc/self/status 2>&1)"
  effective="$(sed -n 's/^CapEff:[[:space:]]*//p' <<<"$got")"
  status="$(grep -v '^CapEff:' <<<"$got" | tr -s '\t ' ' ' | paste -sd' ' -)"
  if [ "$who" = "root without CAP_SYS_ADMIN" ] && [ -n "$effective" ] && (((0x$effective >> cap_sys_admin) & 1)); then
    fail "$who: setpriv left CAP_SYS_ADMIN in the command's capabilities ($effective)"
  elif [ "$status" = "$expected" ]; then
    pass "$who, with no compiler on PATH: the command runs under the filter ($status)"
  else
    fail "$who, with no compiler on PATH: the command's status is [$got], not [$expected]"
  fi
  # Where this kernel runs 32-bit programs, the filter ends one at its first system call.
  if [ -n "$runs_32bit" ]; then
    got="$("${before[@]}" "$root/scripts/without-32bit.sh" bash "$scratch/probe.sh" "$root" 2>/dev/null)"
    if [ "$got" = "no 32-bit program ran" ]; then pass "$who: a 32-bit program is ended under the filter"; else fail "$who, under the filter: $got"; fi
  fi
done
[ -n "$runs_32bit" ] || echo "skipped a part: this kernel runs no 32-bit program, with or without the filter"
[ "$failures" -eq 0 ]

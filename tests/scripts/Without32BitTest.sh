#!/usr/bin/env bash
# ./scripts/without-32bit.sh works on a fresh machine: with nothing on PATH but what every Debian has
# (no compiler), it runs its command under a filter that ends 32-bit programs; as root and not.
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
status_of() {  # status_of [USER]: the filter's lines of /proc/self/status under without-32bit.sh
  local as=()
  [ -z "${1:-}" ] || as=(runuser -u "$1" --)
  "${as[@]}" env -i PATH="$scratch/bin" "$root/scripts/without-32bit.sh" grep -E '^(NoNewPrivs|Seccomp):' /proc/self/status 2>&1 |
    tr -s '\t ' ' ' | paste -sd' ' -
}
got="$(status_of)"
if [ "$(id -u)" -eq 0 ] && [ "$got" = "NoNewPrivs: 0 Seccomp: 2" ]; then
  pass "as root, with no compiler on PATH: the command runs under the filter"
elif [ "$(id -u)" -ne 0 ] && [ "$got" = "NoNewPrivs: 1 Seccomp: 2" ]; then
  pass "with no compiler on PATH: the command runs under the filter"
else
  fail "with no compiler on PATH, the command's status is [$got]"
fi
if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1 && runuser -u nobody -- test -x "$root/scripts/without-32bit.sh"; then
  chmod 755 "$scratch"
  got="$(status_of nobody)"
  if [ "$got" = "NoNewPrivs: 1 Seccomp: 2" ]; then
    pass "not as root: the command runs under the filter, having given up gaining privileges"
  else
    fail "as nobody, the command's status is [$got]"
  fi
fi

# Where this kernel runs 32-bit programs, the filter ends one at its first system call.
if test_vm_kernel_runs_32bit; then
  cat >"$scratch/probe.sh" <<'SH'
source "$1/scripts/test-vm.sh"
test_vm_kernel_runs_32bit && echo "a 32-bit program ran" || echo "no 32-bit program ran"
SH
  got="$("$root/scripts/without-32bit.sh" bash "$scratch/probe.sh" "$root" 2>/dev/null)"
  if [ "$got" = "no 32-bit program ran" ]; then pass "a 32-bit program is ended under the filter"; else fail "under the filter: $got"; fi
else
  echo "skipped a part: this kernel runs no 32-bit program, with or without the filter"
fi
[ "$failures" -eq 0 ]

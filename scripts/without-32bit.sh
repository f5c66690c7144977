#!/usr/bin/env bash
# without-32bit.sh COMMAND...: runs COMMAND, and everything it starts, as on a machine whose kernel
# cannot run 32-bit programs, to try and time that path of the scripts on a machine that can
# (GPUTEMP_USE_TEST_VM=1 takes the emulated machine too, but the machine is then made without
# qemu-user, and so sooner). A filter on system calls ends any process at its first 32-bit one;
# programs that qemu-user runs for the kernel are 64-bit and unaffected. One difference remains:
# such a kernel refuses the program at its start ("Exec format error"), this filter ends it with
# SIGSYS, which bash reports as "Bad system call".
#   ./scripts/without-32bit.sh ./scripts/test.sh
set -euo pipefail
[ $# -gt 0 ] || { sed -n '2,9p' "$0" >&2; exit 2; }
tool="$(mktemp -d)"
trap 'rm -rf "$tool"' EXIT
cat >"$tool/without-32bit.c" <<'C'
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char **argv) {
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
  };
  struct sock_fprog program = {sizeof filter / sizeof filter[0], filter};
  // Without root, the kernel takes a filter only from a process that gives up gaining privileges.
  if (getuid() != 0 && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return perror("no_new_privs"), 1;
  if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) return perror("seccomp"), 1;
  execvp(argv[1], argv + 1);
  perror(argv[1]);
  return 127;
}
C
gcc -O2 -o "$tool/without-32bit" "$tool/without-32bit.c"
status=0
"$tool/without-32bit" "$@" || status=$?
exit $status

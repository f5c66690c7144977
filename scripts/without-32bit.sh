#!/usr/bin/env bash
# without-32bit.sh COMMAND...: runs COMMAND, and everything it starts, as on a machine whose kernel
# cannot run 32-bit programs, to try and time that path of the scripts on a machine that can
# (GPUTEMP_USE_TEST_VM=1 takes the emulated machine too, but the machine is then made without
# qemu-user, and so sooner). A filter on system calls ends any process at its first 32-bit one;
# programs that qemu-user runs for the kernel are 64-bit and unaffected. One difference remains:
# such a kernel refuses the program at its start ("Exec format error"), this filter ends it with
# SIGSYS, which bash reports as "Bad system call". The path it takes makes the emulated machine,
# which needs root: run it as root (under the filter, sudo cannot become root). Root without
# CAP_SYS_ADMIN, as in a container, works too.
#   ./scripts/without-32bit.sh ./scripts/test.sh
set -euo pipefail
[ $# -gt 0 ] || { sed -n '2,11p' "$0" >&2; exit 2; }
[ "$(uname -m)" = x86_64 ] || { echo "without-32bit.sh: for x86_64 machines only" >&2; exit 2; }
# Perl, which every Debian has, sets the filter and runs COMMAND: nothing to compile or install.
exec perl -e '
  use strict;
  # struct sock_filter {u16 code; u8 jt, jf; u32 k}: the architecture of the call, x86_64 or the end.
  my $filter = pack "(S C C L)4",
    0x20, 0, 0, 4,            # BPF_LD|BPF_W|BPF_ABS: offsetof(struct seccomp_data, arch)
    0x15, 0, 1, 0xC000003E,   # BPF_JMP|BPF_JEQ|BPF_K: AUDIT_ARCH_X86_64? else skip one
    0x06, 0, 0, 0x7FFF0000,   # BPF_RET: SECCOMP_RET_ALLOW
    0x06, 0, 0, 0x80000000;   # BPF_RET: SECCOMP_RET_KILL_PROCESS
  my $program = pack "S x6 P", 4, $filter;  # struct sock_fprog {u16 len; struct sock_filter *filter}
  my $prctl = 157;                          # on x86_64
  # The kernel takes a filter only from a process that holds CAP_SYS_ADMIN or gives up gaining
  # privileges. Root in a container has no CAP_SYS_ADMIN; root with it keeps setuid programs usable.
  open my $status, "<", "/proc/self/status" or die "without-32bit.sh: /proc/self/status: $!\n";
  my ($effective) = map { /^CapEff:\s*([0-9a-f]+)/ ? $1 : () } <$status>;
  defined $effective or die "without-32bit.sh: no CapEff line in /proc/self/status\n";
  my $cap_sys_admin = 21;
  (hex($effective) >> $cap_sys_admin) & 1 or syscall($prctl, 38, 1, 0, 0, 0) == 0
    or die "without-32bit.sh: PR_SET_NO_NEW_PRIVS: $!\n";
  syscall($prctl, 22, 2, $program) == 0 or die "without-32bit.sh: PR_SET_SECCOMP: $!\n";
  exec { $ARGV[0] } @ARGV or die "without-32bit.sh: $ARGV[0]: $!\n";
' -- "$@"

# Sourced by test.sh, run.sh, bench.sh, soak.sh and screenshot.sh: a small 64-bit Debian with
# Wine's 64-bit and 32-bit halves, under software emulation (qemu-system-x86_64), for machines
# whose kernel cannot run 32-bit programs and so cannot run 32-bit Wine (PVM guests, kernels
# without IA-32 emulation). The Windows tests, and the program, then run inside it, in 32-bit and
# 64-bit Wine prefixes alike.
#
# Its system is made natively (debootstrap --arch=amd64) once, kept in TEST_VM_CACHE as a
# read-only squashfs disk, and made again only when what defines it changes. At each start a small
# initramfs (scripts/test-vm/boot) mounts that disk under a layer in memory and adds the project
# tree at its own absolute path, so that CTest's paths hold inside; scripts/test-vm/init then runs
# the command. Nothing written inside comes back; the console, where the results are, is copied
# to build/test-vm-console.log.

test_vm_scripts="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/test-vm"
source "$test_vm_scripts/apt-sources.sh"

# Which Debian the machine is made from: GPUTEMP_TEST_VM_RELEASE, else this machine's own release,
# which its apt sources are known to serve, so that both kinds of machine on one Debian test under
# the same Wine; Debian's stable where this one is neither of the two we test on.
test_vm_supported_releases=(bookworm trixie)
test_vm_default_release() {
  local codename=""
  codename="$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")"
  case " ${test_vm_supported_releases[*]} " in
    *" $codename "*) echo "$codename" ;;
    *) echo trixie ;;
  esac
}
TEST_VM_RELEASE="${GPUTEMP_TEST_VM_RELEASE:-$(test_vm_default_release)}"
# Each release's machine (and, beside it, what run.sh and the tests keep for it) in a folder of
# its own: neither is made again because of the other.
TEST_VM_CACHE="${TEST_VM_CACHE:-/var/cache/gputemp-test-vm-$TEST_VM_RELEASE}"
test_vm_packages="wine,wine64,xvfb,xauth,x11-utils,cmake,procps"
test_vm_packages_i386="wine32:i386"
# What the boot needs of the kernel's modules, in the order they load (and e1000 for run.sh).
test_vm_modules=(virtio_ring virtio virtio_pci_legacy_dev virtio_pci_modern_dev virtio_pci virtio_blk squashfs overlay e1000)

# Whether this kernel runs 32-bit x86 programs (and so 32-bit Wine): the least such program, 93
# bytes that only exit, tried before anything is installed. Not while the emulated machine is being
# made: qemu-user then runs them for the kernel.
test_vm_kernel_runs_32bit() {
  [ ! -e /proc/sys/fs/binfmt_misc/test-vm-i386 ] || return 1
  local probe status=0
  probe="$(mktemp)"
  printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08'\
'\x34\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00'\
'\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08\x5d\x00\x00\x00\x5d\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00'\
'\x31\xdb\xb8\x01\x00\x00\x00\xcd\x80' >"$probe"  # xor ebx,ebx; mov eax,1 (exit); int 0x80
  chmod +x "$probe"
  # In braces, so that a probe ended by a signal (a seccomp filter's SIGSYS) is not reported either.
  { "$probe"; } 2>/dev/null || status=1
  rm -f "$probe"
  return $status
}

# test_vm_check_root SCRIPT: the emulated machine is made and kept as root (debootstrap and chroot,
# mounts of binfmt_misc and /proc, its cache in /var/cache), so the scripts that take it run as root.
test_vm_check_root() {
  [ "$(id -u)" -eq 0 ] && return 0
  echo "$1: this machine cannot run 32-bit programs, so $1 runs them in an emulated machine, which is made and kept as root (debootstrap, mount, $(dirname "$TEST_VM_CACHE")): run $1 as root" >&2
  return 1
}

# True when this machine runs 32-bit programs itself: then no emulated machine is needed.
# GPUTEMP_USE_TEST_VM=1 takes the emulated machine anyway, to try that path here.
test_vm_native_32bit() {
  local loader=/usr/lib/wine/wine
  [ -z "${GPUTEMP_USE_TEST_VM:-}" ] || return 1
  # While our qemu-user handler is registered, 32-bit programs run, but Wine does not work so.
  [ -e /proc/sys/fs/binfmt_misc/test-vm-i386 ] && return 1
  [ -x "$loader" ] && { "$loader" --version; } >/dev/null 2>&1
}

# What the cached system was made from: when this changes, it is made again.
test_vm_recipe() {
  echo "$TEST_VM_RELEASE amd64 $test_vm_packages $test_vm_packages_i386" | sha256sum | cut -c1-16
}

# The same for the boot image, which is made again alone (in seconds) when only it changes.
test_vm_boot_recipe() {
  { echo "$(test_vm_recipe) ${test_vm_modules[*]}"; cat "$test_vm_scripts/boot"; } | sha256sum | cut -c1-16
}

# The i386 packages' maintainer scripts run 32-bit programs: where this kernel cannot, through
# qemu-user, for as long as it takes, under a handler name of our own that is removed afterwards.
test_vm_with_qemu_user() {
  local binfmt=/proc/sys/fs/binfmt_misc
  if test_vm_kernel_runs_32bit || [ ! -x /usr/bin/qemu-i386-static ]; then
    "$@"
    return
  fi
  [ -e "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt"
  [ -e "$binfmt/test-vm-i386" ] ||
    printf '%s' ':test-vm-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F' \
      >"$binfmt/register"
  local status=0
  "$@" || status=$?
  echo -1 >"$binfmt/test-vm-i386"
  return $status
}

# test_vm_in_system ROOTFS COMMAND...: runs COMMAND in the system being made, with /proc mounted
# there for as long as it runs.
test_vm_in_system() {
  local rootfs="$1" status=0
  shift
  cp /etc/resolv.conf "$rootfs/etc/resolv.conf"
  mount -t proc proc "$rootfs/proc"
  chroot "$rootfs" "$@" || status=$?
  umount "$rootfs/proc"
  return $status
}

# The 64-bit kernel and the modules the boot needs, taken from Debian's package without
# installing it, and a static busybox for the boot: the small initramfs of every start.
test_vm_make_boot_image() {
  local scratch="$1" package module file
  package="$(apt-cache depends linux-image-amd64 | sed -n 's/^ *Depends: \(linux-image-[0-9][^:]*\).*/\1/p' | head -n 1)"
  [ -n "$package" ] || { echo "test-vm: no 64-bit kernel package found" >&2; return 1; }
  (cd "$scratch" && apt-get download -qq -o APT::Sandbox::User=root "$package" busybox-static >/dev/null) || {
    echo "test-vm: could not download $package and busybox-static" >&2
    return 1
  }
  dpkg-deb -x "$scratch"/linux-image-*.deb "$scratch/kernel"
  cp "$(ls "$scratch"/kernel/boot/vmlinuz-* | head -n 1)" "$TEST_VM_CACHE/vmlinuz"
  local tree="$scratch/boot"
  mkdir -p "$tree/usr/local/lib/test-vm" "$tree/proc" "$tree/sys" "$tree/dev"
  for module in "${test_vm_modules[@]}"; do
    file="$(find "$scratch/kernel/lib/modules" -name "$module.ko" | head -n 1)"
    [ -n "$file" ] || { echo "test-vm: the kernel package has no $module module" >&2; return 1; }
    cp "$file" "$tree/usr/local/lib/test-vm/"
  done
  dpkg-deb --fsys-tarfile "$scratch"/busybox-static_*.deb | tar -xO ./bin/busybox >"$tree/usr/local/lib/test-vm/busybox"
  chmod 755 "$tree/usr/local/lib/test-vm/busybox"
  cp "$test_vm_scripts/boot" "$tree/init"
  (cd "$tree" && find . -print0 | cpio --null -o -H newc --quiet | zstd -T0 -3 -q) >"$TEST_VM_CACHE/boot.cpio.zst"
}

test_vm_prepare() {
  local recipe boot_recipe
  recipe="$(test_vm_recipe)"
  boot_recipe="$(test_vm_boot_recipe)"
  if [ -f "$TEST_VM_CACHE/system.squashfs" ] && [ "$(cat "$TEST_VM_CACHE/recipe" 2>/dev/null)" = "$recipe" ]; then
    [ "$(cat "$TEST_VM_CACHE/boot-recipe" 2>/dev/null)" = "$boot_recipe" ] && return 0
    rm -rf "$TEST_VM_CACHE/boot-scratch"
    mkdir -p "$TEST_VM_CACHE/boot-scratch"
    test_vm_make_boot_image "$TEST_VM_CACHE/boot-scratch" || return 1
    rm -rf "$TEST_VM_CACHE/boot-scratch"
    echo "$boot_recipe" >"$TEST_VM_CACHE/boot-recipe"
    return 0
  fi
  local mirror
  mirror="$(test_vm_mirror)" || return 1
  echo "test-vm: making the emulated test machine (Debian $TEST_VM_RELEASE, from $mirror) in $TEST_VM_CACHE (once; about 3 minutes)"
  local started=$SECONDS
  [ ! -d "$TEST_VM_CACHE/scratch/rootfs/proc" ] || umount "$TEST_VM_CACHE/scratch/rootfs/proc" 2>/dev/null || true
  rm -rf --one-file-system "$TEST_VM_CACHE"
  # The machines that earlier versions kept (a 32-bit one; one for every release in one folder)
  # are used no more.
  rm -rf --one-file-system /var/cache/gputemp-i386-vm /var/cache/gputemp-i386-vm-run \
    /var/cache/gputemp-test-vm /var/cache/gputemp-test-vm-run
  mkdir -p "$TEST_VM_CACHE/scratch"
  local rootfs="$TEST_VM_CACHE/scratch/rootfs" log="$TEST_VM_CACHE/make.log"
  # Through apt's proxy too, where this machine's apt has one (debootstrap and the apt inside the
  # system being made read it from the environment).
  local proxy
  proxy="$(test_vm_apt_proxy)"
  [ -z "$proxy" ] || [ -n "${http_proxy:-}" ] || local -x http_proxy="$proxy"
  debootstrap --arch=amd64 --variant=minbase --include="$test_vm_packages" \
    "$TEST_VM_RELEASE" "$rootfs" "$mirror" >"$log" 2>&1 || {
    echo "test-vm: debootstrap of Debian $TEST_VM_RELEASE from $mirror failed; see $log" >&2
    return 1
  }
  test_vm_with_qemu_user test_vm_in_system "$rootfs" sh -c "dpkg --add-architecture i386 && apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $test_vm_packages_i386" >>"$log" 2>&1 || {
    echo "test-vm: installing Wine's 32-bit half failed; see $log" >&2
    return 1
  }
  rm -rf "$rootfs"/var/cache/apt/archives/*.deb "$rootfs"/var/lib/apt/lists/* "$rootfs"/usr/share/doc \
    "$rootfs"/usr/share/man "$rootfs"/usr/share/locale
  test_vm_make_boot_image "$TEST_VM_CACHE/scratch" || return 1
  # Read in pieces as they are needed, so the size of the system costs the start nothing. A low
  # compression level: the default one takes minutes here, and saves little.
  mksquashfs "$rootfs" "$TEST_VM_CACHE/system.squashfs" -comp zstd -Xcompression-level 3 -noappend -quiet -no-progress >>"$log" 2>&1 || {
    echo "test-vm: mksquashfs failed; see $log" >&2
    return 1
  }
  rm -rf --one-file-system "$TEST_VM_CACHE/scratch"
  echo "$recipe" >"$TEST_VM_CACHE/recipe"
  echo "$boot_recipe" >"$TEST_VM_CACHE/boot-recipe"
  echo "test-vm: made in $((SECONDS - started)) s"
}

# What test_vm_run adds to a machine, for run.sh and the measurements; all empty by default:
TEST_VM_QEMU_EXTRA=()       # more qemu arguments (test_vm_network, test_vm_second_serial)
TEST_VM_INITRAMFS_EXTRA=()  # more compressed cpio archives, unpacked after the project
TEST_VM_PROJECT_PATHS=()    # only these paths of the project (relative to it), not the whole tree
TEST_VM_CONSOLE_LOG=""      # where the console goes instead of build/test-vm-console.log
TEST_VM_DETACH=""           # when set, qemu runs in a session of its own: Ctrl-C in the terminal
                            # then reaches the caller only, which ends the machine's work itself
TEST_VM_PIDFILE=""          # where qemu writes its process id (in the run's scratch folder when empty)
TEST_VM_BOOT_SECONDS="${TEST_VM_BOOT_SECONDS:-600}"  # from the start to the command, at most

# test_vm_run PROJECT_DIR COMMAND_FILE: runs COMMAND_FILE (a bash script) inside the machine, with
# the project tree at PROJECT_DIR, and returns its exit code. The whole console goes to the log;
# standard output shows what the command prints (test_vm_show_console).
test_vm_run() {
  test_vm_pack "$1" "$2" && test_vm_boot "$1"
}

# test_vm_pack PROJECT_DIR COMMAND_FILE: the first half of test_vm_run, which reads the project
# tree as it stands now. After it, the tree may change while the machine runs.
test_vm_pack() {
  local project="$1" command="$2"
  test_vm_scratch="$(mktemp -d /var/tmp/test-vm-run.XXXXXX)"
  local initramfs="$test_vm_scratch/initramfs"
  # The project tree without its history and Wine prefixes, after the boot image, and the command
  # at /test-vm-command.sh. All are compressed alike: the kernel reads them as one stream.
  cp "$TEST_VM_CACHE/boot.cpio.zst" "$initramfs"
  local relative="${project#/}" parent=""
  (cd / && {
    # The folders above the project first: the kernel makes no missing parents.
    while [[ "$relative" == */* ]] && parent="${parent:+$parent/}${relative%%/*}" && relative="${relative#*/}"; do
      printf '%s\0' "$parent"
    done
    if [ ${#TEST_VM_PROJECT_PATHS[@]} -eq 0 ]; then
      find "${project#/}" -xdev \( -path "${project#/}/.git" -o -path "${project#/}/build/wine-*" \
        -o -path "${project#/}/build/reproducible" -o -path "${project#/}/.ci/node_modules" \) -prune -o -print0
    else
      local path
      printf '%s\0' "${project#/}" "${project#/}/build"
      for path in "${TEST_VM_PROJECT_PATHS[@]}"; do
        # Its folders first, then it.
        local folder="${project#/}" rest="$path"
        while [[ "$rest" == */* ]]; do folder="$folder/${rest%%/*}"; rest="${rest#*/}"; printf '%s\0' "$folder"; done
        find "${project#/}/$path" -xdev -print0
      done
    fi
  } | cpio --null -o -H newc --quiet | zstd -T0 -1 -q) >>"$initramfs"
  mkdir "$test_vm_scratch/command"
  cp "$command" "$test_vm_scratch/command/test-vm-command.sh"
  (cd "$test_vm_scratch/command" && echo test-vm-command.sh | cpio -o -H newc --quiet | zstd -q) >>"$initramfs"
  local extra
  for extra in "${TEST_VM_INITRAMFS_EXTRA[@]}"; do cat "$extra" >>"$initramfs"; done
}

# test_vm_start PROJECT_DIR LOG: runs the machine once, its console into LOG; fails only when it
# was stopped for not starting the command within TEST_VM_BOOT_SECONDS.
test_vm_start() {
  local project="$1" log="$2" stuck="$test_vm_scratch/stuck" pidfile="${TEST_VM_PIDFILE:-$test_vm_scratch/qemu.pid}"
  rm -f "$stuck" "$pidfile"
  : >"$log"
  (
    for ((waited = 0; waited < TEST_VM_BOOT_SECONDS; waited += 2)); do
      sleep 2
      grep -q 'TEST-VM-COMMAND-START' "$log" && exit 0
      [ ! -s "$pidfile" ] || kill -0 "$(cat "$pidfile")" 2>/dev/null || exit 0
    done
    touch "$stuck"
    kill "$(cat "$pidfile" 2>/dev/null)" 2>/dev/null
  ) &
  local watcher=$!
  # Without SMAP: this qemu's emulated iret from user mode trips over it, and Wine uses iret.
  # Without the kernel's self-tests of its crypto code: now and then one of them never ends on
  # this emulated CPU (a "soft lockup" of cryptomgr_test at boot), and nothing here needs them.
  ${TEST_VM_DETACH:+setsid} qemu-system-x86_64 -machine pc -cpu max,-smap -smp 2 -m 6144 -nographic -no-reboot \
    -kernel "$TEST_VM_CACHE/vmlinuz" -initrd "$test_vm_scratch/initramfs" \
    -drive "file=$TEST_VM_CACHE/system.squashfs,if=virtio,format=raw,readonly=on" \
    -append "console=ttyS0 quiet panic=-1 cryptomgr.notests gputemp_project=$project" \
    -pidfile "$pidfile" -nic none "${TEST_VM_QEMU_EXTRA[@]}" </dev/null | tee "$log" | test_vm_show_console
  kill "$watcher" 2>/dev/null || true
  wait "$watcher" 2>/dev/null || true
  [ ! -e "$stuck" ]
}

# test_vm_boot PROJECT_DIR: the second half, which runs the machine. A machine that has not
# started the command within TEST_VM_BOOT_SECONDS is stuck in its boot (the emulated CPU now and
# then leaves a kernel thread spinning there for good): it is stopped and started once more.
test_vm_boot() {
  local project="$1"
  local log="${TEST_VM_CONSOLE_LOG:-$project/build/test-vm-console.log}"
  local attempt
  for attempt in 1 2; do
    test_vm_start "$project" "$log" && break
    [ "$attempt" = 2 ] || echo "test-vm: the machine had not started the command after ${TEST_VM_BOOT_SECONDS} s, stuck in its boot; starting it once more" >&2
  done
  rm -rf "$test_vm_scratch"
  local status
  status=$(sed -n 's/^TEST-VM-EXIT-CODE=\([0-9]*\).*/\1/p' "$log" | tail -n 1)
  if [ -z "$status" ]; then
    # Whatever stopped it (a boot that failed, a kernel panic) is among the console's last lines.
    {
      echo "test-vm: the machine stopped without reporting an exit code; the last lines of its console (${log#"$project"/}):"
      test_vm_clean_console <"$log" | tail -n 25 | sed 's/^/  | /'
    } >&2
    return 1
  fi
  return "$status"
}

# The serial console as plain lines, as they come: no terminal escape codes (the firmware clears
# the screen and sets colours), and a carriage return inside a line taken as the line break it is
# on the screen (the firmware ends its last line with one, and the command's first line follows).
test_vm_clean_console() {
  sed -u -e 's/\r$//' -e 's/\r/\n/g' -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\x1b[()][A-Z0-9]//g' -e 's/\x1b[=>c]//g'
}

# What of the console reaches the terminal: the command's own lines, and the boot's complaints
# ("test-vm: ..."). The firmware's banner, the kernel's messages (the SQUASHFS errors of the
# power-off among them) and the lines the host reads back (TEST-VM-EXIT-CODE=, BENCH-RESULT, ...:
# a word in capitals) stay in the log.
test_vm_show_console() {
  local line running=""
  test_vm_clean_console | while IFS= read -r line || [ -n "$line" ]; do
    case "$line" in
      *TEST-VM-COMMAND-START) running=1 ;;
      TEST-VM-EXIT-CODE=*) running="" ;;
      test-vm:*) printf '%s\n' "$line" ;;
      *)
        [ -n "$running" ] || continue
        [[ "$line" =~ ^\[\ *[0-9]+\.[0-9]+\]\  ]] && continue              # the kernel's
        [[ "$line" =~ ^[A-Z][A-Z0-9]*(-[A-Z0-9]+)+([\ =]|$) ]] && continue   # for the host
        printf '%s\n' "$line"
        ;;
    esac
  done
}

# ---- For run.sh: a network card, a second serial port, and a cache of its own ----

# Kept beside the machine's cache, and emptied whenever the machine is made again: what run.sh
# keeps for later runs (the machine's Wine prefix).
TEST_VM_RUN_CACHE="${TEST_VM_RUN_CACHE:-${TEST_VM_CACHE}-run}"

# Empties the run cache when it was kept for another machine than the one now in the cache.
test_vm_prepare_run_cache() {
  local machine
  machine="$(cat "$TEST_VM_CACHE/recipe" 2>/dev/null)"
  [ "$(cat "$TEST_VM_RUN_CACHE/machine" 2>/dev/null)" = "$machine" ] && return 0
  rm -rf "$TEST_VM_RUN_CACHE"
  mkdir -p "$TEST_VM_RUN_CACHE"
  echo "$machine" >"$TEST_VM_RUN_CACHE/machine"
}

# The prefixes the machine sends back (scripts/test-vm/kept-prefixes.sh, which names their places
# in the machine): kept here, as images the machine unpacks at its start.
source "$test_vm_scripts/kept-prefixes.sh"
test_vm_run_prefix_image="$TEST_VM_RUN_CACHE/wine-prefix.cpio.zst"
test_vm_test_prefixes_image="$TEST_VM_RUN_CACHE/test-prefixes.cpio.zst"
test_vm_forwards=()  # for test_vm_network

# test_vm_offer_run_prefix DIR: gives the machine the kept run prefix, or, when none is kept yet,
# what it needs to make one and send it back: this machine's fonts (which its system lacks, at the
# same paths) and a forward into DIR/wine-prefix.tar, added to test_vm_forwards.
test_vm_offer_run_prefix() {
  test_vm_prepare_run_cache
  if [ -f "$test_vm_run_prefix_image" ]; then
    TEST_VM_INITRAMFS_EXTRA+=("$test_vm_run_prefix_image")
    return 0
  fi
  local fonts=() font folder
  for font in /usr/share/wine/fonts/marlett.ttf /usr/share/fonts/truetype/nanum/NanumGothic.ttf; do
    # With the folders above it: the kernel makes no missing parents.
    [ -f "$font" ] && fonts+=("${font#/}")
    folder="${font%/*}"
    while [ "$folder" != /usr ]; do fonts+=("${folder#/}"); folder="${folder%/*}"; done
  done
  if [ ${#fonts[@]} -gt 0 ]; then
    (cd / && printf '%s\n' "${fonts[@]}" | sort -u | cpio -o -H newc --quiet | zstd -q) >"$1/fonts.cpio.zst"
    TEST_VM_INITRAMFS_EXTRA+=("$1/fonts.cpio.zst")
  fi
  test_vm_forwards+=("10.0.2.101:7000=sh -c \"cat >$1/wine-prefix.tar\"")
}

# What the tests' prefixes are made from, besides the machine: the script that makes them.
test_vm_test_prefixes_recipe() {
  sha256sum <"$test_vm_scripts/../wine-env.sh" | cut -c1-16
}

# test_vm_offer_test_prefixes DIR: gives the machine the tests' prefixes as an earlier run made
# them, or, when none are kept for this machine and recipe, a forward into DIR/test-prefixes.tar
# for it to send them back.
test_vm_offer_test_prefixes() {
  test_vm_prepare_run_cache
  if [ -f "$test_vm_test_prefixes_image" ] &&
    [ "$(cat "$TEST_VM_RUN_CACHE/test-prefixes-recipe" 2>/dev/null)" = "$(test_vm_test_prefixes_recipe)" ]; then
    TEST_VM_INITRAMFS_EXTRA+=("$test_vm_test_prefixes_image")
    return 0
  fi
  rm -f "$test_vm_test_prefixes_image"
  test_vm_forwards+=("10.0.2.101:7001=sh -c \"cat >$1/test-prefixes.tar\"")
}

# test_vm_keep_sent TAR IMAGE MARKER CONSOLE_LOG: keeps what the machine sent into TAR as IMAGE, if
# it sent it whole ("MARKER SIZE" on its console, and TAR of that size) and IMAGE is not kept yet.
# True when it kept it. May be called while the machine runs.
test_vm_keep_sent() {
  local tar="$1" image="$2" tree="$1.tree" size
  [ ! -f "$image" ] && [ -f "$tar" ] || return 1
  size="$(sed -n "s/^$3 \([0-9][0-9]*\).*/\1/p" "$4" 2>/dev/null | tail -n 1)"
  [ -n "$size" ] && [ "$(stat -c %s "$tar")" = "$size" ] && tar -tf "$tar" >/dev/null 2>&1 || return 1
  rm -rf "$tree"
  mkdir "$tree"
  tar -C "$tree" -xf "$tar" &&
    (cd "$tree" && find . -print0 | cpio --null -o -H newc --quiet | zstd -T0 -3 -q) >"$image.new" &&
    mv "$image.new" "$image"
  local status=$?
  rm -rf "$tree" "$tar"
  return $status
}

# test_vm_keep_run_prefix DIR CONSOLE_LOG: keeps the run prefix the machine sent into DIR.
test_vm_keep_run_prefix() {
  test_vm_keep_sent "$1/wine-prefix.tar" "$test_vm_run_prefix_image" RUN-PREFIX-SENT "$2"
}

# test_vm_keep_test_prefixes DIR CONSOLE_LOG: keeps the tests' prefixes the machine sent into DIR.
test_vm_keep_test_prefixes() {
  test_vm_keep_sent "$1/test-prefixes.tar" "$test_vm_test_prefixes_image" TEST-PREFIXES-SENT "$2" &&
    test_vm_test_prefixes_recipe >"$TEST_VM_RUN_CACHE/test-prefixes-recipe"
}

# test_vm_network GUEST_ADDRESS:PORT=COMMAND...: a network card (eth0, 10.0.2.15) on qemu's user
# network, which reaches nothing (restrict=on) but the forwards given: each connection the machine
# makes to GUEST_ADDRESS:PORT runs COMMAND here, with the connection as its input and output.
test_vm_network() {
  local netdev="user,id=net0,restrict=on" forward command
  for forward in "$@"; do
    command="${forward#*=}"
    netdev+=",guestfwd=tcp:${forward%%=*}-cmd:${command//,/,,}"  # qemu reads ",," as a comma
  done
  TEST_VM_QEMU_EXTRA+=(-netdev "$netdev" -device e1000,netdev=net0,romfile=)  # no boot ROM: it only slows the start
}

# test_vm_second_serial PATH: the machine's ttyS1 on two FIFOs made here, PATH.in (into the
# machine) and PATH.out (out of it); the console stays on ttyS0.
test_vm_second_serial() {
  local end
  for end in in out; do [ -p "$1.$end" ] || mkfifo "$1.$end"; done
  # Naming one serial port drops the default console: both are named, in order.
  TEST_VM_QEMU_EXTRA+=(-serial mon:stdio -serial "pipe:$1")
}

# Sourced by test.sh: a small 32-bit Debian under software emulation (qemu-system-i386), for
# machines whose kernel cannot run 32-bit programs and so cannot run 32-bit Wine (PVM guests,
# kernels without IA-32 emulation). The Windows tests then run inside it, under Wine as usual.
#
# The machine has no disk: its whole file system is an initramfs, made of the Debian system
# (made once and kept in I386_VM_CACHE, made again when what defines it changes) followed by the
# project tree at its own absolute path, so that CTest's paths hold inside. Its first process is
# the project's scripts/i386-vm/init. Nothing the tests
# write comes back; the console, where the results are, is copied to build/i386-vm-console.log.

I386_VM_CACHE="${I386_VM_CACHE:-/var/cache/gputemp-i386-vm}"
i386_vm_packages="wine,wine32,xvfb,xauth,x11-utils,cmake,procps"

# True when this machine runs 32-bit programs itself: then no emulated machine is needed.
i386_vm_native_32bit() {
  local loader=/usr/lib/wine/wine
  # While our qemu-user handler is registered, 32-bit programs run, but Wine does not work so.
  [ -e /proc/sys/fs/binfmt_misc/i386-vm-setup ] && return 1
  [ -x "$loader" ] && "$loader" --version >/dev/null 2>&1
}

# What the cached system was made from: when this changes, it is made again.
i386_vm_recipe() {
  echo "$i386_vm_packages" | sha256sum | cut -c1-16
}

# debootstrap's second stage runs the new system's 32-bit programs: through qemu-user, for as long
# as it takes, under a handler name of our own that is removed again afterwards.
i386_vm_with_qemu_user() {
  local binfmt=/proc/sys/fs/binfmt_misc
  [ -e "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt"
  [ -e "$binfmt/i386-vm-setup" ] ||
    printf '%s' ':i386-vm-setup:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F' \
      >"$binfmt/register"
  local status=0
  "$@" || status=$?
  echo -1 >"$binfmt/i386-vm-setup"
  return $status
}

# The 32-bit kernel, taken from Debian's package without installing it (that would build an
# initrd, which this machine does not need, at great length under qemu-user).
i386_vm_fetch_kernel() {
  local scratch="$1"
  local package
  package="$(apt-cache depends linux-image-686:i386 | sed -n 's/^ *Depends: \(linux-image-[0-9][^:]*\).*/\1/p' | head -n 1)"
  [ -n "$package" ] || { echo "i386-vm: no 32-bit kernel package found" >&2; return 1; }
  (cd "$scratch" && apt-get download -qq -o APT::Sandbox::User=root "$package:i386" >/dev/null)
  dpkg-deb -x "$scratch"/linux-image-*.deb "$scratch/kernel"
  cp "$(ls "$scratch"/kernel/boot/vmlinuz-* | head -n 1)" "$I386_VM_CACHE/vmlinuz"
}

i386_vm_prepare() {
  local recipe
  recipe="$(i386_vm_recipe)"
  if [ -f "$I386_VM_CACHE/system.cpio.zst" ] && [ "$(cat "$I386_VM_CACHE/recipe" 2>/dev/null)" = "$recipe" ]; then
    return 0
  fi
  echo "i386-vm: making the emulated 32-bit machine in $I386_VM_CACHE (once; about 7 minutes)"
  rm -rf "$I386_VM_CACHE"
  mkdir -p "$I386_VM_CACHE/scratch"
  local rootfs="$I386_VM_CACHE/scratch/rootfs"
  i386_vm_with_qemu_user debootstrap --arch=i386 --variant=minbase --include="$i386_vm_packages" \
    bookworm "$rootfs" http://deb.debian.org/debian >"$I386_VM_CACHE/debootstrap.log" 2>&1 || {
    echo "i386-vm: debootstrap failed; see $I386_VM_CACHE/debootstrap.log" >&2
    return 1
  }
  i386_vm_fetch_kernel "$I386_VM_CACHE/scratch"
  rm -rf "$rootfs"/var/cache/apt/archives/*.deb "$rootfs"/var/lib/apt/lists/* "$rootfs"/usr/share/doc \
    "$rootfs"/usr/share/man "$rootfs"/usr/share/locale
  # Compressed: a 32-bit kernel must find its initramfs in low memory, under 896 MiB.
  (cd "$rootfs" && find . -xdev -print0 | cpio --null -o -H newc --quiet | zstd -T0 -3 -q) \
    >"$I386_VM_CACHE/system.cpio.zst"
  rm -rf "$I386_VM_CACHE/scratch"
  echo "$recipe" >"$I386_VM_CACHE/recipe"
}

# What i386_vm_run adds to a machine, for run.sh; all empty by default:
I386_VM_SYSTEM_IMAGE=""     # another system image than the machine's (i386_vm_prepare_run_system)
I386_VM_QEMU_EXTRA=()       # more qemu arguments (i386_vm_network, i386_vm_second_serial)
I386_VM_INITRAMFS_EXTRA=()  # more compressed cpio archives, unpacked after the project
I386_VM_PROJECT_PATHS=()    # only these paths of the project (relative to it), not the whole tree
I386_VM_CONSOLE_LOG=""      # where the console goes instead of build/i386-vm-console.log
I386_VM_DETACH=""           # when set, qemu runs in a session of its own: Ctrl-C in the terminal
                            # then reaches the caller only, which ends the machine's work itself

# i386_vm_run PROJECT_DIR COMMAND_FILE: runs COMMAND_FILE (a bash script) inside the machine, with
# the project tree at PROJECT_DIR, and returns its exit code. The console goes to standard output.
i386_vm_run() {
  local project="$1" command="$2"
  cp "$command" "$project/build/i386-vm-command.sh"
  local scratch
  scratch="$(mktemp -d /var/tmp/i386-vm-run.XXXXXX)"
  # The project tree as it stands, without its history and Wine prefixes, after the system. Both
  # are compressed alike: the kernel reads them as one stream.
  cp "${I386_VM_SYSTEM_IMAGE:-$I386_VM_CACHE/system.cpio.zst}" "$scratch/initramfs"
  local relative="${project#/}" parent=""
  (cd / && {
    # The folders above the project first: the kernel makes no missing parents.
    while [[ "$relative" == */* ]] && parent="${parent:+$parent/}${relative%%/*}" && relative="${relative#*/}"; do
      printf '%s\0' "$parent"
    done
    if [ ${#I386_VM_PROJECT_PATHS[@]} -eq 0 ]; then
      find "${project#/}" -xdev \( -path "${project#/}/.git" -o -path "${project#/}/build/wine-*" \) -prune -o -print0
    else
      local path
      printf '%s\0' "${project#/}" "${project#/}/build"
      for path in "${I386_VM_PROJECT_PATHS[@]}" build/i386-vm-command.sh; do
        # Its folders first, then it.
        local folder="${project#/}" rest="$path"
        while [[ "$rest" == */* ]]; do folder="$folder/${rest%%/*}"; rest="${rest#*/}"; printf '%s\0' "$folder"; done
        find "${project#/}/$path" -xdev -print0
      done
    fi
  } | cpio --null -o -H newc --quiet | zstd -T0 -1 -q) >>"$scratch/initramfs"
  local extra
  for extra in "${I386_VM_INITRAMFS_EXTRA[@]}"; do cat "$extra" >>"$scratch/initramfs"; done

  local log="${I386_VM_CONSOLE_LOG:-$project/build/i386-vm-console.log}"
  # Without SMAP: this qemu's emulated iret from user mode trips over it, and Wine uses iret.
  ${I386_VM_DETACH:+setsid} qemu-system-i386 -machine pc -cpu max,-smap -smp 2 -m 3584 -nographic -no-reboot \
    -kernel "$I386_VM_CACHE/vmlinuz" -initrd "$scratch/initramfs" \
    -append "console=ttyS0 quiet panic=-1 rdinit=$project/scripts/i386-vm/init gputemp_project=$project" \
    -nic none "${I386_VM_QEMU_EXTRA[@]}" </dev/null | tee "$log"
  rm -rf "$scratch"
  local status
  status=$(sed -n 's/^I386-VM-EXIT-CODE=\([0-9]*\).*/\1/p' "$log" | tail -n 1)
  if [ -z "$status" ]; then
    echo "i386-vm: the machine stopped without reporting an exit code" >&2
    return 1
  fi
  return "$status"
}

# ---- A network card and a second serial port, for run.sh ----

# Kept beside the machine's cache, made again whenever the machine is: the network card's driver
# (a module in Debian's kernel) and a static busybox to load it and give the card an address.
I386_VM_RUN_CACHE="${I386_VM_RUN_CACHE:-${I386_VM_CACHE}-run}"

# The kernel version of the machine's kernel, read from its boot header.
i386_vm_kernel_version() {
  grep -aoE '[0-9]+\.[0-9]+\.[0-9]+-[0-9]+-[a-z0-9-]+ \(debian-kernel' "$I386_VM_CACHE/vmlinuz" | head -n 1 | cut -d' ' -f1
}

# Makes $I386_VM_RUN_CACHE/network.cpio.zst for the machine as it is (i386_vm_prepare first). The
# machine's init loads the driver when it finds it (scripts/i386-vm/init).
i386_vm_prepare_network() {
  local stamp
  stamp="$(cat "$I386_VM_CACHE/recipe" 2>/dev/null) $(i386_vm_kernel_version)"
  if [ -f "$I386_VM_RUN_CACHE/network.cpio.zst" ] && [ "$(cat "$I386_VM_RUN_CACHE/machine" 2>/dev/null)" = "$stamp" ]; then
    return 0
  fi
  rm -rf "$I386_VM_RUN_CACHE"
  mkdir -p "$I386_VM_RUN_CACHE/scratch"
  local scratch="$I386_VM_RUN_CACHE/scratch" version
  version="$(i386_vm_kernel_version)"
  (cd "$scratch" && apt-get download -qq -o APT::Sandbox::User=root "linux-image-$version:i386" busybox-static:i386 >/dev/null) || {
    echo "i386-vm: could not download the kernel package linux-image-$version:i386 and busybox-static:i386" >&2
    return 1
  }
  mkdir -p "$scratch/tree/usr/local/lib/i386-vm"
  dpkg-deb --fsys-tarfile "$scratch"/linux-image-*.deb |
    tar -xO --wildcards './lib/modules/*/kernel/drivers/net/ethernet/intel/e1000/e1000.ko' \
    >"$scratch/tree/usr/local/lib/i386-vm/e1000.ko"
  dpkg-deb --fsys-tarfile "$scratch"/busybox-static_*.deb | tar -xO ./bin/busybox >"$scratch/tree/usr/local/lib/i386-vm/busybox"
  chmod 755 "$scratch/tree/usr/local/lib/i386-vm/busybox"
  [ -s "$scratch/tree/usr/local/lib/i386-vm/e1000.ko" ] || { echo "i386-vm: no e1000 driver in the kernel package" >&2; return 1; }
  (cd "$scratch/tree" && find . -print0 | cpio --null -o -H newc --quiet | zstd -T0 -3 -q) >"$I386_VM_RUN_CACHE/network.cpio.zst"
  rm -rf "$scratch"
  echo "$stamp" >"$I386_VM_RUN_CACHE/machine"
}

# i386_vm_network GUEST_ADDRESS:PORT=COMMAND...: a network card (eth0, 10.0.2.15) on qemu's user
# network, which reaches nothing (restrict=on) but the forwards given: each connection the machine
# makes to GUEST_ADDRESS:PORT runs COMMAND here, with the connection as its input and output.
i386_vm_network() {
  local netdev="user,id=net0,restrict=on" forward command
  for forward in "$@"; do
    command="${forward#*=}"
    netdev+=",guestfwd=tcp:${forward%%=*}-cmd:${command//,/,,}"  # qemu reads ",," as a comma
  done
  I386_VM_QEMU_EXTRA+=(-netdev "$netdev" -device e1000,netdev=net0,romfile=)  # no boot ROM: it only slows the start
  I386_VM_INITRAMFS_EXTRA+=("$I386_VM_RUN_CACHE/network.cpio.zst")
}

# i386_vm_second_serial PATH: the machine's ttyS1 on two FIFOs made here, PATH.in (into the
# machine) and PATH.out (out of it); the console stays on ttyS0.
i386_vm_second_serial() {
  local end
  for end in in out; do [ -p "$1.$end" ] || mkfifo "$1.$end"; done
  # Naming one serial port drops the default console: both are named, in order.
  I386_VM_QEMU_EXTRA+=(-serial mon:stdio -serial "pipe:$1")
}

# What a program run needs not, of the machine's system: the build tools, graphics drivers, and
# Wine's libraries for web pages, scripts, Direct3D and media. The kernel unpacks the whole image
# at every start, which under emulation takes longer than anything else.
i386_vm_run_system_unneeded=(
  usr/bin/cmake usr/bin/ctest usr/bin/cpack 'usr/share/cmake-*'
  'usr/lib/i386-linux-gnu/libLLVM-*' usr/lib/i386-linux-gnu/dri 'usr/lib/i386-linux-gnu/libz3.so*'
  'usr/lib/i386-linux-gnu/libaom.so*' 'usr/lib/i386-linux-gnu/libx265.so*' 'usr/lib/i386-linux-gnu/librav1e.so*'
  'usr/lib/i386-linux-gnu/libcodec2.so*' 'usr/lib/i386-linux-gnu/libavcodec.so*'
)
i386_vm_run_system_unneeded_wine=(
  'd3dx9_*' 'd3dx10_*' 'd3dx11_*' 'd3dcompiler_*' 'd3d1[0-2]*' d3d9.dll d3d8.dll ddraw.dll wined3d.dll
  d2d1.dll mshtml.dll 'msxml*' jscript.dll vbscript.dll quartz.dll 'msvcp[0-9]*' 'msvcr[0-9]*'
  mf.dll mfplat.dll 'mfreadwrite.dll' winegstreamer.dll
)

# Makes $I386_VM_RUN_CACHE/run-system.cpio.zst: the machine's system without what a program run
# does not need. For i386_vm_run through I386_VM_SYSTEM_IMAGE.
i386_vm_prepare_run_system() {
  local image="$I386_VM_RUN_CACHE/run-system.cpio.zst"
  [ -f "$image" ] && return 0
  local tree="$I386_VM_RUN_CACHE/run-system-tree" pattern
  rm -rf "$tree"
  mkdir -p "$tree"
  zstd -dc "$I386_VM_CACHE/system.cpio.zst" | (cd "$tree" && cpio -idm --quiet --no-absolute-filenames) || return 1
  (
    cd "$tree" || exit 1
    shopt -s nullglob
    for pattern in "${i386_vm_run_system_unneeded[@]}"; do rm -rf $pattern; done
    cd usr/lib/i386-linux-gnu/wine/i386-windows || exit 1
    for pattern in "${i386_vm_run_system_unneeded_wine[@]}"; do rm -f $pattern; done
  ) || return 1
  (cd "$tree" && find . -print0 | cpio --null -o -H newc --quiet | zstd -T0 -3 -q) >"$image.new" || return 1
  mv "$image.new" "$image"
  rm -rf "$tree"
}

# Sourced inside the emulated machine, after scripts/wine-env.sh: the Wine prefix that run.sh (and
# soak.sh) keep for later runs, since Wine makes a new one slowly under emulation. It is made here
# once, with its fonts and settings in and Wine's own libraries linked rather than copied, and sent
# to the host, which keeps it beside the machine (test_vm_offer_run_prefix in scripts/test-vm.sh).
run_prefix=/var/lib/gputemp-run/wine-prefix

# Makes the run prefix, or finishes it when a prefix whose server has ended was copied there, and
# sends it. Its own Wine server ends with it; the caller's prefix and settings stay as they were.
send_run_prefix() {
  (
    export WINEPREFIX="$run_prefix" WINEARCH=win32
    wine_env_start_prefix && wine_env_install_fonts && wineserver -k && wineserver -w || exit 1
    # Wine copies its own libraries into the prefix: links to them spare unpacking them twice.
    local builtins=/usr/lib/i386-linux-gnu/wine/i386-windows
    find "$run_prefix/drive_c" -type f -print0 | while IFS= read -r -d '' file; do
      if cmp -s "$file" "$builtins/${file##*/}"; then ln -sf "$builtins/${file##*/}" "$file"; fi
    done
    tar -C / -cf - "${run_prefix#/}" >/dev/tcp/10.0.2.101/7000 && echo "RUN-PREFIX-SENT"
  )
}

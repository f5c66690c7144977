# Sourced inside the emulated machine, after scripts/wine-env.sh (and by scripts/test-vm.sh on the
# host, for the places it names): the Wine prefixes that the host keeps beside the machine for later
# runs, since Wine makes a new one slowly under emulation. Each is made here once, with Wine's own
# libraries linked rather than copied, and sent to the host (test_vm_offer_* in scripts/test-vm.sh),
# which hands it back to the next runs until the machine, or what makes a prefix, changes.
run_prefix=/var/lib/gputemp-run/wine-prefix  # run.sh's and soak.sh's, with fonts and settings in
kept_test_prefixes=/var/lib/gputemp-tests    # the tests' two, as Wine made them

# link_wine_builtins PREFIX [BUILTIN_DIR...]: Wine copies its own libraries (from the BUILTIN_DIRs,
# by default those of the Wine installed) into a prefix; links to them spare the host keeping them
# and the machine unpacking them twice. A name and size in common is not enough (some differ all
# the same): each is compared. In one process: under emulation, starting one (a cmp, an ln per
# file) costs about 40 ms, and a pair of prefixes holds some 2,500 files.
link_wine_builtins() {
  [ $# -gt 1 ] || set -- "$1" /usr/lib/*-linux-gnu/wine/*-windows
  find "$1/drive_c" -type f -printf '%s %p\n' | perl -e '
    my %builtin;  # "name:size" => [paths]
    for my $dir (@ARGV) {
      opendir(my $listing, $dir) or next;
      for my $name (readdir $listing) {
        my $path = "$dir/$name";
        push @{$builtin{"$name:" . (-s _)}}, $path if -f $path;
      }
    }
    sub same_bytes {
      my ($first, $second) = @_;
      open(my $file_a, "<:raw", $first) or return 0;
      open(my $file_b, "<:raw", $second) or return 0;
      while (1) {
        my $got_a = sysread($file_a, my $block_a, 1 << 20);
        my $got_b = sysread($file_b, my $block_b, 1 << 20);
        return 0 unless defined $got_a && defined $got_b && $got_a == $got_b && $block_a eq $block_b;
        return 1 if $got_a == 0;
      }
    }
    while (my $line = <STDIN>) {
      chomp $line;
      my ($size, $path) = split / /, $line, 2;
      my ($name) = $path =~ m{([^/]+)$};
      for my $target (@{$builtin{"$name:$size"} || []}) {
        next unless same_bytes($path, $target);
        unlink $path and symlink $target, $path or die "link_wine_builtins: $path: $!\n";
        last;
      }
    }' "${@:2}"
}

# send_to_host PORT MARKER DIR...: the folders, whole, to the host's forward at PORT; "MARKER SIZE"
# on the console once all of it went. The host may read the console while this runs: the size tells
# it when its copy is whole, which the marker alone does not (the last bytes may still be on the way).
send_to_host() {
  local port="$1" marker="$2" dir relative=() archive status=0
  shift 2
  for dir in "$@"; do relative+=("${dir#/}"); done
  archive="$(mktemp)"
  tar -C / -cf "$archive" "${relative[@]}" && cat "$archive" >"/dev/tcp/10.0.2.101/$port" &&
    echo "$marker $(stat -c %s "$archive")" || status=1
  rm -f "$archive"
  return $status
}

# Makes the run prefix, or finishes it when a prefix whose server has ended was copied there, and
# sends it. Its own Wine server ends with it; the caller's prefix and settings stay as they were.
send_run_prefix() {
  (
    export WINEPREFIX="$run_prefix" WINEARCH=win32
    wine_env_start_prefix && wine_env_install_fonts && wineserver -k && wineserver -w || exit 1
    link_wine_builtins "$run_prefix"
    send_to_host 7000 RUN-PREFIX-SENT "$run_prefix"
  )
}

# take_kept_test_prefixes BUILD_DIR: moves the prefixes the host handed back into BUILD_DIR, where
# the tests want them. False when it handed back none.
take_kept_test_prefixes() {
  [ -d "$kept_test_prefixes" ] || return 1
  local prefix
  for prefix in "$kept_test_prefixes"/*; do
    rm -rf "$1/${prefix##*/}"
    mv "$prefix" "$1/"
  done
  rmdir "$kept_test_prefixes"
}

# copy_test_prefixes PREFIX...: a copy of each, whose Wine server has ended, for send_test_prefixes.
# Quick: the files are linked, but for the registry, which Wine rewrites as the tests run.
copy_test_prefixes() {
  local prefix copy
  mkdir -p "$kept_test_prefixes"
  for prefix in "$@"; do
    copy="$kept_test_prefixes/${prefix##*/}"
    cp -al "$prefix" "$copy" && rm -f "$copy"/*.reg && cp -p "$prefix"/*.reg "$copy/" || return 1
  done
}

send_test_prefixes() {
  local prefix
  for prefix in "$kept_test_prefixes"/*; do link_wine_builtins "$prefix"; done
  send_to_host 7001 TEST-PREFIXES-SENT "$kept_test_prefixes"
}

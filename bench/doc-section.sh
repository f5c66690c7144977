# Sourced by scripts/bench.sh and scripts/soak.sh: each owns one marked section of
# docs/benchmarks.md and replaces only that, so the two never overwrite each other's figures.

# doc_replace_section DOC NAME FILE: puts FILE's text between the NAME markers of DOC (appended,
# markers and all, if DOC has no such section yet).
doc_replace_section() {
  local doc="$1" name="$2" content="$3"
  local begin="<!-- begin $name: written by a script, edits here are lost -->" end="<!-- end $name -->"
  mkdir -p "$(dirname "$doc")"
  [ -f "$doc" ] || printf '# Benchmarks\n' > "$doc"
  if grep -qF "$begin" "$doc"; then
    awk -v begin="$begin" -v end="$end" -v content="$content" '
      $0 == begin { print; while ((getline line < content) > 0) print line; skipping = 1; next }
      $0 == end { skipping = 0 }
      !skipping { print }
    ' "$doc" > "$doc.new"
    mv "$doc.new" "$doc"
  else
    { printf '\n%s\n' "$begin"; cat "$content"; printf '%s\n' "$end"; } >> "$doc"
  fi
}

# stats FILE: "median min max" of the numbers in FILE, one a line.
stats() {
  sort -g "$1" | awk '{ v[NR] = $1 } END {
    if (NR == 0) { print "nan nan nan"; exit }
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    print m, v[1], v[NR] }'
}

# tree_state: the commit measured, marked when tracked files differ from it.
tree_state() {
  local root="$1" commit
  commit="$(git -C "$root" rev-parse --short HEAD)"
  git -C "$root" diff --quiet HEAD -- 2>/dev/null || commit="$commit (with uncommitted changes)"
  echo "$commit"
}

# host_kind: this machine as the tables name it: its Debian release and whether it runs 32-bit
# programs itself (the figures of an emulated machine are many times slower and compare only as ratios).
host_kind() {
  local release="Debian $(cat /etc/debian_version 2>/dev/null || echo '(release unknown)')"
  if [ "${1:-}" = native ]; then
    echo "$release, a machine that runs 32-bit programs (Wine on the machine itself), $(nproc) cores shared with other work"
  else
    echo "$release, $(nproc) host cores shared with other work"
  fi
}

# huge_page_setting: the kernel's transparent huge pages (always, madvise or never).
huge_page_setting() {
  sed -n 's/.*\[\(.*\)\].*/\1/p' /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null | grep . || echo "not built in"
}

# exe_toolchain: the compiler that built the measured exe, as its Debian package names it. The exe's
# size depends on it: Debian 12's and Debian 13's builds differ.
exe_toolchain() {
  local version
  version="$(dpkg-query -W -f '${Version}' g++-mingw-w64-i686-posix 2>/dev/null)" || version=""
  echo "Debian $(cut -d. -f1 /etc/debian_version 2>/dev/null)'s g++-mingw-w64-i686-posix${version:+ $version}"
}

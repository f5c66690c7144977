# Sourced by scripts/test-vm.sh: where the emulated machine's packages come from. The Debian mirror
# this machine's apt uses, read from its sources (the one-line .list files and the deb822 .sources
# files), and its proxy, so that a machine whose apt goes through a mirror or a proxy of its own
# makes the emulated machine the same way. GPUTEMP_TEST_VM_MIRROR names a mirror outright.

# Debian's own suites: a release's codename or its alias, without -updates, -security,
# -backports and the like, which are no whole release.
apt_sources_debian_suites="buster bullseye bookworm trixie forky duke sid oldoldstable oldstable stable testing unstable"

# apt_sources_print_debian LINE_FILES SOURCES_FILES: one "URI SUITE" line for every Debian source
# that the files list and that debootstrap can use: a binary one ("deb"), enabled, over http or
# https, with a Debian suite and the main component. LINE_FILES holds the one-line files' names
# and SOURCES_FILES the deb822 files' names, one a line.
apt_sources_print_debian() {
  local file
  # One-line format: deb [option=value ...] URI SUITE COMPONENT...
  while IFS= read -r file; do
    [ -r "$file" ] || continue
    sed -e 's/#.*//' -e 's/\[[^]]*\]//' "$file" | while read -r type uri suite components; do
      [ "$type" = deb ] && apt_sources_usable "$uri" "$suite" "$components" && echo "$uri $suite"
    done
  done <<<"$1"
  # deb822: stanzas of "Field: value" separated by blank lines; a value may go on over lines that
  # start with a blank, and fields may hold several values each.
  while IFS= read -r file; do
    [ -r "$file" ] || continue
    { sed -e '/^#/d' "$file"; echo; } | awk '
      function flush(   i, j, k, nt, nu, ns, t, u, s) {
        if (enabled != "no" && components ~ /(^|[ \t])main([ \t]|$)/) {
          nt = split(types, t, /[ \t]+/); nu = split(uris, u, /[ \t]+/); ns = split(suites, s, /[ \t]+/)
          for (i = 1; i <= nt; i++) if (t[i] == "deb")
            for (j = 1; j <= nu; j++) if (u[j] != "")
              for (k = 1; k <= ns; k++) if (s[k] != "") print u[j], s[k], "main"
        }
        types = uris = suites = components = enabled = ""; field = ""
      }
      /^[ \t]*$/ { flush(); next }
      /^[ \t]/ { value = $0; sub(/^[ \t]+/, "", value); append(field, value); next }
      {
        field = tolower($0); sub(/:.*/, "", field)
        value = $0; sub(/^[^:]*:[ \t]*/, "", value)
        append(field, value)
      }
      function append(name, text) {
        if (name == "types") types = types " " text
        else if (name == "uris") uris = uris " " text
        else if (name == "suites") suites = suites " " text
        else if (name == "components") components = components " " text
        else if (name == "enabled") enabled = tolower(text)
      }
    ' | while read -r uri suite components; do
      apt_sources_usable "$uri" "$suite" "$components" && echo "$uri $suite"
    done
  done <<<"$2"
}

# apt_sources_usable URI SUITE COMPONENTS: true for a Debian release over http(s) with main.
apt_sources_usable() {
  [[ "$1" =~ ^https?:// ]] || return 1  # not file:, cdrom:, copy:, mirror+...: debootstrap fetches over http
  [[ " $apt_sources_debian_suites " == *" $2 "* ]] || return 1
  [[ " $3 " == *" main "* ]]
}

# apt_sources_debian_mirror RELEASE DIR: the mirror for RELEASE among the sources under DIR (an
# /etc/apt): the first that serves RELEASE itself, else the first that serves another Debian
# release (a Debian mirror carries them all). Fails, saying what it looked for, when none is there.
apt_sources_debian_mirror() {
  local release="$1" dir="$2" list sources found
  list="$( { [ ! -e "$dir/sources.list" ] || echo "$dir/sources.list"; ls "$dir"/sources.list.d/*.list 2>/dev/null; } )"
  sources="$(ls "$dir"/sources.list.d/*.sources 2>/dev/null)"
  found="$(apt_sources_print_debian "$list" "$sources")"
  local uri suite
  while read -r uri suite; do
    [ "$suite" = "$release" ] && { echo "${uri%/}"; return 0; }
  done <<<"$found"
  [ -z "$found" ] || { echo "${found%% *}" | sed 's:/$::'; return 0; }
  echo "test-vm: no Debian source in this machine's apt sources: looked in $dir/sources.list," \
    "$dir/sources.list.d/*.list and $dir/sources.list.d/*.sources for an enabled 'deb' source over" \
    "http or https with a Debian release as its suite (such as $release) and the main component." \
    "Add one, or name a Debian mirror in GPUTEMP_TEST_VM_MIRROR." >&2
  return 1
}

# The mirror the emulated machine's packages come from.
test_vm_mirror() {
  if [ -n "${GPUTEMP_TEST_VM_MIRROR:-}" ]; then
    echo "${GPUTEMP_TEST_VM_MIRROR%/}"
    return 0
  fi
  local dir
  dir="$(eval "$(apt-config shell dir Dir::Etc/d)" 2>/dev/null && echo "${dir:-}")"
  apt_sources_debian_mirror "$TEST_VM_RELEASE" "${dir:-/etc/apt}"
}

# The http proxy this machine's apt uses (Acquire::http::Proxy), or nothing.
test_vm_apt_proxy() {
  apt-config dump Acquire::http::Proxy 2>/dev/null | sed -n 's/^Acquire::http::Proxy "\(.*\)";$/\1/p' | head -n 1
}

#!/usr/bin/env bash
# The emulated machine's packages come from the Debian mirror this machine's apt uses, read from its
# sources in both formats: a wrong pick (another vendor's repository, a CD, a line commented out)
# would make every machine of that kind fail to make it, or make it from somewhere nobody chose.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/scripts/test-vm/apt-sources.sh"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

failures=0
# case NAME RELEASE EXPECTED FILE=CONTENT...: an /etc/apt holding those files; EXPECTED is the
# mirror, or "refused" when none must be found.
case_() {
  local name="$1" release="$2" expected="$3" dir="$scratch/$1" file got status=0
  shift 3
  mkdir -p "$dir/sources.list.d"
  for file in "$@"; do printf '%b' "${file#*=}" >"$dir/${file%%=*}"; done
  got="$(apt_sources_debian_mirror "$release" "$dir" 2>"$dir/stderr")" || status=$?
  if [ "$expected" = refused ]; then
    if [ "$status" -ne 0 ] && [ -z "$got" ] && grep -q "no Debian source in this machine's apt sources" "$dir/stderr" &&
      grep -q "GPUTEMP_TEST_VM_MIRROR" "$dir/stderr"; then
      echo "ok: $name"
    else
      echo "FAILED: $name (expected a refusal naming what was looked for, got status $status, '$got', $(cat "$dir/stderr"))"
      failures=$((failures + 1))
    fi
  elif [ "$status" -eq 0 ] && [ "$got" = "$expected" ]; then
    echo "ok: $name"
  else
    echo "FAILED: $name (expected $expected, got status $status, '$got')"
    failures=$((failures + 1))
  fi
}

debian822='Types: deb\nURIs: http://mirror.example.org/debian\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n'
security822='Types: deb\nURIs: http://security.example.org/debian-security\nSuites: bookworm-security\nComponents: main\n'

case_ one_line_file bookworm http://mirror.example.org/debian \
  'sources.list=deb http://mirror.example.org/debian/ bookworm main contrib\n'
case_ one_line_with_options bookworm https://proxy.example.net/debian \
  'sources.list=deb [ arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg ] https://proxy.example.net/debian bookworm main\n'
case_ deb822_file bookworm http://mirror.example.org/debian \
  "sources.list.d/debian.sources=$debian822\n$security822"
# The stanza's own comment names another archive: comments are no source.
case_ deb822_comment_inside_a_stanza bookworm http://mirror.example.org/debian \
  "sources.list.d/debian.sources=Types: deb\n# URIs: http://snapshot.example.org/archive/debian/20250520T000000Z\nURIs: http://mirror.example.org/debian\nSuites: bookworm\nComponents: main\n"
case_ commented_out_line bookworm http://mirror.example.org/debian \
  'sources.list=# deb http://old.example.org/debian bookworm main\ndeb http://mirror.example.org/debian bookworm main\n'
case_ only_commented_out bookworm refused \
  'sources.list=#deb http://old.example.org/debian bookworm main\n'
# Another vendor's repository comes first, in both formats: never taken.
case_ not_debians_own bookworm http://mirror.example.org/debian \
  'sources.list.d/nodesource.sources=Types: deb\nURIs: https://deb.nodesource.example/node_20.x\nSuites: nodistro\nComponents: main\n' \
  'sources.list.d/cloud.list=deb https://packages.example.com/apt cloud-sdk-bookworm main\n' \
  'sources.list.d/docker.list=deb https://download.example.com/linux/debian bookworm stable\n' \
  "sources.list.d/debian.sources=$debian822"
case_ only_another_vendor bookworm refused \
  'sources.list.d/vendor.list=deb https://download.example.com/linux/debian bookworm stable\n'
case_ cdrom_and_file_lines bookworm http://mirror.example.org/debian \
  'sources.list=deb cdrom:[Debian GNU/Linux 12.5.0 _Bookworm_]/ bookworm main\ndeb file:/srv/debian bookworm main\ndeb http://mirror.example.org/debian bookworm main\n'
case_ only_a_cdrom bookworm refused \
  'sources.list=deb cdrom:[Debian GNU/Linux 12.5.0 _Bookworm_]/ bookworm main\n'
case_ source_packages_only bookworm refused \
  'sources.list=deb-src http://mirror.example.org/debian bookworm main\n'
case_ disabled_stanza bookworm refused \
  "sources.list.d/debian.sources=Enabled: no\n$debian822"
case_ security_and_updates_alone bookworm refused \
  "sources.list.d/debian.sources=$security822\nTypes: deb\nURIs: http://mirror.example.org/debian\nSuites: bookworm-updates\nComponents: main\n"
# Several sources in one file: the release asked for wins over the one listed first.
case_ several_sources_in_one_file trixie http://trixie.example.org/debian \
  "sources.list.d/debian.sources=$debian822\nTypes: deb deb-src\nURIs: http://trixie.example.org/debian/\nSuites: trixie\nComponents: main non-free-firmware\n"
# A value continued on the next line, and several URIs in one stanza.
case_ continued_values trixie http://first.example.org/debian \
  "sources.list.d/debian.sources=Types: deb\nURIs: http://first.example.org/debian\n http://second.example.org/debian\nSuites:\n trixie\nComponents: contrib\n main\n"
# Another release than this machine's: a Debian mirror carries them all.
case_ another_release_from_the_same_mirror trixie http://mirror.example.org/debian \
  "sources.list.d/debian.sources=$debian822"
case_ nothing_at_all bookworm refused
[ "$failures" -eq 0 ]

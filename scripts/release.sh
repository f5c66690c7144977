#!/usr/bin/env bash
# Makes dist/ for a release: GpuTemp.exe, BUILD-INFO.txt (the commit, the version, the exe's sha256,
# the Debian packages its bytes depend on and how to rebuild them) and SHA256SUMS over both.
#   release.sh [TAG]               builds GpuTemp.exe from HEAD's committed tree in a fresh temporary
#                                  directory, so nothing uncommitted gets in. With TAG (v1.2.3 for the
#                                  version 1.2.3 in VERSION) it refuses unless the built exe has that
#                                  version, CHANGELOG.md has its notes and the work tree has no changes.
#   release.sh --tested DIR [TAG]  builds nothing: ships the GpuTemp.exe in DIR (the package of the
#                                  Windows-side tests, which holds it once, where the tests ran it) and
#                                  DIR/BUILD-INFO.txt, as the forge's build job made them and its
#                                  Windows job tested them, refusing unless DIR holds one GpuTemp.exe
#                                  and that build-info names HEAD and that very exe (and, with TAG, as
#                                  above for the version and the notes).
#   release.sh --build-info DIR    writes DIR/BUILD-INFO.txt for the one GpuTemp.exe in DIR, built
#                                  from HEAD on this machine (the forge's build job, for --tested).
# A refusal or a failure leaves dist/ as it was; otherwise an older dist/ is replaced whole.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
windres=i686-w64-mingw32-windres
# What the exe's bytes depend on: the compiler, its runtime, the linker and resource compiler, the
# Windows headers and libraries, and the build tools.
packages=(g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix gcc-mingw-w64-i686-posix-runtime gcc-mingw-w64-base
          binutils-mingw-w64-i686 mingw-w64-i686-dev mingw-w64-common cmake ninja-build)

refuse() {
  echo "release.sh: $*" >&2
  exit 1
}

usage() {
  refuse "usage: release.sh [TAG] | --tested DIR [TAG] | --build-info DIR"
}

# The version in the exe's version resource (FILEVERSION), as a.b.c.d.
exe_version() {
  command -v "$windres" >/dev/null || refuse "$windres is missing (binutils-mingw-w64-i686): it reads the exe's version"
  local text
  text="$("$windres" -i "$1" -O rc 2>/dev/null)" || refuse "$windres cannot read the resources of $1"
  [[ "$text" =~ $'\n'" FILEVERSION "([0-9]+)", "([0-9]+)", "([0-9]+)", "([0-9]+) ]] \
    || refuse "$1 has no version resource"
  echo "${BASH_REMATCH[1]}.${BASH_REMATCH[2]}.${BASH_REMATCH[3]}.${BASH_REMATCH[4]}"
}

# The tag of an exe's version: v1.2.3 for 1.2.3.0, whose VERSION is 1.2.3.
version_tag() {
  echo "v${1%.0}"
}

# A tag names the exe's version, and the changelog has that version's notes for the release page.
check_tag() {
  local tag="$1" exe="$2" version
  version="$(exe_version "$exe")"
  [ "$tag" = "$(version_tag "$version")" ] \
    || refuse "tag $tag does not match GpuTemp.exe's version $version (its tag is $(version_tag "$version"))"
  "$root/scripts/release-notes.sh" "$tag" >/dev/null 2>&1 \
    || refuse "CHANGELOG.md has no notes for $tag: add its section (\"## [${tag#v}] - date\") first"
  # The tagged tree's changelog is what a reader of that version sees.
  ! grep -qxF "## [${tag#v}] - Unreleased" "$root/CHANGELOG.md" \
    || refuse "CHANGELOG.md's section for $tag is headed Unreleased: give it the release's date first"
}

# BUILD-INFO.txt for the exe, built from commit on this machine.
write_build_info() {
  local exe="$1" commit="$2" out="$3" version sha codename="" line lines=""
  version="$(exe_version "$exe")"
  sha="$(sha256sum "$exe" | cut -d' ' -f1)"
  # shellcheck disable=SC1091
  codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
  for package in "${packages[@]}"; do
    line="$(dpkg-query -W -f='${db:Status-Abbrev}${binary:Package}\t${Version}\n' "$package" 2>/dev/null)" || line=""
    [[ "$line" == "ii "* ]] || refuse "$package is not installed: the build-info must name the packages the exe was built with"
    lines+="  ${line#ii }"$'\n'
  done
  {
    echo "GpuTemp, a release build"
    echo "version: $version"
    echo "commit: $commit"
    echo "GpuTemp.exe sha256: $sha"
    echo "built on: Debian $(cat /etc/debian_version) ($codename), with these packages (dpkg-query -W):"
    printf '%s' "$lines"
    echo "rebuild needs: Debian $codename with the packages above at these versions, and git; nothing else (apt-get install --no-install-recommends g++-mingw-w64-i686-posix cmake ninja-build git installs them all)."
    echo "rebuild: in a clone of the project, 'git checkout $commit && scripts/release.sh' makes dist/GpuTemp.exe with the sha256 above."
  } >"$out"
}

# The one GpuTemp.exe in DIR, at any depth and in any letter case (Windows finds it under any): a
# second copy could be shipped while the other ran.
tested_exe() {
  local copies=()
  mapfile -t copies < <(cd "$1" && find . -iname GpuTemp.exe ! -type d | sed 's|^\./||' | LC_ALL=C sort)
  [ ${#copies[@]} -gt 0 ] || refuse "$1 has no GpuTemp.exe"
  [ ${#copies[@]} -eq 1 ] \
    || refuse "$1 holds GpuTemp.exe ${#copies[@]} times ($(echo "${copies[*]}" | sed 's/ /, /g')), not once: the copy that ships must be the one the tests ran"
  echo "$1/${copies[0]}"
}

# The value of the build-info's field NAME, read as the Windows job's script reads it
# (tests/windows/RunConditions.cmake): a field is a line that starts with no blank and holds ": ",
# its name all before the first ": ". Refused unless the file holds each field once, and this one.
info_field() {
  local twice
  twice="$(awk '/^[^ \t]/ && index($0, ": ") > 1 { print substr($0, 1, index($0, ": ") - 1) }' "$1" | LC_ALL=C sort | uniq -d | head -n 1)"
  [ -z "$twice" ] || refuse "$1 holds the field '$twice' twice"
  awk -v name="$2" 'index($0, ": ") == length(name) + 1 && substr($0, 1, length(name)) == name { print substr($0, length(name) + 3); found = 1 }
                    END { exit !found }' "$1" || refuse "$1 has no field '$2'"
}

# Temporary directories, removed however the script ends.
scratch=()
trap 'rm -rf "${scratch[@]}"' EXIT

# Stages dist/ from an exe and its build-info beside the real one (the same file system), and then
# puts it in place with two renames: the older dist/ set aside, the new one moved in.
make_dist() {
  local exe="$1" info="$2" stage
  stage="$(mktemp -d "$root/.dist-new.XXXXXX")"
  scratch+=("$stage")
  mkdir "$stage/dist"
  cp "$exe" "$stage/dist/GpuTemp.exe"
  cp "$info" "$stage/dist/BUILD-INFO.txt"
  (cd "$stage/dist" && sha256sum GpuTemp.exe BUILD-INFO.txt >SHA256SUMS)
  if [ -e "$root/dist" ]; then
    mv "$root/dist" "$stage/old-dist"
  fi
  if ! mv "$stage/dist" "$root/dist"; then
    [ ! -e "$stage/old-dist" ] || mv "$stage/old-dist" "$root/dist"
    refuse "could not put dist/ in place"
  fi
  echo "release.sh: dist/ made:" >&2
  (cd "$root/dist" && sha256sum GpuTemp.exe BUILD-INFO.txt) >&2
}

mode=build
dir=""
case "${1:-}" in
  --tested | --build-info)
    mode="${1#--}"
    [ $# -ge 2 ] || usage
    [ -d "$2" ] || refuse "$2 is not a directory"
    dir="$(cd "$2" && pwd)"
    shift 2
    ;;
  -*) usage ;;
esac
tag="${1:-}"
[ $# -le 1 ] || usage
[ "$mode" != build-info ] || [ -z "$tag" ] || usage
cd "$root"
head="$(git rev-parse --verify HEAD)"

if [ "$mode" = build-info ]; then
  exe="$(tested_exe "$dir")"
  write_build_info "$exe" "$head" "$dir/BUILD-INFO.txt"
  exit 0
fi

if [ "$mode" = tested ]; then
  exe="$(tested_exe "$dir")"
  [ -f "$dir/BUILD-INFO.txt" ] || refuse "$dir has no BUILD-INFO.txt"
  built="$(info_field "$dir/BUILD-INFO.txt" commit)" || exit 1
  named="$(info_field "$dir/BUILD-INFO.txt" "GpuTemp.exe sha256")" || exit 1
  [ "$built" = "$head" ] || refuse "$dir/BUILD-INFO.txt is for commit ${built:-(none)}, not HEAD $head"
  sha="$(sha256sum "$exe" | cut -d' ' -f1)"
  [ "$sha" = "$named" ] || refuse "$exe is not the exe that $dir/BUILD-INFO.txt describes (its sha256 is $sha)"
  [ -z "$tag" ] || check_tag "$tag" "$exe"
  make_dist "$exe" "$dir/BUILD-INFO.txt"
  exit 0
fi

# A tagged release is of exactly what is committed: no changed, staged or untracked files (ignored
# ones do not count).
if [ -n "$tag" ] && [ -n "$(git status --porcelain --untracked-files=all)" ]; then
  refuse "the work tree has changes (git status): commit or remove them before releasing $tag"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/gputemp-release.XXXXXX")"
scratch+=("$work")
mkdir "$work/src"
git archive "$head" | tar -x -C "$work/src"
# The toolchain and flags of build.sh; ccache serves objects already compiled (the same bytes). The
# tests are left out: GpuTemp.exe needs none of them, and a rebuild needs none of their packages.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$work/src"
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
echo "release.sh: building GpuTemp.exe from $head" >&2
if ! { cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/src/cmake/toolchain-i686-mingw.cmake" \
         -DBUILD_TESTING=OFF "${launcher[@]}" && cmake --build "$work/build" --target GpuTemp; } >"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  refuse "the build failed"
fi
exe="$work/build/app/GpuTemp.exe"
[ -z "$tag" ] || check_tag "$tag" "$exe"
write_build_info "$exe" "$head" "$work/BUILD-INFO.txt"
make_dist "$exe" "$work/BUILD-INFO.txt"

#!/usr/bin/env bash
# A new version is made by changing VERSION alone. In a throwaway clone, VERSION is moved on one patch
# release and committed; then the exe's version resource, the app_resources test and
# `release.sh vX.Y.Z` all follow it, and CHANGELOG.md is asked for that version's notes (the
# release_notes_from_the_changelog test fails and release.sh refuses) until it has them.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
clone="$scratch/clone" build="$scratch/build"

failures=0
pass() { echo "ok: $1"; }
fail() { echo "FAILED: $1"; failures=$((failures + 1)); }
commit() { git -C "$clone" -c user.name=test -c user.email=test@example.invalid commit -q -a -m "$1"; }

# The version in an exe's version resource (FILEVERSION), as a.b.c.d.
exe_version() {
  i686-w64-mingw32-windres -i "$1" -O rc 2>/dev/null |
    sed -n 's/^ FILEVERSION \([0-9]*\), \([0-9]*\), \([0-9]*\), \([0-9]*\)$/\1.\2.\3.\4/p'
}

git clone -q "$root" "$clone" || { echo "FAILED: git clone of $root"; exit 1; }
old="$(cat "$clone/VERSION")"
IFS=. read -r major minor patch <<<"$old"
new="$major.$minor.$((patch + 1))"
echo "$new" >"$clone/VERSION"
commit "Version $new"
echo "VERSION: $old -> $new, nothing else changed"

# The exe and app_resources, in a build of the clone as build.sh configures one.
export CCACHE_BASEDIR="$clone"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
if ! { cmake -S "$clone" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$clone/cmake/toolchain-i686-mingw.cmake" \
         "${launcher[@]}" && cmake --build "$build" --target GpuTemp; } >"$scratch/build.log" 2>&1; then
  tail -n 20 "$scratch/build.log"
  echo "FAILED: the clone with VERSION $new does not build"
  exit 1
fi
exe="$build/app/GpuTemp.exe"
got="$(exe_version "$exe")"
if [ "$got" = "$new.0" ]; then pass "the exe's version resource is $new.0"; else fail "the exe's version resource is '$got', not $new.0"; fi
if ctest --test-dir "$build" --no-tests=error -R '^app_resources$' >"$scratch/ctest.log" 2>&1 && grep -q '1 tests passed\|100% tests passed' "$scratch/ctest.log"; then
  pass "app_resources passes for $new"
else
  fail "app_resources fails for $new: $(grep -m1 -A3 'is not\|Error' "$scratch/ctest.log" | tr '\n' ' ')"
fi
# Not by accident: the same check, asked for the old version, fails on this exe.
if cmake -DWINDRES=i686-w64-mingw32-windres -DEXE="$exe" -DVERSION="$old" \
     -P "$clone/tests/app/CheckResources.cmake" >/dev/null 2>&1; then
  fail "CheckResources.cmake takes the exe of $new for $old"
else
  pass "CheckResources.cmake refuses the exe of $new as $old"
fi

# Without notes for the new version, both the changelog's test and release.sh ask for them.
if bash "$clone/tests/scripts/ReleaseNotesTest.sh" >"$scratch/notes.log" 2>&1; then
  fail "release_notes_from_the_changelog passes without notes for v$new"
elif grep -q "FAILED: CHANGELOG.md has no notes for the exe's version '$new'" "$scratch/notes.log"; then
  pass "release_notes_from_the_changelog asks for notes for v$new"
else
  fail "release_notes_from_the_changelog fails otherwise: $(grep FAILED "$scratch/notes.log" | tr '\n' ' ')"
fi
(cd "$clone" && scripts/release.sh "v$new") >"$scratch/out" 2>"$scratch/err"
if [ $? -eq 0 ]; then
  fail "release.sh v$new makes a release without notes for it"
elif grep -q "^release.sh: CHANGELOG.md has no notes for v$new" "$scratch/err"; then
  pass "release.sh v$new refuses until CHANGELOG.md has notes for it"
else
  fail "release.sh v$new refused otherwise: $(grep -v '^release.sh: building' "$scratch/err" | tail -n 3 | tr '\n' ' ')"
fi

# With its notes, release.sh releases the new version, and the old tag is refused.
{
  sed -n '1,/^## /{/^## /!p}' "$clone/CHANGELOG.md"
  printf '## [%s] - 2099-01-01\n\nA patch release.\n\n' "$new"
  sed -n '/^## /,$p' "$clone/CHANGELOG.md"
} >"$scratch/CHANGELOG.md"
cp "$scratch/CHANGELOG.md" "$clone/CHANGELOG.md"
commit "Notes for $new"
if bash "$clone/tests/scripts/ReleaseNotesTest.sh" >"$scratch/notes.log" 2>&1; then
  pass "release_notes_from_the_changelog passes with notes for v$new"
else
  fail "release_notes_from_the_changelog: $(grep FAILED "$scratch/notes.log" | tr '\n' ' ')"
fi
if ! (cd "$clone" && scripts/release.sh "v$new") >"$scratch/out" 2>&1; then
  fail "release.sh v$new with its notes: $(tail -n 1 "$scratch/out")"
elif [ "$(exe_version "$clone/dist/GpuTemp.exe")" != "$new.0" ]; then
  fail "release.sh v$new shipped an exe of version $(exe_version "$clone/dist/GpuTemp.exe")"
elif ! grep -qx "version: $new.0" "$clone/dist/BUILD-INFO.txt"; then
  fail "BUILD-INFO.txt of v$new says $(grep '^version:' "$clone/dist/BUILD-INFO.txt")"
elif ! cmp -s "$clone/dist/GpuTemp.exe" "$exe"; then
  fail "release.sh v$new shipped other bytes than the clone's build"
else
  pass "release.sh v$new ships the exe of $new.0, the same bytes as the clone's build"
fi
if (cd "$clone" && scripts/release.sh "v$old") >/dev/null 2>"$scratch/err"; then
  fail "release.sh v$old still releases after the change to $new"
elif grep -q "tag v$old does not match GpuTemp.exe's version $new.0" "$scratch/err"; then
  pass "release.sh v$old is refused: the exe is $new.0"
else
  fail "release.sh v$old refused otherwise: $(tail -n 1 "$scratch/err")"
fi
[ "$failures" -eq 0 ]

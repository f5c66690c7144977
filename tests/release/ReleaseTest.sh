#!/usr/bin/env bash
# scripts/release.sh, run in a throwaway clone of the project, so that the real tree is never touched.
#   ReleaseTest.sh bytes EXE BUILD_DIR   dist/ holds byte for byte the GpuTemp.exe the suite tested
#                                        (EXE, built in BUILD_DIR), as its SHA256SUMS says; exits 77,
#                                        skipped, where the suite's exe is not of HEAD
#   ReleaseTest.sh refusals              a tag that is not the exe's version, a changed work tree and a
#                                        changelog section still headed Unreleased are refused, with
#                                        one line on stderr, and dist/ stays as it was;
#                                        --tested ships only the exe its build-info names, for HEAD,
#                                        from a package with one GpuTemp.exe under any case and a
#                                        build-info whose fields are each there once
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
mode="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
clone="$scratch/clone"

failures=0
pass() { echo "ok: $1"; }
fail() { echo "FAILED: $1"; failures=$((failures + 1)); }


# What fault a dist/ has, if any: exactly the exe, its build-info and SHA256SUMS over both, which
# sha256sum -c accepts; the build-info names the commit.
dist_fault() {
  local dist="$1" commit="$2"
  [ "$(LC_ALL=C ls -A "$dist" 2>/dev/null | tr '\n' ' ')" = "BUILD-INFO.txt GpuTemp.exe SHA256SUMS " ] \
    || { echo "dist/ holds [$(LC_ALL=C ls -A "$dist" 2>/dev/null | tr '\n' ' ')]"; return; }
  [ "$(cut -d' ' -f3- "$dist/SHA256SUMS" | sort | tr '\n' ' ')" = "BUILD-INFO.txt GpuTemp.exe " ] \
    || { echo "SHA256SUMS does not cover both files"; return; }
  (cd "$dist" && sha256sum --quiet --strict -c SHA256SUMS >/dev/null 2>&1) || { echo "sha256sum -c SHA256SUMS fails"; return; }
  grep -qx "commit: $commit" "$dist/BUILD-INFO.txt" || echo "BUILD-INFO.txt does not name commit $commit"
}

# dist/ as it stands: each file's path and sha256, or "absent".
dist_state() {
  if [ -e "$clone/dist" ]; then (cd "$clone/dist" && find . -type f -exec sha256sum {} + | sort); else echo absent; fi
}

git clone -q "$root" "$clone" || { echo "FAILED: git clone of $root"; exit 1; }
tag="v$(cat "$clone/VERSION")"  # the committed version's
# The release commit, which gives the version's section of the changelog its date, and beside it
# one whose section is still headed Unreleased.
changelog_headed() {
  sed -i "s/^## \[${tag#v}\] - .*/## [${tag#v}] - $1/" "$clone/CHANGELOG.md"
  git -C "$clone" -c user.name=test -c user.email=test@example.invalid commit -q -a --allow-empty -m "$1"
  git -C "$clone" rev-parse HEAD
}
undated="$(changelog_headed Unreleased)"
head="$(changelog_headed 2099-01-01)"

if [ "$mode" = bytes ]; then
  exe="$2" build="$3"
  # The suite's exe is of HEAD only when the tree it was built from is HEAD's, and the build is
  # up to date with that tree (someone may have committed since).
  if [ -n "$(git -C "$root" status --porcelain --untracked-files=all)" ]; then
    echo "skipped: $root has uncommitted changes, so its build is not of HEAD's tree"
    exit 77
  fi
  if [ -f "$build/build.ninja" ] && ! ninja -C "$build" -n GpuTemp 2>&1 | grep -q "no work to do"; then
    echo "skipped: $exe is not up to date with the committed sources"
    exit 77
  fi
  if ! (cd "$clone" && scripts/release.sh "$tag") >"$scratch/out" 2>&1; then
    fail "release.sh $tag in a clean clone: $(tail -n 1 "$scratch/out")"
  elif ! cmp -s "$clone/dist/GpuTemp.exe" "$exe"; then
    fail "dist/GpuTemp.exe ($(sha256sum <"$clone/dist/GpuTemp.exe" | cut -d' ' -f1)) is not the suite's $exe ($(sha256sum <"$exe" | cut -d' ' -f1))"
  else
    fault="$(dist_fault "$clone/dist" "$head")"
    if [ -z "$fault" ]; then pass "dist/GpuTemp.exe is the suite's exe, and SHA256SUMS checks"; else fail "$fault"; fi
  fi
  [ "$failures" -eq 0 ]
  exit
fi

# A release that works, from a clone with an ignored file (which does not count as a change) and
# an earlier dist/ (replaced whole), as on a machine without GoogleTest, which a rebuild from
# BUILD-INFO.txt does not have: cmake finds neither its sources nor an installed one. Its exe is
# the fixture of --tested below.
mkdir -p "$clone/build" "$clone/dist" "$scratch/bin"
echo stray >"$clone/build/stray"
echo earlier >"$clone/dist/earlier.txt"
cmake="$(command -v cmake)"
cat >"$scratch/bin/cmake" <<CMAKE
#!/usr/bin/env bash
case " \$* " in
  *" -S "*) exec "$cmake" "\$@" -DGTEST_SOURCE_DIR="$scratch/no-googletest" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON ;;
esac
exec "$cmake" "\$@"
CMAKE
chmod +x "$scratch/bin/cmake"
if ! (cd "$clone" && PATH="$scratch/bin:$PATH" scripts/release.sh "$tag") >"$scratch/out" 2>&1; then
  fail "release.sh $tag without GoogleTest, with an ignored file and an earlier dist/: $(tail -n 1 "$scratch/out")"
  exit 1
fi
fault="$(dist_fault "$clone/dist" "$head")"
if [ -z "$fault" ]; then
  pass "release.sh $tag needs no GoogleTest, and replaces an earlier dist/ whole; ignored files do not count"
else
  fail "$fault"
fi
exe="$scratch/tested-exe"
cp "$clone/dist/GpuTemp.exe" "$exe"

# The build job's output as --tested reads it: the exe and the build-info --build-info writes.
# The package holds its exe where the tests ran it; a second copy, one byte longer, beside the
# tested one is a copy that never ran.
good="$scratch/good" other_commit="$scratch/other-commit" other_exe="$scratch/other-exe"
shipped_copy="$scratch/shipped-copy" no_exe="$scratch/no-exe" other_case="$scratch/other-case"
field_twice="$scratch/field-twice" field_pattern="$scratch/field-pattern"
for dir in "$good" "$other_commit" "$other_exe" "$shipped_copy" "$other_case" "$field_twice" "$field_pattern"; do
  mkdir -p "$dir/tests/e2e"
  cp "$exe" "$dir/tests/e2e/GpuTemp.exe"
  (cd "$clone" && scripts/release.sh --build-info "$dir") || fail "release.sh --build-info $dir"
done
grep -qx "GpuTemp.exe sha256: $(sha256sum <"$exe" | cut -d' ' -f1)" "$good/BUILD-INFO.txt" \
  || fail "release.sh --build-info did not name the sha256 of the package's exe"
sed -i "s/^commit: .*/commit: 0000000000000000000000000000000000000000/" "$other_commit/BUILD-INFO.txt"
printf '\0' >>"$other_exe/tests/e2e/GpuTemp.exe"
{ cat "$exe" && printf '\0'; } >"$shipped_copy/GpuTemp.exe"
mkdir -p "$no_exe" && cp "$good/BUILD-INFO.txt" "$no_exe/"
# The same bytes under another letter case are a second file all the same; a field read by a
# pattern, or the first of two, could tell release.sh one thing and the Windows job another.
cp "$exe" "$other_case/GPUTEMP.exe"
sed -i '/^commit: /p' "$field_twice/BUILD-INFO.txt"
sed -i 's/^GpuTemp\.exe sha256: /GpuTemp_exe sha256: /' "$field_pattern/BUILD-INFO.txt"

# NAME | EARLIER_DIST (absent|earlier) | CHANGE (none|tracked|staged|untracked; undated: the commit whose
# changelog section is still headed Unreleased) | ARGS | MESSAGE
# Each is refused with MESSAGE as its one line on stderr, and leaves dist/ as it was.
cases=(
  "other_tag            | absent  | none      | v0.0.1                    | tag v0.0.1 does not match GpuTemp.exe's version"
  "tag_with_more_fields | earlier | none      | $tag.1                    | tag $tag.1 does not match GpuTemp.exe's version"
  "tracked_file_changed | absent  | tracked   | $tag                      | the work tree has changes"
  "change_staged        | earlier | staged    | $tag                      | the work tree has changes"
  "untracked_file       | earlier | untracked | $tag                      | the work tree has changes"
  "tested_other_commit  | earlier | none      | --tested $other_commit $tag | BUILD-INFO.txt is for commit 0000000000000000000000000000000000000000, not HEAD $head"
  "tested_other_exe     | absent  | none      | --tested $other_exe $tag  | GpuTemp.exe is not the exe that"
  "tested_shipped_copy  | earlier | none      | --tested $shipped_copy $tag | holds GpuTemp.exe 2 times (GpuTemp.exe, tests/e2e/GpuTemp.exe), not once"
  "tested_without_exe   | absent  | none      | --tested $no_exe $tag     | has no GpuTemp.exe"
  "tested_other_case    | earlier | none      | --tested $other_case $tag | holds GpuTemp.exe 2 times (GPUTEMP.exe, tests/e2e/GpuTemp.exe), not once"
  "tested_field_twice   | absent  | none      | --tested $field_twice $tag | BUILD-INFO.txt holds the field 'commit' twice"
  "tested_field_pattern | earlier | none      | --tested $field_pattern $tag | BUILD-INFO.txt has no field 'GpuTemp.exe sha256'"
  "tested_other_tag     | earlier | none      | --tested $good v0.0.1     | tag v0.0.1 does not match GpuTemp.exe's version"
  "changelog_unreleased | earlier | undated   | $tag                      | CHANGELOG.md's section for $tag is headed Unreleased"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name earlier change args message <<<"$row"
  read -r name earlier change <<<"$name $earlier $change"
  args="$(sed 's/^ *//; s/ *$//' <<<"$args")"
  message="$(sed 's/^ *//; s/ *$//' <<<"$message")"
  # The throwaway clone back to the release commit, with the dist/ the case starts from.
  git -C "$clone" reset -q --hard "$head" && git -C "$clone" clean -qfd
  rm -rf "$clone/dist"
  if [ "$earlier" = earlier ]; then mkdir "$clone/dist" && echo earlier >"$clone/dist/earlier.txt"; fi
  case "$change" in
    tracked) echo "// changed" >>"$clone/app/GpuTemp.cpp" ;;
    staged) echo "// changed" >>"$clone/app/GpuTemp.cpp" && git -C "$clone" add app/GpuTemp.cpp ;;
    untracked) echo "new" >"$clone/app/New.cpp" ;;
    undated) git -C "$clone" reset -q --hard "$undated" ;;
  esac
  before="$(dist_state)"
  # shellcheck disable=SC2086
  (cd "$clone" && scripts/release.sh $args) >"$scratch/stdout" 2>"$scratch/stderr"
  rc=$?
  last="$(grep -v '^release.sh: building ' "$scratch/stderr")"
  if [ "$rc" -eq 0 ]; then
    fail "$name: release.sh $args was not refused"
  elif [ "$(printf '%s\n' "$last" | wc -l)" -ne 1 ] || [[ "$last" != "release.sh: "*"$message"* ]]; then
    fail "$name: stderr is [$(cat "$scratch/stderr")], not one line with [$message]"
  elif [ "$(dist_state)" != "$before" ]; then
    fail "$name: dist/ changed ($(dist_state | tr '\n' ' '))"
  elif compgen -G "$clone/.dist-new.*" >/dev/null; then
    fail "$name: a staged dist/ is left behind"
  else
    pass "$name"
  fi
done

# --tested ships the tested exe and its build-info as they are, over an earlier dist/.
git -C "$clone" reset -q --hard "$head" && git -C "$clone" clean -qfd
mkdir -p "$clone/dist" && echo earlier >"$clone/dist/earlier.txt"
if ! (cd "$clone" && scripts/release.sh --tested "$good" "$tag") >"$scratch/out" 2>&1; then
  fail "tested: release.sh --tested $good $tag: $(tail -n 1 "$scratch/out")"
elif ! cmp -s "$good/tests/e2e/GpuTemp.exe" "$clone/dist/GpuTemp.exe" || ! cmp -s "$good/BUILD-INFO.txt" "$clone/dist/BUILD-INFO.txt"; then
  fail "tested: dist/ does not hold the tested exe and its build-info as they were"
else
  fault="$(dist_fault "$clone/dist" "$head")"
  if [ -z "$fault" ]; then pass "tested: dist/ holds the tested exe and its build-info"; else fail "tested: $fault"; fi
fi
[ "$failures" -eq 0 ]

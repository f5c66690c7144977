#!/usr/bin/env bash
# scripts/ci-container.sh reads the build job's steps from the workflow itself: it finds them all,
# in order, git is let work in the checkout before any later step runs, and what it cannot stand in
# for (another action, an expression it has no value for, another container or one not named by its
# digest) stops it, saying so.
# The container run itself takes longer than the suite: a maintainer runs it before a push
# (docs/testing.md).
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0
pass() { echo "ok: $1"; }
fail() { echo "FAILED: $1"; failures=$((failures + 1)); }
list() { TMPDIR="$scratch" "$root/scripts/ci-container.sh" --list "$@" 2>&1; }

# The workflow's own build job, for each release of its matrix: the steps that make the job, each
# once and in this order, with whatever else it holds between them.
job=('uses: checkout 1' 'git config --global --add safe.directory "$GITHUB_WORKSPACE"'
     'git config --global --add safe.directory "$GITHUB_WORKSPACE/.git"' '.ci/run'
     'scripts/test.sh --windows-job' 'uses: upload build/windows-tests/')
for release in bookworm trixie; do
  got="$(list "$release")" || { fail "$release: --list failed: $got"; continue; }
  # One line for each action and each line of a run step's script.
  read_steps="$(grep -E '^(step [0-9]+: uses:|\| )' <<<"$got" | sed -E 's/^step [0-9]+: uses: /uses: /; s/^\| //')"
  found=()
  for line in "${job[@]}"; do
    [ "$(grep -cxF -- "$line" <<<"$read_steps")" -eq 1 ] && found+=("$line")
  done
  in_order="$(grep -xF -f <(printf '%s\n' "${job[@]}") <<<"$read_steps" | paste -sd'|' -)"
  if [ ${#found[@]} -eq ${#job[@]} ] && [ "$in_order" = "$(printf '%s\n' "${job[@]}" | paste -sd'|' -)" ]; then
    pass "$release: the build job's steps, read from the workflow, in order"
  else
    fail "$release: the steps read are [$(paste -sd'|' - <<<"$read_steps")]"
  fi
done

# git's exception for the workspace comes right after the checkout: every later step runs git
# (the tests list the tree with it and clone it, release.sh reads the commit) or something that may.
got="$(list trixie)"
after="$(sed -n '/^step [0-9]*: uses: checkout/,$p' <<<"$got" | grep -m1 '^| ')"
if [ "$after" = '| git config --global --add safe.directory "$GITHUB_WORKSPACE"' ]; then
  pass "the first step after the checkout lets git work in the workspace"
else
  fail "the first step after the checkout is [$after]"
fi

# A workflow that the stand-ins cannot serve stops the command before anything runs. Each case:
# what the build job's steps hold (one line of YAML per step) | the release asked for | what the
# refusal must say.
cases=(
  '- uses: actions/setup-node@v4|bookworm|nothing stands in here for actions/setup-node'
  '- run: echo ${{ secrets.TOKEN }}|bookworm|no value here for ${{ secrets.TOKEN }}'
  '- run: echo hi|bullseye|bullseye is not one of its matrix'"'"'s releases'
  '- run: echo hi\n  if: failure()|bookworm|'"'"'if'"'"' is not taken here'
  '- run: echo hi\n  shell: pwsh|bookworm|shell '"'"'pwsh'"'"' is not taken here'
)
for case in "${cases[@]}"; do
  IFS='|' read -r step release expected <<<"$case"
  {
    printf 'on: push\njobs:\n  build:\n    runs-on: ubuntu-latest\n'
    printf '    strategy:\n      matrix:\n        debian: [bookworm, trixie]\n'
    printf '    container: debian:${{ matrix.debian }}@sha256:%s\n    steps:\n' "$(printf '0%.0s' {1..64})"
    printf '      %b\n' "${step//\\n/\\n      }"
  } >"$scratch/workflow.yml"
  got="$(list --workflow "$scratch/workflow.yml" "$release")"
  status=$?
  if [ "$status" -ne 0 ] && [[ "$got" == *"$expected"* ]]; then
    pass "refused: $expected"
  else
    fail "for [$step] with $release: exit code $status, [$got], not a refusal that says [$expected]"
  fi
done
# And another image than the release's own Debian, or its tag without its digest.
for image in 'ubuntu:24.04|ubuntu:24.04' 'debian:${{ matrix.debian }}|debian:bookworm'; do
  IFS='|' read -r given seen <<<"$image"
  sed "s/container: debian:.*/container: $given/" "$scratch/workflow.yml" >"$scratch/other.yml"
  got="$(list --workflow "$scratch/other.yml" bookworm)"
  if [ $? -ne 0 ] && [[ "$got" == *"its container is '$seen', not debian:bookworm@sha256:DIGEST"* ]]; then
    pass "refused: a container $given, not debian:RELEASE@sha256:DIGEST"
  else
    fail "a container $given was not refused: [$got]"
  fi
done
# The workflow's own image of each release is its Debian's, by digest.
for release in bookworm trixie; do
  got="$(list "$release")"
  if grep -qxE "image: debian:$release@sha256:[0-9a-f]{64}" <<<"$got"; then
    pass "$release: the workflow names its image by digest"
  else
    fail "$release: the workflow's image is not debian:$release@sha256:DIGEST"
  fi
done
[ "$failures" -eq 0 ]

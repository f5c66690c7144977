#!/usr/bin/env bash
# A release's page shows its section of the changelog: the right one whole, nothing of the next, and
# no release without one. The changelog must have a section for the version the exe carries.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cat >"$scratch/CHANGELOG.md" <<'MD'
# Changelog

## [1.10.0] - 2027-03-01

Ten.

## [1.1.0] - 2027-02-01

### Fixed
- One.

## 1.0.0

First.
MD

failures=0
# case NAME TAG EXPECTED: EXPECTED is the notes, or "refused".
case_() {
  local got status=0
  got="$(CHANGELOG="$scratch/CHANGELOG.md" "$root/scripts/release-notes.sh" "$2" 2>"$scratch/stderr")" || status=$?
  if [ "$3" = refused ]; then
    [ "$status" -ne 0 ] && [ -z "$got" ] && grep -q "has no section for" "$scratch/stderr" && { echo "ok: $1"; return; }
  else
    [ "$status" -eq 0 ] && [ "$got" = "$(printf '%b' "$3")" ] && { echo "ok: $1"; return; }
  fi
  echo "FAILED: $1 (status $status, got: $got)"
  failures=$((failures + 1))
}
case_ a_middle_section_alone   v1.1.0  '### Fixed\n- One.'
case_ the_last_section         v1.0.0  'First.'
case_ without_the_v            1.10.0  'Ten.'
case_ a_prefix_is_no_match     v1.1    refused
case_ a_longer_version         v1.1.00 refused
case_ no_such_version          v2.0.0  refused

# The version the exe carries, written in VERSION, has its notes.
version="$(cat "$root/VERSION" 2>/dev/null)"
if [ -n "$version" ] && "$root/scripts/release-notes.sh" "v$version" >/dev/null; then
  echo "ok: CHANGELOG.md has notes for v$version"
else
  echo "FAILED: CHANGELOG.md has no notes for the exe's version '${version:-unreadable}'"
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ]

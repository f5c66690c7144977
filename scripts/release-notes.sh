#!/usr/bin/env bash
# Prints the notes of one release, its section of CHANGELOG.md without the heading, for the forge's
# release page:  scripts/release-notes.sh v1.0.0  (or 1.0.0). Fails when the changelog has no
# section for that version, so that no release goes out without notes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
version="${1:?usage: release-notes.sh TAG (v1.2.3)}"
version="${version#v}"
changelog="${CHANGELOG:-$root/CHANGELOG.md}"

# A section starts at "## [1.0.0]" or "## 1.0.0", and ends at the next "## ".
notes="$(awk -v version="$version" '
  /^## / {
    if (inside) exit
    heading = $0; sub(/^## \[?/, "", heading)
    if (index(heading, version) == 1 && substr(heading, length(version) + 1, 1) ~ /^(\]| |$)/) { inside = 1; next }
  }
  inside { print }
' "$changelog")"
# Without the blank lines around it.
notes="$(printf '%s\n' "$notes" | sed -e '/./,$!d')"
if [ -z "$notes" ]; then
  echo "release-notes.sh: ${changelog#"$root"/} has no section for $version (a heading such as \"## [$version] - date\")" >&2
  exit 1
fi
printf '%s\n' "$notes"

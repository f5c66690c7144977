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

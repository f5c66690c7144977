#!/usr/bin/env bash
# Redraws app/GpuTemp.ico (a thermometer on a chip) in the sizes Windows asks for.
# Needs ImageMagick; the .ico is committed, so the build does not.
set -euo pipefail
cd "$(dirname "$0")"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
convert -size 256x256 xc:none \
  -fill '#2b3440' -draw 'roundrectangle 28,28 228,228 28,28' \
  -fill '#8a96a3' \
  -draw 'rectangle 52,8 68,28' -draw 'rectangle 92,8 108,28' -draw 'rectangle 148,8 164,28' -draw 'rectangle 188,8 204,28' \
  -draw 'rectangle 52,228 68,248' -draw 'rectangle 92,228 108,248' -draw 'rectangle 148,228 164,248' -draw 'rectangle 188,228 204,248' \
  -fill '#f2f4f7' -draw 'roundrectangle 110,52 146,170 18,18' -draw 'circle 128,180 128,214' \
  -fill '#e5483b' -draw 'roundrectangle 120,100 136,176 8,8' -draw 'circle 128,180 128,204' \
  -depth 8 -strip -define png:exclude-chunks=date,time "$tmp/256.png"
for size in 16 24 32 48 64; do
  convert "$tmp/256.png" -resize ${size}x${size} "$tmp/$size.png"
done
convert "$tmp/16.png" "$tmp/24.png" "$tmp/32.png" "$tmp/48.png" "$tmp/64.png" "$tmp/256.png" GpuTemp.ico

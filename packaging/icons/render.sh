#!/usr/bin/env bash
# Renders the hand-drawn SVG icons into the PNG sizes of the hicolor icon theme
# (needs rsvg-convert from librsvg2-bin). Run after changing an SVG; the PNGs are
# kept in the repository so that building needs no SVG renderer.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
for svg in "$here"/*.svg; do
  name=$(basename "$svg" .svg)
  for size in 16 22 24 32 48 64 128 256; do
    mkdir -p "$here/${size}x${size}"
    rsvg-convert -w "$size" -h "$size" "$svg" -o "$here/${size}x${size}/$name.png"
  done
done

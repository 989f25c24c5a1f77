#!/usr/bin/env bash
# Renders the product's icon (resources/Vollmark.svg) at the sizes the icon
# theme looks for; run after changing the icon and commit the pictures.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
svg="$here/../resources/Vollmark.svg"
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" --keep-aspect-ratio "$svg" \
    -o "$here/icons/net.tarnwell.Vollmark-$size.png"
done

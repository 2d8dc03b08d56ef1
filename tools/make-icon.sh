#!/usr/bin/env bash
# Draws ui/icon.png (128 x 128): the beacon's dark pill with its accent rim and dot,
# on a transparent background. Needs ImageMagick; the result is committed.
set -euo pipefail
out="${1:-$(dirname "$0")/../ui/icon.png}"
convert -size 128x128 xc:none \
  -fill '#C66B3D' -draw 'roundrectangle 6,38 121,89 26,26' \
  -fill '#2B231D' -draw 'roundrectangle 10,42 117,85 22,22' \
  -fill '#C66B3D' -draw 'circle 34,63.5 34,69' \
  -fill '#E8DCC7' -draw 'roundrectangle 50,59 100,68 4,4' \
  -strip "PNG32:$out"

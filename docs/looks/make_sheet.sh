#!/usr/bin/env bash
# Renders every look (looks/*.json) with the tool on four pictures: the example layer, the
# photo-like peach (its luminance as the matte), the built-in sample and a logo on transparency,
# and a crop of the sample at full resolution to show the strands; montages them into
# docs/looks.png, one row per look, and writes each look's thumbnail
# (looks/NAME.png: the look on the sample, the hair over it).
# Usage: docs/looks/make_sheet.sh [path/to/tressa]   (default build/cli/tressa)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tressa=${1:-$root/build/cli/tressa}
montage=${MONTAGE:-montage-im6.q16}
convert=${CONVERT:-convert-im6.q16}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# NAME|ARGUMENTS of each picture, all with the hair over the picture.
pictures=(
  "layer|$root/docs/examples/layer.png"
  "peach|$root/docs/gallery/peach.png --downsample 1/3 --matte :luminance"
  "sample|--downsample 1/3"
  "logo|$root/docs/looks/logo.png"
  "sample 1:1|"
)

tiles=()
for look_file in "$root"/looks/*.json; do
  look=$(basename "$look_file" .json)
  for picture in "${pictures[@]}"; do
    name=${picture%%|*}
    read -r -a args <<<"${picture#*|}"
    out=$work/$look-${#tiles[@]}.png
    "$tressa" render "${args[@]}" -o "$out" --over --look "$look" -q
    # On a dark grey, so that the hair over transparency shows; all tiles one size.
    if [ "$name" = "sample 1:1" ]; then fit=(-crop 256x144+330+140 +repage); else fit=(-resize 256x144); fi
    "$convert" "$out" "${fit[@]}" -background '#404040' -flatten -gravity center -extent 256x144 "$out"
    tiles+=(-label "$look: $name" "$out")
  done
  "$tressa" render --downsample 1/4 -o "$work/$look-thumb.png" --over --look "$look" -q
  "$convert" "$work/$look-thumb.png" -resize 160x90 -strip PNG32:"$root/looks/$look.png"
done
"$montage" "${tiles[@]}" -tile 5x -geometry +4+4 -background '#202020' -fill '#e0e0e0' -pointsize 13 \
  -strip PNG24:"$root/docs/looks.png"
echo "wrote $root/docs/looks.png and the thumbnails in $root/looks/"

#!/usr/bin/env bash
# Times our preparation of the 24-megapixel JPEG (6000 × 4000, orientation 6)
# to 2048 px against `vips resize` with a cubic kernel and ImageMagick's
# Catmull-Rom resize, all single-threaded, on the same file in the same run,
# and prints the ratios. Needs libvips-tools and imagemagick (Debian).
#
#   bench/imaging_compare.sh [build-dir]
set -euo pipefail

build=${1:-build}
bench="$build/bench/imaging_prepare_bench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bench" --fixtures "$work"
photo="$work/photo-24mp-orientation6.jpg"

# ImageMagick 6 installs its tool as convert-im6.q16; call it by that name.
magick=$(command -v convert-im6.q16 || command -v magick || true)
command -v vips >/dev/null || { echo "vips not found (apt-get install libvips-tools)"; exit 1; }
[ -n "$magick" ] || { echo "ImageMagick not found (apt-get install imagemagick)"; exit 1; }

# Median wall time in milliseconds of five runs of a command.
median_ms() {
  local times=()
  for _ in 1 2 3 4 5; do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    times+=($(( (end - start) / 1000000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n 3p
}

ours=$("$bench" --prepare "$photo")
vips_ms=$(VIPS_CONCURRENCY=1 median_ms vips resize "$photo" "$work/vips.jpg[Q=85]" 0.341333 --kernel cubic)
magick_ms=$(median_ms "$magick" -limit thread 1 "$photo" -filter Catrom -resize 2048x2048 -quality 85 "$work/magick.jpg")

echo "24 MP JPEG -> 2048 px, single-threaded, median of 5 runs"
printf '  ours         %6s ms\n' "$ours"
printf '  vips resize  %6s ms   ours / vips = %s\n' "$vips_ms" "$(awk "BEGIN{printf \"%.2f\", $ours/$vips_ms}")"
printf '  ImageMagick  %6s ms   ours / ImageMagick = %s\n' "$magick_ms" "$(awk "BEGIN{printf \"%.2f\", $ours/$magick_ms}")"

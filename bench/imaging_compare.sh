#!/usr/bin/env bash
# Times our photo preparation against `vips resize` (cubic) and `vips
# thumbnail` on the same files in the same run, all single-threaded, median
# of five runs each, and prints the ratios and each one's peak memory:
#   a 24-megapixel JPEG (6000 × 4000, orientation 6) → 2048 px and → 4032 px (hd),
#   a 50-megapixel RGB PNG (8660 × 5774) → 2048 px.
# The photos are made before anything is timed. Needs libvips-tools (Debian).
#
#   bench/imaging_compare.sh [build-dir]    (default build-run, the build scripts/run makes)
set -euo pipefail

build=${1:-build-run}
bench="$build/bench/imaging_prepare_bench"
[ -x "$bench" ] || { echo "$bench not found: build the imaging_prepare_bench target in $build"; exit 1; }
command -v vips >/dev/null || { echo "vips not found (apt-get install libvips-tools)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bench" --fixtures "$work"
jpeg="$work/photo-24mp-orientation6.jpg"
png="$work/photo-50mp.png"
export VIPS_CONCURRENCY=1

# Median wall time in milliseconds of five runs of a command, then the
# largest peak resident size of those runs in MiB.
median_ms_and_peak() {
  local times=() peak=0
  for _ in 1 2 3 4 5; do
    local start end kib
    start=$(date +%s%N)
    /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null
    end=$(date +%s%N)
    times+=($(( (end - start) / 1000000 )))
    kib=$(tail -n 1 "$work/rss")
    [ "$kib" -gt "$peak" ] && peak=$kib
  done
  echo "$(printf '%s\n' "${times[@]}" | sort -n | sed -n 3p) $((peak / 1024))"
}

ratio() { awk "BEGIN{printf \"%.2f\", $1/$2}"; }

# name, file, longest side, scale for vips resize, quality, our flag
compare() {
  local name=$1 file=$2 side=$3 scale=$4 quality=$5 hd=$6
  local ours ours_ms ours_peak resize resize_ms resize_peak thumb thumb_ms thumb_peak
  # Ours in one process: five preparations, the median and the peak above the process's start.
  ours=$("$bench" --prepare "$file" $hd)
  ours_ms=${ours% *} ours_peak=${ours#* }
  resize=$(median_ms_and_peak vips resize "$file" "$work/resize.jpg[Q=$quality]" "$scale" --kernel cubic)
  resize_ms=${resize% *} resize_peak=${resize#* }
  thumb=$(median_ms_and_peak vips thumbnail "$file" "$work/thumb.jpg[Q=$quality]" "$side")
  thumb_ms=${thumb% *} thumb_peak=${thumb#* }
  echo "$name"
  printf '  ours            %6s ms   peak %4s MiB above start\n' "${ours_ms%.*}" "$ours_peak"
  printf '  vips resize     %6s ms   peak %4s MiB   ours / resize = %s\n' "$resize_ms" "$resize_peak" "$(ratio "$ours_ms" "$resize_ms")"
  printf '  vips thumbnail  %6s ms   peak %4s MiB   ours / thumbnail = %s\n' "$thumb_ms" "$thumb_peak" "$(ratio "$ours_ms" "$thumb_ms")"
}

echo "single-threaded, median of 5 runs (vips peaks are whole-process)"
compare "24 MP JPEG, orientation 6 -> 2048 px" "$jpeg" 2048 0.341333 85 ""
compare "24 MP JPEG, orientation 6 -> 4032 px (hd)" "$jpeg" 4032 0.672 92 hd
compare "50 MP PNG -> 2048 px" "$png" 2048 0.236490 85 ""

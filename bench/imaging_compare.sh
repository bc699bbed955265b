#!/usr/bin/env bash
# Times our photo preparation against `vips resize` (cubic) and `vips
# thumbnail` on the same files in the same run, all single-threaded, median
# of five runs each, and prints the ratios and each one's peak memory (ours
# above its process's start; vips's whole process):
#   a 24-megapixel JPEG (6000 × 4000, orientation 6) → 2048 px and → 4032 px (hd),
#   a 50-megapixel RGB PNG (8660 × 5774, 137 MB: the JPEG enlarged by `vips
#   resize`, whose noise compresses as a photo's does) → 2048 px.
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
png="$work/photo-50mp-enlarged.png"
export VIPS_CONCURRENCY=1
vips resize "$jpeg" "$png[strip]" 1.4434

# One timed run of a command: wall milliseconds, then its peak resident size in MiB.
timed() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000000 )) $(( $(tail -n 1 "$work/rss") / 1024 ))"
}

median() { printf '%s\n' "$@" | sort -n | sed -n 3p; }
largest() { printf '%s\n' "$@" | sort -n | tail -n 1; }
ratio() { awk "BEGIN{printf \"%.2f\", $1/$2}"; }

# name, file, longest side, scale for vips resize, quality, our flag. The five
# rounds alternate between the three, so that a change in the machine's load
# falls on all of them alike.
compare() {
  local name=$1 file=$2 side=$3 scale=$4 quality=$5 hd=$6
  local ours_ms=() ours_peak=() resize_ms=() resize_peak=() thumb_ms=() thumb_peak=() r
  for _ in 1 2 3 4 5; do
    # Ours: one preparation, timed inside its process, peak above the process's start.
    r=$("$bench" --prepare "$file" $hd); ours_ms+=("${r% *}"); ours_peak+=("${r#* }")
    r=$(timed vips resize "$file" "$work/resize.jpg[Q=$quality]" "$scale" --kernel cubic)
    resize_ms+=("${r% *}"); resize_peak+=("${r#* }")
    r=$(timed vips thumbnail "$file" "$work/thumb.jpg[Q=$quality]" "$side")
    thumb_ms+=("${r% *}"); thumb_peak+=("${r#* }")
  done
  local ours resize thumb
  ours=$(median "${ours_ms[@]}") resize=$(median "${resize_ms[@]}") thumb=$(median "${thumb_ms[@]}")
  echo "$name"
  printf '  ours            %6s ms   peak %4s MiB above start\n' "${ours%.*}" "$(largest "${ours_peak[@]}")"
  printf '  vips resize     %6s ms   peak %4s MiB   ours / resize = %s\n' "$resize" "$(largest "${resize_peak[@]}")" "$(ratio "$ours" "$resize")"
  printf '  vips thumbnail  %6s ms   peak %4s MiB   ours / thumbnail = %s\n' "$thumb" "$(largest "${thumb_peak[@]}")" "$(ratio "$ours" "$thumb")"
}

echo "single-threaded, median of 5 runs (vips peaks are whole-process); load average $(cut -d' ' -f1-3 /proc/loadavg)"
compare "24 MP JPEG, orientation 6 -> 2048 px" "$jpeg" 2048 0.341333 85 ""
compare "24 MP JPEG, orientation 6 -> 4032 px (hd)" "$jpeg" 4032 0.672 92 hd
compare "50 MP PNG ($(stat -c %s "$png") bytes) -> 2048 px" "$png" 2048 0.236490 85 ""
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

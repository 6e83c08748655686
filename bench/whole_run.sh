#!/usr/bin/env bash
# The whole run as a user waits for it: `tressa render in.png -o out.png` (read, render, write) at
# 1080p and 4K, 8 and 16 bits, timed as whole processes in pairs A B A B against ImageMagick
# re-encoding the same input (`convert-im6.q16 in.png out.png`), with the file sizes and the peak
# memory; then the codec part (bench/png_bench.cpp: our writer against libpng's defaults on the same
# pixels, and the Debian decoders) when it is built. Every goal is printed as a ratio beside the
# figure it must reach.
# Usage: bench/whole_run.sh [BUILD_DIR] [PAIRS]    (needs imagemagick; BUILD_DIR default build)
# Inputs are photograph-like plasma fractals made by ImageMagick from a fixed seed, kept in
# ${TRESSA_BENCH_DIR:-/tmp/tressa-bench}.
set -euo pipefail
build=${1:-build}
pairs=${2:-5}
source "$(dirname "$0")/bench_inputs.sh"
command -v compare-im6.q16 >/dev/null || { echo "whole_run: compare-im6.q16 not found (apt-get install imagemagick)" >&2; exit 2; }

now() { date +%s%N; }
median() { sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
# Peak resident kilobytes of one run, from GNU time.
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

printf '%-22s %9s %9s %8s %9s  %-9s %9s %9s\n' case "tressa s" "IM s" speed-up "(>= 4)" "size/IM" "(<= 1.10)" "same px"
for size in 1920x1080 3840x2160; do
  for depth in 8 16; do
    in=$(input $size $depth)
    out=$dir/out_${size}_$depth.png
    ratios=() ta=() tb=()
    "$tool" render "$in" -o "$out" -q  # warm the caches
    for ((i = 0; i < pairs; i++)); do
      t0=$(now); "$tool" render "$in" -o "$out" -q; t1=$(now)
      $im "$in" "$dir/im_${size}_$depth.png"; t2=$(now)
      ta+=("$(( t1 - t0 ))") tb+=("$(( t2 - t1 ))")
      ratios+=("$(awk -v a=$(( t1 - t0 )) -v b=$(( t2 - t1 )) 'BEGIN {print b / a}')")
    done
    a=$(printf '%s\n' "${ta[@]}" | median) b=$(printf '%s\n' "${tb[@]}" | median)
    r=$(printf '%s\n' "${ratios[@]}" | median)
    # The size goal on the same pixels: ImageMagick re-encoding the frame tressa wrote.
    $im "$out" "$dir/imre_${size}_$depth.png"
    same=$(compare-im6.q16 -metric AE "$out" "$dir/imre_${size}_$depth.png" null: 2>&1 || true)
    s=$(awk -v a="$(stat -c %s "$out")" -v b="$(stat -c %s "$dir/imre_${size}_$depth.png")" 'BEGIN {printf "%.3f", a / b}')
    printf '%-22s %9.3f %9.3f %7.2fx  %-9s %8sx  %-9s %9s\n' "${size} ${depth}-bit" \
      "$(awk -v v=$a 'BEGIN {print v / 1e9}')" "$(awk -v v=$b 'BEGIN {print v / 1e9}')" "$r" \
      "$(awk -v r=$r 'BEGIN {print (r >= 4) ? "met" : "NOT met"}')" "$s" \
      "$(awk -v s=$s 'BEGIN {print (s <= 1.10) ? "met" : "NOT met"}')" "${same:-?} differ"
  done
done
echo "(speed-up: median of $pairs paired whole-process runs, ImageMagick's time over tressa's; size/IM: tressa's"
echo " file over ImageMagick's re-encoding of the same frame; the last column: pixels that differ between them)"

echo
echo "Peak memory of one frame (GNU time's maximum resident set) over its input and output images at the render depth:"
printf '%-30s %10s %10s %8s %-9s %s\n' case "peak MiB" "images MiB" ratio "(<= 1.10)" "with the effect's map image"
for size in 3840x2160 7680x4320; do
  w=${size%x*} h=${size#*x}
  for depths in "8 8" "16 16" "8 16" "16 8"; do
    set -- $depths
    file=$1 render=$2
    in=$(input $size $file)
    kb=$(peak "$tool" render "$in" -o "$dir/mem.png" -q --depth "$render")
    pb=$(( render == 16 ? 8 : 4 ))
    images=$(( w * h * pb * 2 ))
    withMap=$(( images + w * h * 4 ))
    awk -v kb=$kb -v img=$images -v map=$withMap -v name="$size file $file-bit, --depth $render" 'BEGIN {
      r = kb * 1024 / img; printf "%-30s %10.1f %10.1f %7.2fx  %-9s %.2fx\n", name, kb / 1024, img / 1048576, r,
        (r <= 1.10) ? "met" : "NOT met", kb * 1024 / map }'
  done
done
rm -f "$dir/mem.png"

if [ -x "$build/bench/png_bench" ]; then
  echo
  echo "The codec on the frames above (Google Benchmark; our writer against libpng's defaults on the same pixels):"
  "$build/bench/png_bench" --threads="$(nproc)" --benchmark_filter='^(write/libpng|write/ours-(paeth1rle|up1rle|paeth4|adaptive9|paeth-isal1|up-isal1)/|read/|deflate/)' \
    "$dir"/out_1920x1080_8.png "$dir"/out_1920x1080_16.png "$dir"/out_3840x2160_8.png "$dir"/out_3840x2160_16.png
fi

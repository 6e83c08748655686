#!/usr/bin/env bash
# The whole run as a user waits for it: `tressa render in.png -o out.png` (read, render, write) at
# 1080p and 4K, 8 and 16 bits, timed as whole processes in pairs A B A B against ImageMagick
# re-encoding the same output (`convert-im6.q16 out.png im.png`, its defaults), with the file sizes
# and the peak memory; then one frame on every core against one thread, a 48-frame sequence, and
# the codec part (bench/png_bench.cpp: our writer against libpng's defaults on the same pixels, and
# the Debian decoders) when it is built. Every goal is printed as a ratio beside the figure it must
# reach.
# Usage: bench/whole_run.sh [BUILD_DIR] [PAIRS]    (needs imagemagick; BUILD_DIR default build)
# Inputs are photograph-like plasma fractals made by ImageMagick from a fixed seed, cut out by a
# soft-edged ellipse in their alpha (a photograph with transparency); 8-bit frames are written as
# the hair alone, 16-bit ones as the hair over the photograph (--over). They are kept in
# ${TRESSA_BENCH_DIR:-/tmp/tressa-bench}.
set -euo pipefail
build=${1:-build}
pairs=${2:-5}
tool=$build/cli/tressa
im=convert-im6.q16
dir=${TRESSA_BENCH_DIR:-/tmp/tressa-bench}
mkdir -p "$dir"
command -v $im >/dev/null && command -v compare-im6.q16 >/dev/null || { echo "whole_run: $im not found (apt-get install imagemagick)" >&2; exit 2; }
[ -x "$tool" ] || { echo "whole_run: $tool not built" >&2; exit 2; }

input() {  # SIZE DEPTH -> path
  local f="$dir/in_$1_$2_alpha.png" full="$dir/in_$1_16_alpha.png"
  if [ ! -s "$f" ]; then
    [ -s "$full" ] || $im -seed 7 -size "$1" plasma:fractal -blur 0x1 \( -size "$1" radial-gradient: -level 55%,65% \
      -negate \) -alpha off -compose CopyOpacity -composite -depth 16 "$full"
    [ "$2" = 16 ] || $im "$full" -depth 8 "$f"
  fi
  echo "$f"
}

now() { date +%s%N; }
median() { sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
# Peak resident kilobytes of one run, from GNU time.
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

printf '%-30s %9s %9s %8s %9s  %-9s %9s %9s\n' case "tressa s" "IM s" speed-up "(>= 10)" "size/IM" "(<= 1.05)" "same px"
for size in 1920x1080 3840x2160; do
  for depth in 8 16; do
    in=$(input $size $depth)
    out=$dir/out_${size}_$depth.png
    over=() what="hair alone"
    [ "$depth" = 16 ] && over=(--over) what="hair over"
    ratios=() ta=() tb=()
    "$tool" render "$in" -o "$out" -q "${over[@]}"  # warm the caches
    for ((i = 0; i < pairs; i++)); do
      t0=$(now); "$tool" render "$in" -o "$out" -q "${over[@]}"; t1=$(now)
      $im "$out" "$dir/im_${size}_$depth.png"; t2=$(now)
      ta+=("$(( t1 - t0 ))") tb+=("$(( t2 - t1 ))")
      ratios+=("$(awk -v a=$(( t1 - t0 )) -v b=$(( t2 - t1 )) 'BEGIN {print b / a}')")
    done
    a=$(printf '%s\n' "${ta[@]}" | median) b=$(printf '%s\n' "${tb[@]}" | median)
    r=$(printf '%s\n' "${ratios[@]}" | median)
    # The size goal on the same pixels: ImageMagick re-encoding the frame tressa wrote.
    $im "$out" "$dir/imre_${size}_$depth.png"
    same=$(compare-im6.q16 -metric AE "$out" "$dir/imre_${size}_$depth.png" null: 2>&1 || true)
    s=$(awk -v a="$(stat -c %s "$out")" -v b="$(stat -c %s "$dir/imre_${size}_$depth.png")" 'BEGIN {printf "%.3f", a / b}')
    printf '%-30s %9.3f %9.3f %7.2fx  %-9s %8sx  %-9s %9s\n' "${size} ${depth}-bit, $what" \
      "$(awk -v v=$a 'BEGIN {print v / 1e9}')" "$(awk -v v=$b 'BEGIN {print v / 1e9}')" "$r" \
      "$(awk -v r=$r 'BEGIN {print (r >= 10) ? "met" : "NOT met"}')" "$s" \
      "$(awk -v s=$s 'BEGIN {print (s <= 1.05) ? "met" : "NOT met"}')" "${same:-?} differ"
  done
done
echo "(speed-up: median of $pairs paired whole-process runs, ImageMagick's re-encoding of tressa's output over"
echo " tressa's run; size/IM: tressa's file over ImageMagick's; the last column: pixels that differ between them)"

# One frame on every core against one thread, whole processes in pairs: the built-in sample at
# 1920 x 1080 (transparent areas) at Density 1500.
spread() { sort -g | awk '{v[NR]=$1} END {m=(NR%2)?v[(NR+1)/2]:(v[NR/2]+v[NR/2+1])/2; printf "%.3f (%.3f to %.3f)", m, v[1], v[NR]}'; }
sample=$dir/sample_1920x1080.png
if [ ! -s "$sample" ]; then
  "$tool" render -o "$dir/sample.png" -q --over --set Density=0
  $im "$dir/sample.png" -resize 1920x1080 "$sample"
fi
cores=$(nproc)
"$tool" render "$sample" -o "$dir/all.png" -q --set Density=1500
ta=() tb=() ratios=()
for ((i = 0; i < 4 * pairs; i++)); do
  t0=$(now); "$tool" render "$sample" -o "$dir/one.png" -q --set Density=1500 --threads 1; t1=$(now)
  "$tool" render "$sample" -o "$dir/all.png" -q --set Density=1500 --threads "$cores"; t2=$(now)
  tb+=("$(( t1 - t0 ))") ta+=("$(( t2 - t1 ))")
  ratios+=("$(awk -v a=$(( t2 - t1 )) -v b=$(( t1 - t0 )) 'BEGIN {print b / a}')")
done
r=$(printf '%s\n' "${ratios[@]}" | median)
echo
echo "One 1080p frame of the sample at Density 1500, whole processes, $((4 * pairs)) pairs, median (min to max):"
echo "  --threads 1:      $(printf '%s\n' "${tb[@]}" | awk '{print $1 / 1e9}' | spread) s"
echo "  --threads $cores:     $(printf '%s\n' "${ta[@]}" | awk '{print $1 / 1e9}' | spread) s"
echo "  speed-up, pair by pair: $(printf '%s\n' "${ratios[@]}" | spread)x  (>= 5: $(awk -v r=$r 'BEGIN {print (r >= 5) ? "met" : "NOT met"}'))"
cmp -s "$dir/one.png" "$dir/all.png" || echo "  OUTPUTS DIFFER"

# A 48-frame sequence of copies of one 1080p frame, at the default frames at once.
mkdir -p "$dir/seq"
for ((f = 1; f <= 48; f++)); do cp -f "$(input 1920x1080 8)" "$(printf '%s/seq/in_%04d.png' "$dir" $f)"; done
walls=()
for ((i = 0; i < pairs; i++)); do
  t0=$(now); "$tool" render "$dir/seq/in_%04d.png" -o "$dir/seq/out_%04d.png" --frames 1-48 -q; t1=$(now)
  walls+=("$(( t1 - t0 ))")
done
echo "48 frames of 1920x1080 8-bit (hair alone), $pairs runs: $(printf '%s\n' "${walls[@]}" | awk '{print 48e9 / $1}' | spread) frames/s"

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

#!/usr/bin/env bash
# Peak memory of a whole run, `tressa render in.png -o out.EXT`, against the images it must hold:
# the input and the output at the render depth and the effect's temporary map image (one float a
# pixel). For 1080p and 4K, 8 and 16 bits, one thread and all of them, PNG, TIFF and OpenEXR
# outputs; the goal (at most 1.10 times the images) is printed beside each ratio. Then the floor
# under every run: the same binary doing nothing (`tressa --version`), and the codec module loaded
# with nothing to read, set against a tenth of the smallest run's images.
# Usage: bench/peak_memory.sh [BUILD_DIR] [RUNS]    (needs imagemagick; BUILD_DIR default build)
# Each figure is the least of RUNS runs (default 3) of GNU time's maximum resident set: a run's
# peak only varies upwards, with the threads' timing. Inputs are opaque plasma fractals made by
# ImageMagick from a fixed seed, kept in ${TRESSA_BENCH_DIR:-/tmp/tressa-bench}.
set -euo pipefail
build=${1:-build}
runs=${2:-3}
tool=$build/cli/tressa
im=convert-im6.q16
dir=${TRESSA_BENCH_DIR:-/tmp/tressa-bench}
mkdir -p "$dir"
[ -x "$tool" ] || { echo "${0##*/}: $tool not built" >&2; exit 2; }
command -v $im >/dev/null || { echo "${0##*/}: $im not found (apt-get install imagemagick)" >&2; exit 2; }

input() {  # SIZE DEPTH -> path
  local f="$dir/in_$1_$2.png"
  if [ ! -s "$f" ]; then
    [ -s "$dir/in_$1_16.png" ] || $im -seed 7 -size "$1" plasma:fractal -blur 0x1 -depth 16 "$dir/in_$1_16.png"
    [ "$2" = 16 ] || $im "$dir/in_$1_16.png" -depth 8 "$f"
  fi
  echo "$f"
}

[ -x /usr/bin/time ] || { echo "peak_memory: /usr/bin/time not found (apt-get install time)" >&2; exit 2; }

# Least peak resident kilobytes of $runs runs of the command.
peak() {
  local best= kb
  for ((i = 0; i < runs; i++)); do
    kb=$(/usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1)
    if [ -z "$best" ] || [ "$kb" -lt "$best" ]; then best=$kb; fi
  done
  echo "$best"
}

all=$(nproc)
printf '%-26s %9s %10s %8s  %-9s\n' case "peak MiB" "images MiB" ratio "(<= 1.10)"
smallest=
for size in 1920x1080 3840x2160; do
  w=${size%x*} h=${size#*x}
  for depth in 8 16; do
    in=$(input $size $depth)
    pb=$(( depth == 16 ? 8 : 4 ))
    images=$(( w * h * (2 * pb + 4) ))
    [ -n "$smallest" ] || smallest=$images
    for threads in 1 "$all"; do
      for ext in png tif exr; do
        kb=$(peak "$tool" render "$in" -o "$dir/peak.$ext" -q --threads "$threads")
        awk -v kb="$kb" -v img="$images" -v name="$size $depth-bit ${threads}t $ext" 'BEGIN {
          r = kb * 1024 / img
          printf "%-26s %9.1f %10.1f %7.2fx  %-9s\n", name, kb / 1024, img / 1048576, r, (r <= 1.10) ? "met" : "NOT met" }'
      done
    done
  done
done
rm -f "$dir"/peak.png "$dir"/peak.tif "$dir"/peak.exr

echo
echo "(images: input + output at the render depth + the map image, 4 bytes a pixel; the least of $runs runs)"
echo
echo "The floor under every run, against a tenth of the smallest run's images ($(awk -v b="$smallest" 'BEGIN {printf "%.1f", b / 10485760}') MiB):"
base=$(peak "$tool" --version)
tiny=$dir/peak_tiny.png
[ -s "$tiny" ] || $im -size 8x8 xc:'rgba(200,120,40,1)' "$tiny"
png=$(peak "$tool" render "$tiny" -o "$dir/peak_tiny_out.png" -q --threads 1)
tif=$(peak "$tool" render "$tiny" -o "$dir/peak_tiny_out.tif" -q --threads 1)
rm -f "$dir"/peak_tiny_out.*
awk -v base="$base" -v png="$png" -v tif="$tif" -v tenth="$smallest" 'BEGIN {
  tenth = tenth / 10485760
  printf "%-40s %7.1f MiB  %5.2fx the tenth\n", "tressa --version", base / 1024, base / 1024 / tenth
  printf "%-40s %7.1f MiB  %5.2fx the tenth\n", "an 8 x 8 render to PNG, one thread", png / 1024, png / 1024 / tenth
  printf "%-40s %7.1f MiB  %5.2fx the tenth\n", "an 8 x 8 render to TIFF (the codec loaded)", tif / 1024, tif / 1024 / tenth }'

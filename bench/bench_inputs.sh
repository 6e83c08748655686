# Sourced by the whole-run benchmarks: the tool, ImageMagick and the inputs they share.
# Sets tool, im and dir from $build; input SIZE DEPTH prints the path of a photograph-like plasma
# fractal made by ImageMagick from a fixed seed, kept in ${TRESSA_BENCH_DIR:-/tmp/tressa-bench}.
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

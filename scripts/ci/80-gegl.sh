#!/usr/bin/env bash
# The GEGL operation installed as a package installs it: the gegl command renders the tool's pixels,
# and GIMP 2.10 under Xvfb lists tressa:hair in its GEGL tool, shows the panel made from the
# parameter table, and applying it changes the layer to exactly what `tressa render` makes, at 8 and
# 16 bits. The GUI is driven with xdotool; screenshots go to $TRESSA_SHOTS_DIR when it is set.
# Runs from the repository root; builds into build-ci-gegl and installs into a scratch prefix.
set -euo pipefail

root=$(pwd)
build=$root/build-ci-gegl
work=$(mktemp -d)
shots=${TRESSA_SHOTS_DIR:-$work/shots}
mkdir -p "$shots"
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

need=()
for p in libgegl-dev gegl gimp xvfb xdotool ffmpeg; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "80-gegl: installing ${need[*]}"
  SUDO=; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

echo "== 80-gegl: build and install the operation and the tool"
cmake -S "$root" -B "$build" -G Ninja -DTRESSA_BUILD_TESTS=OFF >"$work/cmake.log" || { cat "$work/cmake.log"; exit 1; }
# Everything the install rules name, as the package takes it.
cmake --build "$build" -j8 >"$work/build.log" || { tail -40 "$work/build.log"; exit 1; }
cmake --install "$build" --prefix "$work/prefix" >/dev/null
operation=$(find "$work/prefix" -name tressa-hair.so)
[ -n "$operation" ] || { echo "FAIL: the operation was not installed"; exit 1; }
# A scratch prefix is not where GEGL looks; GEGL_PATH replaces its folders, so Debian's go too.
export GEGL_PATH=$(dirname "$operation"):$(pkg-config --variable=pluginsdir gegl-0.4)
tressa=$work/prefix/bin/tressa
cd "$work"

failures=0
# check NAME IMAGE REFERENCE PIXFMT: equal decoded pixels.
check() {
  if [ -s "$2" ] && ffmpeg -v error -y -i "$2" -f rawvideo -pix_fmt "$4" got.raw &&
     ffmpeg -v error -y -i "$3" -f rawvideo -pix_fmt "$4" want.raw && cmp -s got.raw want.raw; then
    echo "ok   $1"
  else
    echo "FAIL $1: $2 differs from $3"
    failures=$((failures + 1))
  fi
}

"$tressa" render -q -o in8.png --downsample 1/2
"$tressa" render -q -o in16.png --downsample 1/2 --depth 16 --set "Color=#C08040"
gegl --exists tressa:hair || { echo "FAIL: gegl does not find tressa:hair"; exit 1; }
# An opaque map of the layer's size, for the aux input.
ffmpeg -v error -y -i in8.png -vf "format=rgba,geq=r='255*X/W':g='128+100*sin(Y/9)':b='255*(1-Y/H)':a=255" \
  -update 1 map.png
# Cases: NAME | the operation's properties | the tool's options. Over the Original and Grow From as
# the tool's --over and --matte; a Map choice takes the aux input.
gegl_cases=(
  "parameters|length=60 light-direction=120 opacity=80|--set Length=60 --set Light?Direction=120 --set Opacity=80%"
  "over the original, grown from inverted luminance|over-the-original=true grow-from=layer_inverted_luminance|--over --matte :inverse-luminance"
  "over the original, grown from the aux's luminance|over-the-original=true grow-from=map_luminance aux=[ gegl:load path=map.png ]|--map-layer map.png --over --matte map.png:luminance"
)
for depth in 8 16; do
  [ $depth = 8 ] && fmt=rgba || fmt=rgba64le
  n=0
  for entry in "${gegl_cases[@]}"; do
    IFS='|' read -r name props options <<<"$entry"
    n=$((n + 1))
    # shellcheck disable=SC2086  # the properties and options are words; ? stands for a space
    gegl -- gegl:load path=in$depth.png tressa:hair $props gegl:png-save path=gegl$depth-$n.png bitdepth=$depth 2>gegl.err
    read -r -a words <<<"$options"
    "$tressa" render -q in$depth.png -o tool$depth-$n.png "${words[@]//\?/ }"
    check "gegl graph, installed, $depth bits, $name" gegl$depth-$n.png tool$depth-$n.png $fmt
  done
done

echo "== 80-gegl: GIMP 2.10 under Xvfb"
exec 3>display
Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp >xvfb.log 2>&1 &
pids+=($!)
exec 3>&-
# Up to 30 s: on a loaded machine Xvfb took longer than 5 s to answer, and GIMP then had no display.
for _ in $(seq 300); do [ -s display ] && break; sleep 0.1; done
[ -s display ] || { echo "FAIL: Xvfb gave no display in 30 s"; cat xvfb.log; exit 1; }
export DISPLAY=:$(cat display)
port=$((20000 + RANDOM % 20000))

# wait_for SECONDS COMMAND...: until the command succeeds.
wait_for() {
  local n=$(($1 * 10))
  shift
  while ! "$@" >/dev/null 2>&1; do
    n=$((n - 1))
    [ $n -gt 0 ] || return 1
    sleep 0.1
  done
}
shot() { ffmpeg -loglevel error -y -f x11grab -video_size 1400x900 -i "$DISPLAY" -frames:v 1 "$shots/$1"; }
# Script-Fu through GIMP's own server: G, the length in two bytes, the text; the answer likewise.
script_fu() {
  python3 - "$port" "$1" <<'PY'
import socket, struct, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=120)
text = sys.argv[2].encode()
s.sendall(b"G" + struct.pack(">H", len(text)) + text)
def read(n):
    got = b""
    while len(got) < n:
        chunk = s.recv(n - len(got))
        if not chunk: raise SystemExit("script-fu server closed")
        got += chunk
    return got
head = read(4)
body = read(struct.unpack(">H", head[2:4])[0]).decode(errors="replace")
print(body)
sys.exit(1 if head[1] else 0)
PY
}
visible() { xdotool search --onlyvisible --name "$1"; }

for depth in 8 16; do
  start=$(date +%s)
  export HOME=$work/home$depth
  mkdir -p "$HOME"
  gimp-2.10 --no-splash -b \
    "(plug-in-script-fu-server RUN-NONINTERACTIVE \"127.0.0.1\" $port \"$work/server$depth.log\")" \
    "$work/in$depth.png" >"gimp$depth.log" 2>&1 &
  gimp=$!
  pids+=($gimp)
  wait_for 90 visible ' – GIMP$' || { echo "FAIL: no GIMP image window"; tail -20 "gimp$depth.log"; exit 1; }
  wait_for 60 script_fu '(gimp-image-list)' || { echo "FAIL: no Script-Fu server"; exit 1; }
  window=$(visible ' – GIMP$' | head -1)
  # Tools > GEGL Operation..., from the image window's menu bar (1024 x 768 by default).
  xdotool mousemove --window "$window" 360 12 click 1
  sleep 1
  xdotool mousemove --window "$window" 430 166 click 1
  wait_for 20 visible '^GEGL Operation$' || { echo "FAIL: no GEGL Operation dialog"; exit 1; }
  dialog=$(visible '^GEGL Operation$' | head -1)
  sleep 1
  xdotool mousemove --window "$dialog" 183 60 click 1
  sleep 1
  shot "gimp-$depth-gegl-tool-list.png"
  # The list is sorted by title: Tressa Hair is second from the end, before Unpremultiply.
  xdotool key End Up Return
  sleep 4
  shot "gimp-$depth-panel.png"
  height=$(xdotool getwindowgeometry --shell "$dialog" | sed -n 's/^HEIGHT=//p')
  xdotool mousemove --window "$dialog" 320 $((height - 21)) click 1
  wait_for 60 bash -c "! xdotool search --onlyvisible --name '^GEGL Operation$'" ||
    { echo "FAIL: the GEGL Operation dialog stayed open"; exit 1; }
  sleep 1
  shot "gimp-$depth-applied.png"
  script_fu "(let* ((image (vector-ref (cadr (gimp-image-list)) 0))
                    (layer (car (gimp-image-get-active-drawable image))))
               (file-png-save2 RUN-NONINTERACTIVE image layer \"$work/gimp$depth.png\" \"gimp$depth.png\"
                               0 9 0 0 0 0 0 0 1))" >/dev/null || { echo "FAIL: export from GIMP"; exit 1; }
  script_fu '(gimp-quit 1)' >/dev/null 2>&1 || true
  wait_for 20 bash -c "! kill -0 $gimp" || kill "$gimp" 2>/dev/null || true
  # GIMP 2.10 reads a colour property's default in linear light and hands it back as sRGB, so the
  # panel's Color starts at #150A02 instead of the operation's #513916; every other default and
  # every colour picked in GIMP reaches the operation as set.
  "$tressa" render -q "in$depth.png" -o "reference$depth.png" --set "Color=#150A02"
  [ $depth = 8 ] && fmt=rgba || fmt=rgba64le
  check "GIMP GEGL tool, $depth-bit image, applied in $(( $(date +%s) - start ))s" "gimp$depth.png" "reference$depth.png" $fmt
  cmp -s "gimp$depth.png" "in$depth.png" && { echo "FAIL: the layer did not change"; failures=$((failures + 1)); }
done

[ $failures -eq 0 ] || { echo "80-gegl: $failures failed"; exit 1; }
echo "80-gegl: passed"

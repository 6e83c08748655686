#!/usr/bin/env bash
# The OpenFX bundle in Natron: a project Read -> TressaHair (with a Map) -> Write rendered by
# NatronRenderer, compared with `tressa render` for the same settings (docs/ofx.md).
#
#   scripts/proof/natron.sh NATRON_BUILD PLUGINS [TRESSA_BUILD]
#     NATRON_BUILD  Natron's CMake build folder (Renderer/NatronRenderer in it)
#     PLUGINS       the folder with openfx-io's IO.ofx.bundle (ReadPNG, WritePNG, WriteOIIO)
#     TRESSA_BUILD  our build folder (default: build), with the bundle, the tool and the Python module
#   TRESSA_NATRON_SCREENSHOT=FILE  also opens the effect's panel in Natron's GUI under Xvfb and
#     writes a screenshot there (xvfb-run, xdotool and ImageMagick's import; the two start-up dialogs
#     are answered by the positions they have on a 1600 x 1000 screen)
#
# Two outputs: 32-bit float OpenEXR (Natron writes the plug-in's float samples as they are: must be
# equal to the tool's for the hard layer), and 16-bit PNG (Natron's writer quantizes the floats
# itself: reported). Then a probe effect (natron_probe.cpp, built here with c++ against the SDK the
# build used) records what Natron hands an effect for the soft layer, with the Read's output
# unpremultiplied and premultiplied (its default), and the script says which samples the float rule
# takes elsewhere than the tool's reading of the PNG, and why.
# Natron's colour management is set to the config's `raw` space everywhere, and the Read node's
# output is kept unpremultiplied, so no conversion touches the pixels. Needs ImageMagick
# (convert-im6.q16) for the inputs and the system Python with numpy for the comparison.
set -euo pipefail

[ $# -ge 2 ] || { echo "usage: $0 NATRON_BUILD PLUGINS [TRESSA_BUILD]" >&2; exit 2; }
natron=$(cd "$1" && pwd)
plugins=$(cd "$2" && pwd)
build=$(cd "${3:-build}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
renderer=$natron/Renderer/NatronRenderer
tool=$build/cli/tressa
for f in "$renderer" "$tool" "$build/ofx/Tressa.ofx.bundle/Contents/Linux-x86-64/Tressa.ofx" "$plugins/IO.ofx.bundle"; do
  [ -e "$f" ] || { echo "natron.sh: $f is missing" >&2; exit 2; }
done
ocio=${OCIO:-/work/shared/natron/minimal-config.ocio}
[ -f "$ocio" ] || { echo "natron.sh: no OCIO config (set OCIO to one with a raw colour space)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tressa-natron.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
echo "natron.sh: working in $work"

# Two layers: "hard" with only opaque and transparent pixels, and "soft" with blurred edges
# (partial alpha), black where transparent (Natron keeps no colour under zero alpha); and a map of
# another size.
convert-im6.q16 -size 240x135 xc:none +antialias -fill '#c08040' -draw 'circle 120 67 120 20' \
  -fill '#4080c0' -draw 'rectangle 20 90 90 125' PNG32:"$work/hard.png"
convert-im6.q16 -size 240x135 xc:none -fill '#c08040' -draw 'circle 120 67 120 20' \
  -fill '#4080c0' -draw 'rectangle 20 90 90 125' -blur 0x1 -background black -alpha background PNG32:"$work/soft.png"
convert-im6.q16 -size 64x48 gradient:white-black -rotate 90 PNG32:"$work/map.png"

# The settings both ways: the panel's script names and values, and the tool's --set.
settings='length=40 lightDirection=120 opacity=80 mapStrength=30'
tool_sets=(--set Length=40 --set "Light Direction=120" --set Opacity=80% --set "Map Strength=30")

project() {  # project WRITER_ID OUTPUT EXTRA_PYTHON LAYER
  cat <<PY
import NatronEngine
def choice(node, name, want):
    p = node.getParam(name)
    options = [p.getOption(i) for i in range(p.getNumOptions())]
    for i, o in enumerate(options):
        if o.lower() == want.lower():
            p.set(i)
            return
    raise SystemExit("natron.sh: %s has no option %s among %s" % (name, want, options))
def reader(path, name):
    r = app.createNode("fr.inria.openfx.ReadPNG")
    r.setScriptName(name)
    r.getParam("filename").set(path)
    r.getParam("ocioInputSpace").set("raw")
    r.getParam("ocioOutputSpace").set("raw")
    choice(r, "filePremult", "unpremult")
    choice(r, "outputPremult", "unpremult")
    return r
layer = reader("$work/$4.png", "Layer")
hairmap = reader("$work/map.png", "MapReader")
hair = app.createNode("org.tressa.TressaHair")
if hair is None:
    raise SystemExit("natron.sh: Natron did not load org.tressa.TressaHair")
hair.setScriptName("Hair")
hair.connectInput(0, layer)
hair.connectInput(1, hairmap)
for pair in "$settings".split():
    name, value = pair.split("=")
    hair.getParam(name).set(float(value))
writer = app.createNode("$1")
writer.setScriptName("Writer")
writer.getParam("filename").set("$2")
writer.getParam("ocioInputSpace").set("raw")
writer.getParam("ocioOutputSpace").set("raw")
choice(writer, "inputPremult", "unpremult")
choice(writer, "outputComponents", "RGBA")
choice(writer, "formatType", "input")
$3
writer.connectInput(0, hair)
PY
}

natron_render() {  # natron_render PROJECT [PLUGIN_PATH]
  # NatronRenderer now and then aborts as it quits ("QThread: Destroyed while thread is still
  # running"), after the frame is written or before: a second try.
  local try
  for try in 1 2; do
    HOME=$work/home OFX_PLUGIN_PATH="$plugins:${2:-$build/ofx}" OCIO=$ocio \
      timeout 600 "$renderer" -w Writer 1-1 "$1" >"$work/natron.log" 2>&1 && return 0
  done
  tail -20 "$work/natron.log" >&2
  echo "natron.sh: NatronRenderer failed" >&2
  exit 1
}

status=0
for kind in hard soft; do
  project fr.inria.openfx.WriteOIIO "$work/natron_$kind.#.exr" 'choice(writer, "bitDepth", "32f")' $kind >"$work/exr.py"
  project fr.inria.openfx.WritePNG "$work/natron_$kind.#.png" \
    'choice(writer, "bitDepth", "16u"); writer.getParam("enableDithering").set(False)' $kind >"$work/png.py"
  echo "natron.sh: $kind layer: NatronRenderer (float OpenEXR, 16-bit PNG) and tressa render"
  natron_render "$work/exr.py"
  natron_render "$work/png.py"
  for out in exr png; do
    float=()
    [ $out = exr ] && float=(--float)
    "$tool" render "$work/$kind.png" --map-layer "$work/map.png" --depth 16 "${tool_sets[@]}" -q "${float[@]}" \
      -o "$work/tool_$kind.$out"
  done
  # Natron's float output must equal the tool's for the hard layer; the rest is measured.
  must=0
  [ $kind = hard ] && must=1
  PYTHONPATH=$build/python /usr/bin/python3 - "$work" $kind $must <<'PY' || status=1
import sys
import numpy as np
import tressa
work, kind, must = sys.argv[1], sys.argv[2], sys.argv[3] == "1"
failed = False
for name in ("exr", "png"):
    a = tressa.read(f"{work}/natron_{kind}.1.{name}").astype(np.float64)
    b = tressa.read(f"{work}/tool_{kind}.{name}").astype(np.float64)
    if a.shape != b.shape:
        print(f"natron.sh: {kind} {name}: Natron wrote {a.shape}, the tool {b.shape}")
        failed = True
        continue
    differ = int((a != b).any(axis=2).sum())
    largest = float(np.abs(a - b).max())
    if name == "png":
        largest = int(largest)
    print(f"natron.sh: {kind} {name}: {a.shape[1]} x {a.shape[0]}, {differ} of {a.shape[0] * a.shape[1]} pixels"
          f" differ (largest difference {largest:g})")
    failed |= must and name == "exr" and differ > 0
sys.exit(1 if failed else 0)
PY
done
if [ -n "${TRESSA_NATRON_SCREENSHOT:-}" ]; then
  shot=$(realpath -m "$TRESSA_NATRON_SCREENSHOT")
  cat >"$work/gui.py" <<PY
import NatronEngine
r = app.createNode("fr.inria.openfx.ReadPNG")
r.getParam("filename").set("$work/hard.png")
hair = app.createNode("org.tressa.TressaHair")
hair.connectInput(0, r)
x, y = hair.getPosition()
r.setPosition(x - 250, y - 150)
PY
  cat >"$work/gui.sh" <<SH
HOME=$work/home OFX_PLUGIN_PATH="$plugins:$build/ofx" OCIO=$ocio "$natron/App/Natron" "$work/gui.py" >"$work/gui.log" 2>&1 &
natron_pid=\$!
sleep 35
xdotool mousemove 898 475 click 1                  # the OCIO question: No
for i in 1 2 3 4; do sleep 5; xdotool key Return; done  # the appearance question and the rest: the default
sleep 5
xdotool mousemove 560 733 click --repeat 2 --delay 100 1  # the TressaHair node: its panel
sleep 8
import -window root "$shot"
kill \$natron_pid
SH
  echo "natron.sh: Natron's GUI under Xvfb, screenshot to $shot"
  timeout 180 xvfb-run -a -s "-screen 0 1600x1000x24" bash "$work/gui.sh" || true
fi

# What Natron hands an effect for the soft layer: the probe (natron_probe.cpp) takes TressaHair's
# place and records the Source as it arrives; its samples then go through the plug-in's float rule
# and are compared with the tool's reading of the PNG (8 bits to 16: (v x 32768 + 127) / 255).
sdk=$(sed -n 's/^TRESSA_OFX_SDK:PATH=//p' "$build/CMakeCache.txt")
probe_dir=$work/probe/TressaProbe.ofx.bundle/Contents/Linux-x86-64
mkdir -p "$probe_dir"
c++ -std=c++17 -O2 -shared -fPIC -fvisibility=hidden -I"$sdk/include" "$root/scripts/proof/natron_probe.cpp" \
  -o "$probe_dir/TressaProbe.ofx"
for read_premult in unpremult premult; do
sed -e 's/org.tressa.TressaHair/org.tressa.NatronProbe/' -e '/^hair.connectInput(1/d' -e '/^for pair in/,/^    hair.getParam/d' \
  -e "s/choice(r, \"outputPremult\", \"unpremult\")/choice(r, \"outputPremult\", \"$read_premult\")/" \
  "$work/exr.py" >"$work/probe.py"
echo "natron.sh: soft layer, Read's output $read_premult: what Natron hands the effect (the probe in TressaHair's place)"
TRESSA_PROBE_OUT=$work/probe.raw natron_render "$work/probe.py" "$work/probe"
PYTHONPATH=$build/python /usr/bin/python3 - "$work" <<'PY' || status=1
import sys
import numpy as np
import tressa
work = sys.argv[1]
with open(f"{work}/probe.raw", "rb") as f:
    w, h, depth, image_premult, clip_premult = f.readline().decode().split()
    handed = np.frombuffer(f.read(), dtype=np.float32).reshape(int(h), int(w), 4)
png = tressa.read(f"{work}/soft.png").astype(np.int64)
print(f"natron.sh: Natron hands {w} x {h} {depth}, image {image_premult}, clip {clip_premult}")
a = handed[..., 3].astype(np.float64)
colour = handed[..., :3].astype(np.float64)
premultiplied = image_premult == "OfxImageAlphaPremultiplied"
if premultiplied:  # the plug-in's float rule: straight in double, 0 where alpha is 0
    colour = np.divide(colour, a[..., None], out=np.zeros_like(colour), where=a[..., None] != 0)
straight = np.concatenate([colour, a[..., None]], axis=2)
plugin = np.clip(np.floor(np.nan_to_num(straight) * 32768 + 0.5), 0, 32768).astype(np.int64)
tool = (png * 32768 + 127) // 255
if premultiplied:  # the tool keeps no colour under zero alpha either
    tool[..., :3][png[..., 3] == 0] = 0
exact = png / 255.0
if premultiplied:
    exact[..., :3] *= exact[..., 3:]
off = np.abs(handed.astype(np.float64) - exact)
print(f"natron.sh: its samples against v / 255 (premultiplied as it says): largest difference {off.max():.3g}")
differ = plugin != tool
print(f"natron.sh: through the plug-in's float rule, {int(differ.any(axis=2).sum())} of {int(w) * int(h)} pixels"
      f" ({int(differ.sum())} samples) differ from the tool's 16-bit reading of the PNG, by at most"
      f" {int(np.abs(plugin - tool).max())}")
for y, x, c in list(zip(*np.nonzero(differ)))[:2]:
    v, al = int(png[y, x, c]), int(png[y, x, 3])
    print(f"natron.sh:   ({x},{y}) {'RGBA'[c]}: file {v} (alpha {al}), handed {float(handed[y, x, c]):.9g}"
          f" (alpha {float(handed[y, x, 3]):.9g}); plug-in {plugin[y, x, c]}, tool {tool[y, x, c]}")
# The reader's v x (1 / 255) in single precision: for v = 254 one float step above the float
# nearest 254 / 255, 32639.502 in 32768ths where the exact value is 32639.498.
values = sorted({int(v) for v in png[differ]})
reader = np.float32(254) * (np.float32(1) / np.float32(255))
if values in ([], [254]):
    print(f"natron.sh: result: Natron's PNG reader hands 8-bit 254 as {float(reader):.9g} (254 x (1/255) in single"
          f" precision; 254/255 is {254 / 255:.9g}), which the float rule rounds to"
          f" {int(np.floor(float(reader) * 32768 + 0.5))} where the tool reads 254 as {(254 * 32768 + 127) // 255};"
          " every other sample reaches the plug-in as the tool reads it")
else:
    print(f"natron.sh: FAILED: samples of file values {values} differ, not only 254")
    sys.exit(1)
PY
done
[ $status -eq 0 ] || { echo "natron.sh: FAILED: Natron's float output differs from the tool's" >&2; exit 1; }
echo "natron.sh: proven: Natron's float output equals the tool's for the hard layer; the soft layer's differences are Natron's reading of 254"

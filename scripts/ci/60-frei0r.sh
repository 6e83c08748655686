#!/usr/bin/env bash
# The frei0r modules in three hosts nobody here wrote: ffmpeg, GStreamer and MLT must give the
# same pixels, byte for byte, as `tressa render` of the same image with the equivalent settings.
# Runs from the repository root; builds into build-ci-frei0r and installs into a scratch prefix,
# so the installed layout and FREI0R_PATH are what is proved.
set -euo pipefail

root=$(pwd)
build=$root/build-ci-frei0r
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for tool in cmake ffmpeg ffprobe gst-launch-1.0 gst-inspect-1.0 melt; do
  if ! command -v "$tool" >/dev/null; then
    echo "60-frei0r: $tool is missing (scripts/bootstrap.sh all installs it)" >&2
    exit 1
  fi
done

echo "== 60-frei0r: build and install the frei0r modules and the tressa tool"
# Without the tests, the GEGL operation and the Python module (each proved by its own step): the
# install takes every file the rest of the build makes, so the rest is built whole.
cmake -S "$root" -B "$build" -G Ninja -DTRESSA_BUILD_FREI0R=ON -DTRESSA_BUILD_TESTS=OFF -DTRESSA_BUILD_GEGL=OFF \
  -DTRESSA_BUILD_PYTHON=OFF >"$work/cmake.log" ||
  { cat "$work/cmake.log"; exit 1; }
cmake --build "$build" -j8 >"$work/build.log" ||
  { tail -40 "$work/build.log"; exit 1; }
cmake --install "$build" --prefix "$work/prefix" >/dev/null
export FREI0R_PATH=$work/prefix/lib/frei0r-1
export GST_REGISTRY=$work/gst-registry.bin   # a fresh scan, never a cached registry
tressa=$work/prefix/bin/tressa
cd "$work"

failures=0
# Decoded RGBA bytes of an image, for comparing pixels rather than encoders.
rgba() { ffmpeg -v error -y -i "$1" -f rawvideo -pix_fmt rgba "$2"; }
# check NAME IMAGE REFERENCE: equal pixels, or the first differing pixel.
check() {
  local name=$1 image=$2 reference=$3 width
  if [ ! -s "$image" ]; then
    echo "FAIL $name: no output"
    failures=$((failures + 1))
    return
  fi
  rgba "$image" got.rgba
  rgba "$reference" want.rgba
  if cmp -s got.rgba want.rgba; then
    echo "ok   $name"
  else
    width=$(ffprobe -v error -select_streams v:0 -show_entries stream=width -of csv=p=0 "$reference")
    local byte
    byte=$(cmp got.rgba want.rgba 2>&1 | sed -n 's/.*byte \([0-9]*\).*/\1/p')
    if [ -n "$byte" ]; then
      local pixel=$(((byte - 1) / 4))
      echo "FAIL $name: first difference at pixel ($((pixel % width)), $((pixel / width))) of $reference"
    else
      echo "FAIL $name: $(cmp got.rgba want.rgba 2>&1 | head -1)"
    fi
    failures=$((failures + 1))
  fi
}
# MLT needs a profile of the image's own size with square pixels, so nothing is scaled (and
# melt 7.12 crashes on a profile without a description).
profile() {
  printf 'description=%sx%s square pixels\n' "$1" "$2" >"$3"
  printf 'width=%s\nheight=%s\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1\n' "$1" "$2" >>"$3"
  printf 'display_aspect_num=%s\ndisplay_aspect_den=%s\nframe_rate_num=25\nframe_rate_den=1\ncolorspace=709\n' \
    "$1" "$2" >>"$3"
}
melt_png() { melt "$@" vcodec=png pix_fmt=rgba update=1 >>melt.log 2>&1 || echo "melt exited with $?" >>melt.log; }

echo "== inputs"
# A layer with opaque, half-transparent and clear parts and a colour ramp; an opaque map layer;
# a crop of odd size. ffmpeg's frei0r filter in Debian 12 (5.1) needs widths that are multiples
# of 16 (it hands over padded rows), so the ffmpeg proofs use 160 x 120.
ffmpeg -v error -y -f lavfi -i nullsrc=s=160x120 -frames:v 1 -update 1 -vf \
  "format=rgba,geq=r='X*255/W':g='Y*255/H':b='128+60*sin(X/7)':a='if(lt(hypot(X-W/2,Y-H/2),40),255,if(lt(hypot(X-40,Y-30),20),128,0))'" \
  layer.png
ffmpeg -v error -y -f lavfi -i nullsrc=s=160x120 -frames:v 1 -update 1 -vf \
  "format=rgba,geq=r='255*X/W':g='128+100*sin(Y/9)':b='255*(1-Y/H)':a=255" map.png
ffmpeg -v error -y -i layer.png -vf crop=101:67:20:25 -update 1 odd.png
profile 160 120 profile.txt
profile 101 67 profile-odd.txt

echo "== references: tressa render"
# Three looks, each written for every host. The frei0r values are chosen so that they land on
# the same 16.16 values as the --set texts (see docs/frei0r.md).
ref_default=()
ref_long=(--set Length=40 --set Thickness=0.75 --set Weight=1.5 --set "Constant Mass=on" --set Density=100
  --set "Map Strength=80" --set "Map Property=Red" --set "Map Softness=50" --set "Add Noise=10%"
  --set "Color=#C8280A" --set "Color Inheritance=75%" --set "Opacity=100%" --set "Light Height=60"
  --set "Light Direction=90")
# Beyond the sliders (frei0r values outside 0 to 1), for the hosts that pass them.
ref_beyond=(--set Length=150 --set Thickness=0.3 --set Weight=-6 --set "Constant Mass=off" --set Density=300
  --set "Map Strength=-50" --set "Map Property=Hue" --set "Map Softness=1.7" --set "Add Noise=50%"
  --set "Color=51,153,255" --set "Color Inheritance=0%" --set "Opacity=80%" --set "Light Height=-50"
  --set "Light Direction=225" --set Ambient=40 --set Diffuse=120 --set Specular=150 --set Roughness=0.25)
"$tressa" render -q layer.png -o ref-default.png "${ref_default[@]}"
"$tressa" render -q layer.png -o ref-long.png "${ref_long[@]}"
"$tressa" render -q layer.png -o ref-beyond.png "${ref_beyond[@]}"
"$tressa" render -q layer.png --map-layer map.png -o ref-map.png
"$tressa" render -q odd.png -o ref-odd.png
# Over the Original on and Grow From another than Layer Alpha: the frei0r values 18 and 19 after the
# table's (Grow From's choice k of 7 is (k + 0.5) / 7: 0.36 is Layer Inverted Luminance, 0.5 Map
# Luminance, which the filter takes from the frame itself).
"$tressa" render -q layer.png -o ref-over.png --over --matte :inverse-luminance
"$tressa" render -q layer.png -o ref-beyond-over.png "${ref_beyond[@]}" --over --matte :inverse-luminance
"$tressa" render -q layer.png -o ref-own-map.png --over --matte :luminance
"$tressa" render -q layer.png --map-layer map.png -o ref-map-over.png --over --matte map.png:luminance

echo "== ffmpeg"
# filter_params are positional, in declared order, separated by '|'; bools y/n.
ff_default=
ff_long='0.4|0.5|0.75|y|0.25|0.8|0.0625|1|0.1|0xC8280A|0.75|1|0.6|0.75'
ff_beyond='1.5|0.2|-0.5|n|0.75|-0.5|0.8125|-0.05|0.5|0.2/0.6/1|0|0.8|-0.5|1.125|0.4|1.2|1.5|1'
ff_beyond_over="$ff_beyond|y|0.36"
for look in default long beyond beyond_over; do
  params_var=ff_$look
  ffmpeg -v error -y -i layer.png -vf "frei0r=filter_name=tressa:filter_params=${!params_var}" -pix_fmt rgba \
    -update 1 "ff-$look.png" || true
  check "ffmpeg filter, $look" "ff-$look.png" "ref-${look//_/-}.png"
done
# The same still, 25 times: every frame equals the reference, whatever the time.
rgba ref-default.png want-default.rgba
want=$(md5sum <want-default.rgba | cut -d' ' -f1)
hashes=$(ffmpeg -v error -loop 1 -i layer.png -frames:v 25 -vf frei0r=filter_name=tressa -pix_fmt rgba -f framemd5 - |
  grep -v '^#' | awk -F', *' '{print $6}' | sort | uniq -c)
if [ "$hashes" = "     25 $want" ]; then echo "ok   ffmpeg, 25 frames of one still equal the reference"
else echo "FAIL ffmpeg, 25 frames of one still: $hashes (want 25 x $want)"; failures=$((failures + 1)); fi
# A 25-frame moving test video renders without error, into a format that keeps alpha.
if ffmpeg -v error -y -f lavfi -i \
  "nullsrc=s=320x240:r=25:d=1,format=rgba,geq=r='255*X/W':g='255*Y/H':b='200-150*X/W':a='if(lt(hypot(X-W/2-60*sin(6.2832*T),Y-H/2),70),255,0)'" \
  -vf "frei0r=filter_name=tressa:filter_params=0.3|0.5" -c:v png -pix_fmt rgba video.mov &&
  [ "$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 video.mov)" = 25 ]
then echo "ok   ffmpeg, 25-frame test video"
else echo "FAIL ffmpeg, 25-frame test video"; failures=$((failures + 1)); fi

echo "== GStreamer"
gst-inspect-1.0 frei0r-filter-tressa >/dev/null || { echo "FAIL GStreamer does not list frei0r-filter-tressa"; exit 1; }
gst_png() {  # IN OUT [properties...]
  local in=$1 out=$2
  shift 2
  gst-launch-1.0 -q filesrc location="$in" ! pngdec ! videoconvert ! video/x-raw,format=RGBA ! \
    frei0r-filter-tressa "$@" ! videoconvert ! pngenc ! filesink location="$out" >>gst.log 2>&1 || true
}
gst_png layer.png gst-default.png
check "GStreamer filter, default" gst-default.png ref-default.png
# GStreamer's properties stop at 0 to 1, so only the look inside the sliders.
gst_png layer.png gst-long.png length=0.4 thickness=0.5 weight=0.75 constant-mass=true density=0.25 \
  map-strength=0.8 map-property=0.0625 map-softness=1 add-noise=0.1 color-r=0.78431373 color-g=0.15686275 \
  color-b=0.039215688 color-inheritance=0.75 opacity=1 light-height=0.6 light-direction=0.75
check "GStreamer filter, long" gst-long.png ref-long.png
gst_png layer.png gst-over.png over-the-original=true grow-from=0.36
check "GStreamer filter, over the original, grown from inverted luminance" gst-over.png ref-over.png
gst_png odd.png gst-odd.png
check "GStreamer filter, 101 x 67" gst-odd.png ref-odd.png
gst-launch-1.0 -q frei0r-mixer-tressa-map name=mix ! videoconvert ! pngenc ! filesink location=gst-map.png \
  filesrc location=layer.png ! pngdec ! videoconvert ! video/x-raw,format=RGBA ! mix.sink_0 \
  filesrc location=map.png ! pngdec ! videoconvert ! video/x-raw,format=RGBA ! mix.sink_1 >>gst.log 2>&1 || true
check "GStreamer mixer, map layer" gst-map.png ref-map.png
gst-launch-1.0 -q frei0r-mixer-tressa-map name=mix over-the-original=true grow-from=0.5 ! videoconvert ! pngenc ! \
  filesink location=gst-map-over.png \
  filesrc location=layer.png ! pngdec ! videoconvert ! video/x-raw,format=RGBA ! mix.sink_0 \
  filesrc location=map.png ! pngdec ! videoconvert ! video/x-raw,format=RGBA ! mix.sink_1 >>gst.log 2>&1 || true
check "GStreamer mixer, over the original, grown from the map's luminance" gst-map-over.png ref-map-over.png

echo "== MLT"
melt_png -profile profile.txt layer.png out=0 -attach frei0r.tressa -consumer avformat:mlt-default.png
check "MLT filter, default" mlt-default.png ref-default.png
# By name...
melt_png -profile profile.txt layer.png out=0 -attach frei0r.tressa Length=0.4 Thickness=0.5 Weight=0.75 \
  "Constant Mass=1" Density=0.25 "Map Strength=0.8" "Map Property=0.0625" "Map Softness=1" "Add Noise=0.1" \
  "Color=#C8280A" "Color Inheritance=0.75" Opacity=1 "Light Height=0.6" "Light Direction=0.75" \
  -consumer avformat:mlt-long.png
check "MLT filter, long" mlt-long.png ref-long.png
# ...or by index.
melt_png -profile profile.txt layer.png out=0 -attach frei0r.tressa 0=1.5 1=0.2 2=-0.5 3=0 4=0.75 5=-0.5 \
  6=0.8125 7=-0.05 8=0.5 9=#3399FF 10=0 11=0.8 12=-0.5 13=1.125 14=0.4 15=1.2 16=1.5 17=1 \
  -consumer avformat:mlt-beyond.png
check "MLT filter, beyond" mlt-beyond.png ref-beyond.png
melt_png -profile profile.txt layer.png out=0 -attach frei0r.tressa 0=1.5 1=0.2 2=-0.5 3=0 4=0.75 5=-0.5 \
  6=0.8125 7=-0.05 8=0.5 9=#3399FF 10=0 11=0.8 12=-0.5 13=1.125 14=0.4 15=1.2 16=1.5 17=1 \
  "Over the Original=1" "Grow From=0.36" -consumer avformat:mlt-beyond-over.png
check "MLT filter, beyond, over the original, grown from inverted luminance" mlt-beyond-over.png ref-beyond-over.png
melt_png -profile profile.txt layer.png out=0 -attach frei0r.tressa "Over the Original=1" "Grow From=0.5" \
  -consumer avformat:mlt-own-map.png
check "MLT filter, a Map choice takes the frame itself" mlt-own-map.png ref-own-map.png
melt_png -profile profile-odd.txt odd.png out=0 -attach frei0r.tressa -consumer avformat:mlt-odd.png
check "MLT filter, 101 x 67" mlt-odd.png ref-odd.png
# The mixer as a transition: track 0 is the effect's layer (first input), track 1 the map layer.
melt_png -profile profile.txt layer.png out=0 -track map.png out=0 \
  -transition frei0r.tressa_map a_track=0 b_track=1 -consumer avformat:mlt-map.png
check "MLT transition, map layer" mlt-map.png ref-map.png
melt_png -profile profile.txt layer.png out=0 -track map.png out=0 \
  -transition frei0r.tressa_map a_track=0 b_track=1 "Over the Original=1" "Grow From=0.5" \
  -consumer avformat:mlt-map-over.png
check "MLT transition, over the original, grown from the map's luminance" mlt-map-over.png ref-map-over.png
# MLT's `threads` cuts the frame into strips rendered as frames of their own; docs/frei0r.md says
# to leave it unset or 1. Shown here so that the advice stays true.
melt_png -profile profile.txt layer.png out=0 -attach frei0r.tressa threads=1 -consumer avformat:mlt-threads1.png
check "MLT filter, threads=1" mlt-threads1.png ref-default.png
melt_png -profile profile.txt layer.png out=0 -attach frei0r.tressa threads=2 -consumer avformat:mlt-threads2.png
rgba mlt-threads2.png got.rgba
if cmp -s got.rgba want-default.rgba; then echo "note MLT threads=2 no longer slices (docs/frei0r.md may be out of date)"
else echo "ok   MLT threads=2 slices the frame, as documented"; fi

if [ "$failures" -ne 0 ]; then
  echo "60-frei0r: $failures check(s) failed"
  for log in melt.log gst.log; do [ -s "$log" ] && { echo "--- $log (last lines)"; tail -15 "$log"; }; done
  exit 1
fi
echo "60-frei0r: all frei0r checks passed"

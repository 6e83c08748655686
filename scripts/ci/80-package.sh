#!/usr/bin/env bash
# The Debian package as a user gets it: built by CPack, installed on this machine with apt-get,
# and used with the build tree out of every path and no FREI0R_PATH: the files land where they
# belong, the installed tool renders, ffmpeg, GStreamer and MLT find the effect by themselves
# beside every stock frei0r effect, and a Kdenlive and a Shotcut project with the effect applied,
# rendered by melt, give the frames that tressa render gives. Removes the package at the end.
set -euo pipefail

root=$(pwd)
build=$root/build-ci-package
work=$(mktemp -d)
installed_before=$(dpkg-query -W -f='${Status}' tressa 2>/dev/null | grep -c 'install ok installed' || true)
cleanup() {
  [ "$installed_before" = 0 ] && DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq tressa >/dev/null 2>&1 || true
  if [ -n "${TRESSA_CI_KEEP:-}" ]; then echo "80-package: kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

for tool in cmake dpkg-deb apt-get ffmpeg melt gst-inspect-1.0; do
  command -v "$tool" >/dev/null || { echo "80-package: $tool is missing (scripts/bootstrap.sh all installs it)" >&2; exit 1; }
done
[ -d /usr/lib/frei0r-1 ] && ls /usr/lib/frei0r-1/glow.so >/dev/null 2>&1 ||
  { echo "80-package: the stock frei0r effects are missing (apt-get install frei0r-plugins)" >&2; exit 1; }

failures=0
ok() { echo "ok   $*"; }
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

echo "== 80-package: build the package"
start=$SECONDS
# The browser preview that `tressa preview` serves goes in too (emscripten: scripts/bootstrap.sh all).
command -v emcc >/dev/null || { echo "80-package: emcc is missing (scripts/bootstrap.sh all installs it)" >&2; exit 1; }
"$root/web/build.sh" "$build-web" >"$work/web.log" 2>&1 || { tail -40 "$work/web.log"; exit 1; }
cmake -S "$root" -B "$build" -G Ninja -DTRESSA_BUILD_FREI0R=ON -DTRESSA_BUILD_TESTS=OFF \
  -DTRESSA_WEB_PAGE="$build-web/site/index.html" >"$work/cmake.log" ||
  { cat "$work/cmake.log"; exit 1; }
cmake --build "$build" --target package >"$work/build.log" 2>&1 || { tail -40 "$work/build.log"; exit 1; }
version=$(sed -n 's/^project(Tressa VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
deb=$build/tressa_${version}_amd64.deb
[ -f "$deb" ] || { echo "FAIL no $deb"; ls "$build"/*.deb; exit 1; }
echo "   built $(basename "$deb") in $((SECONDS - start)) s"
if [ -d "$build/python/tressa" ]; then
  fields=$(dpkg-deb -f "$deb" Depends Recommends)
  for want in "Depends: .*python3 (>= 3" "Depends: .*python3-numpy" "Recommends: .*python3-distributed"; do
    grep -q "$want" <<<"$fields" && ok "package: $want" || fail "package lacks $want: $fields"
  done
fi

echo "== lintian"
if command -v lintian >/dev/null; then
  lintian --no-tag-display-limit "$deb" >"$work/lintian.txt" 2>&1 || true
  if grep -q '^E:' "$work/lintian.txt"; then
    fail "lintian errors:"; grep '^E:' "$work/lintian.txt"
  else
    ok "lintian: no errors ($(grep -c '^W:' "$work/lintian.txt" || true) warnings)"
  fi
  grep '^W:' "$work/lintian.txt" | sed 's/^/     /' || true
else
  fail "lintian is missing (apt-get install lintian)"
fi

echo "== install it with apt-get"
cp "$deb" "$work/"
(cd "$work" && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --reinstall "./$(basename "$deb")" >"$work/apt.log" 2>&1) ||
  { cat "$work/apt.log"; exit 1; }
files=$(dpkg -L tressa)
for f in /usr/share/doc/tressa/copyright /usr/share/doc/tressa/changelog.gz /usr/bin/tressa /usr/lib/tressa/Tressa.so /usr/lib/frei0r-1/tressa.so /usr/lib/frei0r-1/tressa_map.so \
  /usr/share/kdenlive/effects/frei0r_tressa.xml /usr/share/kdenlive/transitions/frei0r_tressa_map.xml \
  /usr/share/shotcut/qml/filters/tressa/meta_tressa.qml /usr/share/shotcut/qml/filters/tressa/ui.qml \
  /usr/share/man/man1/tressa.1.gz /usr/share/bash-completion/completions/tressa /usr/share/zsh/vendor-completions/_tressa \
  /usr/share/tressa/looks/short-fur.json /usr/share/tressa/looks/short-fur.png \
  /usr/share/kdenlive/effect-templates/tressa_short_fur.xml /usr/share/shotcut/qml/filters/tressa/looks.js \
  /usr/share/tressa/web/index.html; do
  if grep -qx "$f" <<<"$files" && [ -f "$f" ]; then ok "installed $f"; else fail "not installed: $f"; fi
done
# The OpenFX bundle where OpenFX hosts look on Linux, when the build found the SDK.
if [ -d "$build/ofx/Tressa.ofx.bundle" ]; then
  for f in /usr/OFX/Plugins/Tressa.ofx.bundle/Contents/Linux-x86-64/Tressa.ofx \
    /usr/OFX/Plugins/Tressa.ofx.bundle/Contents/Resources/org.tressa.TressaHair.png; do
    if grep -qx "$f" <<<"$files" && [ -f "$f" ]; then ok "installed $f"; else fail "not installed: $f"; fi
  done
fi

# Everything below runs as a fresh login would: system paths only, no FREI0R_PATH, a new HOME.
mkdir -p "$work/home"
clean() { env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$work/home" LANG=C.UTF-8 "$@"; }
cd "$work"

echo "== the installed tool"
[ "$(clean sh -c 'command -v tressa')" = /usr/bin/tressa ] && ok "tressa is /usr/bin/tressa" || fail "tressa is not /usr/bin/tressa"
clean tressa info | grep -q "/usr/lib/tressa/Tressa.so" && ok "tressa loads /usr/lib/tressa/Tressa.so" || fail "tressa info"
# It serves until Ctrl-C; the address it prints says it found the installed page.
clean timeout -s INT 2 tressa preview --no-open >"$work/preview.txt" 2>&1 || true
grep -q '^Open http://127\.0\.0\.1:[0-9]*/' "$work/preview.txt" && ok "tressa preview serves /usr/share/tressa/web" ||
  fail "tressa preview: $(cat "$work/preview.txt")"
clean man -w tressa >/dev/null 2>&1 && ok "man tressa" || fail "man -w tressa"
# Every look the tool lists comes with its thumbnail, its --preset file, its Kdenlive effect, and
# renders.
looks=$(clean tressa looks | awk '!/^ / { print $1 }')
missing=
for look in $looks; do
  for f in /usr/share/tressa/looks/$look.png /usr/share/tressa/looks/$look.json \
    /usr/share/kdenlive/effect-templates/tressa_${look//-/_}.xml; do
    grep -qx "$f" <<<"$files" || missing="$missing $f"
  done
done
[ -n "$looks" ] && [ -z "$missing" ] && ok "tressa looks: $(wc -w <<<"$looks") looks, each installed whole" ||
  fail "tressa looks: not installed:$missing"
clean tressa looks | grep -q "^ *\/usr\/share\/tressa\/looks\/grass.png$" && ok "tressa looks shows the installed thumbnails" ||
  fail "tressa looks does not show /usr/share/tressa/looks/grass.png"
clean tressa render -o "$work/look.png" --look grass --preset /usr/share/tressa/looks/moss.json --downsample 1/8 -q &&
  ok "tressa render --look grass --preset /usr/share/tressa/looks/moss.json" || fail "tressa render --look"
clean bash -c 'source /usr/share/bash-completion/completions/tressa && complete -p tressa' >/dev/null &&
  ok "bash completion loads" || fail "bash completion"
if command -v zsh >/dev/null; then
  zsh -n /usr/share/zsh/vendor-completions/_tressa && ok "zsh completion parses" || fail "zsh completion"
fi

# Inputs: a layer with opaque, half-transparent and clear parts (ffmpeg 5.1 needs widths that are
# multiples of 16) and an opaque map.
ffmpeg -v error -y -f lavfi -i nullsrc=s=160x120 -frames:v 1 -update 1 -vf \
  "format=rgba,geq=r='X*255/W':g='Y*255/H':b='128+60*sin(X/7)':a='if(lt(hypot(X-W/2,Y-H/2),40),255,if(lt(hypot(X-40,Y-30),20),128,0))'" \
  layer.png
ffmpeg -v error -y -f lavfi -i nullsrc=s=160x120 -frames:v 1 -update 1 -vf \
  "format=rgba,geq=r='255*X/W':g='128+100*sin(Y/9)':b='255*(1-Y/H)':a=255" map.png
rgba() { ffmpeg -v error -y -i "$1" -f rawvideo -pix_fmt rgba "$2"; }
same() {  # NAME IMAGE REFERENCE
  if [ -s "$2" ] && rgba "$2" a.rgba && rgba "$3" b.rgba && cmp -s a.rgba b.rgba; then ok "$1"; else fail "$1 ($2 differs from $3)"; fi
}
clean tressa render -q layer.png -o ref-default.png && ok "tressa render" || fail "tressa render"

echo "== ffmpeg, GStreamer and MLT find the effect with no variable set"
clean ffmpeg -hide_banner -filters >ffmpeg-filters.txt 2>/dev/null || true
grep -qw frei0r ffmpeg-filters.txt && ok "ffmpeg -filters lists frei0r" || fail "ffmpeg -filters"
clean ffmpeg -v error -y -i layer.png -vf frei0r=filter_name=tressa -pix_fmt rgba -update 1 ff.png || true
same "ffmpeg loads tressa from /usr/lib/frei0r-1" ff.png ref-default.png
clean melt -query filters >melt-filters.txt 2>/dev/null || true
clean melt -query transitions >melt-transitions.txt 2>/dev/null || true
grep -q 'frei0r\.tressa$' melt-filters.txt && ok "melt lists the filter frei0r.tressa" || fail "melt -query filters"
grep -q 'frei0r\.tressa_map$' melt-transitions.txt && ok "melt lists the transition frei0r.tressa_map" || fail "melt -query transitions"
stock=$(ls /usr/lib/frei0r-1/*.so | grep -vc '/tressa')
listed=$(grep -c 'frei0r\.' melt-filters.txt melt-transitions.txt | awk -F: '{n += $2} END {print n}')
# Every stock module is a filter, mixer or source; MLT lists the first two.
if [ "$listed" -ge $((stock * 3 / 4)) ] && grep -q 'frei0r\.glow$' melt-filters.txt; then
  ok "the stock frei0r effects are still listed ($listed frei0r services for $stock stock modules)"
else
  fail "only $listed frei0r services listed for $stock stock modules"
fi
clean env GST_REGISTRY="$work/gst.bin" gst-inspect-1.0 frei0r-filter-tressa >/dev/null 2>&1 &&
  ok "GStreamer finds frei0r-filter-tressa" || fail "gst-inspect-1.0 frei0r-filter-tressa"

echo "== the README's examples, as written, from docs/examples"
cp -r "$root/docs/examples" "$root/docs/gallery" .
cd examples
clean ffmpeg -v error -y -i layer.png -vf "frei0r=filter_name=tressa" -pix_fmt rgba -update 1 hair.png
clean tressa render -q layer.png -o ref.png
same "README: ffmpeg" hair.png ref.png
clean gst-launch-1.0 -q filesrc location=layer.png ! pngdec ! videoconvert ! video/x-raw,format=RGBA ! frei0r-filter-tressa length=0.4 ! videoconvert ! pngenc ! filesink location=hair.png
clean tressa render -q layer.png -o ref.png --set Length=40
same "README: GStreamer filter" hair.png ref.png
mixed=0
for _ in 1 2 3 4 5; do
  rm -f hair.png
  clean gst-launch-1.0 -q frei0r-mixer-tressa-map name=mix ! videoconvert ! pngenc ! filesink location=hair.png filesrc location=layer.png ! pngdec ! videoconvert ! video/x-raw,format=RGBA,width=160,height=120,pixel-aspect-ratio=1/1,colorimetry=sRGB ! mix.sink_0 filesrc location=../gallery/wave-map.png ! pngdec ! videoconvert ! videoscale ! video/x-raw,format=RGBA,width=160,height=120,pixel-aspect-ratio=1/1,colorimetry=sRGB ! mix.sink_1 >/dev/null 2>&1 || true
  [ -s hair.png ] && mixed=$((mixed + 1))
done
# GStreamer negotiates the mixer's inputs afresh each run; every run must give a picture.
[ "$mixed" = 5 ] && ok "README: GStreamer mixer, 5 runs" || fail "README: GStreamer mixer wrote a picture in $mixed of 5 runs"
rm -f hair.png
clean melt -profile square160x120.txt layer.png out=0 -attach frei0r.tressa Length=0.4 -consumer avformat:hair.png vcodec=png pix_fmt=rgba update=1 >/dev/null 2>&1 || true
same "README: melt" hair.png ref.png
# Widths that are not a multiple of 16: padded, rendered, cropped back; equal to the padded frame's render.
ffmpeg -v error -y -f lavfi -i color=c=black@0:s=854x480,format=rgba -i layer.png -filter_complex "[0][1]overlay=300:180" -frames:v 1 -update 1 frame854.png
clean ffmpeg -v error -y -i frame854.png -vf "format=rgba,pad=ceil(iw/16)*16:ih:0:0:color=black@0,frei0r=filter_name=tressa,crop=854:ih:0:0" -pix_fmt rgba -update 1 hair.png
ffmpeg -v error -y -i frame854.png -vf "format=rgba,pad=864:ih:0:0:color=black@0" -update 1 padded.png
clean tressa render -q padded.png -o padded-hair.png
ffmpeg -v error -y -i padded-hair.png -vf crop=854:480:0:0 -pix_fmt rgba -update 1 ref.png
same "README: ffmpeg at 854 x 480, padded and cropped" hair.png ref.png
cd ..

echo "== a Kdenlive project, rendered by melt"
# Kdenlive composites every track over black, so the project is rendered twice the same way: once
# with the effect on the clip, once with tressa's output as the clip and no effect. Equal frames
# mean the effect in Kdenlive gave exactly tressa's pixels.
xml=/usr/share/kdenlive/effects/frei0r_tressa.xml
# The text Kdenlive 22.12 saves for a value typed into the parameter's control: the paramlist
# entry of a list, v = shown / factor as "0=%g" (keyframes, through MLT) or "%.6f" (constant).
# A slider shown in percent of the effect's slider is typed as the percent of the wanted value.
kdenlive_value() {
  local name=$1 typed=${2%\%} tag
  typed=${typed%°}
  tag=$(grep -o "<parameter type=\"[a-z]*\" name=\"$name\"[^>]*>" "$xml")
  local type factor
  type=$(sed 's/.*type="\([a-z]*\)".*/\1/' <<<"$tag")
  case $type in
    list)
      local display values
      display=$(grep -A1 "name=\"$name\"" "$xml" | sed -n 's/.*<paramlistdisplay>\(.*\)<\/paramlistdisplay>.*/\1/p')
      values=$(sed 's/.*paramlist="\([^"]*\)".*/\1/' <<<"$tag")
      awk -v d="$display" -v v="$values" -v t="$typed" 'BEGIN {
        n = split(d, shown, ","); split(v, stored, ";")
        for (i = 1; i <= n; i++) { s = shown[i]; sub(/°$/, "", s); if (s == t) { print stored[i]; exit } }
        exit 1 }' ;;
    bool) [ "$typed" = on ] && echo 1 || echo 0 ;;
    color) echo "0x${typed#\#}ff" | tr 'A-F' 'a-f' ;;
    animated)
      factor=$(sed 's/.*factor="\([^"]*\)".*/\1/' <<<"$tag")
      if grep -A1 "name=\"$name\"" "$xml" | grep -q '(% of '; then
        # Shown as its place on the effect's slider in percent, typed at 4 decimals: the slider's
        # line is the one Shotcut's panel offsets by.
        local line
        line=$(grep -o "store('$name', value, [0-9]*, [-0-9.e]*, [-0-9.e]*)" /usr/share/shotcut/qml/filters/tressa/ui.qml)
        awk -v t="$typed" -v entry="$line" 'BEGIN {
          split(entry, part, ", "); f = part[4]; o = part[5]; sub(/\)$/, "", o)
          printf "0=%g\n", sprintf("%.4f", (t - o) / f * 100) / 100 }'
      else
        awk -v t="$typed" -v f="$factor" 'BEGIN { printf "0=%g\n", t / f }'
      fi ;;
    *) factor=$(sed 's/.*factor="\([^"]*\)".*/\1/' <<<"$tag"); awk -v t="$typed" -v f="$factor" 'BEGIN { printf "%.6f\n", t / f }' ;;
  esac
}
# Typed values across the controls, some that the editors' rounding would miss without the
# module reading them back as typed (Thickness 0.32, Density 123.4).
look=("Length=40" "Thickness=0.32" "Weight=1.4" "Constant Mass=on" "Density=123.4" "Map Strength=12.3"
  "Map Property=Red" "Map Softness=50" "Add Noise=10%" "Color=#C8280A" "Color Inheritance=75%" "Opacity=100%"
  "Light Height=33.3" "Light Direction=90" "Ambient=40" "Diffuse=70" "Specular=60" "Roughness=0.1")
sets=()
properties=
for item in "${look[@]}"; do
  name=${item%%=*} typed=${item#*=}
  sets+=(--set "$item")
  value=$(kdenlive_value "$name" "$typed") || { fail "Kdenlive offers no $typed for $name"; continue; }
  properties+="    <property name=\"$name\">$value</property>"$'\n'
done
clean tressa render -q layer.png -o ref-look.png "${sets[@]}"
clean tressa render -q layer.png --map-layer map.png -o ref-map.png
kdenlive_project() {  # OUT CLIP FILTER-PROPERTIES(empty: no effect)
  local filter=
  [ -n "$3" ] && filter="   <filter id=\"filter6\">
    <property name=\"version\">1.7</property>
    <property name=\"mlt_service\">frei0r.tressa</property>
    <property name=\"kdenlive_id\">frei0r.tressa</property>
$3    <property name=\"kdenlive:collapsed\">0</property>
   </filter>"
  sed -e "s|@CLIP@|$2|; s|@ROOT@|$work|" "$root/tests/editors/projects/kdenlive-22.12.kdenlive.in" |
    awk -v filter="$filter" '{ if ($0 ~ /@FILTER@/) { if (filter != "") print filter } else print }' >"$1"
}
kdenlive_project kdenlive-effect.kdenlive layer.png "$properties"
kdenlive_project kdenlive-reference.kdenlive ref-look.png ""
# Kdenlive composites with MLT's Qt module (qtblend), which will not start without DISPLAY although
# Qt draws offscreen here; no X server is used.
melt_frame() {
  clean env DISPLAY=:none QT_QPA_PLATFORM=offscreen melt "$1" out=0 -consumer "avformat:$2" vcodec=png pix_fmt=rgba \
    update=1 >>melt.log 2>&1 || true
}
melt_frame kdenlive-effect.kdenlive kdenlive-effect.png
melt_frame kdenlive-reference.kdenlive kdenlive-reference.png
same "Kdenlive project with the effect equals tressa render" kdenlive-effect.png kdenlive-reference.png
# ...and the defaults as Kdenlive writes them when nothing is touched.
defaults=
while read -r name; do
  tag=$(grep -o "<parameter type=\"[a-z]*\" name=\"$name\"[^>]*>" "$xml")
  value=$(sed 's/.* default="\([^"]*\)".*/\1/' <<<"$tag")
  grep -q 'type="animated"' <<<"$tag" && value="0=$value"
  defaults+="    <property name=\"$name\">$value</property>"$'\n'
done < <(grep -o '<parameter type="[a-z]*" name="[^"]*"' "$xml" | sed 's/.*name="\([^"]*\)"/\1/')
kdenlive_project kdenlive-defaults.kdenlive layer.png "$defaults"
kdenlive_project kdenlive-default-reference.kdenlive ref-default.png ""
melt_frame kdenlive-defaults.kdenlive kdenlive-defaults.png
melt_frame kdenlive-default-reference.kdenlive kdenlive-default-reference.png
same "Kdenlive project at the defaults equals tressa render" kdenlive-defaults.png kdenlive-default-reference.png

echo "== a Shotcut project, rendered by melt"
# Shotcut's panel stores String((typed - offset) / factor), JavaScript's shortest text of the double.
shotcut_value() {
  local name=$1 typed=${2%\%} line
  typed=${typed%°}
  case $name in
    "Constant Mass") [ "$typed" = on ] && echo 1 || echo 0; return ;;
    Color) echo "$typed"; return ;;
    "Map Property")
      local i=0 choice
      for choice in Red Green Blue Alpha Luminance Lightness Hue Saturation; do
        i=$((i + 1))
        [ "$choice" = "$typed" ] && awk -v i=$i 'BEGIN { printf "%.17g\n", (i - 0.5) / 8 }' | sed 's/0*$//'
      done
      return 0 ;;
  esac
  line=$(grep -o "store('$name', value, [0-9]*, [-0-9.e]*, [-0-9.e]*)" /usr/share/shotcut/qml/filters/tressa/ui.qml)
  awk -v t="$typed" -v entry="$line" 'BEGIN {
    split(entry, part, ", "); f = part[4]; o = part[5]; sub(/\)$/, "", o)
    v = (t - o) / f
    for (p = 1; p <= 17; p++) { s = sprintf("%." p "g", v); if (s + 0 == v) break }
    print s }'
}
properties=
for item in "${look[@]}"; do
  name=${item%%=*} typed=${item#*=}
  properties+="      <property name=\"$name\">$(shotcut_value "$name" "$typed")</property>"$'\n'
done
shotcut_project() {  # OUT CLIP FILTER-PROPERTIES(empty: no effect)
  local filter=
  [ -n "$3" ] && filter="    <filter id=\"filter0\" out=\"00:00:03.960\">
      <property name=\"version\">1.7</property>
      <property name=\"mlt_service\">frei0r.tressa</property>
      <property name=\"shotcut:filter\">tressa</property>
$3    </filter>"
  sed -e "s|@CLIP@|$2|" "$root/tests/editors/projects/shotcut-22.12.mlt.in" |
    awk -v filter="$filter" '{ if ($0 ~ /@FILTER@/) { if (filter != "") print filter } else print }' >"$1"
}
shotcut_project shotcut-effect.mlt layer.png "$properties"
shotcut_project shotcut-reference.mlt ref-look.png ""
melt_frame shotcut-effect.mlt shotcut-effect.png
melt_frame shotcut-reference.mlt shotcut-reference.png
same "Shotcut project with the effect equals tressa render" shotcut-effect.png shotcut-reference.png

echo "== the terms, and removal that leaves nothing"
head -1 /usr/share/doc/tressa/copyright | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' &&
  ok "copyright is machine-readable" || fail "copyright has no Format line"
pydir=$(dpkg -L tressa | grep '/tressa/__init__\.py$' | xargs -r dirname || true)
if [ -n "$pydir" ]; then
  # An import as root writes bytecode beside the modules; removing the package takes it too.
  clean python3 -c 'import tressa.farm' && ok "import tressa as root" || fail "import tressa as root"
  ls "$pydir"/__pycache__/*.pyc >/dev/null 2>&1 && ok "bytecode beside the modules" || fail "no bytecode in $pydir"
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq tressa >"$work/remove.log" 2>&1 || { cat "$work/remove.log"; fail "apt-get remove"; }
  [ ! -e "$pydir" ] && ok "remove leaves no $pydir" || fail "remove left $(find "$pydir" | head -5 | tr '\n' ' ')"
  (cd "$work" && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$(basename "$deb")" >"$work/apt.log" 2>&1) ||
    { cat "$work/apt.log"; exit 1; }
  clean python3 -c 'import tressa.farm' || true
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq tressa >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "apt-get purge"; }
  [ ! -e "$pydir" ] && ok "purge leaves no $pydir" || fail "purge left $(find "$pydir" | head -5 | tr '\n' ' ')"
  [ ! -e /usr/share/doc/tressa ] && ok "purge leaves no /usr/share/doc/tressa" || fail "purge left /usr/share/doc/tressa"
  if [ "$installed_before" != 0 ]; then
    (cd "$work" && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$(basename "$deb")" >"$work/apt.log" 2>&1) ||
      { cat "$work/apt.log"; exit 1; }
  fi
fi

echo "   80-package took $((SECONDS - start)) s"
if [ "$failures" -ne 0 ]; then
  echo "80-package: $failures check(s) failed"
  [ -s melt.log ] && { echo "--- melt.log (last lines)"; tail -15 melt.log; }
  exit 1
fi
echo "80-package: all package checks passed"

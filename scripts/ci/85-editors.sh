#!/usr/bin/env bash
# Kdenlive and Shotcut with the package installed, started under a virtual X server: each must
# start, read the effect's description and say nothing against it in its log. Kdenlive opens a
# project with the effect applied (made from the Kdenlive template 80-package renders); Shotcut
# reads every filter description at start. The editors and the X server are installed here only
# (they are large, and no other step needs them). Removes the package at the end.
set -euo pipefail

root=$(pwd)
build=$root/build-ci-package
work=$(mktemp -d)
pids=()
installed_before=$(dpkg-query -W -f='${Status}' tressa 2>/dev/null | grep -c 'install ok installed' || true)
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ "$installed_before" = 0 ] && DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq tressa >/dev/null 2>&1 || true
  if [ -n "${TRESSA_CI_KEEP:-}" ]; then echo "85-editors: kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
start=$SECONDS

echo "== 85-editors: Kdenlive, Shotcut and a virtual X server"
editors=(kdenlive shotcut xvfb xauth dbus)
missing=()
for p in "${editors[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >"$work/apt.log" 2>&1 ||
    { tail -20 "$work/apt.log"; exit 1; }
fi
echo "   editors ready in $((SECONDS - start)) s"

cmake -S "$root" -B "$build" -G Ninja -DTRESSA_BUILD_FREI0R=ON -DTRESSA_BUILD_TESTS=OFF >"$work/cmake.log" ||
  { cat "$work/cmake.log"; exit 1; }
cmake --build "$build" --target package >"$work/build.log" 2>&1 || { tail -40 "$work/build.log"; exit 1; }
cp "$build"/tressa_*_amd64.deb "$work/"
(cd "$work" && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --reinstall ./tressa_*_amd64.deb >"$work/apt.log" 2>&1) ||
  { cat "$work/apt.log"; exit 1; }

failures=0
ok() { echo "ok   $*"; }
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

display=
for n in $(seq 90 120); do [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || { display=:$n; break; }; done
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
# Up to 30 s: under load Xvfb can take longer than 5 s to open its display.
for _ in $(seq 300); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
[ -e "/tmp/.X11-unix/X${display#:}" ] || { echo "FAIL: Xvfb gave no display in 30 s"; cat "$work/xvfb.log"; exit 1; }
mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
editor() {  # LOG SECONDS READY COMMAND...: runs an editor on the virtual display until READY LOG
  # holds, it exits, or SECONDS pass. A fixed wait failed under load: on a busy machine Kdenlive
  # took longer than 35 s to open its project.
  local log=$1 seconds=$2 ready=$3 pid deadline
  shift 3
  : >"$log"  # the check may come before the editor's shell opens it
  env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/run" DISPLAY="$display" \
    LANG=C.UTF-8 dbus-run-session -- "$@" >"$log" 2>&1 &
  pid=$!
  pids+=("$pid")
  deadline=$((SECONDS + seconds))
  while [ "$SECONDS" -lt "$deadline" ] && kill -0 "$pid" 2>/dev/null && ! "$ready" "$log"; do
    sleep 0.2
  done
  "$ready" "$log" || echo "   $ready did not hold before the editor ended or $seconds s passed"
  if kill -0 "$pid" 2>/dev/null; then
    echo alive >>"$log.status"
    # The editor and its bus are the session's children; Kdenlive may ignore TERM while it shows
    # a dialog.
    local children
    children=$(pgrep -P "$pid" || true)
    [ -n "$children" ] && kill -TERM $children 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    [ -n "$children" ] && kill -KILL $children 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || true
}
# Lines about the effect that read as a complaint.
complaints() { grep -i -E 'tressa' "$1" | grep -i -E 'warn|error|fail|invalid|unknown|cannot|could not|not found' || true; }

echo "== Shotcut"
shotcut_ready() { grep -q 'added filter "Tressa Hair and Fur"' "$1"; }
editor "$work/shotcut.log" 120 shotcut_ready shotcut
[ -s "$work/shotcut.log.status" ] && ok "Shotcut started and kept running" || fail "Shotcut exited early"
grep -q 'added filter "Tressa Hair and Fur"' "$work/shotcut.log" && ok "Shotcut added the filter Tressa Hair and Fur" ||
  fail "Shotcut did not add the filter"
[ -z "$(complaints "$work/shotcut.log")" ] && ok "Shotcut says nothing against it" ||
  { fail "Shotcut complains:"; complaints "$work/shotcut.log"; }

echo "== Kdenlive, with a project that has the effect applied"
cp "$root/docs/examples/layer.png" "$work/layer.png"
sed -e "s|@CLIP@|layer.png|; s|@ROOT@|$work|" "$root/tests/editors/projects/kdenlive-22.12.kdenlive.in" |
  awk -v filter='   <filter id="filter6">
    <property name="version">1.7</property>
    <property name="mlt_service">frei0r.tressa</property>
    <property name="kdenlive_id">frei0r.tressa</property>
    <property name="Length">0=0.4</property>
    <property name="kdenlive:collapsed">0</property>
   </filter>' '{ if ($0 ~ /@FILTER@/) print filter; else print }' >"$work/project.kdenlive"
# Ready once the effect's panel is built (Length keyframed) and the timeline shows the clip.
kdenlive_read() {
  grep -q '"frei0r.tressa" : Setting parameter  "Length"  to  "0=0.4"' "$1" &&
    grep -q 'animation properties:  "0=0.4"' "$1"
}
kdenlive_ready() { kdenlive_read "$1" && grep -q 'qml: loaded clip' "$1"; }
editor "$work/kdenlive.log" 180 kdenlive_ready kdenlive "$work/project.kdenlive"
[ -s "$work/kdenlive.log.status" ] && ok "Kdenlive started with the project and kept running" || fail "Kdenlive exited early"
# Kdenlive built the effect's panel from the description: Length as a keyframed parameter.
kdenlive_read "$work/kdenlive.log" &&
  ok "Kdenlive read the project's effect through the description (Length keyframed)" ||
  fail "Kdenlive did not read the effect through its description"
[ -z "$(complaints "$work/kdenlive.log")" ] && ok "Kdenlive says nothing against it" ||
  { fail "Kdenlive complains:"; complaints "$work/kdenlive.log"; }

echo "== Over the Original and Grow From, in projects each editor would save, rendered by melt"
# The clip under the hair is the opaque frame, hair grown from its luminance: the projects' pixels
# must be tressa's for --over --matte :luminance. Both editors composite over black, so each
# project is rendered beside the same project with tressa's output as its clip and no effect.
tressa=$build/cli/tressa   # the package's own build: another step may remove the package meanwhile
ffmpeg -v error -y -i "$work/layer.png" -vf "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a=255" -update 1 \
  "$work/opaque.png"
"$tressa" render -q "$work/opaque.png" -o "$work/ref-over.png" --set Length=40 --over --matte :luminance
xml=/usr/share/kdenlive/effects/frei0r_tressa.xml
# Grow From's second entry, Layer Luminance, as each editor stores it.
grow=$(grep -A0 'name="Grow From"' "$xml" | sed 's/.*paramlist="\([^"]*\)".*/\1/' | cut -d';' -f2)
melt_frame() {  # PROJECT PNG
  env DISPLAY=:none QT_QPA_PLATFORM=offscreen melt "$1" out=0 -consumer "avformat:$2" vcodec=png pix_fmt=rgba \
    update=1 >>"$work/melt.log" 2>&1 || true
}
same() {  # NAME A B: equal decoded pixels
  if [ -s "$2" ] && [ -s "$3" ] && cmp -s <(ffmpeg -v error -i "$2" -f rawvideo -pix_fmt rgba -) \
    <(ffmpeg -v error -i "$3" -f rawvideo -pix_fmt rgba -); then ok "$1"; else fail "$1 ($2, $3)"; fi
}
project() {  # TEMPLATE OUT CLIP FILTER(empty: none)
  sed -e "s|@CLIP@|$3|; s|@ROOT@|$work|" "$root/tests/editors/projects/$1" |
    awk -v filter="$4" '{ if ($0 ~ /@FILTER@/) { if (filter != "") print filter } else print }' >"$2"
}
project kdenlive-22.12.kdenlive.in "$work/over.kdenlive" opaque.png '   <filter id="filter6">
    <property name="version">1.7</property>
    <property name="mlt_service">frei0r.tressa</property>
    <property name="kdenlive_id">frei0r.tressa</property>
    <property name="Length">0=0.4</property>
    <property name="Over the Original">1</property>
    <property name="Grow From">'"$grow"'</property>
    <property name="kdenlive:collapsed">0</property>
   </filter>'
project kdenlive-22.12.kdenlive.in "$work/over-reference.kdenlive" ref-over.png ""
(cd "$work" && melt_frame over.kdenlive kdenlive-over.png && melt_frame over-reference.kdenlive kdenlive-over-reference.png)
same "Kdenlive project, over the original, grown from luminance, equals tressa render --over --matte" \
  "$work/kdenlive-over.png" "$work/kdenlive-over-reference.png"
# Shotcut's panel stores the list's value as its text in the panel.
sgrow=$(grep -o "onActivated: filter.set('Grow From', String(\[[^]]*\]" /usr/share/shotcut/qml/filters/tressa/ui.qml |
  sed 's/.*\[//; s/\]$//' | cut -d, -f2 | tr -d ' ')
project shotcut-22.12.mlt.in "$work/over.mlt" "$work/opaque.png" '    <filter id="filter0" out="00:00:03.960">
      <property name="version">1.7</property>
      <property name="mlt_service">frei0r.tressa</property>
      <property name="shotcut:filter">tressa</property>
      <property name="Length">0.4</property>
      <property name="Over the Original">1</property>
      <property name="Grow From">'"$sgrow"'</property>
    </filter>'
project shotcut-22.12.mlt.in "$work/over-reference.mlt" "$work/ref-over.png" ""
melt_frame "$work/over.mlt" "$work/shotcut-over.png"
melt_frame "$work/over-reference.mlt" "$work/shotcut-over-reference.png"
same "Shotcut project, over the original, grown from luminance, equals tressa render --over --matte" \
  "$work/shotcut-over.png" "$work/shotcut-over-reference.png"

echo "   85-editors took $((SECONDS - start)) s"
if [ "$failures" -ne 0 ]; then
  echo "85-editors: $failures check(s) failed"
  exit 1
fi
echo "85-editors: the editors read the effect's descriptions"

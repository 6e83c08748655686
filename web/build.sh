#!/usr/bin/env bash
# Builds the browser preview: the renderer to WebAssembly with emscripten, then one self-contained
# page. Usage: web/build.sh [build dir]   (default build-web at the repository root)
# The result is <build dir>/site/index.html, which opens straight from disk (on one thread) and
# renders on threads when served cross-origin isolated (`tressa preview`).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build-web}
# emscripten's optimiser needs Debian's acorn.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
if [ ! -f "$build/build.ninja" ]; then
  emcmake cmake -S "$repo/web" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j"${TRESSA_JOBS:-8}"
# The threaded module, for the page when it is cross-origin isolated (served by `tressa preview`):
# every object is built for shared memory, so it has a build folder of its own.
if [ ! -f "$build/threads/build.ninja" ]; then
  emcmake cmake -S "$repo/web" -B "$build/threads" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRESSA_WEB_THREADS=ON >/dev/null
fi
cmake --build "$build/threads" -j"${TRESSA_JOBS:-8}" --target tressa_wasm
node "$repo/web/tools/bundle.mjs" "$build/tressa_wasm.js" "$repo/web/page" "$build/site" "$build/threads/tressa_wasm.js"
